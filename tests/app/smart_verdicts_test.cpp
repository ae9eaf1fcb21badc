// The marks of the SMART view: verdict, raw value and reading of every row,
// in its hover text, its accessible description, its tint and the Status
// cell's icon, while the cells keep their texts.

#include "app_harness.h"
#include "app/row_hints.h"
#include "drive/raw_readings.h"
#include "temp_dir.h"
#include "vcl/text.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <algorithm>
#include <cctype>

namespace vantrel::testing {
namespace {

constexpr int kStatus = 5;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "pre-failure" names a flag; any other form of "fail" is a verdict.
bool speaksOfFailure(const std::string& hint)
{
    std::string text = lower(hint);
    for (std::size_t at; (at = text.find("pre-failure")) != std::string::npos;)
        text.erase(at, 11);
    return text.find("fail") != std::string::npos;
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

TEST(SmartVerdicts, WornDiskRowsCarryTheirVerdicts)
{
    AppHarness app(AppHarness::sample("worn-disk"));
    app.form().popDisks->Items()->Items(0)->Click();

    struct Case {
        const char* code;
        vcl::TItemTone tone;
        const char* first;  // the hint's first line
    };
    using enum vcl::TItemTone;
    const Case cases[] = {
        {" 1", Normal, "Raw value: 35281982 (hex 0000021A5C3E)"},
        {" 3", Normal, "Raw value: 0 (hex 000000000000)"},
        {" 4", Normal, "Raw value: 4210 (hex 000000001072)"},
        {" 5", Alert, "Failing: current value 3 is at or below the threshold 36"},
        {" 9", Normal, "Raw value: 41200 (hex 00000000A0F0)"},
        {" A", Alert, "Failing: current value 97 is at or below the threshold 97"},
        {" C", Normal, "Raw value: 3117 (hex 000000000C2D)"},
        {"BB", Warning, "Warning: reported-uncorrectable errors above zero: 12"},
        {"C2", Normal, "Raw value: 249109217326 (hex 003A0011002E)"},
        {"C4", Normal, "Raw value: 410 (hex 00000000019A)"},
        {"C5", Warning, "Warning: pending sectors above zero: 16"},
        {"C6", Warning, "Warning: offline-uncorrectable sectors above zero: 8"},
        {"C7", Normal, "Raw value: 2 (hex 000000000002)"},
    };
    const auto& items = *app.form().lvwData->Items();
    ASSERT_EQ(items.Count(), static_cast<int>(std::size(cases)));
    const QBrush plain = items.Item(0)->row()->background(0);
    for (int i = 0; i < items.Count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.code);
        const vcl::TListItem& item = *items.Item(i);
        const QTreeWidgetItem& row = *item.row();
        EXPECT_EQ(item.Caption(), c.code);
        EXPECT_EQ(item.Tone(), c.tone);
        EXPECT_EQ(firstLine(item.Hint()), c.first);
        if (c.tone != Normal) {
            EXPECT_NE(item.Hint().find("\nRaw value: "), std::string::npos);
        } else {
            EXPECT_FALSE(speaksOfFailure(item.Hint())) << item.Hint();
        }
        // What the widget gives to the pointer and to assistive technology.
        for (int column : {0, kStatus}) {
            EXPECT_EQ(row.data(column, Qt::ToolTipRole).toString(), vcl::toQString(item.Hint()));
            EXPECT_EQ(row.data(column, Qt::AccessibleDescriptionRole).toString(), vcl::toQString(item.Hint()));
        }
        // Never colour alone: a marked row has its icon in Status, and every
        // row keeps its image.
        EXPECT_EQ(item.ImageIndex(), 9);
        EXPECT_FALSE(row.icon(0).isNull());
        EXPECT_EQ(row.icon(kStatus).isNull(), c.tone == Normal);
        EXPECT_EQ(row.background(kStatus) == plain, c.tone == Normal);
    }
    EXPECT_NE(items.Item(3)->row()->background(0), items.Item(7)->row()->background(0))
        << "failing and warning rows look alike";
    EXPECT_TRUE(app.modals().empty());
}

TEST(SmartVerdicts, HintsTellTheReadings)
{
    AppHarness app(AppHarness::sample("worn-disk"));
    app.form().popDisks->Items()->Items(0)->Click();
    const auto hint = [&](int row) { return app.form().lvwData->Items()->Item(row)->Hint(); };
    const std::string degrees = std::string(" ") + drive::kDegreesCelsius;
    EXPECT_EQ(hint(3), "Failing: current value 3 is at or below the threshold 36\n"
                       "Raw value: 2472 (hex 0000000009A8)\n"
                       "Reallocated sectors: 2472\n"
                       "Type: pre-failure");
    EXPECT_EQ(hint(4), "Raw value: 41200 (hex 00000000A0F0)\nPower-on time: 41200 hours\nType: old-age");
    EXPECT_EQ(hint(8), "Raw value: 249109217326 (hex 003A0011002E)\nTemperature: 46" + degrees + " (lowest 17" + degrees
                           + ", highest 58" + degrees + ")\nType: old-age");
    EXPECT_EQ(hint(10), "Warning: pending sectors above zero: 16\nRaw value: 16 (hex 000000000010)\n"
                        "Pending sectors: 16\nType: old-age");
    EXPECT_EQ(hint(1), "Raw value: 0 (hex 000000000000)\nType: pre-failure");
}

// The record has no slot for a raw value: rows loaded back say so, and
// carry no verdict they could not have.
TEST(SmartVerdicts, LoadedRowsHaveNoRawValue)
{
    TempDir dir;
    AppHarness app(AppHarness::sample("worn-disk"));
    app.form().popDisks->Items()->Items(0)->Click();
    const std::vector<Row> shown = app.rows();
    app.answerFileDialog(dir / "worn.smt");
    app.form().SaveSMARTinfo1->Click();
    app.answerFileDialog(dir / "worn.smt");
    app.form().mnuFileLoad->Click();
    ASSERT_EQ(app.status(), "Finished loading S.M.A.R.T. file");
    EXPECT_EQ(app.rows(), shown);
    const auto& items = *app.form().lvwData->Items();
    for (int i = 0; i < items.Count(); ++i) {
        EXPECT_EQ(items.Item(i)->Tone(), vcl::TItemTone::Normal);
        EXPECT_EQ(items.Item(i)->Hint(), "Raw value: not in the file (a .smt record has no place for it)");
    }
}

// NVMe rows: the field in full with its unit, after the verdict of a marked
// row; a warning never speaks of failure, not even for the bit whose name
// in the log's definition does.
TEST(SmartVerdicts, NvmeHintsPerField)
{
    drive::NvmeHealth h;
    h.criticalWarning = 0x11;
    h.temperatureKelvin = 343;
    h.availableSpare = 5;
    h.spareThreshold = 10;
    h.percentageUsed = 100;
    h.dataUnitsRead = {66, 0};
    h.mediaErrors = {0, 1};
    h.powerOnHours = {1234, 0};
    const drive::NvmeTemperatureThresholds limits{343, 373};
    const std::string deg = std::string(" ") + drive::kDegreesCelsius;
    struct Case {
        BYTE code;
        std::string hint;
    };
    const Case cases[] = {
        {0x01, "Warning: critical warning set: available spare below threshold, volatile memory backup not working\n"
               "Critical warning: 17 (0x11): available spare below threshold, volatile memory backup not working"},
        {0x02, "Warning: temperature 70" + deg + " is at or above the warning threshold 70" + deg
                   + "\nComposite temperature: 70" + deg + "; warning at 70" + deg + "; critical at 100" + deg},
        {0x03, "Warning: available spare 5% is below its threshold 10%\nAvailable spare: 5%"},
        {0x04, "Available spare threshold: 10%"},
        {0x05, "Warning: percentage used at 100% or more: 100%\nPercentage used: 100%"},
        {0x06, "Data read: 66 data units (33792000 bytes)"},
        {0x0C, "Power-on time: 1234 hours"},
        {0x0E, "Warning: media and data integrity errors above zero: 18446744073709551616\n"
               "Media and data integrity errors: 18446744073709551616"},
        {0x0F, "Error information log entries: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        const std::string hint = app::nvmeHint(c.code, h, limits, drive::judgeNvmeRow(c.code, h, limits));
        EXPECT_EQ(hint, c.hint);
        EXPECT_FALSE(speaksOfFailure(hint));
    }
}

// The worn NVMe drive of the sample: its warning rows marked, the rest fine,
// every row's hover text the field in full; the young one has no mark.
TEST(SmartVerdicts, NvmeRowsOfAWornDrive)
{
    AppHarness app(AppHarness::sample("ide-nvme"));
    app.form().mnuPopDisks1(nullptr);
    const auto& items = *app.form().lvwData->Items();
    ASSERT_EQ(items.Count(), 15);
    const std::vector<std::string> warnings{"01", "03", "05", "0E"};
    for (int i = 0; i < items.Count(); ++i) {
        const vcl::TListItem& item = *items.Item(i);
        SCOPED_TRACE(item.Caption());
        const bool warned = std::find(warnings.begin(), warnings.end(), item.Caption()) != warnings.end();
        EXPECT_EQ(item.Tone(), warned ? vcl::TItemTone::Warning : vcl::TItemTone::Normal);
        EXPECT_EQ(item.Hint().starts_with("Warning: "), warned) << item.Hint();
        EXPECT_FALSE(speaksOfFailure(item.Hint())) << item.Hint();
        EXPECT_EQ(item.row()->icon(kStatus).isNull(), !warned);
        EXPECT_EQ(item.ImageIndex(), 9);
        // The Current Value in full is in the hover text.
        EXPECT_NE(item.Hint().find(": " + item.SubItems()->Strings(1)), std::string::npos) << item.Hint();
    }
    EXPECT_EQ(items.Item(0)->Hint(), "Warning: critical warning set: available spare below threshold, reliability degraded\n"
                                     "Critical warning: 5 (0x05): available spare below threshold, reliability degraded");
    EXPECT_EQ(items.Item(5)->Hint(), "Data read: 98123456 data units (50239209472000 bytes)");
    EXPECT_EQ(items.Item(13)->Hint(), "Warning: media and data integrity errors above zero: 23\n"
                                      "Media and data integrity errors: 23");

    TForm1Inspector::ShowSmartInfo(app.form(), 3);  // the young NVMe drive
    ASSERT_EQ(items.Count(), 15);
    for (int i = 0; i < items.Count(); ++i)
        EXPECT_EQ(items.Item(i)->Tone(), vcl::TItemTone::Normal) << items.Item(i)->Hint();
}

}  // namespace
}  // namespace vantrel::testing
