// More than four drives in the disk table, and each disk's verdict at a
// glance: the tint and symbol in SMART Enabled, the hover text, and what the
// listing sends (or leaves unsent to a sleeping drive).

#include "app/Unit1.h"
#include "app_harness.h"
#include "drive/raw_readings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::testing {
namespace {

constexpr int kSmartEnabledColumn = 5;

vcl::TListItem* item(TForm1& f, int row)
{
    return f.lvwData->Items()->Item(row);
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool mentionsFailure(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("fail") != std::string::npos;
}

TEST(DiskHealth, NineDrivesEachWithItsVerdict)
{
    AppHarness app(AppHarness::sample("many-drives"));
    TForm1& f = app.form();

    const auto rows = app.rows();
    ASSERT_EQ(rows.size(), 9u);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(rows[k][0], "Drive " + std::to_string(k));
    EXPECT_EQ(rows[4][1], "NVMe");
    EXPECT_EQ(rows[2][1], "ATAPI");
    // Every disk but the CD counts, and has an entry in both menus.
    EXPECT_EQ(app.status(), "8 IDE disks found");
    EXPECT_EQ(app.popDisksCaptions().size(), 8u);
    EXPECT_EQ(app.smartsCaptions().size(), 8u);
    EXPECT_EQ(app.images(), std::vector<int>(9, 6));

    struct Case {
        int row;
        const char* hintStart;
        vcl::TItemTone tone;
    };
    const Case cases[] = {
        {0, "Fine", vcl::TItemTone::Normal},
        {1, "Failing: ", vcl::TItemTone::Alert},
        {2, "", vcl::TItemTone::Normal},  // a CD has no SMART data
        {3, "Warning: Reallocated Sector Count", vcl::TItemTone::Warning},
        {4, "Warning: ", vcl::TItemTone::Warning},
        {5, "Failing: the drive reports that its thresholds are exceeded", vcl::TItemTone::Alert},
        {6, "Asleep: not read, so as not to spin it up; open its SMART view to read it", vcl::TItemTone::Normal},
        {7, "Fine", vcl::TItemTone::Normal},
        {8, "Fine", vcl::TItemTone::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rows[c.row][0]);
        const vcl::TListItem* row = item(f, c.row);
        EXPECT_TRUE(startsWith(row->Hint(), c.hintStart)) << row->Hint();
        EXPECT_EQ(row->Tone(), c.tone);
        if (c.tone != vcl::TItemTone::Normal) {
            EXPECT_EQ(row->ToneColumn(), kSmartEnabledColumn);
        }
        if (c.tone != vcl::TItemTone::Alert) {
            EXPECT_FALSE(mentionsFailure(row->Hint())) << row->Hint();
        }
        // The cells keep their texts: the verdict is only a mark.
        EXPECT_EQ(rows[c.row][kSmartEnabledColumn], c.row == 2 ? "No" : "Yes");
    }
    EXPECT_NE(item(f, 0)->Hint().find("Temperature: "), std::string::npos);
    EXPECT_NE(item(f, 0)->Hint().find("Power-on hours: "), std::string::npos);
    EXPECT_NE(item(f, 4)->Hint().find("Temperature: "), std::string::npos);

    // The sleeping disk got CHECK POWER MODE first and nothing more: its
    // SMART ENABLE and IDENTIFY were answered from the kernel's copy of its
    // IDENTIFY, and its READ DATA, which would fail, was never sent.
    std::vector<std::string> toSleeper;
    for (const std::string& c : commandsSent(app.bus()))
        if (startsWith(c, "6 "))
            toSleeper.push_back(c);
    EXPECT_EQ(toSleeper, (std::vector<std::string>{"6 check-power"}));
    // Positions past the fourth go out with their own number; the position
    // alone picks the drive, so the device register never carries a slave bit.
    std::vector<int> positions;
    for (const sim::LoggedRequest& r : app.bus().log()) {
        if (r.kind == sim::LoggedRequest::Kind::Ata) {
            EXPECT_EQ(r.ata.device, ata::DRIVE_HEAD_MASTER) << r.position;
        }
        if ((r.kind == sim::LoggedRequest::Kind::Ata || r.kind == sim::LoggedRequest::Kind::Nvme)
            && std::find(positions.begin(), positions.end(), r.position) == positions.end())
            positions.push_back(r.position);
    }
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DiskHealth, EntriesPastTheFourthLeadToTheirDrives)
{
    AppHarness app(AppHarness::sample("many-drives"));
    TForm1& f = app.form();
    // Entries: drives 0, 1, 3, 4, 5, 6, 7, 8; the seventh is drive 7 (NVMe).
    app.bus().clearLog();
    f.popDisks->Items()->Items(6)->Click();
    EXPECT_EQ(TForm1Inspector::currentDrive(f), 7);
    EXPECT_EQ(app.columns().at(0), "Parameter Code");
    EXPECT_EQ(app.rows().size(), 15u);  // the health log's rows
    // Opening the sleeping disk's SMART view reads it, whatever its state.
    f.mnuSmarts->Items(5)->Click();
    EXPECT_EQ(TForm1Inspector::currentDrive(f), 6);
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");
}

// The hover text of a worn disk: one reason a line, failing ones first, each
// naming its row and why, as the report words them; then its readings.
TEST(DiskHealth, HoverTextHasOneReasonALine)
{
    AppHarness app(AppHarness::sample("many-drives"));
    EXPECT_EQ(item(app.form(), 1)->Hint(),
              "Failing: Reallocated Sector Count (current value 3 is at or below the threshold 36)\n"
              "Failing: Spin Retry Count (current value 97 is at or below the threshold 97)\n"
              "Warning: Reported Uncorrectable Errors (reported-uncorrectable errors above zero: 12)\n"
              "Warning: Current Pending Sector Count (pending sectors above zero: 16)\n"
              "Warning: Off-line Scan Uncorrectable Sector Count (offline-uncorrectable sectors above zero: 8)\n"
              "Temperature: 46 " + std::string(drive::kDegreesCelsius) + "\nPower-on hours: 41200");
}

// A drive whose SMART data cannot be read gets no mark, and says so.
TEST(DiskHealth, UnreadableSmartDataIsSaidNotJudged)
{
    AppHarness app(AppHarness::sample("smart-cases"));
    const vcl::TListItem* noData = item(app.form(), 1);
    EXPECT_TRUE(startsWith(noData->Hint(), "SMART data could not be read")) << noData->Hint();
    EXPECT_EQ(noData->Tone(), vcl::TItemTone::Normal);
}

// A disk that refuses SMART ENABLE but answers READ DATA is read and judged
// like any other; its SMART Enabled cell still tells the refusal.
TEST(DiskHealth, DiskRefusingSmartEnableIsStillJudged)
{
    AppHarness app(AppHarness::sample("smart-cases"));
    ASSERT_EQ(app.rows().size(), 4u);
    EXPECT_EQ(app.rows()[3][kSmartEnabledColumn], "No");
    EXPECT_EQ(item(app.form(), 3)->Hint(),
              "Fine\nTemperature: 41 " + std::string(drive::kDegreesCelsius) + "\nPower-on hours: 3604");
    std::vector<std::string> toDrive3;
    for (const std::string& c : commandsSent(app.bus()))
        if (startsWith(c, "3 "))
            toDrive3.push_back(c);
    EXPECT_EQ(toDrive3, (std::vector<std::string>{"3 check-power", "3 smart-enable", "3 identify", "3 read-data",
                                                  "3 read-thresholds", "3 read-log-06", "3 read-log-01",
                                                  "3 read-log-00",
                                                  "3 return-status"}));
}

}  // namespace
}  // namespace vantrel::testing
