#include "disk.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

namespace vantrel::scsi_target {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small disk with one of everything the handler serves.
constexpr std::string_view kFixture = R"(# fixture
vendor ACME
product DISK 9000
revision 1.2
serial SN-42
naa 5000c50000000010
transport sas
blocks 1000
block-size 512
mode 08 04 00
mode 1c 08 06 00000000 00000001  # DEXCPT 1, MRIE 6
log 0d 0000 03 02 0028 0001 03 02 0044
log 03 0006 02 04 00000007
log 10 0001 03 10 20 00 0010 ffffffffffffffff 00 00 00 00
log 15 0000 03 0c 00000f3c 00 00 0001 0000 0001   # 65 h 0 min
log 18.01 0001 03 02 abcd
grown-defects 3
defect-format 5
request-sense 00 5d 10
extended-test-seconds 60
)";

Scenario fixture() {
    return parseScenario(kFixture, "fixture.txt");
}

Bytes cdb(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

void expectSense(const Reply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    ASSERT_EQ(reply.status, kStatusCheckCondition);
    ASSERT_GE(reply.sense.size(), 14u);
    EXPECT_EQ(reply.sense[0], 0x70);
    EXPECT_EQ(reply.sense[2] & 0x0F, key);
    EXPECT_EQ(reply.sense[12], asc);
    EXPECT_EQ(reply.sense[13], ascq);
}

Reply run(Disk& disk, const Bytes& command, std::size_t transfer = 4096) {
    return disk.execute(command, {}, transfer);
}

TEST(ScsiTargetScenario, ShippedScenariosLoad) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SCSI_SCENARIOS)) {
        SCOPED_TRACE(entry.path().string());
        const Scenario scenario = loadScenario(entry.path());
        EXPECT_FALSE(scenario.vendor.empty());
        if (const LogPage* selfTests = scenario.logPage(0x10, 0)) {
            EXPECT_EQ(selfTests->parameters.size(), 20u);
        }
        ++count;
    }
    EXPECT_GE(count, 7u);
}

TEST(ScsiTargetScenario, ParsesFieldsAndPadsTheSelfTestLog) {
    const Scenario scenario = fixture();
    EXPECT_EQ(scenario.product, "DISK 9000");
    EXPECT_EQ(scenario.naa, 0x5000c50000000010ULL);
    EXPECT_EQ(scenario.transport, Transport::Sas);
    ASSERT_NE(scenario.logPage(0x0d, 0), nullptr);
    EXPECT_EQ(scenario.logPage(0x0d, 0)->parameters.size(), 2u);  // two parameters on one line
    ASSERT_NE(scenario.logPage(0x18, 0x01), nullptr);
    const LogPage* selfTests = scenario.logPage(0x10, 0);
    ASSERT_NE(selfTests, nullptr);
    ASSERT_EQ(selfTests->parameters.size(), 20u);
    EXPECT_EQ(selfTests->parameters[19].code, 20);
    EXPECT_EQ(selfTests->parameters[19].value, Bytes(16, 0));
}

TEST(ScsiTargetScenario, MalformedLinesNameFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"vendor A\nbogus 1\n", "t.txt:2: unknown key 'bogus'"},
        {"vendor A\nlog 0d 000 03 02 0028\n", "t.txt:2: hex block '000' has an odd number of digits"},
        {"log 0d 0000 03 04 0028\n", "t.txt:1: log parameter 0000 says 4 bytes but the line holds 2"},
        {"log 0d 00 03\n", "t.txt:1: a log parameter needs code, control and length (4 bytes)"},
        {"log 00 0000 03 01 00\n", "t.txt:1: page 00h (the supported pages) is made from the other log lines"},
        {"log 0d 0000 03 01 00\n\nlog 0d 0000 03 01 00\n", "t.txt:3: log page 0d has parameter 0000 twice"},
        {"log 10 0001 03 02 0000\n", "t.txt:1: a self-test result is 16 bytes (parameter length 10)"},
        {"vendor TOO LONG VENDOR\n", "t.txt:1: 'vendor' holds at most 8 characters"},
        {"naa 3000000000000001\n", "t.txt:1: 'naa' must start with 5 or 6 (IEEE registered)"},
        {"refuse format-unit\n", "t.txt:1: 'format-unit' names no command this disk answers"},
        {"vendor A\nvendor B\n", "t.txt:2: 'vendor' is given twice"},
        {"vendor A\nproduct B\nrevision C\n", "t.txt:3: the scenario has no 'serial' line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseScenario(c.text, "t.txt");
            ADD_FAILURE() << "no error";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(ScsiTargetDisk, StandardInquiryCarriesPaddedTexts) {
    Disk disk(fixture());
    const Reply reply = run(disk, cdb({0x12, 0, 0, 0, 96, 0}));
    ASSERT_EQ(reply.status, kStatusGood);
    ASSERT_EQ(reply.data.size(), 96u);
    EXPECT_EQ(reply.data[0], 0x00);  // disk
    EXPECT_EQ(reply.data[2], 0x06);
    EXPECT_EQ(std::string(reply.data.begin() + 8, reply.data.begin() + 36), "ACME    DISK 9000       1.2 ");
    // Allocation length 36: what a kernel's first INQUIRY takes.
    EXPECT_EQ(run(disk, cdb({0x12, 0, 0, 0, 36, 0})).data.size(), 36u);
}

TEST(ScsiTargetDisk, VpdPages) {
    Disk disk(fixture());
    EXPECT_EQ(run(disk, cdb({0x12, 1, 0x00, 0, 255, 0})).data, (Bytes{0, 0, 0, 6, 0x00, 0x80, 0x83, 0x86, 0xB0, 0xB1}));
    EXPECT_EQ(run(disk, cdb({0x12, 1, 0x80, 0, 255, 0})).data, (Bytes{0, 0x80, 0, 5, 'S', 'N', '-', '4', '2'}));
    const Bytes identification = run(disk, cdb({0x12, 1, 0x83, 0, 255, 0})).data;
    ASSERT_GE(identification.size(), 16u);
    EXPECT_EQ(Bytes(identification.begin() + 4, identification.begin() + 16),
              (Bytes{0x01, 0x03, 0x00, 0x08, 0x50, 0x00, 0xc5, 0x00, 0x00, 0x00, 0x00, 0x10}));
    // SAS: the target port's address follows, protocol identifier 6.
    EXPECT_EQ(identification[16], 0x61);
    EXPECT_EQ(identification[17], 0x93);
    expectSense(run(disk, cdb({0x12, 1, 0x89, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
    expectSense(run(disk, cdb({0x12, 0, 0x80, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
}

TEST(ScsiTargetDisk, ReadCapacity) {
    Disk disk(fixture());
    EXPECT_EQ(run(disk, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0})).data, (Bytes{0, 0, 0x03, 0xE7, 0, 0, 0x02, 0}));
    const Bytes sixteen = run(disk, cdb({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0})).data;
    ASSERT_EQ(sixteen.size(), 32u);
    EXPECT_EQ(Bytes(sixteen.begin(), sixteen.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0x03, 0xE7, 0, 0, 0x02, 0}));
}

TEST(ScsiTargetDisk, ReadsZerosWithinTheCapacityOnly) {
    Disk disk(fixture());
    const Reply reply = run(disk, cdb({0x28, 0, 0, 0, 0x03, 0xE6, 0, 0, 2, 0}), 1024);
    EXPECT_EQ(reply.status, kStatusGood);
    EXPECT_EQ(reply.data, Bytes(1024, 0));
    // One block past the end.
    expectSense(run(disk, cdb({0x28, 0, 0, 0, 0x03, 0xE7, 0, 0, 2, 0}), 1024), kSenseIllegalRequest, 0x21, 0x00);
}

TEST(ScsiTargetDisk, LogSenseServesPagesAsTheScenarioHoldsThem) {
    Disk disk(fixture());
    // Supported pages; with subpages (FFh) the pairs, 18h.01h among them.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x0d, 0x10, 0x15}));
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x40, 0xFF, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x40, 0xFF, 0x00, 0x0E, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x0d, 0x00, 0x10, 0x00, 0x15, 0x00,
                     0x18, 0x01}));
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x0d, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x03, 0x02, 0x00, 0x28, 0x00, 0x01, 0x03, 0x02, 0x00, 0x44}));
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x58, 0x01, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x58, 0x01, 0x00, 0x06, 0x00, 0x01, 0x03, 0x02, 0xab, 0xcd}));
}

TEST(ScsiTargetDisk, LogSenseHonoursAllocationLengthPointerAndPageControl) {
    Disk disk(fixture());
    // The header alone, its length still the whole page's: how readers size the second read.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0, 0, 0x00, 0x04, 0})).data, (Bytes{0x0d, 0x00, 0x00, 0x0c}));
    // Parameter pointer 0001: only the reference temperature.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0x00, 0x01, 0x04, 0, 0})).data,
              (Bytes{0x0d, 0x00, 0x00, 0x06, 0x00, 0x01, 0x03, 0x02, 0x00, 0x44}));
    const struct {
        const char* what;
        Bytes command;
    } refused[] = {
        {"thresholds (PC 0)", cdb({0x4D, 0, 0x0d, 0, 0, 0, 0, 0x04, 0, 0})},
        {"default cumulative (PC 3)", cdb({0x4D, 0, 0xcd, 0, 0, 0, 0, 0x04, 0, 0})},
        {"saving parameters (SP)", cdb({0x4D, 1, 0x4d, 0, 0, 0, 0, 0x04, 0, 0})},
        {"a page not held", cdb({0x4D, 0, 0x42, 0, 0, 0, 0, 0x04, 0, 0})},
        {"a subpage not held", cdb({0x4D, 0, 0x4d, 0x02, 0, 0, 0, 0x04, 0, 0})},
        {"a pointer past the last parameter", cdb({0x4D, 0, 0x4d, 0, 0, 0x00, 0x02, 0x04, 0, 0})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        expectSense(run(disk, c.command), kSenseIllegalRequest, 0x24, 0x00);
    }
}

TEST(ScsiTargetDisk, RefusedCommandsAreUnknownOpcodes) {
    Scenario scenario = fixture();
    scenario.refused.insert(0x4D);
    Disk disk(std::move(scenario));
    const Bytes unknown[] = {
        cdb({0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0, 0}),                       // refused by the scenario
        cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}),                             // WRITE(10)
        cdb({0x4C, 0, 0, 0, 0, 0, 0, 0, 0, 0}),                             // LOG SELECT
        cdb({0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}),  // no SAT layer
        cdb({0x7F, 0, 0, 0, 0, 0, 0, 0x18}),                                // variable length
    };
    for (const Bytes& command : unknown) {
        SCOPED_TRACE(command[0]);
        expectSense(run(disk, command), kSenseIllegalRequest, 0x20, 0x00);
    }
}

TEST(ScsiTargetDisk, ModeSenseSixAndTen) {
    Disk disk(fixture());
    // MODE SENSE(6), page 1Ch: header, 8-byte block descriptor (1000 blocks of 512), the page.
    EXPECT_EQ(run(disk, cdb({0x1A, 0, 0x1c, 0, 255, 0})).data,
              (Bytes{23, 0, 0x10, 8, 0, 0, 0x03, 0xE8, 0, 0, 0x02, 0, 0x9c, 0x0a, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 1}));
    // MODE SENSE(10), DBD, all pages: 08h then 1Ch.
    EXPECT_EQ(run(disk, cdb({0x5A, 0x08, 0x3f, 0, 0, 0, 0, 0, 255, 0})).data,
              (Bytes{0, 22, 0, 0x10, 0, 0, 0, 0, 0x88, 0x02, 0x04, 0x00, 0x9c, 0x0a, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Changeable values: nothing is.
    EXPECT_EQ(run(disk, cdb({0x1A, 0x08, 0x48, 0, 255, 0})).data, (Bytes{7, 0, 0x10, 0, 0x88, 0x02, 0, 0}));
    // The write-protect probe a disk driver sends: header only.
    EXPECT_EQ(run(disk, cdb({0x1A, 0, 0x3f, 0, 4, 0})).data, (Bytes{27, 0, 0x10, 8}));
    expectSense(run(disk, cdb({0x1A, 0, 0x0a, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
}

TEST(ScsiTargetDisk, GrownDefectsInTheDrivesFormat) {
    Disk disk(fixture());
    // (12): grown list asked in format 4, answered in 5; header alone.
    EXPECT_EQ(run(disk, cdb({0xB7, 0x0c, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0})).data, (Bytes{0, 0x0d, 0, 0, 0, 0, 0, 24}));
    // (10): the whole list, three 8-byte descriptors.
    const Reply ten = run(disk, cdb({0x37, 0, 0x0c, 0, 0, 0, 0, 0x01, 0, 0}));
    ASSERT_EQ(ten.data.size(), 4u + 24u);
    EXPECT_EQ(Bytes(ten.data.begin(), ten.data.begin() + 4), (Bytes{0, 0x0d, 0, 24}));
    // Primary list only: empty.
    EXPECT_EQ(run(disk, cdb({0x37, 0, 0x14, 0, 0, 0, 0, 0x01, 0, 0})).data, (Bytes{0, 0x15, 0, 0}));
}

TEST(ScsiTargetDisk, RequestSenseReportsTheInformationalException) {
    Disk disk(fixture());
    const Reply fixed = run(disk, cdb({0x03, 0, 0, 0, 252, 0}));
    ASSERT_EQ(fixed.status, kStatusGood);
    ASSERT_EQ(fixed.data.size(), 18u);
    EXPECT_EQ(fixed.data[2], 0x00);
    EXPECT_EQ(fixed.data[12], 0x5d);
    EXPECT_EQ(fixed.data[13], 0x10);
    EXPECT_EQ(run(disk, cdb({0x03, 1, 0, 0, 252, 0})).data, (Bytes{0x72, 0x00, 0x5d, 0x10, 0, 0, 0, 0}));
}

class ScsiTargetSelfTests : public ::testing::Test {
protected:
    Bytes selfTestLog() { return run(disk, cdb({0x4D, 0, 0x50, 0, 0, 0, 0, 0x04, 0, 0})).data; }
    // Parameter n's first value byte: self-test code and result.
    std::uint8_t codeAndResult(int n) { return selfTestLog()[4 + 20 * (n - 1) + 4]; }
    Reply diagnostic(std::uint8_t code) { return run(disk, cdb({0x1D, static_cast<std::uint8_t>(code << 5), 0, 0, 0, 0})); }

    std::chrono::steady_clock::time_point now{};
    Disk disk{fixture(), nullptr, [this] { return now; }};
};

TEST_F(ScsiTargetSelfTests, ShortTestCompletesAtOnceOnTop) {
    ASSERT_EQ(diagnostic(1).status, kStatusGood);
    const Bytes log = selfTestLog();
    ASSERT_EQ(log.size(), 404u);
    EXPECT_EQ(Bytes(log.begin() + 4, log.begin() + 24),
              (Bytes{0x00, 0x01, 0x03, 0x10, 0x20, 0x00, 0x00, 65, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0,
                     0, 0}));
    // The earlier result moved to parameter 2.
    EXPECT_EQ(Bytes(log.begin() + 24, log.begin() + 32), (Bytes{0x00, 0x02, 0x03, 0x10, 0x20, 0x00, 0x00, 0x10}));
}

TEST_F(ScsiTargetSelfTests, ExtendedTestRunsUntilItsTimeOrAnAbort) {
    ASSERT_EQ(diagnostic(2).status, kStatusGood);
    EXPECT_EQ(codeAndResult(1), 0x4F);  // in progress
    expectSense(diagnostic(1), kSenseNotReady, 0x04, 0x09);
    now += std::chrono::seconds(60);
    EXPECT_EQ(codeAndResult(1), 0x40);  // completed

    ASSERT_EQ(diagnostic(2).status, kStatusGood);
    ASSERT_EQ(diagnostic(4).status, kStatusGood);
    EXPECT_EQ(codeAndResult(1), 0x41);  // aborted by the application client
    EXPECT_EQ(codeAndResult(2), 0x40);
    EXPECT_EQ(codeAndResult(3), 0x20);
}

TEST_F(ScsiTargetSelfTests, TwentyResultsAtMost) {
    for (int i = 0; i < 25; ++i) ASSERT_EQ(diagnostic(5).status, kStatusGood);
    const Bytes log = selfTestLog();
    ASSERT_EQ(log.size(), 404u);
    EXPECT_EQ(log[4 + 20 * 19 + 1], 20);  // the last parameter code
    EXPECT_EQ(log[4 + 20 * 19 + 4], 0xA0);  // foreground short everywhere: the original fell off
}

TEST(ScsiTargetDisk, SelfTestCodesNeedASelfTestLog) {
    Scenario scenario = fixture();
    scenario.logPages.erase(scenario.logPages.begin() + 2);  // 10h
    ASSERT_EQ(scenario.logPage(0x10, 0), nullptr);
    Disk disk(std::move(scenario));
    expectSense(run(disk, cdb({0x1D, 0x20, 0, 0, 0, 0})), kSenseIllegalRequest, 0x24, 0x00);
    EXPECT_EQ(run(disk, cdb({0x1D, 0x04, 0, 0, 0, 0})).status, kStatusGood);  // the default self-test
}

class RecordingForwarder : public AtaForwarder {
public:
    Reply forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                  std::size_t transferLength) override {
        seen = Bytes(cdb.begin(), cdb.end());
        seenOut = dataOut.size();
        seenTransfer = transferLength;
        return {kStatusCheckCondition, {0x72, 0x01, 0x00, 0x1d}, Bytes(512, 0xA5)};
    }
    Bytes seen;
    std::size_t seenOut = 0;
    std::size_t seenTransfer = 0;
};

TEST(ScsiTargetDisk, AtaPassThroughGoesOnAsItCame) {
    RecordingForwarder forwarder;
    Disk disk(fixture(), &forwarder);
    const Bytes identify = cdb({0x85, 0x08, 0x2e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0});
    const Reply reply = disk.execute(identify, Bytes(512, 0), 512);
    EXPECT_EQ(forwarder.seen, identify);
    EXPECT_EQ(forwarder.seenTransfer, 512u);
    EXPECT_EQ(reply.status, kStatusCheckCondition);
    EXPECT_EQ(reply.sense, (Bytes{0x72, 0x01, 0x00, 0x1d}));
    EXPECT_EQ(reply.data, Bytes(512, 0xA5));
    const Bytes twelve = cdb({0xA1, 0x08, 0x2e, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0});
    disk.execute(twelve, {}, 512);
    EXPECT_EQ(forwarder.seen, twelve);
}

}  // namespace
}  // namespace vantrel::scsi_target
