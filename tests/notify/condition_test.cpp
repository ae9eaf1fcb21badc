/*
 * Each test stores drive snapshots in an SQLite history file, reads them back as conditions with
 * readConditions, and compares level, reasons, counts and life used with what went in. Some go one
 * step further and check the text and urgency that messageFor makes of a condition. Stores come
 * from the history writer through the fixture, or from helpers that write older store versions. A
 * test must fill the store before it reads, and it looks results up by index, so the drives'
 * positions decide which expectation each one meets.
 */
#include "notify/condition.h"

#include "history/writer.h"
#include "history_runs.h"
#include "notify/message.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel::notify {
namespace {

using history::DriveKind;
using history::DriveSnapshot;
using history::Verdict;
using Lines = std::vector<std::string>;

// The verdict is passed in rather than worked out from the values, so a test can store a verdict
// that contradicts them, such as Fine with a current value of 30 against the threshold 36.
DriveSnapshot ata(const std::string& serial, int position, Verdict verdict, std::uint64_t pending,
                  std::uint8_t current = 100, Lines reasons = {})
{
    DriveSnapshot d;
    d.serial = serial;
    d.position = position;
    d.device = "sda";
    // The message tests expect "VANTREL DISK" with no trailing spaces, so this padding has to be
    // gone by the time a summary is built.
    d.model = "VANTREL DISK                            ";  // as IDENTIFY pads it
    d.verdict = verdict;
    d.assessment = history::Assessment::ThresholdsKept;
    // Row 0x05 has the threshold 36: the default current value of 100 is clear of it, while 30
    // falls below. The pending count is the last field of row 0xC5 and comes back as
    // counts.sectors[1].
    d.attributes = {{0x05, current, 100, 36, 0}, {0xC2, 35, 20, 0, 35}, {0xC5, 100, 100, 0, pending}};
    d.reasons = std::move(reasons);
    return d;
}

// Serial and position are fixed, so a run can hold one such drive. Position 1 puts it between ATA
// drives at 0 and 2 when conditions are read back.
DriveSnapshot nvme(std::uint8_t warning, std::uint64_t mediaErrors, std::uint8_t used, Lines reasons = {})
{
    DriveSnapshot d;
    d.serial = "NV1";
    d.kind = DriveKind::Nvme;
    d.position = 1;
    d.device = "nvme0";
    d.model = "VANTREL NVME";
    // One sign of damage is enough for a warning: a set bit, a media error, or 100% used. So
    // nvme(0, 0, 3) is Fine, and nvme(0, 0, 100) is Warning for its wear alone.
    d.verdict = warning || mediaErrors || used >= 100 ? Verdict::Warning : Verdict::Fine;
    d.nvme = {{0x01, {warning, 0}}, {0x03, {100, 0}}, {0x04, {10, 0}}, {0x05, {used, 0}}, {0x0E, {mediaErrors, 0}}};
    d.reasons = std::move(reasons);
    return d;
}

// A SAS disk's values by the SMART view's row codes: grown defects, the
// uncorrected errors of reading, writing and verifying, non-medium errors.
DriveSnapshot sas(std::int64_t defects, std::int64_t readErrors, std::int64_t writeErrors, Lines reasons = {})
{
    DriveSnapshot d;
    d.serial = "SAS1";
    d.kind = DriveKind::Scsi;
    d.position = 2;
    d.device = "sdb";
    d.model = "VTSCSI SAS DISK";
    // The constant verify error and the non-medium errors below have no say here, so sas(0, 0, 0)
    // would be stored as Fine although both are above zero.
    d.verdict = defects || readErrors || writeErrors ? Verdict::Warning : Verdict::Fine;
    // Verify errors (0x0B) stay at 1 and non-medium errors (0x0C) at 4, so tests must add that 1
    // to their expected sum of uncorrected errors. The 100 under 0x06 must turn up in no count.
    d.scsi = {{0x02, 40}, {0x05, defects}, {0x06, 100}, {0x07, readErrors}, {0x09, writeErrors}, {0x0B, 1},
              {0x0C, 4}};
    d.reasons = std::move(reasons);
    return d;
}

class NotifyCondition : public ::testing::Test {
protected:
    // Adds one run. It returns void because the ASSERT macros need that, and a failed one leaves
    // only this helper, not the calling test. The writer is local, so it is gone before the store
    // is read.
    void append(std::int64_t time, std::vector<DriveSnapshot> drives)
    {
        std::string error;
        const auto writer = history::Writer::open(path_, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->append({time, std::move(drives)}, error)) << error;
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. On failure
    // the caller gets an empty vector, so it must assert the size before it indexes.
    std::vector<DriveCondition> read()
    {
        std::string error;
        const auto store = history::Reader::open(path_, error);
        const auto conditions = store ? readConditions(*store, error) : std::nullopt;
        EXPECT_TRUE(conditions) << error;
        return conditions.value_or(std::vector<DriveCondition>{});
    }

    // This must stay declared before path_, which is initialised from it. GoogleTest builds a new
    // fixture object for each test, so no stored run carries over to the next.
    testing::TempDir dir_;
    std::string path_ = dir_ / "history.sqlite3";
};

TEST_F(NotifyCondition, GivesTheStoredReasonsOneUnderTheOtherAndTheStoredCounts)
{
    const Lines disk = {"Failing: Reallocated Sectors Count (current value 30 is at or below the threshold 36)",
                        "Warning: Current Pending Sector Count (pending sectors above zero: 2)"};
    const Lines ssd = {"Warning: Critical Warning (critical warning set: spare below threshold, read-only)",
                       "Warning: Media and Data Integrity Errors (media and data integrity errors above zero: 3)",
                       "Warning: Percentage Used (100% of the rated life used)"};
    // Both drives are in one run, and their positions 0 and 1 fix which is drives[0] and which
    // drives[1].
    append(1000, {ata("S1", 0, Verdict::Failing, 2, 30, disk), nvme(0x05, 3, 100, ssd)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].level, Level::Failing);
    // Reasons are joined with a newline between them and none after the last, since the message
    // body adds its own line below.
    EXPECT_EQ(drives[0].reasons, disk[0] + "\n" + disk[1]);
    EXPECT_EQ(drives[0].counts.sectors[1], 2u);
    EXPECT_EQ(drives[1].level, Level::Warning);
    EXPECT_EQ(drives[1].reasons, ssd[0] + "\n" + ssd[1] + "\n" + ssd[2]);
    // Two bits are set here, 0x01 and 0x04, and the whole mask must come back, not just the fact
    // that something is set.
    EXPECT_EQ(drives[1].counts.criticalWarning, 0x05);
    EXPECT_EQ(drives[1].counts.mediaErrors, 3u);
    EXPECT_TRUE(drives[1].counts.lifeUsedUp);
}

// Only the second run has write errors, which shows that the counts come from the newest run and
// that two runs of one disk still give one condition.
TEST_F(NotifyCondition, CountsAScsiDisksDefectsAndErrorsOfEveryDirection)
{
    const Lines reasons = {"Warning: Grown Defects (grown defects above zero: 9)",
                           "Warning: Read Errors Uncorrected (8 uncorrected errors)"};
    append(1000, {sas(9, 8, 0, reasons)});
    append(2000, {sas(9, 8, 2, reasons)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].level, Level::Warning);
    EXPECT_EQ(drives[0].reasons, reasons[0] + "\n" + reasons[1]);
    EXPECT_EQ(drives[0].counts.grownDefects, 9u);
    // Read 8, write 2 and the constant verify error 1 make 11. The first run would have given 8 +
    // 0 + 1 = 9.
    EXPECT_EQ(drives[0].counts.uncorrectedErrors, 8u + 2u + 1u);
    EXPECT_EQ(drives[0].counts.nonMediumErrors, 4u);
    EXPECT_EQ(drives[0].counts.sectors, (std::array<std::uint64_t, 4>{}));  // corrected errors are no damage
}

TEST_F(NotifyCondition, TakesTheStoredVerdictWithoutJudgingTheValuesAgain)
{
    // The snapshot goes into the store; level and reasons are what must come out of it.
    struct Case {
        const char* name;
        DriveSnapshot stored;
        Level level;
        std::string reasons;
    };
    const std::string selfTest = "Failing: the last self-test failed: read failure, first error at LBA 1234";
    const std::string errorLog = "Warning: the drive logged 7 errors, 2 of them unreadable sectors";
    // Positions 0.. in order, as the store gives the drives back.
    const Case cases[] = {
        // The values alone would fail it: a row at its threshold, sectors pending.
        {"fine as the report found it", ata("S1", 0, Verdict::Fine, 2, 30), Level::Fine, ""},
        // Reasons the stored values do not show, or other than they would.
        {"a failed self-test", ata("S2", 1, Verdict::Failing, 0, 100, {selfTest}), Level::Failing, selfTest},
        {"errors in its log, values it fails by", ata("S3", 2, Verdict::Warning, 2, 30, {errorLog}), Level::Warning,
         errorLog},
    };
    std::vector<DriveSnapshot> run;
    for (const Case& c : cases)
        run.push_back(c.stored);
    // All cases go into a single run. Appended one by one, the earlier drives would be absent from
    // the newest run and would read as missing.
    append(1000, run);
    const auto drives = read();
    ASSERT_EQ(drives.size(), std::size(cases));
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(drives[i].level, cases[i].level);
        EXPECT_EQ(drives[i].reasons, cases[i].reasons);
    }
    // Counts are stored numbers, told whatever the verdict.
    EXPECT_EQ(drives[0].counts.sectors[1], 2u);
}

// Without stored reasons the text falls back to the level's own words, and a fine drive still has
// none.
TEST_F(NotifyCondition, AStoreThatKeptNoReasonsGivesTheVerdictAlone)
{
    DriveSnapshot unreadable = ata("S3", 2, Verdict::Unknown, 0);
    // An Unknown verdict without the asleep flag is what makes a drive unreadable.
    unreadable.attributes.clear();
    // Reasons a version 1 report did not keep.
    const Lines dropped = {"Failing: Reallocated Sectors Count (current value 30 is at or below the threshold 36)"};
    // The helper returns an error text, so an empty string means the store was written.
    ASSERT_EQ(testing::makeVersion1Store(path_, {{1000,
                                                  {ata("S1", 0, Verdict::Failing, 0, 30, dropped),
                                                   ata("S2", 1, Verdict::Warning, 4), unreadable,
                                                   ata("S4", 3, Verdict::Fine, 0)}}}),
              "");
    const auto drives = read();
    ASSERT_EQ(drives.size(), 4u);
    const std::pair<Level, std::string> expected[] = {{Level::Failing, "Failing"},
                                                      {Level::Warning, "Warning"},
                                                      {Level::Unreadable, "SMART data could not be read"},
                                                      {Level::Fine, ""}};
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(drives[i].key.serial);
        EXPECT_EQ(drives[i].level, expected[i].first);
        EXPECT_EQ(drives[i].reasons, expected[i].second);
    }
    EXPECT_EQ(drives[1].counts.sectors[1], 4u);
    // The fallback word takes the place of the reasons, so the body still has its two lines.
    EXPECT_EQ(messageFor(drives[0], BodyText::Plain).body, "Failing\n/dev/sda, serial S1");
}

// Three kinds of silence are told apart: a drive flagged asleep, one present but unknown, and one
// absent from the newest run.
TEST_F(NotifyCondition, AsleepUnreadableAndMissingDrivesAreSaidSo)
{
    // S2 is given before the NVMe drive, yet the conditions come back by position: S1 at 0, NV1 at
    // 1, S2 at 2.
    append(1000, {ata("S1", 0, Verdict::Warning, 2), ata("S2", 2, Verdict::Fine, 0), nvme(0, 0, 3)});
    DriveSnapshot asleep = ata("S1", 0, Verdict::Unknown, 0);
    // This flag is all that separates the drive from the unreadable one below, as both are Unknown
    // and have no attributes.
    asleep.asleep = true;
    asleep.attributes.clear();
    DriveSnapshot unreadable = ata("S2", 2, Verdict::Unknown, 0);
    unreadable.attributes.clear();
    // NV1 is left out on purpose. It must still be returned, as Missing, because an earlier run
    // knew it.
    append(2000, {asleep, unreadable});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].level, Level::Asleep);
    // An asleep drive keeps its last values.
    EXPECT_EQ(drives[0].counts.sectors[1], 2u);
    EXPECT_EQ(drives[1].level, Level::Missing);
    EXPECT_EQ(drives[2].level, Level::Unreadable);
    EXPECT_EQ(drives[2].reasons, "SMART data could not be read");
}

// A failing drive gets urgency 2 and a warning one 1. The body gives the reasons first, then a
// line with device and serial.
TEST_F(NotifyCondition, MessageNamesTheDriveWithUrgencyByVerdict)
{
    const Lines failing = {"Failing: Reallocated Sectors Count (current value 30 is at or below the threshold 36)"};
    const Lines warning = {"Warning: Current Pending Sector Count (pending sectors above zero: 4)"};
    append(1000, {ata("S1", 0, Verdict::Failing, 0, 30, failing), ata("S2", 2, Verdict::Warning, 4, 100, warning)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 2u);
    const Message failed = messageFor(drives[0], BodyText::Plain);
    EXPECT_EQ(failed.summary, "Drive failing: VANTREL DISK");
    EXPECT_EQ(failed.urgency, 2);
    EXPECT_EQ(failed.body, failing[0] + "\n/dev/sda, serial S1");
    const Message warned = messageFor(drives[1], BodyText::Plain);
    EXPECT_EQ(warned.summary, "Drive warning: VANTREL DISK");
    EXPECT_EQ(warned.urgency, 1);
    EXPECT_EQ(warned.body, warning[0] + "\n/dev/sda, serial S2");
}

TEST_F(NotifyCondition, GivesTheStoredLifeUsedAndWordsTheWearReached)
{
    const Lines used = {"Warning: Percentage Used (percentage used at 100% or more: 100%)"};
    const Lines failing = {"Failing: Reallocated Sectors Count (current value 30 is at or below the threshold 36)"};
    // The second argument of worn is the life used that is read back. The drives cover a fine, a
    // warning and a failing verdict, and S4 is never given a life used.
    append(1000, {testing::worn(ata("S1", 0, Verdict::Fine, 0), 93, 1000), testing::worn(nvme(0, 0, 100, used), 100, 0),
                  testing::worn(ata("S3", 2, Verdict::Failing, 0, 30, failing), 91, 0),
                  ata("S4", 3, Verdict::Fine, 0)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 4u);
    // An unknown life used stays empty instead of turning into 0, which would read as a new drive.
    EXPECT_EQ(drives[3].lifeUsed, std::nullopt);
    const struct {
        std::optional<std::int64_t> lifeUsed;
        // The caller passes the mark; messageFor is not left to find it from the life used. 93%
        // used goes with the mark 90.
        int reached;
        const char* summary;
        std::string body;
        int urgency;
    } expected[] = {
        {93, 90, "Drive wearing out: VANTREL DISK",
         "93% of its rated endurance used (90% reached)\n/dev/sda, serial S1", 1},
        {100, 100, "Drive worn out: VANTREL NVME",
         "100% of its rated endurance used (100% reached)\n" + used[0] + "\n/dev/nvme0, serial NV1", 2},
        // Failing outranks wear in the summary; the body tells both.
        {91, 90, "Drive failing: VANTREL DISK",
         "91% of its rated endurance used (90% reached)\n" + failing[0] + "\n/dev/sda, serial S3", 2},
    };
    // The loop runs over the three expectations, not the four drives, because S4 was checked
    // above.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(drives[i].key.serial);
        EXPECT_EQ(drives[i].lifeUsed, expected[i].lifeUsed);
        const Message m = messageFor(drives[i], BodyText::Plain, expected[i].reached);
        EXPECT_EQ(m.summary, expected[i].summary);
        EXPECT_EQ(m.body, expected[i].body);
        EXPECT_EQ(m.urgency, expected[i].urgency);
    }
}

// The drive is handed over with 93% used, but this store version has no place for it, so the value
// must read as unknown.
TEST_F(NotifyCondition, AStoreThatKeptNoLifeUsedGivesNone)
{
    ASSERT_EQ(testing::makeVersion3Store(path_, {{1000, {testing::worn(ata("S1", 0, Verdict::Fine, 0), 93, 0)}}}), "");
    const auto drives = read();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].lifeUsed, std::nullopt);
}

}  // namespace
}  // namespace vantrel::notify
