#include "platform/linux/drive_opening.h"

#include "drive_texts.h"
#include "fake_nodes.h"
#include "fake_sysfs.h"
#include "platform/linux/nvme_device.h"
#include "platform/linux/pass_through_bus.h"
#include "platform/nvme.h"
#include "platform/request_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/sysmacros.h>
#include <set>

namespace vantrel::linuxdev {
namespace {

using platform::DriveKind;
using test::describe;
using test::FakeSysfs;
using Log = std::vector<std::string>;

constexpr auto kAta = DriveKind::Ata;
constexpr auto kAtapi = DriveKind::Atapi;
constexpr auto kNvme = DriveKind::Nvme;

std::vector<NvmeController> controllers(std::initializer_list<const char*> nodes)
{
    std::vector<NvmeController> list;
    for (const char* node : nodes)
        list.push_back({"0000:00:04.0", 0, node});
    return list;
}

TEST(NvmePositions, LowestPositionsNoAtaDeviceHolds)
{
    struct Case {
        const char* what;
        std::vector<DrivePosition> ata;
        std::vector<NvmeController> nvme;
        const char* positions;
    };
    const Case cases[] = {
        {"NVMe only", {}, controllers({"n0", "n1"}), "0 nvme n0; 1 nvme n1"},
        {"ATA at 0 and 3: the gaps, in order", {{0, kAta, "sda"}, {3, kAta, "sdb"}}, controllers({"n0", "n1"}),
         "0 ata sda; 1 nvme n0; 2 nvme n1; 3 ata sdb"},
        {"a CD holds its position too", {{1, kAtapi, "sr0"}}, controllers({"n0", "n1"}),
         "0 nvme n0; 1 atapi sr0; 2 nvme n1"},
        {"past the fourth", {{0, kAta, "sda"}, {1, kAta, "sdb"}, {2, kAtapi, "sr0"}}, controllers({"n0", "n1"}),
         "0 ata sda; 1 ata sdb; 2 atapi sr0; 3 nvme n0; 4 nvme n1"},
        {"five controllers", {}, controllers({"n0", "n1", "n2", "n3", "n4"}),
         "0 nvme n0; 1 nvme n1; 2 nvme n2; 3 nvme n3; 4 nvme n4"},
        {"all four held", {{0, kAta, "a"}, {1, kAta, "b"}, {2, kAta, "c"}, {3, kAta, "d"}}, controllers({"n0"}),
         "0 ata a; 1 ata b; 2 ata c; 3 ata d; 4 nvme n0"},
        {"ATA devices past the fourth come first", {{0, kAta, "a"}, {1, kAta, "b"}, {2, kAta, "c"}, {3, kAta, "d"},
         {4, kAta, "e"}}, controllers({"n0"}), "0 ata a; 1 ata b; 2 ata c; 3 ata d; 4 ata e; 5 nvme n0"},
        {"no controller", {{2, kAta, "sda"}}, {}, "2 ata sda"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(addNvmePositions(c.ata, c.nvme)), c.positions);
    }
}

// The nvmeN numbers say nothing: PCI address (as numbers), then controller
// ID. Fabric controllers and controllers with odd entries are left out.
TEST(NvmePositions, ControllersInPciAddressThenControllerIdOrder)
{
    FakeSysfs sysfs;
    sysfs.addNvme("0000:00:05.0", "nvme0", 1);
    sysfs.addNvme("0000:00:04.0", "nvme1", 7);
    sysfs.addNvme("0000:00:04.0", "nvme2", 3);  // a second controller of the same function
    sysfs.addNvme("10000:01:00.0", "nvme3", 1);  // a wide domain sorts last
    sysfs.addNvme("0000:00:0a.0", "nvme4", 1);   // 0a after 05, as numbers
    sysfs.addNvme("0000:00:06.0", "nvme5", 1, "tcp");
    sysfs.addNvme("0000:00:07.0", "nvme6", 1);
    sysfs.write("devices/pci0000:00/0000:00:07.0/nvme/nvme6/cntlid", "x\n");
    sysfs.addNvme("0000:00:08.0", "nvme7", 1);
    sysfs.write("devices/pci0000:00/0000:00:08.0/nvme/nvme7/address", "somewhere\n");
    sysfs.addNvme("0000:00:09.0", "nvme-fabrics", 1);
    sysfs.addNvme("0000:00:03.0", "nvme8", 1);
    sysfs.remove("devices/pci0000:00/0000:00:03.0/nvme/nvme8/dev");  // no device number

    std::string order;
    for (const NvmeController& c : findNvmeControllers(sysfs.root(), "/dev"))
        order += c.devNode + "@" + c.pciAddress + "/" + std::to_string(c.cntlid) + " ";
    for (const NvmeController& c : findNvmeControllers(sysfs.root(), "/dev"))
        EXPECT_EQ(c.device, makedev(242, std::stoul(c.devNode.substr(9))));
    EXPECT_EQ(order, "/dev/nvme2@0000:00:04.0/3 /dev/nvme1@0000:00:04.0/7 /dev/nvme0@0000:00:05.0/1 "
                     "/dev/nvme4@0000:00:0a.0/1 /dev/nvme3@10000:01:00.0/1 ");
    EXPECT_TRUE(findNvmeControllers(sysfs.root() + "/missing", "/dev").empty());
}

TEST(NvmePositions, AhciDisksAndNvmeControllersTogether)
{
    FakeSysfs sysfs;
    sysfs.addAhci("0000:00:1f.2", 1, 4);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(3, 0, "atapi", "sr0");
    sysfs.addNvme("0000:00:05.0", "nvme0", 1);
    sysfs.addNvme("0000:00:04.0", "nvme1", 1);
    sysfs.addNvme("0000:00:06.0", "nvme2", 1);
    EXPECT_EQ(describe(findDrivePositions(sysfs.root(), "/dev")),
              "0 ata /dev/sda; 1 atapi /dev/sr0; 2 nvme /dev/nvme1; 3 nvme /dev/nvme0; 4 nvme /dev/nvme2");
}

// 32 positions; whatever comes after is left out and counted.
TEST(NvmePositions, DrivesPastTheLastPositionAreCounted)
{
    std::vector<DrivePosition> ata;
    for (int k = 0; k < 31; ++k)
        ata.push_back({k, kAta, "sd" + std::to_string(k)});
    int leftOut = 0;
    const auto positions = addNvmePositions(ata, controllers({"n0", "n1", "n2"}), &leftOut);
    ASSERT_EQ(positions.size(), 32u);
    EXPECT_EQ(positions.back().devNode, "n0");
    EXPECT_EQ(leftOut, 2);
}

// Controllers that log their opening and the commands they get.
struct FakeControllers {
    class Controller : public NvmeAdminDevice {
    public:
        Controller(FakeControllers& all, std::string name) : all_(all), name_(std::move(name)), fake_(all.got, all.fail)
        {
        }
        bool admin(const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
        {
            all_.log.push_back(platform::requestName(command) + " " + name_);
            return fake_.admin(command, data);
        }

    private:
        FakeControllers& all_;
        std::string name_;
        test::FakeController fake_;
    };

    NvmeOpener opener()
    {
        return [this](const DrivePosition& controller) -> std::unique_ptr<NvmeAdminDevice> {
            log.push_back("open " + controller.devNode);
            return std::make_unique<Controller>(*this, controller.devNode);
        };
    }

    std::vector<platform::NvmeAdminCommand> got;
    bool fail = false;
    Log log;
};

NodeOpener noAtaNodes()
{
    return [](const DrivePosition&) -> std::unique_ptr<PassThroughDevice> { return nullptr; };
}

// The controller gets each admin command as it is, and the answer is its own
// bytes: nothing is read ahead, kept, or made into an ATA shape.
TEST(NvmeBus, AdminCommandsPassThroughAsTheyAre)
{
    FakeControllers nvmes;
    const std::vector<DrivePosition> positions{{1, kNvme, "/dev/nvme0"}, {2, kNvme, "/dev/nvme1"}};
    auto bus = openAtaBus(positions, Privileges{false, true}, noAtaNodes(), nvmes.opener());
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(describe(*bus->driveMap()), "1 nvme; 2 nvme");

    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> identify{};
    std::array<std::uint8_t, nvme::HEALTH_LOG_SIZE> log{};
    ASSERT_TRUE(bus->nvmeAdmin(1, nvme::identifyController(), identify));
    for (std::size_t i = 0; i < identify.size(); ++i)
        ASSERT_EQ(identify[i], static_cast<std::uint8_t>(i * 5 + 3)) << i;
    ASSERT_TRUE(bus->nvmeAdmin(1, nvme::healthLog(), log));
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](std::uint8_t b) { return b == 0x77; }));
    // Any admin command goes as it is; a second Identify is asked again.
    const platform::NvmeAdminCommand errorLog{nvme::ADMIN_GET_LOG_PAGE, nvme::NSID_ALL, 0x000F0001, 64};
    std::array<std::uint8_t, 64> entries{};
    EXPECT_TRUE(bus->nvmeAdmin(1, errorLog, entries));
    EXPECT_TRUE(bus->nvmeAdmin(1, nvme::identifyController(), identify));
    EXPECT_EQ(nvmes.got, (std::vector<platform::NvmeAdminCommand>{nvme::identifyController(), nvme::healthLog(),
                                                                  errorLog, nvme::identifyController()}));

    // Refused before the controller is asked: an ATA command, a data area of
    // another size.
    std::array<std::uint8_t, 512> sector{};
    EXPECT_FALSE(bus->ataCommand(1, ata::identifyDevice(), sector).ok);
    EXPECT_FALSE(bus->ataCommand(1, ata::smartEnable(), {}).ok);
    EXPECT_FALSE(bus->nvmeAdmin(1, nvme::identifyController(), sector));
    EXPECT_FALSE(bus->nvmeAdmin(1, nvme::healthLog(), identify));
    EXPECT_EQ(nvmes.got.size(), 4u);
    EXPECT_EQ(nvmes.log, (Log{"open /dev/nvme0", "nvme-identify /dev/nvme0", "nvme-log-02 /dev/nvme0",
                              "nvme-log-01 /dev/nvme0", "nvme-identify /dev/nvme0"}));
}

TEST(NvmeBus, FailedCommandsFailTheirRequestAndLeaveTheDataAlone)
{
    FakeControllers nvmes;
    nvmes.fail = true;
    auto bus = openAtaBus({{0, kNvme, "/dev/nvme0"}}, Privileges{false, true}, noAtaNodes(), nvmes.opener());
    ASSERT_NE(bus, nullptr);
    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> identify;
    identify.fill(0x5A);
    std::array<std::uint8_t, nvme::HEALTH_LOG_SIZE> log;
    log.fill(0x5A);
    EXPECT_FALSE(bus->nvmeAdmin(0, nvme::identifyController(), identify));
    EXPECT_FALSE(bus->nvmeAdmin(0, nvme::healthLog(), log));
    EXPECT_EQ(nvmes.got.size(), 2u);
    EXPECT_TRUE(std::all_of(identify.begin(), identify.end(), [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](std::uint8_t b) { return b == 0x5A; }));
}

// Each kind of drive needs its own capability; a drive the process may not
// command is left out, and with none left the device does not open.
TEST(NvmeBus, PrivilegesDecideWhichDrivesAreOnTheBus)
{
    struct Case {
        const char* what;
        Privileges held;
        std::optional<std::string> map;
    };
    const Case cases[] = {
        {"both", {true, true}, "0 ata; 1 nvme"},
        {"raw I/O only: the ATA disk", {true, false}, "0 ata"},
        {"admin only: the NVMe controller", {false, true}, "1 nvme"},
        {"neither", {false, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeControllers nvmes;
        std::vector<test::Sent> sent;
        const NodeOpener ataNodes = [&sent](const DrivePosition&) -> std::unique_ptr<PassThroughDevice> {
            return std::make_unique<test::FakeNode>(sent);
        };
        auto bus = openAtaBus({{0, kAta, "sda"}, {1, kNvme, "/dev/nvme0"}}, c.held, ataNodes, nvmes.opener());
        ASSERT_EQ(bus != nullptr, c.map.has_value());
        if (bus) {
            EXPECT_EQ(describe(*bus->driveMap()), *c.map);
        }
    }
    EXPECT_TRUE(covers({true, true}, neededPrivileges({{0, kAta, "sda"}, {1, kNvme, "n"}})));
    EXPECT_FALSE(covers({true, false}, neededPrivileges({{1, kNvme, "n"}})));
    EXPECT_TRUE(covers({false, true}, neededPrivileges({{1, kNvme, "n"}})));
    EXPECT_FALSE(covers({false, true}, neededPrivileges({{1, DriveKind::Usb, "sdc"}})));
}

TEST(NvmeNode, NodeWithoutTheIoctlFailsEveryCommand)
{
    EXPECT_EQ(NvmeNode::open("/nonexistent/vantrel-nvme0", makedev(242, 0)), nullptr);
    // Another device under the name: not opened.
    EXPECT_EQ(NvmeNode::open("/dev/null", makedev(242, 0)), nullptr);
    auto node = NvmeNode::open("/dev/null", makedev(1, 3));
    ASSERT_NE(node, nullptr);
    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> identify{};
    std::array<std::uint8_t, nvme::HEALTH_LOG_SIZE> log{};
    EXPECT_FALSE(node->admin(nvme::identifyController(), identify));
    EXPECT_FALSE(node->admin(nvme::healthLog(), log));
    EXPECT_FALSE(node->admin(nvme::healthLog(), identify));  // not its size
}

}  // namespace
}  // namespace vantrel::linuxdev
