// SCSI disks in the window: their rows in the disk table, their verdicts and
// hover texts, and a SMART view of one row a value.

#include "app/Unit1.h"
#include "app_harness.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

TEST(ScsiDisks, DiskTableRowsVerdictsAndTheCountOfDisksWithHealth)
{
    AppHarness app(AppHarness::sample("scsi-disks"));
    TForm1& f = app.form();
    // Asserted, not just expected, because rows up to index 4 are read below.
    ASSERT_EQ(f.lvwData->Items()->Count(), 5);
    // The caption is the first column and subitem k is column k + 1, so a row gives six cells and
    // the last, subitem 4, is the Yes/No one.
    const auto cells = [&](int row) {
        const vcl::TListItem* item = f.lvwData->Items()->Item(row);
        std::vector<std::string> out{item->Caption()};
        for (int k = 0; k < 5; ++k)
            out.push_back(item->SubItems()->Strings(k));
        return out;
    };
    // Texts as IDE fields are shown: padded to their length.
    const auto padded = [](std::string text, std::size_t length) { return text + std::string(length - text.size(), ' '); };
    // "0004" gets four spaces to fill its 8 characters. A text passed to padded must not be longer
    // than its field, as the unsigned subtraction would wrap.
    EXPECT_EQ(cells(1), (std::vector<std::string>{"Drive 1", "SCSI", padded("TERN TS4000-S", 40), padded("0004", 8),
                                                  padded("TS4K00A1B2C3", 20), "Yes"}));
    EXPECT_EQ(cells(4), (std::vector<std::string>{"Drive 4", "SCSI", padded("QEMU QEMU HARDDISK", 40),
                                                  padded("2.5+", 8), padded("QM00005", 20), "No"}));
    // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
    // and the C would be read as one.
    EXPECT_EQ(f.lvwData->Items()->Item(1)->Hint(), "Fine\nTemperature: 34 \xB0" "C\nPower-on hours: 60\nWritten: 4.0 TB\nTransport: SAS");
    // rfind with position 0 can match only at the start, so this is a prefix test; the whole hint
    // is printed if it fails.
    EXPECT_EQ(f.lvwData->Items()->Item(2)->Hint().rfind(
                  "Failing: Informational Exception (the drive predicts its own failure (ASC 5Dh/ASCQ 10h))", 0),
              0u)
        << f.lvwData->Items()->Item(2)->Hint();
    EXPECT_EQ(f.lvwData->Items()->Item(4)->Hint(),
              "This disk does not report its health: it answers no health log page\nTransport: SCSI");
    // The disk without a health page has its row, but is not counted.
    EXPECT_EQ(app.status(), "4 IDE disks found");
}

TEST(ScsiDisks, SmartViewOneRowAValueWithItsVerdict)
{
    AppHarness app(AppHarness::sample("scsi-disks"));
    TForm1& f = app.form();
    // Menu entries count only drives with health data. The one without is last here, so entry 3 is
    // also Drive 3.
    f.mnuPopDisks3(nullptr);  // TERN TS600-S: defects, uncorrected errors, a failed self-test
    std::vector<std::string> names, statuses;
    // Subitem 0 holds the value's name and subitem 4 its status text.
    for (int k = 0; k < f.lvwData->Items()->Count(); ++k) {
        names.push_back(f.lvwData->Items()->Item(k)->SubItems()->Strings(0));
        statuses.push_back(f.lvwData->Items()->Item(k)->SubItems()->Strings(4));
    }
    // Comparing the whole list also fixes the row numbers used below: 3 is Grown Defects, 5 Read
    // Errors Uncorrected, 11 Power On Hours and 12 Last Self-Test.
    EXPECT_EQ(names, (std::vector<std::string>{"Informational Exception", "Temperature", "Start-Stop Cycles",
                                               "Grown Defects", "Read Errors Corrected", "Read Errors Uncorrected",
                                               "Write Errors Corrected", "Write Errors Uncorrected",
                                               "Verify Errors Corrected", "Verify Errors Uncorrected",
                                               "Non-Medium Errors", "Power On Hours", "Last Self-Test"}));
    EXPECT_EQ(statuses[3], "Warning: 9 defects");
    EXPECT_EQ(statuses[5], "Warning: 2 uncorrected errors");
    EXPECT_EQ(statuses[12], "Failing: Failed in another segment");
    // This asks only that the failed row is marked, not which tone it gets.
    EXPECT_NE(f.lvwData->Items()->Item(12)->Tone(), vcl::TItemTone::Normal);
    // Subitem 1 is the value column, which holds the bare number without a unit.
    EXPECT_EQ(f.lvwData->Items()->Item(11)->SubItems()->Strings(1), "52438");
}

}  // namespace
}  // namespace vantrel::testing
