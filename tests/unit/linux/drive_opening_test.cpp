#include "platform/linux/drive_opening.h"

#include "drive_texts.h"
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
        SgOutcome send(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::span<std::uint8_t>) override
        {
            ++nodes_.commands[name_];
            return {};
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

constexpr auto kAta = platform::DriveKind::Ata;
constexpr auto kAtapi = platform::DriveKind::Atapi;

const std::vector<DrivePosition> kDiskCdDisk = {{0, kAta, "sda"}, {2, kAtapi, "sr0"}, {3, kAta, "sdb"}};

// "0 ata; 2 atapi": the positions the bus shows.
std::string mapOf(platform::DriveBus& bus)
{
    const auto map = bus.driveMap();
    EXPECT_TRUE(map);
    return map ? test::describe(*map) : "";
}

// IDENTIFY, SMART READ DATA and SMART READ THRESHOLDS, as a SMART reading sends them.
bool readSmart(platform::DriveBus& bus, int position)
{
    bool ok = true;
    for (const platform::AtaCommand& command : {ata::identifyDevice(), ata::smartReadData(), ata::smartReadThresholds()}) {
        std::array<std::uint8_t, 512> sector{};
        ok = bus.ataCommand(position, command, sector).ok && ok;
    }
    return ok;
}

TEST(DriveOpening, ReadingDriveZeroOpensOnlyItsNode)
{
    FakeNodes nodes;
    auto bus = openAtaBus(kDiskCdDisk, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(mapOf(*bus), "0 ata; 2 atapi; 3 ata");  // unopened nodes count as present
    EXPECT_TRUE(readSmart(*bus, 0));
    bus.reset();
    EXPECT_EQ(nodes.log, (Log{"open sda", "close sda"}));
    EXPECT_EQ(nodes.commands["sda"], 3);
}

TEST(DriveOpening, NodeOpensAtItsFirstCommandAndStaysOpenUntilTheEnd)
{
    FakeNodes nodes;
    auto bus = openAtaBus(kDiskCdDisk, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(bus->ataCommand(3, ata::smartReadData(), {}).ok);  // malformed: opens nothing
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
TEST(DriveOpening, ProbeOpensOneNodePreferringADisk)
{
    struct Case {
        const char* what;
        std::vector<DrivePosition> positions;
        std::set<std::string> unopenable;
        bool rawIo;
        Log log;
        std::optional<std::string> map;  // none: the bus does not open
    };
    const Case cases[] = {
        {"disk at 0", kDiskCdDisk, {}, true, {"open sda"}, "0 ata; 2 atapi; 3 ata"},
        {"CD before the disk", {{0, kAtapi, "sr0"}, {1, kAta, "sda"}}, {}, true, {"open sda"}, "0 atapi; 1 ata"},
        {"first disk fails: left out of the map", {{0, kAta, "sda"}, {1, kAta, "sdb"}, {2, kAtapi, "sr0"}},
         {"sda"}, true, {"fail sda", "open sdb"}, "1 ata; 2 atapi"},
        {"only the CD opens", {{0, kAta, "sda"}, {2, kAtapi, "sr0"}}, {"sda"}, true, {"fail sda", "open sr0"},
         "2 atapi"},
        {"only CDs", {{1, kAtapi, "sr1"}, {0, kAtapi, "sr0"}}, {}, true, {"open sr1"}, "0 atapi; 1 atapi"},
        {"a USB disk before a CD", {{0, kAtapi, "sr0"}, {5, platform::DriveKind::Usb, "sdc"}}, {}, true,
         {"open sdc"}, "0 atapi; 5 usb"},
        {"nothing opens", {{0, kAta, "sda"}, {2, kAtapi, "sr0"}}, {"sda", "sr0"}, true, {"fail sda", "fail sr0"}, {}},
        {"no capability", kDiskCdDisk, {}, false, {}, {}},
        {"no devices", {}, {}, true, {}, ""},
        {"no devices, no capability", {}, {}, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNodes nodes;
        nodes.unopenable = c.unopenable;
        auto bus = openAtaBus(c.positions, c.rawIo, nodes.opener());
        EXPECT_EQ(nodes.log, c.log);
        ASSERT_EQ(bus != nullptr, c.map.has_value());
        if (bus) {
            EXPECT_EQ(mapOf(*bus), *c.map);
        }
    }
}

// Tried once: its commands fail, the map stops showing it, the others go on.
TEST(DriveOpening, NodeThatFailsToOpenLaterFailsOnlyItsCommands)
{
    FakeNodes nodes;
    auto bus = openAtaBus({{0, kAta, "sda"}, {1, kAta, "sdb"}}, true, nodes.opener());
    ASSERT_NE(bus, nullptr);
    nodes.unopenable = {"sdb"};
    EXPECT_EQ(mapOf(*bus), "0 ata; 1 ata");
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_EQ(mapOf(*bus), "0 ata");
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
TEST(DriveOpening, NodeReplacedAfterDiscoveryIsRefused)
{
    const vantrel::testing::TempDir dir;
    const dev_t null = deviceOf("/dev/null");
    const std::string sda = dir / "sda", sdb = dir / "sdb";
    std::filesystem::create_symlink("/dev/null", sda);
    std::filesystem::create_symlink("/dev/null", sdb);
    auto bus = openAtaBus({{0, kAta, sda, null}, {1, kAta, sdb, null}}, true,
                          [](const DrivePosition& d) { return SgDevice::open(d.devNode, d.device); });
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(mapOf(*bus), "0 ata; 1 ata");
    std::filesystem::remove(sdb);
    std::filesystem::create_symlink("/dev/zero", sdb);
    EXPECT_FALSE(readSmart(*bus, 1));
    EXPECT_EQ(mapOf(*bus), "0 ata");
}

TEST(SgDevice, NodeWithoutSgIoFailsEveryCommand)
{
    auto device = SgDevice::open("/dev/null", deviceOf("/dev/null"));
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 512> sector{};
    std::array<std::uint8_t, kSenseBufferSize> sense{};
    const auto identify = buildPassThrough16(ata::identifyDevice());
    EXPECT_FALSE(passThroughSucceeded(device->send(identify, sector, sense)));
    EXPECT_FALSE(passThroughSucceeded(device->send(buildPassThrough16(ata::smartEnable()), {}, sense)));
    // Longer than any SCSI command it carries: never sent.
    const std::array<std::uint8_t, 17> tooLong{};
    EXPECT_EQ(device->send(tooLong, {}, sense).ioctlResult, -1);
}

// Real drives are exercised in the emulated machine; here there are none.
TEST(DriveOpening, MachineWithoutAtaDevicesGivesAnEmptyBus)
{
    if (!findDrivePositions().empty())
        GTEST_SKIP() << "this machine has ATA or NVMe drives";
    auto bus = openAtaBus();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(mapOf(*bus), "");
    std::array<std::uint8_t, 512> sector{};
    EXPECT_FALSE(bus->ataCommand(0, ata::identifyDevice(), sector).ok);
}

}  // namespace
}  // namespace vantrel::linuxdev
