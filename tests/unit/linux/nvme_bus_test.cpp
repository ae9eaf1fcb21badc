#include "platform/linux/ata_bus.h"

#include "fake_sysfs.h"
#include "platform/linux/nvme_device.h"
#include "platform/linux/pass_through_bus.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/sysmacros.h>
#include <set>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;
using Log = std::vector<std::string>;

std::string describe(const std::vector<DrivePosition>& positions)
{
    std::string text;
    for (const DrivePosition& p : positions) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(p.position) + (p.nvme ? " nvme " : p.atapi ? " atapi " : " ata ") + p.devNode;
    }
    return text;
}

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
        {"ATA at 0 and 3: the gaps, in order", {{0, false, "sda"}, {3, false, "sdb"}}, controllers({"n0", "n1"}),
         "0 ata sda; 1 nvme n0; 2 nvme n1; 3 ata sdb"},
        {"a CD holds its position too", {{1, true, "sr0"}}, controllers({"n0", "n1"}),
         "0 nvme n0; 1 atapi sr0; 2 nvme n1"},
        {"past the fourth", {{0, false, "sda"}, {1, false, "sdb"}, {2, true, "sr0"}}, controllers({"n0", "n1"}),
         "0 ata sda; 1 ata sdb; 2 atapi sr0; 3 nvme n0; 4 nvme n1"},
        {"five controllers", {}, controllers({"n0", "n1", "n2", "n3", "n4"}),
         "0 nvme n0; 1 nvme n1; 2 nvme n2; 3 nvme n3; 4 nvme n4"},
        {"all four held", {{0, false, "a"}, {1, false, "b"}, {2, false, "c"}, {3, false, "d"}}, controllers({"n0"}),
         "0 ata a; 1 ata b; 2 ata c; 3 ata d; 4 nvme n0"},
        {"ATA devices past the fourth come first", {{0, false, "a"}, {1, false, "b"}, {2, false, "c"}, {3, false, "d"},
         {4, false, "e"}}, controllers({"n0"}), "0 ata a; 1 ata b; 2 ata c; 3 ata d; 4 ata e; 5 nvme n0"},
        {"no controller", {{2, false, "sda"}}, {}, "2 ata sda"},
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
        ata.push_back({k, false, "sd" + std::to_string(k)});
    int leftOut = 0;
    const auto positions = addNvmePositions(ata, controllers({"n0", "n1", "n2"}), &leftOut);
    ASSERT_EQ(positions.size(), 32u);
    EXPECT_EQ(positions.back().devNode, "n0");
    EXPECT_EQ(leftOut, 2);
}

// A controller that records its commands and serves fixed blocks.
struct FakeControllers {
    class Controller : public NvmeAdminDevice {
    public:
        Controller(FakeControllers& all, std::string name) : all_(all), name_(std::move(name)) {}
        bool identifyController(std::span<std::uint8_t, nvme::IDENTIFY_SIZE> data) override
        {
            all_.log.push_back("identify " + name_);
            std::copy(all_.identify.begin(), all_.identify.end(), data.begin());
            return !all_.failing.count("identify");
        }
        bool readHealthLog(std::span<std::uint8_t, nvme::HEALTH_LOG_SIZE> data) override
        {
            all_.log.push_back("log " + name_);
            std::fill(data.begin(), data.end(), std::uint8_t{0x77});
            return !all_.failing.count("log");
        }

    private:
        FakeControllers& all_;
        std::string name_;
    };

    NvmeOpener opener()
    {
        return [this](const DrivePosition& controller) -> std::unique_ptr<NvmeAdminDevice> {
            log.push_back("open " + controller.devNode);
            return std::make_unique<Controller>(*this, controller.devNode);
        };
    }

    FakeControllers()
    {
        for (std::size_t i = 0; i < identify.size(); ++i)
            identify[i] = static_cast<BYTE>(i * 5 + 3);
    }

    std::array<BYTE, nvme::IDENTIFY_SIZE> identify{};
    std::set<std::string> failing;
    Log log;
};

NodeOpener noAtaNodes()
{
    return [](const DrivePosition&) -> std::unique_ptr<PassThroughDevice> { return nullptr; };
}

struct Answer {
    bool ok;
    std::array<BYTE, 512> data;
};

Answer send(platform::DriveBus& bus, BYTE drive, BYTE command, BYTE features, DWORD code = SMART_RCV_DRIVE_DATA)
{
    SENDCMDINPARAMS block{};
    block.irDriveRegs = {features, 1, 1, features ? BYTE{0x4F} : BYTE{0}, features ? BYTE{0xC2} : BYTE{0}, 0xA0,
                         command, 0};
    block.bDriveNumber = drive;
    Answer answer{false, {}};
    answer.data.fill(0x5A);
    answer.ok = bus.sendCommand(code, block, code == SMART_RCV_DRIVE_DATA ? std::span<BYTE>(answer.data)
                                                                          : std::span<BYTE>());
    return answer;
}

TEST(NvmeBus, AnswersTheFourRequestsWithTwoCommands)
{
    FakeControllers nvmes;
    const std::vector<DrivePosition> positions{{1, false, "/dev/nvme0", 0, true}, {2, false, "/dev/nvme1", 0, true}};
    auto bus = openAtaBus(positions, Privileges{false, true}, noAtaNodes(), nvmes.opener());
    ASSERT_NE(bus, nullptr);
    GETVERSIONINPARAMS version{};
    ASSERT_TRUE(bus->getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0x06);
    EXPECT_EQ(version.dwReserved[0], 0x06u);

    std::array<BYTE, 512> identify{};
    std::array<BYTE, 512> thresholds{};
    nvme::ataIdentifyFromController(nvmes.identify, identify);
    nvme::thresholdsFromController(nvmes.identify, thresholds);

    EXPECT_TRUE(send(*bus, 1, 0xB0, 0xD8, SMART_SEND_DRIVE_COMMAND).ok);
    const Answer id = send(*bus, 1, 0xEC, 0);
    EXPECT_TRUE(id.ok);
    EXPECT_EQ(id.data, identify);
    const Answer log = send(*bus, 1, 0xB0, 0xD0);
    EXPECT_TRUE(log.ok);
    std::array<BYTE, 512> healthLog;
    healthLog.fill(0x77);
    EXPECT_EQ(log.data, healthLog);
    const Answer limits = send(*bus, 1, 0xB0, 0xD1);
    EXPECT_TRUE(limits.ok);
    EXPECT_EQ(limits.data, thresholds);
    // Refused before the controller is asked: IDENTIFY PACKET, another SMART feature.
    EXPECT_FALSE(send(*bus, 1, 0xA1, 0).ok);
    EXPECT_FALSE(send(*bus, 1, 0xB0, 0xD4).ok);
    // Identify Controller was read once for IDENTIFY and READ THRESHOLDS.
    EXPECT_EQ(nvmes.log, (Log{"open /dev/nvme0", "identify /dev/nvme0", "log /dev/nvme0"}));
}

TEST(NvmeBus, FailedCommandsFailTheirRequestAndLeaveTheDataAlone)
{
    FakeControllers nvmes;
    nvmes.failing = {"identify", "log"};
    auto bus = openAtaBus({{0, false, "/dev/nvme0", 0, true}}, Privileges{false, true}, noAtaNodes(), nvmes.opener());
    ASSERT_NE(bus, nullptr);
    std::array<BYTE, 512> untouched;
    untouched.fill(0x5A);
    for (const BYTE features : {0x00, 0xD0, 0xD1}) {
        SCOPED_TRACE(int{features});
        const Answer a = send(*bus, 0, features ? 0xB0 : 0xEC, features);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.data, untouched);
    }
}

// Each kind of drive needs its own capability; a drive the process may not
// command is left out, and with none left the device does not open.
TEST(NvmeBus, PrivilegesDecideWhichDrivesAreOnTheBus)
{
    struct Case {
        const char* what;
        Privileges held;
        std::optional<BYTE> map;
    };
    const Case cases[] = {
        {"both", {true, true}, 0x03},
        {"raw I/O only: the ATA disk", {true, false}, 0x01},
        {"admin only: the NVMe controller", {false, true}, 0x02},
        {"neither", {false, false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeControllers nvmes;
        const NodeOpener ataNodes = [](const DrivePosition&) -> std::unique_ptr<PassThroughDevice> {
            struct Disk : PassThroughDevice {
                bool execute(const Cdb16&, std::span<std::uint8_t>) override { return true; }
            };
            return std::make_unique<Disk>();
        };
        auto bus = openAtaBus({{0, false, "sda"}, {1, false, "/dev/nvme0", 0, true}}, c.held, ataNodes, nvmes.opener());
        ASSERT_EQ(bus != nullptr, c.map.has_value());
        if (bus) {
            GETVERSIONINPARAMS version{};
            ASSERT_TRUE(bus->getVersion(version));
            EXPECT_EQ(version.bIDEDeviceMap, *c.map);
        }
    }
    EXPECT_TRUE(covers({true, true}, neededPrivileges({{0, false, "sda"}, {1, false, "n", 0, true}})));
    EXPECT_FALSE(covers({true, false}, neededPrivileges({{1, false, "n", 0, true}})));
    EXPECT_TRUE(covers({false, true}, neededPrivileges({{1, false, "n", 0, true}})));
}

TEST(NvmeNode, NodeWithoutTheIoctlFailsBothCommands)
{
    EXPECT_EQ(NvmeNode::open("/nonexistent/vantrel-nvme0", makedev(242, 0)), nullptr);
    // Another device under the name: not opened.
    EXPECT_EQ(NvmeNode::open("/dev/null", makedev(242, 0)), nullptr);
    auto node = NvmeNode::open("/dev/null", makedev(1, 3));
    ASSERT_NE(node, nullptr);
    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> identify{};
    std::array<std::uint8_t, nvme::HEALTH_LOG_SIZE> log{};
    EXPECT_FALSE(node->identifyController(identify));
    EXPECT_FALSE(node->readHealthLog(log));
}

}  // namespace
}  // namespace vantrel::linuxdev
