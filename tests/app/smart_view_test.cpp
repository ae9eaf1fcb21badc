/*
 * Drives the main form through its menus and its inspector against simulated buses, then checks
 * the attribute table cell for cell and the ATA commands that reached the drives. A test builds a
 * harness from a sample or a hand-made bus model, triggers a reading, and compares the rows,
 * status text, message boxes and form state. The bus log is shared with the listing done while the
 * harness starts, so tests that look at requests clear it just before the action. Form state such
 * as the view mode, current drive and busy flag is read, and in places set, through
 * TForm1Inspector.
 */
#include "app_harness.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

using sim::LoggedRequest;
using sim::Request;
using Strings = std::vector<std::string>;

const Strings kAttributeColumns{"Parameter Code",  "Parameter Name", "Current Value",
                                "Threshold Value", "Worst Value",    "Status"};

// Cells are compared letter for letter, so the spelling and the outer spaces of these phrases
// count. Joined phrases have two spaces between them: kSelf + kEvent gives " Self preservning
// attribute  Event count attribute ".
const std::string kPre = " Pre failure warranty ";
const std::string kOnline = " Online collection ";
const std::string kPerf = " Performance attribute ";
const std::string kError = " Error rate attribute ";
const std::string kSelf = " Self preservning attribute ";
const std::string kEvent = " Event count attribute ";

// What the drives saw, in order.
std::vector<platform::AtaCommand> commandsSeen(const sim::SimBus& bus)
{
    std::vector<platform::AtaCommand> seen;
    // Other kinds of log entry, such as Close, are left out, so expected sequences name ATA
    // commands alone.
    for (const LoggedRequest& r : bus.log())
        if (r.kind == LoggedRequest::Kind::Ata)
            seen.push_back(r.ata);
    return seen;
}

using Seen = std::vector<platform::AtaCommand>;
const platform::AtaCommand kCheckPower = ata::checkPowerMode(), kIdentify = ata::identifyDevice(),
                           kIdentifyPacket = ata::identifyDevice(true), kReadData = ata::smartReadData(),
                           kReadThresholds = ata::smartReadThresholds();

TEST(SmartView, AttributeEdgeCasesCellForCell)
{
    AppHarness app(AppHarness::sample("smart-cases"));
    app.form().popDisks->Items()->Items(0)->Click();  // drive 0

    EXPECT_EQ(app.columns(), kAttributeColumns);
    EXPECT_EQ(app.columnWidths(), (std::vector<int>{120, 260, 100, 100, 80, 300}));
    // Rows stand in the order expected from the view, not sorted by code. Codes below 0x10 are
    // padded with a space, as in " 5", and the trailing spaces of some names belong to the cell.
    // Code 5 comes twice, with thresholds 36 and 10: a repeated attribute keeps both rows, each
    // with its own threshold. A row without flag phrases has an empty Status cell.
    const std::vector<Row> expected{
        {" 1", "Raw Read Error Rate          ", "100", "6", "100", kPre + kOnline + kPerf + kError},
        {" 5", "Reallocated Sector Count     ", "100", "36", "100", kSelf + kEvent},
        {" 9", "Power On Hours Count", "99", "0", "99", kPre + kOnline + kSelf + kEvent},
        {"C6", "Off-line Scan Uncorrectable Sector Count", "100", "0", "100", kEvent},
        {"C8", "Unknown", "100", "51", "253", kOnline + kError},
        {"C9", "Unknown", "100", "0", "253", kOnline + kError},
        {"FF", "(Unknown attribute)          ", "0", "0", "255", ""},
        {" 8", "Seek Time Performance        ", "100", "0", "100", ""},
        {" C", "Power Cycle Count", "100", "0", "100", ""},
        {"C2", "Temperature", "40", "0", "52", kPre + kOnline + kPerf + kError + kSelf + kEvent},
        {" 5", "Reallocated Sector Count     ", "100", "10", "100", ""},
        {" B", "Calibration Retry Count      ", "100", "0", "100", kOnline + kEvent},
    };
    EXPECT_EQ(app.rows(), expected);
    EXPECT_EQ(app.images(), std::vector<int>(expected.size(), 9));
    EXPECT_TRUE(app.modals().empty());
}

TEST(SmartView, SampleDiskTable)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    app.form().mnuFileCheckSmart->Click();  // drive 0
    const std::vector<Row> rows = app.rows();
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0], (Row{" 1", "Raw Read Error Rate          ", "117", "6", "99", kPre + kOnline + kPerf + kError}));
    EXPECT_EQ(rows[8], (Row{"C2", "Temperature", "39", "0", "51", kOnline + kSelf}));
    EXPECT_EQ(rows[13], (Row{"C8", "Unknown", "100", "0", "253", ""}));
}

TEST(SmartView, RequestSequencePerDevice)
{
    struct Case {
        const char* what;
        sim::SimBusModel model;
        BYTE drive;
        Seen seen;
        std::size_t rows;
    };
    sim::SimBusModel disk;
    disk.drives[1] = ataDisk();
    // One attribute, code 9 in slot 0, which is why a successful reading in the cases below gives
    // exactly one row.
    putAttribute(disk.drives[1]->smartData, 0, 9, 0x32, 90, 90);
    sim::SimBusModel cd;
    cd.drives[2] = atapiDevice();
    // Each model is a copy holding its own drives, so making READ DATA fail here leaves the plain
    // disk case untouched.
    sim::SimBusModel noData = disk;
    noData.drives[1]->failing = {Request::ReadData};
    sim::SimBusModel versionFails = disk;
    versionFails.versionFails = true;

    // CHECK POWER MODE goes first to an ATA disk the map shows, below the
    // handle; an active disk is then asked what the view needs.
    const Case cases[] = {
        {"IDE disk", disk, 1, {kCheckPower, kIdentify, kReadData, kReadThresholds}, 1},
        {"ATAPI device: IDENTIFY PACKET, READ DATA fails", cd, 2, {kIdentifyPacket, kReadData}, 0},
        {"READ DATA fails: no thresholds asked", noData, 1, {kCheckPower, kIdentify, kReadData}, 0},
        {"drive absent from the map: no IDENTIFY", disk, 0, {kReadData}, 0},
        {"GET VERSION fails: map empty, READ DATA still sent", versionFails, 1, {kReadData, kReadThresholds}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness app(busOf(c.model));
        // Starting the harness already lists the disks and sends commands; without this they would
        // stand ahead of the view's own sequence.
        app.bus().clearLog();
        TForm1Inspector::ShowSmartInfo(app.form(), c.drive);
        EXPECT_EQ(commandsSeen(app.bus()), c.seen);
        for (const LoggedRequest& sent : app.bus().log()) {
            if (sent.kind != LoggedRequest::Kind::Ata)
                continue;
            // Each command must go to the drive asked for, with the data size the command itself
            // declares.
            EXPECT_EQ(sent.position, c.drive);
            EXPECT_EQ(sent.dataSize, sent.ata.dataSize());
        }
        EXPECT_EQ(app.columns(), kAttributeColumns);
        EXPECT_EQ(app.rows().size(), c.rows);
        EXPECT_TRUE(TForm1Inspector::smartShown(app.form()));
        EXPECT_TRUE(app.modals().empty()) << "a failed read shows no message";
        // The device is closed last, also when a read failed on the way.
        EXPECT_EQ(app.bus().log().back().kind, LoggedRequest::Kind::Close);
    }
}

TEST(SmartView, ThresholdsFailingReadAsZero)
{
    AppHarness app(AppHarness::sample("smart-cases"));
    TForm1Inspector::ShowSmartInfo(app.form(), 2);
    const std::vector<Row> rows = app.rows();
    // Without this, an empty table would pass the loop below unchecked.
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows)
        EXPECT_EQ(row[3], "0") << row[0];
}

TEST(SmartView, DeviceCannotBeOpened)
{
    auto bus = AppHarness::sample("ide-0-3-cd-2");
    AppHarness app(bus);
    // Set after the harness is built, so the start-up listing still succeeds and the menu entry
    // exists; the harness shares this bus and sees the change at the next open.
    bus->model().openable = false;
    app.form().mnuPopDisks1(nullptr);

    ASSERT_EQ(app.modals().size(), 1u);
    const vcl::ModalRequest& box = app.modals()[0];
    EXPECT_EQ(box.kind, vcl::ModalRequest::Kind::MessageBox);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "SMARTVSD.VXD was not found !\nPlease see Help for details.");
    EXPECT_EQ(box.style, 16400u);
    EXPECT_EQ(app.columns(), kAttributeColumns);
    EXPECT_TRUE(app.rows().empty());
    EXPECT_TRUE(TForm1Inspector::smartShown(app.form()));
    // A failed open still ends like a finished reading: the columns are set, the table is empty,
    // and the view mode and current drive have moved on. The second menu entry stands for drive 3,
    // since entries count the listed disks and not the positions.
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");
    EXPECT_EQ(TForm1Inspector::viewMode(app.form()), vmSmart);
    EXPECT_EQ(TForm1Inspector::currentDrive(app.form()), 3);
}

// Check SMART reads drive 0 unless the SMART view is current, and never
// changes the view mode.
TEST(SmartView, CheckSmartInEachViewMode)
{
    for (int mode : {vmNone, vmDisks, vmVolumes, vmSmart}) {
        SCOPED_TRACE(mode);
        AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
        TForm1& f = app.form();
        TForm1Inspector::viewMode(f) = mode;
        // Drive 3 differs from the default 0, so the two outcomes can be told apart: vmSmart sends
        // "3 check-power" first, the other modes "0 check-power".
        TForm1Inspector::currentDrive(f) = 3;
        app.bus().clearLog();
        f.mnuFileCheckSmart->Click();
        const BYTE expected = mode == vmSmart ? 3 : 0;
        EXPECT_EQ(TForm1Inspector::currentDrive(f), expected);
        // Guards front(), which is undefined on an empty vector.
        ASSERT_FALSE(commandsSent(app.bus()).empty());
        EXPECT_EQ(commandsSent(app.bus()).front(), std::to_string(expected) + " check-power");
        EXPECT_EQ(TForm1Inspector::viewMode(f), mode);
        EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");
    }
}

TEST(SmartView, EntriesDoNothingWhileBusy)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    TForm1& f = app.form();
    // Set by hand to stand for a reading in progress; both menus, the popup and the SMART one,
    // must then leave rows, status, mode and drive as the start-up listing left them and send
    // nothing to the bus.
    TForm1Inspector::busy(f) = true;
    app.bus().clearLog();
    const std::vector<Row> before = app.rows();
    f.popDisks->Items()->Items(1)->Click();
    f.mnuSmarts->Items(0)->Click();
    EXPECT_EQ(app.rows(), before);
    EXPECT_EQ(app.status(), "2 IDE disks found");
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmNone);
    EXPECT_EQ(TForm1Inspector::currentDrive(f), 0);
    EXPECT_TRUE(app.bus().log().empty());
}

TEST(SmartView, SecondReadingReplacesTheFirst)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    app.form().mnuPopDisks0(nullptr);
    const std::vector<Row> first = app.rows();
    app.form().mnuPopDisks0(nullptr);
    // Rows appended instead of replaced would double the table and fail here; the check after it
    // rules out two empty readings comparing equal.
    EXPECT_EQ(app.rows(), first);
    EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace vantrel::testing
