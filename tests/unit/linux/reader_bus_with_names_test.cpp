#include "platform/linux/reader_bus_with_names.h"

#include "fake_sysfs.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;

// The reader's side of the pipe: its drive map, and a count of what is sent.
class FakeReader final : public platform::DriveBus {
public:
    FakeReader(platform::DriveMap map, int& commands) : map_(map), commands_(commands) {}
    std::optional<platform::DriveMap> driveMap() override { return map_; }
    platform::AtaOutcome ataCommand(int, const platform::AtaCommand&, std::span<std::uint8_t>) override
    {
        return ++commands_, platform::AtaOutcome{};
    }
    bool nvmeAdmin(int, const platform::NvmeAdminCommand&, std::span<std::uint8_t>) override
    {
        return ++commands_, false;
    }

private:
    platform::DriveMap map_;
    int& commands_;
};

platform::DriveMap mapOf(std::initializer_list<std::pair<int, platform::DriveKind>> drives)
{
    platform::DriveMap map;
    for (const auto& [position, kind] : drives)
        map.set(position, kind);
    return map;
}

constexpr auto kAta = platform::DriveKind::Ata;
constexpr auto kAtapi = platform::DriveKind::Atapi;
constexpr auto kUsb = platform::DriveKind::Usb;
constexpr auto kNvme = platform::DriveKind::Nvme;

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
    ReaderBusWithNames busOf(platform::DriveMap map)
    {
        return ReaderBusWithNames(std::make_unique<FakeReader>(map, commands),
                                  [this] { return findDrivePositions(sysfs.root(), "/dev"); }, sysfs.root());
    }
    FakeSysfs sysfs;
    int commands = 0;
};

TEST_F(ReaderBusNames, UsbDiskGetsItsEnclosuresTextsFromSysfs)
{
    auto bus = busOf(mapOf({{0, kAta}, {1, kUsb}}));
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
        platform::DriveMap map;
        int position;
    };
    const Case cases[] = {
        {"the reader has no drive there", mapOf({{0, kAta}}), 1},
        {"the reader's drive there is not on USB", mapOf({{1, kAta}}), 1},
        {"the reader's drive there is on USB", mapOf({{0, kUsb}}), 0},
        {"the reader's drive there is a CD", mapOf({{1, kAtapi}}), 1},
        {"the reader's drive there is an NVMe controller", mapOf({{0, kNvme}}), 0},
        {"the walk has no drive there", mapOf({{4, kUsb}}), 4},
        {"past the last position", mapOf({{0, kAta}}), 200},
        {"before the first", mapOf({{0, kAta}}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bus = busOf(c.map);
        const platform::KernelDrive known = bus.kernelDrive(c.position);
        EXPECT_EQ(known.device, "");
        EXPECT_FALSE(known.usb);
        EXPECT_EQ(known.scsiModel, "");
    }
}

}  // namespace
}  // namespace vantrel::linuxdev
