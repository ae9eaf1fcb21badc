/*
 * Builds SMART data, self-test log and error log sectors byte by byte, decodes them and checks the
 * results up to the verdict on the drive. Both logs are rings: a one-based index byte names the
 * newest entry, and the decoder returns entries newest first, wrapping from the first slot to the
 * last. Decoded self-test logs are then searched for the failure that counts and the last finished
 * test. The final test passes both logs to reading::judge with the rest of the reading in order,
 * so the verdict follows from the logs.
 */
#include "drive/self_tests.h"

#include "drive/drive_health.h"
#include "drive/error_log.h"
#include "reading/judgement.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel::drive {
namespace {

using Block = std::array<BYTE, 512>;

void putWord(Block& block, std::size_t at, unsigned value)
{
    block[at] = value & 0xFF;
    block[at + 1] = (value >> 8) & 0xFF;
}

// Self-test log entry `slot` (0 to 20), laid out as the drive writes it.
void putSelfTest(Block& log, std::size_t slot, BYTE type, BYTE statusByte, unsigned hours, std::uint32_t lba = 0)
{
    // Entries of 24 bytes start at byte 2: slot 20 takes bytes 482 to 505, short of the index at
    // 508.
    const std::size_t at = 2 + slot * 24;
    log[at] = type;
    log[at + 1] = statusByte;
    putWord(log, at + 2, hours);
    // Byte 4 of the entry is skipped and stays zero; the LBA takes bytes 5 to 8, low byte first.
    for (int i = 0; i < 4; ++i)
        log[at + 5 + i] = (lba >> (8 * i)) & 0xFF;
}

Block selfTestLog(std::initializer_list<SelfTestEntry> newestLast)
{
    Block log{};
    log[0] = 1;
    std::size_t slot = 0;
    // Status goes in the high nibble and the tenths left in the low one, so 7 with 3 tenths makes
    // 0x73.
    for (const SelfTestEntry& e : newestLast)
        putSelfTest(log, slot++, e.type, static_cast<BYTE>(e.status.status << 4 | e.status.remainingTenths),
                    e.powerOnHours, e.firstErrorLba);
    // The number of entries is the one-based index of the newest while the ring has not wrapped,
    // which holds for up to 21 entries. An empty list leaves 0, nothing logged.
    log[508] = static_cast<BYTE>(slot);
    return log;
}

// Summary error log structure `slot` (0 to 4): the causing command is the
// fifth command data structure, the registers follow at 60.
void putError(Block& log, std::size_t slot, BYTE command, BYTE error, std::uint32_t lba, unsigned hours)
{
    // Slot 4 starts at 362 and ends at 451, right before the error count at 452.
    const std::size_t at = 2 + slot * 90;
    log[at + 4 * 12 + 7] = command;
    log[at + 4 * 12 + 2] = 8;
    log[at + 60 + 1] = error;
    log[at + 60 + 2] = 8;
    log[at + 60 + 3] = lba & 0xFF;
    log[at + 60 + 4] = (lba >> 8) & 0xFF;
    log[at + 60 + 5] = (lba >> 16) & 0xFF;
    log[at + 60 + 6] = static_cast<BYTE>(0xE0 | ((lba >> 24) & 0x0F));
    // Bits 24-27 of the LBA share this register with 0xE0: 0x0FFFFFFF gives 0xEF, 1234567 gives
    // 0xE0.
    log[at + 60 + 7] = 0x51;
    putWord(log, at + 60 + 28, hours);
}

SelfTestEntry entry(BYTE type, BYTE status, unsigned hours = 0, std::uint32_t lba = 0)
{
    return {type, {status, 0}, hours, lba};
}

TEST(SelfTestCapabilities, BitsAndPollingTimes)
{
    struct Case {
        const char* edge;
        BYTE offline, errorLogging, shortMin, extendedByte;
        unsigned extendedWord;
        BYTE conveyanceMin;
        bool shortOk, conveyanceOk, logging;
        unsigned extended;
    };
    // Bit 0 of byte 367 (execute) and bit 4 (self-test) are both needed for a short or extended
    // test, and bit 5 besides for conveyance. 0x19 has bits 0 and 4 but not 5; 0x30 lacks bit 0,
    // so its conveyance bit does not help. The polling times are reported whether or not the test
    // can run.
    const Case cases[] = {
        {"self-tests, no conveyance", 0x19, 0x01, 2, 54, 0, 0, true, false, true, 54},
        {"conveyance bit", 0x3B, 0x01, 1, 0xFE, 0, 2, true, true, true, 254},
        // FFh sends the reader to the word; below it the byte counts as it is.
        {"FFh: the word at 375", 0x7B, 0x01, 2, 0xFF, 1439, 5, true, true, true, 1439},
        {"FEh ignores the word", 0x7B, 0x01, 2, 0xFE, 1439, 5, true, true, true, 254},
        {"FFh with a word of FFh", 0x7B, 0x01, 2, 0xFF, 0xFF, 5, true, true, true, 255},
        // Without EXECUTE OFF-LINE IMMEDIATE no test can start.
        {"self-test bit without execute", 0x30, 0x00, 2, 10, 0, 5, false, false, false, 10},
        {"execute without self-test bit", 0x01, 0x00, 2, 10, 0, 5, false, false, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        Block data{};
        data[367] = c.offline;
        data[370] = c.errorLogging;
        data[372] = c.shortMin;
        data[373] = c.extendedByte;
        data[374] = c.conveyanceMin;
        putWord(data, 375, c.extendedWord);
        const SelfTestCapabilities caps = decodeSelfTestCapabilities(data);
        EXPECT_EQ(caps.canRun(SelfTestKind::Short), c.shortOk);
        EXPECT_EQ(caps.canRun(SelfTestKind::Extended), c.shortOk);
        EXPECT_EQ(caps.canRun(SelfTestKind::Conveyance), c.conveyanceOk);
        EXPECT_EQ(caps.errorLogging, c.logging);
        EXPECT_EQ(caps.minutesFor(SelfTestKind::Short), c.shortMin);
        EXPECT_EQ(caps.minutesFor(SelfTestKind::Extended), c.extended);
        EXPECT_EQ(caps.minutesFor(SelfTestKind::Conveyance), c.conveyanceMin);
        EXPECT_FALSE(caps.minutesFor(SelfTestKind::Abort));
    }
}

TEST(SelfTestStatus, NibblesOfTheExecutionStatusByte)
{
    struct Case {
        BYTE byte;
        BYTE status;
        unsigned percentLeft;
        bool running, failed;
        const char* text;
    };
    // The high nibble is the status, the low one the tenths left: 0x73 is status 7 with 30% left,
    // 0xF9 status 15 with 90%. Codes 3 to 8 are failures, 15 is running, and the rest are neither.
    const Case cases[] = {
        {0x00, 0, 0, false, false, "Completed without error"},
        {0x10, 1, 0, false, false, "Aborted by host"},
        {0x20, 2, 0, false, false, "Interrupted (host reset)"},
        // 3 and 8 bound the failures.
        {0x30, 3, 0, false, true, "Fatal or unknown error"},
        {0x73, 7, 30, false, true, "Completed: read failure"},
        {0x80, 8, 0, false, true, "Completed: handling damage??"},
        {0x90, 9, 0, false, false, "Unknown status (0x9)"},
        {0xE0, 14, 0, false, false, "Unknown status (0xe)"},
        // In progress, with the part left in tenths.
        {0xF9, 15, 90, true, false, "Self-test routine in progress"},
        {0xF1, 15, 10, true, false, "Self-test routine in progress"},
        {0xF0, 15, 0, true, false, "Self-test routine in progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << int(c.byte));
        Block data{};
        data[363] = c.byte;
        const SelfTestStatus status = decodeExecutionStatus(data);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(status.remainingPercent(), c.percentLeft);
        EXPECT_EQ(status.running(), c.running);
        EXPECT_EQ(status.failed(), c.failed);
        EXPECT_EQ(selfTestStatusText(status.status), c.text);
        EXPECT_EQ(selfTestFailureText(status.status).empty(), !c.failed);
    }
}

// The top bit marks a captive run of the same test: 0x82 is 0x80 plus 0x02. The others probe
// vendor and reserved codes, such as 0x3F and 0x40 on either side of a boundary.
TEST(SelfTestLog, TypeTexts)
{
    EXPECT_EQ(selfTestTypeText(0x01), "Short offline");
    EXPECT_EQ(selfTestTypeText(0x02), "Extended offline");
    EXPECT_EQ(selfTestTypeText(0x03), "Conveyance offline");
    EXPECT_EQ(selfTestTypeText(0x82), "Extended captive");
    EXPECT_EQ(selfTestTypeText(0x40), "Vendor (0x40)");
    EXPECT_EQ(selfTestTypeText(0x7E), "Vendor (0x7e)");
    EXPECT_EQ(selfTestTypeText(0x3F), "Reserved (0x3f)");
    EXPECT_EQ(selfTestTypeText(0x85), "Reserved (0x85)");
    EXPECT_EQ(selfTestTypeText(0x90), "Vendor (0x90)");
}

TEST(SelfTestLog, EmptyAndOutOfRangeIndex)
{
    Block log{};
    log[0] = 1;
    EXPECT_TRUE(decodeSelfTestLog(log).entries.empty()) << "all zero";
    // A filled slot with the index still 0 shows that the index decides, not the entry's bytes.
    putSelfTest(log, 0, 0x01, 0x00, 10);
    EXPECT_TRUE(decodeSelfTestLog(log).entries.empty()) << "index 0: nothing logged";
    log[508] = 22;
    EXPECT_TRUE(decodeSelfTestLog(log).entries.empty()) << "index past the 21 entries";
    log[508] = 1;
    EXPECT_EQ(decodeSelfTestLog(log).entries.size(), 1u);
}

// The ring has wrapped: the newest is entry 5 (slot 4), slot 5 the oldest.
TEST(SelfTestLog, WrappedRingOfTwentyOneNewestFirst)
{
    Block log{};
    log[0] = 1;
    for (std::size_t slot = 0; slot < 21; ++slot) {
        // Hours tell the age: slots 5..20 are older than 0..4.
        const unsigned hours = slot <= 4 ? 100 + static_cast<unsigned>(slot) : static_cast<unsigned>(slot);
        putSelfTest(log, slot, slot == 4 ? 0x02 : 0x01, slot == 4 ? 0x73 : 0x00, hours, slot == 4 ? 123456789 : 0);
    }
    // The walk goes down from slot 4 to 0 and on from 20 to 5, so the hours read 104 to 100, then
    // 20 to 5.
    log[508] = 5;
    const SelfTestLog decoded = decodeSelfTestLog(log);
    ASSERT_EQ(decoded.entries.size(), 21u);
    EXPECT_EQ(decoded.entries[0].powerOnHours, 104u);
    EXPECT_EQ(decoded.entries[0].type, 0x02);
    EXPECT_EQ(decoded.entries[0].status.status, 7);
    EXPECT_EQ(decoded.entries[0].status.remainingPercent(), 30u);
    EXPECT_EQ(decoded.entries[0].errorLba(), 123456789u);
    EXPECT_EQ(decoded.entries[4].powerOnHours, 100u);
    EXPECT_EQ(decoded.entries[5].powerOnHours, 20u) << "wraps to the last slot";
    EXPECT_EQ(decoded.entries[20].powerOnHours, 5u) << "the oldest is just after the newest";
    EXPECT_FALSE(decoded.entries[1].errorLba()) << "no LBA for a passed test";

    const SelfTestCells cells = formatSelfTest(decoded.entries[0], 1);
    EXPECT_EQ(cells.number, "1");
    EXPECT_EQ(cells.test, "Extended offline");
    EXPECT_EQ(cells.status, "Completed: read failure");
    EXPECT_EQ(cells.remaining, "30%");
    EXPECT_EQ(cells.hours, "104");
    EXPECT_EQ(cells.lba, "123456789") << "decimal, no grouping";
    EXPECT_EQ(formatSelfTest(decoded.entries[1], 2).lba, "-");

    // Index 21 names the last slot; nothing wraps.
    log[508] = 21;
    // The same bytes now read from slot 20 down to slot 0. Hours 20 come before 100, so the order
    // follows the index and not the hours.
    EXPECT_EQ(decodeSelfTestLog(log).entries.front().powerOnHours, 20u);
    EXPECT_EQ(decodeSelfTestLog(log).entries.back().powerOnHours, 100u);
}

// A failure counts until a newer extended test, captive or not, completes without error; a short
// pass leaves it standing. The last test is the newest that ran to an end, so statuses 1, 2 and 15
// are passed over.
TEST(SelfTestLog, WhichFailureCounts)
{
    struct Case {
        const char* edge;
        Block log;
        std::optional<unsigned> failedAtHours;  // the failure that counts
        std::optional<unsigned> lastAtHours;
    };
    const BYTE shortTest = 0x01, extended = 0x02, extendedCaptive = 0x82;
    // The hours tell the entries apart: a failure at 5 followed by a short pass at 6 gives 5 and
    // 6, while an extended pass at 6 gives no failure and 6.
    const Case cases[] = {
        {"empty log", selfTestLog({}), {}, {}},
        {"one pass", selfTestLog({entry(shortTest, 0, 5)}), {}, 5},
        {"one read failure", selfTestLog({entry(shortTest, 7, 5, 99)}), 5, 5},
        {"newer short pass does not clear", selfTestLog({entry(extended, 7, 5, 99), entry(shortTest, 0, 6)}), 5, 6},
        {"newer extended pass clears", selfTestLog({entry(shortTest, 5, 5), entry(extended, 0, 6)}), {}, 6},
        {"captive extended pass clears too", selfTestLog({entry(shortTest, 5, 5), entry(extendedCaptive, 0, 6)}), {},
         6},
        {"failure after an extended pass", selfTestLog({entry(extended, 0, 5), entry(shortTest, 3, 6)}), 6, 6},
        // Aborted, interrupted and running tests are not the last test.
        {"aborted after failure", selfTestLog({entry(shortTest, 7, 5), entry(extended, 1, 6)}), 5, 5},
        {"interrupted after failure", selfTestLog({entry(shortTest, 7, 5), entry(extended, 2, 6)}), 5, 5},
        {"running after pass", selfTestLog({entry(shortTest, 0, 5), entry(extended, 15, 6)}), {}, 5},
        {"only aborted", selfTestLog({entry(extended, 1, 6)}), {}, {}},
        {"handling damage", selfTestLog({entry(shortTest, 8, 9)}), 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        const SelfTestLog log = decodeSelfTestLog(c.log);
        const auto failed = countingSelfTestFailure(log);
        // Neither search has to find an entry, so a missing one is compared as nullopt instead of
        // being read.
        EXPECT_EQ(failed ? std::optional(failed->powerOnHours) : std::nullopt, c.failedAtHours);
        const auto last = lastSelfTest(log);
        EXPECT_EQ(last ? std::optional(last->powerOnHours) : std::nullopt, c.lastAtHours);
    }
}

TEST(ErrorLog, EmptyLog)
{
    Block log{};
    log[0] = 1;
    const ErrorLog decoded = decodeErrorLog(log);
    EXPECT_EQ(decoded.errorCount, 0u);
    EXPECT_TRUE(decoded.entries.empty());
    EXPECT_EQ(decoded.unreadableEntries(), 0u);
}

// Seven errors counted, five kept; the index says slot 1 (the second) is the newest.
TEST(ErrorLog, FullLogNewestFirst)
{
    Block log{};
    log[0] = 1;
    // The index is one-based, so 2 is slot 1. Going back from there gives slots 1, 0, 4, 3, 2 with
    // numbers 7, 6, 5, 4, 3; the hours are set to the same numbers.
    log[1] = 2;
    putWord(log, 452, 7);
    putError(log, 0, 0xC8, kErrorUnc, 0x0FFFFFFF, 6);           // error 6
    putError(log, 1, 0x60, kErrorUnc | kErrorAbrt, 1234567, 7);  // error 7, the newest
    putError(log, 2, 0xEF, kErrorAbrt, 0, 3);                    // error 3, the oldest
    putError(log, 3, 0x25, kErrorIdnf, 5000, 4);
    putError(log, 4, 0xCA, kErrorIcrc | kErrorAbrt, 42, 5);
    const ErrorLog decoded = decodeErrorLog(log);
    EXPECT_EQ(decoded.errorCount, 7u);
    ASSERT_EQ(decoded.entries.size(), 5u);
    const ErrorLogEntry& newest = decoded.entries[0];
    EXPECT_EQ(newest.number, 7u);
    EXPECT_EQ(newest.command, 0x60);
    EXPECT_EQ(newest.lba, 1234567u);
    EXPECT_EQ(newest.powerOnHours, 7u);
    EXPECT_EQ(newest.sectorCount, 8);
    EXPECT_EQ(newest.statusRegister, 0x51);
    EXPECT_EQ(ataCommandName(newest.command, newest.features), "READ FPDMA QUEUED");
    EXPECT_EQ(errorRegisterText(newest.errorRegister), "UNC, ABRT");
    EXPECT_EQ(decoded.entries[1].lba, 0x0FFFFFFFu) << "the device register's low nibble is LBA bits 24-27";
    EXPECT_EQ(decoded.entries[1].number, 6u);
    EXPECT_EQ(decoded.entries[4].number, 3u);
    EXPECT_EQ(decoded.entries[4].command, 0xEF);
    // Errors are counted per entry: the newest has both UNC and ABRT and counts once, while the
    // entries with just ICRC or ABRT do not count.
    EXPECT_EQ(decoded.unreadableEntries(), 3u) << "two UNC and one IDNF";
    const ErrorCells cells = formatError(newest);
    EXPECT_EQ(cells.number, "7");
    EXPECT_EQ(cells.hours, "7");
    EXPECT_EQ(cells.command, "READ FPDMA QUEUED");
    EXPECT_EQ(cells.error, "UNC, ABRT");
    EXPECT_EQ(cells.lba, "1234567");
    EXPECT_EQ(cells.status, "51");
    // 0xB0 is shared by the SMART commands, so its name depends on the features register.
    EXPECT_EQ(ataCommandName(0xB0, 0xD5), "SMART READ LOG");
    EXPECT_EQ(ataCommandName(0x99, 0), "command 0x99");
    EXPECT_EQ(errorRegisterText(0), "");
}

TEST(DriveHealth, VerdictFromTheLogs)
{
    Block abortOnly{};
    abortOnly[1] = 1;
    putWord(abortOnly, 452, 1);
    putError(abortOnly, 0, 0xEF, kErrorAbrt, 0, 3);
    Block unreadable = abortOnly;
    unreadable[1] = 2;
    // The count of 9 goes past the five slots, so the reason takes its total from the drive's
    // counter and the 1 from the entries kept.
    putWord(unreadable, 452, 9);
    putError(unreadable, 1, 0xC8, kErrorUnc, 77, 4);

    struct Case {
        const char* edge;
        DriveLogs logs;
        Verdict verdict;
        std::vector<std::string> reasons;
    };
    // 0xFFFFFFFF stands for no LBA, so the reason leaves that part out, while 0 is a real address
    // and is printed. A failed self-test gives Failing, unreadable sectors give Warning; with
    // both, the worse verdict wins and both reasons stay, the self-test first.
    const Case cases[] = {
        {"no logs read", {}, Verdict::Fine, {}},
        {"ABRT only", {{}, decodeErrorLog(abortOnly)}, Verdict::Fine, {}},
        {"UNC", {{}, decodeErrorLog(unreadable)}, Verdict::Warning,
         {"the drive logged 9 errors, 1 of them unreadable sectors"}},
        {"read failure with LBA", {decodeSelfTestLog(selfTestLog({entry(0x01, 7, 5, 4242)})), {}}, Verdict::Failing,
         {"the last self-test failed: read failure, first error at LBA 4242"}},
        {"electrical failure without LBA", {decodeSelfTestLog(selfTestLog({entry(0x01, 5, 5, 0xFFFFFFFF)})), {}},
         Verdict::Failing, {"the last self-test failed: electrical failure"}},
        {"both: failing first", {decodeSelfTestLog(selfTestLog({entry(0x02, 6, 5, 0)})), decodeErrorLog(unreadable)},
         Verdict::Failing,
         {"the last self-test failed: servo/seek failure, first error at LBA 0",
          "the drive logged 9 errors, 1 of them unreadable sectors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        reading::DriveReading drive;
        // The rest of the reading says the drive answered and its thresholds were kept, which
        // alone judges as Fine; the row without logs shows it.
        drive.kind = platform::DriveKind::Ata;
        drive.identified = drive.dataRead = drive.thresholdsRead = true;
        drive.assessment = Assessment::ThresholdsKept;
        drive.logs = c.logs;
        const reading::Judgement health = reading::judge(drive);
        EXPECT_EQ(health.verdict, c.verdict);
        std::vector<std::string> reasons;
        for (const HealthReason& r : health.reasons)
            reasons.push_back(r.because);
        EXPECT_EQ(reasons, c.reasons);
    }
}

}  // namespace
}  // namespace vantrel::drive
