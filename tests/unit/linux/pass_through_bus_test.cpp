#include "platform/linux/pass_through_bus.h"

#include "drive_texts.h"
#include "fake_nodes.h"
#include "platform/nvme.h"
#include "platform/scsi.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vantrel::linuxdev {
namespace {

using platform::AtaCommand;
using platform::DriveKind;
using test::Answer;
using test::FakeNode;
using test::Sent;

class PassThroughBusTest : public ::testing::Test {
protected:
    void attach(int position, DriveKind kind, FakeNode::Script script = {})
    {
        bus.attach(position, kind, std::make_unique<FakeNode>(sent[position], std::move(script)));
    }

    PassThroughBus bus;
    std::vector<Sent> sent[8];
    std::array<std::uint8_t, 512> sector{};
};

TEST_F(PassThroughBusTest, MapShowsEachPositionsKind)
{
    EXPECT_EQ(test::describe(*bus.driveMap()), "");
    std::vector<platform::NvmeAdminCommand> got;
    attach(0, DriveKind::Ata);
    attach(2, DriveKind::Atapi);
    attach(3, DriveKind::Ata);
    attach(5, DriveKind::Usb);
    attach(6, DriveKind::Nvme);  // not a node that takes pass-through: ignored
    bus.attachNvme(7, std::make_unique<test::FakeController>(got));
    bus.attach(32, DriveKind::Ata, std::make_unique<FakeNode>(sent[1]));  // out of range: ignored
    EXPECT_EQ(test::describe(*bus.driveMap()), "0 ata; 2 atapi; 3 ata; 5 usb; 7 nvme");
}

// A SATA disk behind an HBA's SAT layer is asked once, before its kind is
// told, whether the HBA passes ATA commands: one that refuses the block makes
// it the SCSI disk the HBA shows, read with SCSI commands from then on. A
// drive's own error says nothing of the HBA.
TEST_F(PassThroughBusTest, ASataDiskWhoseHbaRefusesPassThroughIsReadAsScsi)
{
    attach(0, DriveKind::ScsiSat);
    attach(1, DriveKind::ScsiSat, [](auto cdb) { return cdb[0] == 0x85 ? test::formRefused() : test::done(); });
    attach(2, DriveKind::ScsiSat, [](auto) { return test::driveError(); });
    EXPECT_EQ(test::describe(*bus.driveMap()), "0 scsi-sat; 1 scsi; 2 scsi-sat");
    EXPECT_EQ(test::describe(*bus.driveMap()), "0 scsi-sat; 1 scsi; 2 scsi-sat");
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(sent[k].size(), 1u);  // asked once, however often the map is
        EXPECT_EQ(sent[k][0].cdb, test::bytesOf(buildPassThrough16(ata::checkPowerMode())));
    }
    std::vector<std::uint8_t> inquiry(scsi::inquiry().dataLength);
    EXPECT_TRUE(bus.scsiCommand(1, scsi::inquiry(), inquiry).ok);
    EXPECT_FALSE(bus.ataCommand(1, ata::smartEnable(), {}).ok);
    EXPECT_FALSE(bus.scsiCommand(0, scsi::inquiry(), inquiry).ok);
    EXPECT_EQ(test::opcodesOf(sent[1]), "85 12");
}

// Each typed command goes to the node at its position as ATA PASS-THROUGH(16),
// data-in with its sectors, the others without data.
TEST_F(PassThroughBusTest, CommandGoesToTheNodeAtItsPosition)
{
    attach(0, DriveKind::Ata);
    attach(3, DriveKind::Ata);
    ASSERT_TRUE(bus.ataCommand(3, ata::smartReadData(), sector).ok);
    ASSERT_EQ(sent[3].size(), 1u);
    EXPECT_EQ(sent[3][0].cdb, test::bytesOf(buildPassThrough16(ata::smartReadData())));
    EXPECT_EQ(sent[3][0].dataSize, 512u);
    EXPECT_EQ(sector[511], 0x5A);

    ASSERT_TRUE(bus.ataCommand(0, ata::smartEnable(), {}).ok);
    ASSERT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[0][0].cdb, test::bytesOf(buildPassThrough16(ata::smartEnable())));
    EXPECT_EQ(sent[0][0].dataSize, 0u);
    EXPECT_EQ(sent[3].size(), 1u);
}

TEST_F(PassThroughBusTest, RequestsThatCannotBeSentFailWithoutReachingANode)
{
    for (int k = 0; k < 4; ++k)
        if (k != 1)
            attach(k, DriveKind::Ata);
    std::vector<platform::NvmeAdminCommand> got;
    bus.attachNvme(4, std::make_unique<test::FakeController>(got));
    AtaCommand twoSectors = ata::smartReadLog(ata::SMART_LOG_SELF_TEST);
    twoSectors.sectors = 2;  // the count register still says one
    AtaCommand noSectors = ata::identifyDevice();
    noSectors.sectors = 0;
    noSectors.count = 0;
    std::array<std::uint8_t, 1024> twoSectorArea{};
    struct Case {
        const char* what;
        int position;
        AtaCommand command;
        std::span<std::uint8_t> data;
    };
    const Case cases[] = {
        {"no drive at the position", 1, ata::smartReadData(), sector},
        {"position past the last", 32, ata::smartReadData(), sector},
        {"negative position", -1, ata::smartEnable(), {}},
        {"an NVMe controller's position", 4, ata::identifyDevice(), sector},
        {"data-in without a sector", 0, ata::smartReadData(), {}},
        {"data-in with a short area", 0, ata::smartReadData(), std::span(sector).first(511)},
        {"non-data with data", 0, ata::smartEnable(), sector},
        {"registers back with data", 0, ata::smartReturnStatus(), sector},
        {"sectors other than the count", 0, twoSectors, twoSectorArea},
        {"data-in of no sectors", 0, noSectors, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(bus.ataCommand(c.position, c.command, c.data).ok);
    }
    for (const auto& blocks : sent)
        EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(got.empty());
}

TEST_F(PassThroughBusTest, NodesFailureIsTheRequestsFailure)
{
    const std::pair<const char*, Answer> failures[] = {
        {"the drive's error", test::driveError()},
        {"the transport", test::transportFailure()},
        {"the block refused", test::formRefused()},
    };
    for (const auto& [what, answer] : failures) {
        SCOPED_TRACE(what);
        sent[2].clear();
        attach(2, DriveKind::Atapi, [answer](auto) { return answer; });
        EXPECT_FALSE(bus.ataCommand(2, ata::identifyDevice(true), sector).ok);
        EXPECT_EQ(test::opcodesOf(sent[2]), "85");
    }
}

// SMART RETURN STATUS and CHECK POWER MODE answer in the registers, which
// kernels return in either sense format.
TEST_F(PassThroughBusTest, RegistersComeBackFromEitherSenseFormat)
{
    // Thresholds exceeded (LBA mid/high F4/2C), the count the power mode.
    const test::Bytes descriptor{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14,   0x09, 0x0C, 0x00, 0x00,
                                 0,    0x80, 0,    0x00, 0, 0xF4, 0, 0x2C, 0xA0, 0x50};
    const test::Bytes satFixed{0xF0, 0, 0x01, 0x00, 0x50, 0xA0, 0x80, 10, 0, 0x00, 0xF4, 0x2C, 0x00, 0x1D, 0, 0, 0, 0};
    const test::Bytes oldLibata{0x70, 0, 0x01, 0, 0, 0, 0, 10, 0x00, 0x50, 0xA0, 0x80, 0x00, 0x1D, 0, 0, 0, 0x00, 0xF4, 0x2C};
    const platform::AtaRegisters expected{0x00, 0x80, 0x00, 0xF4, 0x2C, 0xA0, 0x50};
    for (const auto& [what, sense] : {std::pair{"descriptor", descriptor}, std::pair{"fixed, SAT", satFixed},
                                      std::pair{"fixed, libata before 6.10", oldLibata}}) {
        SCOPED_TRACE(what);
        attach(1, DriveKind::Ata, [sense](auto) { return test::registersIn(sense); });
        for (const AtaCommand& command : {ata::smartReturnStatus(), ata::checkPowerMode()}) {
            const platform::AtaOutcome outcome = bus.ataCommand(1, command, {});
            EXPECT_TRUE(outcome.ok);
            EXPECT_EQ(outcome.registers, expected);
        }
    }
    // A clean completion without them tells nothing.
    attach(1, DriveKind::Ata);
    EXPECT_FALSE(bus.ataCommand(1, ata::checkPowerMode(), {}).ok);
    for (const Sent& s : sent[1])
        EXPECT_EQ(s.dataSize, 0u);
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

// One line a request that reaches a drive, with the request's fixed name;
// nothing for a request refused before, nor for a second form of the same.
TEST(DriveTrace, WritesOneLineForEachRequestSentToADrive)
{
    const vantrel::testing::TempDir dir;
    const std::string file = dir / "trace";
    const ScopedEnv trace("VANTREL_DRIVE_TRACE", file);
    std::vector<Sent> sent;
    std::vector<platform::NvmeAdminCommand> got;
    PassThroughBus bus;
    bus.attach(0, DriveKind::Ata, std::make_unique<FakeNode>(sent));
    bus.attach(5, DriveKind::Usb, std::make_unique<FakeNode>(sent, [](auto cdb) {
        return cdb[0] == 0x85 ? test::formRefused() : test::registersIn({0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09,
                                                                         0x0C, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xA0,
                                                                         0x50});
    }));
    bus.attachLazily(3, DriveKind::Ata, [] { return nullptr; });
    bus.attachNvme(6, std::make_unique<test::FakeController>(got));

    std::array<std::uint8_t, 512> sector{};
    std::array<std::uint8_t, nvme::IDENTIFY_SIZE> controller{};
    EXPECT_TRUE(bus.ataCommand(0, ata::identifyDevice(), sector).ok);
    EXPECT_TRUE(bus.ataCommand(0, ata::smartReadLog(ata::SMART_LOG_SELF_TEST), sector).ok);
    EXPECT_FALSE(bus.ataCommand(0, ata::smartReadData(), {}).ok);   // malformed: not sent
    EXPECT_FALSE(bus.ataCommand(3, ata::smartReadData(), sector).ok);  // its node did not open
    EXPECT_TRUE(bus.ataCommand(5, ata::checkPowerMode(), {}).ok);  // 16 refused, then 12
    EXPECT_TRUE(bus.nvmeAdmin(6, nvme::identifyController(), controller));
    EXPECT_TRUE(bus.nvmeAdmin(6, nvme::healthLog(), sector));
    EXPECT_TRUE(bus.ataCommand(0, ata::smartExecuteOffline(ata::SELF_TEST_ABORT), {}).ok);

    EXPECT_EQ(vantrel::testing::readFile(file),
              "0 identify\n0 read-log-06\n5 check-power\n6 nvme-identify\n6 nvme-log-02\n0 execute-7F\n");
}

TEST(DriveTrace, FileThatCannotBeWrittenCostsTheRequestNothing)
{
    const vantrel::testing::TempDir dir;
    for (const std::string& path : {dir.path().string(), dir / "missing/trace", std::string{}}) {
        SCOPED_TRACE(path);
        const ScopedEnv trace("VANTREL_DRIVE_TRACE", path);
        std::vector<Sent> sent;
        PassThroughBus bus;
        bus.attach(0, DriveKind::Ata, std::make_unique<FakeNode>(sent));
        std::array<std::uint8_t, 512> sector{};
        EXPECT_TRUE(bus.ataCommand(0, ata::identifyDevice(), sector).ok);
        EXPECT_EQ(sent.size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace vantrel::linuxdev
