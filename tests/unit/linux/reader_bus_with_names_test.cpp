#include "platform/linux/reader_bus_with_names.h"

#include "fake_sysfs.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;

// The reader's side of the pipe: its device map, and a count of what is sent.
class FakeReader final : public platform::DriveBus {
public:
    FakeReader(GETVERSIONINPARAMS version, int& commands) : version_(version), commands_(commands) {}
    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        version = version_;
        return true;
    }
    bool sendCommand(DWORD, const SENDCMDINPARAMS&, std::span<BYTE>) override { return ++commands_, false; }

private:
    GETVERSIONINPARAMS version_;
    int& commands_;
};

struct Drive {
    BYTE position;
    bool atapi, usb;
};

GETVERSIONINPARAMS versionOf(std::initializer_list<Drive> drives)
{
    GETVERSIONINPARAMS version{};
    for (const Drive& d : drives) {
        ata::markDrive(version, d.position, d.atapi);
        if (d.usb)
            ata::markUsb(version, d.position);
    }
    return version;
}

// An IDE disk at the primary master with its cached IDENTIFY, and a USB disk
// on port 2 of bus 1, which takes position 1.
class ReaderBusNames : public ::testing::Test {
protected:
    ReaderBusNames()
    {
        sysfs.addLegacyIde("0000:00:01.1", 1);
        sysfs.addDevice(1, 0, "ata", "sda");
        std::string id;
        for (int word = 0; word < 256; ++word)
            id += word % 8 == 7 ? "0040\n" : "0040 ";
        sysfs.write("class/ata_device/dev1.0/id", id);
        sysfs.addUsbScsi("1-2", 0, "sdb", "uas", "0", "Kestrel", "SATA Bridge", "0508");
    }
    ReaderBusWithNames busOf(GETVERSIONINPARAMS version)
    {
        return ReaderBusWithNames(std::make_unique<FakeReader>(version, commands),
                                  [this] { return findDrivePositions(sysfs.root(), "/dev"); }, sysfs.root());
    }
    FakeSysfs sysfs;
    int commands = 0;
};

TEST_F(ReaderBusNames, UsbDiskGetsItsEnclosuresTextsFromSysfs)
{
    auto bus = busOf(versionOf({{0, false, false}, {1, false, true}}));
    const platform::KernelDrive usb = bus.kernelDrive(1);
    EXPECT_EQ(usb.device, "sdb");
    EXPECT_TRUE(usb.usb);
    EXPECT_EQ(usb.scsiVendor, "Kestrel");
    EXPECT_EQ(usb.scsiModel, "SATA Bridge");
    EXPECT_EQ(usb.scsiRev, "0508");
    EXPECT_FALSE(usb.identify);
    // Only the reader's own commands tell whether the enclosure passes them.
    EXPECT_FALSE(usb.passesAtaCommands);

    const platform::KernelDrive ide = bus.kernelDrive(0);
    EXPECT_EQ(ide.device, "sda");
    EXPECT_FALSE(ide.usb);
    EXPECT_EQ(ide.scsiVendor, "");
    ASSERT_TRUE(ide.identify);
    EXPECT_EQ((*ide.identify)[0], 0x40);
    EXPECT_EQ(commands, 0);
}

// The reader walked before or after a device came or went: a position the
// two see differently is told nothing of.
TEST_F(ReaderBusNames, PositionsTheReaderSeesOtherwiseGetNoNames)
{
    struct Case {
        const char* what;
        GETVERSIONINPARAMS version;
        BYTE position;
    };
    const Case cases[] = {
        {"the reader has no drive there", versionOf({{0, false, false}}), 1},
        {"the reader's drive there is not on USB", versionOf({{1, false, false}}), 1},
        {"the reader's drive there is on USB", versionOf({{0, false, true}}), 0},
        {"the reader's drive there is a CD", versionOf({{1, true, true}}), 1},
        {"the walk has no drive there", versionOf({{4, false, true}}), 4},
        {"past the last position", versionOf({{0, false, false}}), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bus = busOf(c.version);
        const platform::KernelDrive known = bus.kernelDrive(c.position);
        EXPECT_EQ(known.device, "");
        EXPECT_FALSE(known.usb);
        EXPECT_EQ(known.scsiModel, "");
    }
}

}  // namespace
}  // namespace vantrel::linuxdev
