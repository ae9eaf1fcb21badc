#include "notify/condition.h"

#include "history/writer.h"
#include "notify/message.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel::notify {
namespace {

using history::DriveKind;
using history::DriveSnapshot;
using history::Verdict;

DriveSnapshot ata(const std::string& serial, int position, Verdict verdict, std::uint64_t pending,
                  std::uint8_t current = 100)
{
    DriveSnapshot d;
    d.serial = serial;
    d.position = position;
    d.device = "sda";
    d.model = "VANTREL DISK                            ";  // as IDENTIFY pads it
    d.verdict = verdict;
    d.assessment = history::Assessment::ThresholdsKept;
    d.attributes = {{0x05, current, 100, 36, 0}, {0xC2, 35, 20, 0, 35}, {0xC5, 100, 100, 0, pending}};
    return d;
}

DriveSnapshot nvme(std::uint8_t warning, std::uint64_t mediaErrors, std::uint8_t used)
{
    DriveSnapshot d;
    d.serial = "NV1";
    d.kind = DriveKind::Nvme;
    d.position = 1;
    d.device = "nvme0";
    d.model = "VANTREL NVME";
    d.verdict = warning || mediaErrors || used >= 100 ? Verdict::Warning : Verdict::Fine;
    d.nvme = {{0x01, {warning, 0}}, {0x03, {100, 0}}, {0x04, {10, 0}}, {0x05, {used, 0}}, {0x0E, {mediaErrors, 0}}};
    return d;
}

class NotifyCondition : public ::testing::Test {
protected:
    void append(std::int64_t time, std::vector<DriveSnapshot> drives)
    {
        std::string error;
        const auto writer = history::Writer::open(path_, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->append({time, std::move(drives)}, error)) << error;
    }
    std::vector<DriveCondition> read()
    {
        std::string error;
        const auto store = history::Reader::open(path_, error);
        const auto conditions = store ? readConditions(*store, error) : std::nullopt;
        EXPECT_TRUE(conditions) << error;
        return conditions.value_or(std::vector<DriveCondition>{});
    }

    testing::TempDir dir_;
    std::string path_ = dir_ / "history.sqlite3";
};

TEST_F(NotifyCondition, GivesTheReasonsAsTheDiskTableDoes)
{
    append(1000, {ata("S1", 0, Verdict::Failing, 2, 30), nvme(0x05, 3, 100)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].level, Level::Failing);
    EXPECT_EQ(drives[0].reasons,
              "Failing: Reallocated Sector Count (current value 30 is at or below the threshold 36)\n"
              "Warning: Current Pending Sector Count (pending sectors above zero: 2)");
    EXPECT_EQ(drives[0].counts.sectors[1], 2u);
    EXPECT_EQ(drives[1].level, Level::Warning);
    EXPECT_EQ(drives[1].counts.criticalWarning, 0x05);
    EXPECT_EQ(drives[1].counts.mediaErrors, 3u);
    EXPECT_TRUE(drives[1].counts.lifeUsedUp);
    EXPECT_NE(drives[1].reasons.find("Warning: Critical Warning (critical warning set: "), std::string::npos)
        << drives[1].reasons;
    EXPECT_NE(drives[1].reasons.find("media and data integrity errors above zero: 3"), std::string::npos);
}

TEST_F(NotifyCondition, AsleepUnreadableAndMissingDrivesAreSaidSo)
{
    append(1000, {ata("S1", 0, Verdict::Warning, 2), ata("S2", 2, Verdict::Fine, 0), nvme(0, 0, 3)});
    DriveSnapshot asleep = ata("S1", 0, Verdict::Unknown, 0);
    asleep.asleep = true;
    asleep.attributes.clear();
    DriveSnapshot unreadable = ata("S2", 2, Verdict::Unknown, 0);
    unreadable.attributes.clear();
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

TEST_F(NotifyCondition, MessageNamesTheDriveWithUrgencyByVerdict)
{
    append(1000, {ata("S1", 0, Verdict::Failing, 0, 30), ata("S2", 2, Verdict::Warning, 4)});
    const auto drives = read();
    ASSERT_EQ(drives.size(), 2u);
    const Message failing = messageFor(drives[0]);
    EXPECT_EQ(failing.summary, "Drive failing: VANTREL DISK");
    EXPECT_EQ(failing.urgency, 2);
    EXPECT_EQ(failing.body, drives[0].reasons + "\n/dev/sda, serial S1");
    const Message warning = messageFor(drives[1]);
    EXPECT_EQ(warning.summary, "Drive warning: VANTREL DISK");
    EXPECT_EQ(warning.urgency, 1);
}

}  // namespace
}  // namespace vantrel::notify
