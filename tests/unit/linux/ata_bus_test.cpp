#include "platform/linux/ata_bus.h"

#include "platform/linux/sg_device.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace vantrel::linuxdev {
namespace {

using Log = std::vector<std::string>;

// Device nodes without devices: logs "open X", "fail X" (for the nodes in
// `unopenable`) and "close X", and counts each node's commands.
struct FakeNodes {
    class Node : public PassThroughDevice {
    public:
        Node(FakeNodes& nodes, std::string name) : nodes_(nodes), name_(std::move(name)) {}
        ~Node() override { nodes_.log.push_back("close " + name_); }
        bool execute(const Cdb16&, std::span<std::uint8_t>) override
        {
            ++nodes_.commands[name_];
            return true;
        }

    private:
        FakeNodes& nodes_;
        std::string name_;
    };

    NodeOpener opener()
    {
        return [this](const DrivePosition& device) -> std::unique_ptr<PassThroughDevice> {
            const std::string& node = device.devNode;
            const bool fails = unopenable.count(node) != 0;
            log.push_back((fails ? "fail " : "open ") + node);
            if (fails)
                return nullptr;
            return std::make_unique<Node>(*this, node);
        };
    }

    std::set<std::string> unopenable;
    Log log;
    std::map<std::string, int> commands;
};

const std::vector<DrivePosition> kDiskCdDisk = {{0, false, "sda"}, {2, true, "sr0"}, {3, false, "sdb"}};

BYTE deviceMap(platform::DriveBus& bus)
{
    GETVERSIONINPARAMS version{};
    EXPECT_TRUE(bus.getVersion(version));
    return version.bIDEDeviceMap;
}

// IDENTIFY, SMART READ DATA and SMART READ THRESHOLDS, as a SMART reading sends them.
bool readSmart(platform::DriveBus& bus, BYTE drive)
{
    bool ok = true;
    for (const BYTE features : {0x00, 0xD0, 0xD1}) {
        SENDCMDINPARAMS command{};
        command.irDriveRegs = {features, 1, 1, 0x4F, 0xC2, 0xA0, static_cast<BYTE>(features ? 0xB0 : 0xEC), 0};
        command.bDriveNumber = drive;
        std::array<BYTE, 512> sector{};
        ok = bus.sendCommand(SMART_RCV_DRIVE_DATA, command, sector) && ok;
    }
    return ok;
}

TEST(AtaBusOpening, ReadingDriveZeroOpensOnlyItsNode)
{
    FakeNodes nodes;
    auto bus = openAtaBus(kDiskCdDisk, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(deviceMap(*bus), 0x01 | 0x04 | 0x08 | 0x40);  // unopened nodes count as present
    EXPECT_TRUE(readSmart(*bus, 0));
    bus.reset();
    EXPECT_EQ(nodes.log, (Log{"open sda", "close sda"}));
    EXPECT_EQ(nodes.commands["sda"], 3);
}

TEST(AtaBusOpening, NodeOpensAtItsFirstCommandAndStaysOpenUntilTheEnd)
{
    FakeNodes nodes;
    auto bus = openAtaBus(kDiskCdDisk, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    SENDCMDINPARAMS command{};
    command.bDriveNumber = 3;
    EXPECT_FALSE(bus->sendCommand(SMART_RCV_DRIVE_DATA, command, {}));  // malformed: opens nothing
    EXPECT_EQ(nodes.log, (Log{"open sda"}));

    EXPECT_TRUE(readSmart(*bus, 3));
    EXPECT_TRUE(readSmart(*bus, 3));
    EXPECT_TRUE(readSmart(*bus, 0));
    EXPECT_EQ(nodes.log, (Log{"open sda", "open sdb"}));
    EXPECT_EQ(nodes.commands["sdb"], 6);

    bus.reset();
    std::sort(nodes.log.begin() + 2, nodes.log.end());
    EXPECT_EQ(nodes.log, (Log{"open sda", "open sdb", "close sda", "close sdb"}));
}

// The SMART device opens when one node does. Disks are tried first: a CD's
// node costs a medium check to open and close.
TEST(AtaBusOpening, ProbeOpensOneNodePreferringADisk)
{
    struct Case {
        const char* what;
        std::vector<DrivePosition> positions;
        std::set<std::string> unopenable;
        bool rawIo;
        Log log;
        std::optional<BYTE> map;  // none: the bus does not open
    };
    const Case cases[] = {
        {"disk at 0", kDiskCdDisk, {}, true, {"open sda"}, 0x4D},
        {"CD before the disk", {{0, true, "sr0"}, {1, false, "sda"}}, {}, true, {"open sda"}, 0x13},
        {"first disk fails: left out of the map", {{0, false, "sda"}, {1, false, "sdb"}, {2, true, "sr0"}},
         {"sda"}, true, {"fail sda", "open sdb"}, 0x46},
        {"only the CD opens", {{0, false, "sda"}, {2, true, "sr0"}}, {"sda"}, true, {"fail sda", "open sr0"}, 0x44},
        {"only CDs", {{1, true, "sr1"}, {0, true, "sr0"}}, {}, true, {"open sr1"}, 0x33},
        {"nothing opens", {{0, false, "sda"}, {2, true, "sr0"}}, {"sda", "sr0"}, true, {"fail sda", "fail sr0"}, {}},
        {"no capability", kDiskCdDisk, {}, false, {}, {}},
        {"no devices", {}, {}, true, {}, 0x00},
        {"no devices, no capability", {}, {}, false, {}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNodes nodes;
        nodes.unopenable = c.unopenable;
        auto bus = openAtaBus(c.positions, c.rawIo, nodes.opener());
        EXPECT_EQ(nodes.log, c.log);
        ASSERT_EQ(bus != nullptr, c.map.has_value());
        if (bus) {
            EXPECT_EQ(deviceMap(*bus), *c.map);
        }
    }
}

// Tried once: its commands fail, the map stops showing it, the others go on.
TEST(AtaBusOpening, NodeThatFailsToOpenLaterFailsOnlyItsCommands)
{
    FakeNodes nodes;
    auto bus = openAtaBus({{0, false, "sda"}, {1, false, "sdb"}}, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    nodes.unopenable = {"sdb"};
    EXPECT_EQ(deviceMap(*bus), 0x03);
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_EQ(deviceMap(*bus), 0x01);
    EXPECT_TRUE(readSmart(*bus, 0));
    EXPECT_EQ(nodes.log, (Log{"open sda", "fail sdb"}));
}

dev_t deviceOf(const std::string& node)
{
    struct stat st {};
    EXPECT_EQ(::stat(node.c_str(), &st), 0) << node;
    return st.st_rdev;
}

// Between discovery and a node's opening, a hot-plug can give the node's name
// to another device. Links stand in for nodes here: the number is checked on
// the opened descriptor, wherever the name led.
TEST(SgDevice, OpensOnlyTheDeviceDiscoveryFound)
{
    const vantrel::testing::TempDir dir;
    const std::string node = dir / "sda";
    const std::string file = dir / "file";
    std::ofstream(file) << "x";
    const dev_t null = deviceOf("/dev/null");
    struct Case {
        const char* what;
        std::string target;  // what the node's name leads to now
        dev_t found;         // the number discovery gave
        bool opens;
    };
    const Case cases[] = {
        {"the device found", "/dev/null", null, true},
        {"another device now", "/dev/zero", null, false},
        {"a regular file", file, 0, false},
        {"a folder", dir.path().string(), 0, false},
        {"nothing", dir / "gone", null, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(node);
        std::filesystem::create_symlink(c.target, node);
        EXPECT_EQ(SgDevice::open(node, c.found) != nullptr, c.opens);
    }
}

// On the bus: a node replaced before its first command is refused and leaves
// the map, as one that fails to open (a device opened and kept would stay).
TEST(AtaBusOpening, NodeReplacedAfterDiscoveryIsRefused)
{
    const vantrel::testing::TempDir dir;
    const dev_t null = deviceOf("/dev/null");
    const std::string sda = dir / "sda", sdb = dir / "sdb";
    std::filesystem::create_symlink("/dev/null", sda);
    std::filesystem::create_symlink("/dev/null", sdb);
    auto bus = openAtaBus({{0, false, sda, null}, {1, false, sdb, null}}, true,
                          [](const DrivePosition& d) { return SgDevice::open(d.devNode, d.device); });
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(deviceMap(*bus), 0x03);
    std::filesystem::remove(sdb);
    std::filesystem::create_symlink("/dev/zero", sdb);
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_EQ(deviceMap(*bus), 0x01);
}

TEST(SgDevice, NodeWithoutSgIoFailsEveryCommand)
{
    auto device = SgDevice::open("/dev/null", deviceOf("/dev/null"));
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 512> sector{};
    const IDEREGS identify{0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    EXPECT_FALSE(device->execute(buildPassThrough16(identify, Transfer::PioDataIn), sector));
    EXPECT_FALSE(device->execute(buildPassThrough16(identify, Transfer::None), {}));
}

// Real drives are exercised in the emulated machine; here there are none.
TEST(AtaBus, MachineWithoutAtaDevicesGivesAnEmptyBus)
{
    if (!findDrivePositions().empty())
        GTEST_SKIP() << "this machine has ATA or NVMe drives";
    auto bus = openAtaBus();
    ASSERT_NE(bus, nullptr);
    GETVERSIONINPARAMS version{};
    version.bIDEDeviceMap = 0xFF;
    EXPECT_TRUE(bus->getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0);

    SENDCMDINPARAMS command{};
    command.irDriveRegs = {0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    std::array<BYTE, 512> sector{};
    EXPECT_FALSE(bus->sendCommand(SMART_RCV_DRIVE_DATA, command, sector));
}

}  // namespace
}  // namespace vantrel::linuxdev
