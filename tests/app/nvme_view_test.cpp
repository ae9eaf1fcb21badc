// NVMe drives in the forms, on the ide-nvme sample bus: the disk table, the
// SMART view made from the health log, and the files made from that view.

#include "app_harness.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kWornModel = "Meridian MN7100 1TB                     ";
const std::string kYoungModel = "LUMEN LX900 512GB                       ";

TEST(NvmeForms, DiskTableListsNvmeBesideIde)
{
    AppHarness app(AppHarness::sample("ide-nvme"));
    TForm1& f = app.form();
    const std::vector<Row> expected{
        {"Drive 0", "IDE", "Meridian MD8020-A                       ", "3.06A   ", "ME80A2J7Q4X19B3T6C0W", "Yes",
         "16383", "16", "63"},
        {"Drive 1", "NVMe", kWornModel, "3B2QGXA7", "MN71B0X4K2Q8L3T0J9R5", "Yes", "null", "null", "null"},
        {"Drive 2", "ATAPI", "LUMEN CD-RW LR-5232B                    ", "1.02    ", std::string(20, ' '), "No",
         "null", "null", "null"},
        {"Drive 3", "NVMe", kYoungModel, "1.0.4   ", "LX9S2211A0C4        ", "Yes", "null", "null", "null"},
    };
    EXPECT_EQ(app.rows(), expected);
    EXPECT_EQ(app.status(), "3 IDE disks found");
    const Strings models{"Meridian MD8020-A                       ", kWornModel, kYoungModel};
    EXPECT_EQ(app.popDisksCaptions(), models);
    EXPECT_EQ(app.smartsCaptions(), models);
    EXPECT_EQ(TForm1Inspector::smartDrives(f)[1], 1);
    EXPECT_EQ(TForm1Inspector::smartDrives(f)[2], 3);
    // SMART ENABLE reaches no NVMe drive: Identify Controller names it, and
    // its health log gives its verdict.
    Strings toNvme;
    for (const std::string& c : commandsSent(app.bus()))
        if (c.starts_with("1 ") || c.starts_with("3 "))
            toNvme.push_back(c);
    EXPECT_EQ(toNvme, (Strings{"1 nvme-identify", "3 nvme-identify", "1 nvme-log-02", "3 nvme-log-02"}));
}

TEST(NvmeForms, SmartViewOfAWornDrive)
{
    AppHarness app(AppHarness::sample("ide-nvme"));
    app.bus().clearLog();
    app.form().mnuPopDisks1(nullptr);
    // IDENTIFY and READ DATA as the controller's two admin commands; READ
    // THRESHOLDS is answered from the Identify Controller already read.
    EXPECT_EQ(commandsSent(app.bus()), (Strings{"1 nvme-identify", "1 nvme-log-02"}));
    const std::vector<Row> expected{
        {"01", "Critical Warning", "5", "0", "", "5 (0x05): available spare below threshold, reliability degraded"},
        {"02", "Composite Temperature", "51", "70", "", "51 Celsius"},
        {"03", "Available Spare", "4", "10", "", "4% of the spare capacity left"},
        {"04", "Available Spare Threshold", "10", "0", "", "10% spare left raises a warning"},
        {"05", "Percentage Used", "112", "0", "", "112% of the rated endurance used"},
        {"06", "Data Units Read", "98123456", "0", "", "98123456 [50.2 TB]"},
        {"07", "Data Units Written", "187654321", "0", "", "187654321 [96.0 TB]"},
        {"08", "Host Read Commands", "1234567890", "0", "", "1234567890 commands"},
        {"09", "Host Write Commands", "2345678901", "0", "", "2345678901 commands"},
        {"0A", "Controller Busy Time", "45678", "0", "", "45678 minutes"},
        {"0B", "Power Cycles", "1287", "0", "", "1287 power cycles"},
        {"0C", "Power On Hours", "31245", "0", "", "31245 hours"},
        {"0D", "Unsafe Shutdowns", "97", "0", "", "97 unsafe shutdowns"},
        {"0E", "Media and Data Integrity Errors", "23", "0", "", "23 errors"},
        {"0F", "Error Information Log Entries", "1456", "0", "", "1456 entries"},
    };
    EXPECT_EQ(app.rows(), expected);
    EXPECT_EQ(app.images(), std::vector<int>(expected.size(), 9));
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");

    // Each row holds its health-log field, named without filler.
    const auto* spare = app.form().lvwData->Items()->Item(2)->DataAs<AttributeRowData>();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->code, 0x03);
    EXPECT_TRUE(spare->nvme);
    EXPECT_EQ(spare->name, "Available Spare");

    // The IDE disk's view afterwards is an attribute table again, each row
    // holding its attribute.
    app.form().mnuPopDisks0(nullptr);
    ASSERT_FALSE(app.rows().empty());
    EXPECT_EQ(app.rows()[0][1], "Raw Read Error Rate          ");
    const auto* first = app.form().lvwData->Items()->Item(0)->DataAs<AttributeRowData>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->code, 0x01);
    EXPECT_FALSE(first->nvme);
    EXPECT_EQ(first->name, "Raw Read Error Rate");
}

// A record keeps four characters of each value; the status keeps the whole
// value, so nothing is lost. The export carries the values in full.
TEST(NvmeForms, SaveLoadAndExportKeepEveryValue)
{
    TempDir dir;
    AppHarness app(AppHarness::sample("ide-nvme"));
    app.form().mnuPopDisks1(nullptr);
    const std::vector<Row> shown = app.rows();

    app.answerFileDialog(dir / "worn.smt");
    app.form().SaveSMARTinfo1->Click();
    app.answerFileDialog(dir / "worn.txt");
    app.form().mnuFileSaveAsText->Click();
    app.answerFileDialog(dir / "worn.smt");
    app.form().mnuFileLoad->Click();

    const std::vector<Row> loaded = app.rows();
    ASSERT_EQ(loaded.size(), shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(shown[k][1]);
        Row cut = shown[k];
        for (std::size_t value = 2; value <= 4; ++value)
            cut[value] = cut[value].substr(0, 4);
        EXPECT_EQ(loaded[k], cut);
        EXPECT_EQ(loaded[k][5].substr(0, shown[k][2].size()), shown[k][2]);
    }
    const std::string text = readFile(dir / "worn.txt");
    EXPECT_NE(text.find("06\t\tData Units Read\t\t98123456\t\t0\t\t\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantrel::testing
