/*
 * Runs the application against simulated drive buses and checks what a disk listing leaves behind:
 * the table, the two disk menus, the status text and the exact requests that reached the bus. A
 * test loads a named sample or fills a SimBusModel, and must do so before it constructs
 * AppHarness, because construction already performs the first listing. Later steps click menu
 * entries or call btnDisksClick on the same form. The bus log keeps growing across those steps, so
 * tests that look at one action clear it first.
 */
#include "app_harness.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <QAction>

namespace vantrel::testing {
namespace {

using sim::LoggedRequest;
using sim::Request;
using Strings = std::vector<std::string>;

// The order is relied on by number below: cell 4 is the serial number, cell 5 is SMART Enabled,
// and cells 6 to 8 are the geometry.
const Strings kDiskColumns{"Drive No.",  "Type",          "Model No.", "FirmWare Rev.", "Serial No.",
                           "SMART Enabled", "Cylinders", "Heads",     "Sectors/Track"};

// A listing that found nothing: the nine columns, no rows, no entries.
void expectEmptyListing(const AppHarness& app)
{
    EXPECT_EQ(app.columns(), kDiskColumns);
    EXPECT_TRUE(app.rows().empty());
    EXPECT_TRUE(app.popDisksCaptions().empty());
    EXPECT_TRUE(app.smartsCaptions().empty());
}

// The ATA command each request to `position` carried, in order.
std::vector<platform::AtaCommand> ataCommandsTo(const sim::SimBus& bus, int position)
{
    std::vector<platform::AtaCommand> commands;
    // Open, Map and Close entries share the log with the ATA requests, so the kind has to match as
    // well as the position.
    for (const LoggedRequest& r : bus.log())
        if (r.kind == LoggedRequest::Kind::Ata && r.position == position)
            commands.push_back(r.ata);
    return commands;
}

TEST(DiskListing, SampleBusWithIdeDisksAndAtapiCd)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    TForm1& f = app.form();

    EXPECT_EQ(app.columns(), kDiskColumns);
    EXPECT_EQ(app.columnWidths(), (std::vector<int>{80, 60, 140, 90, 100, 100, 60, 50, 90}));
    // Drive texts keep their full field width, padding included: 40 characters for the model, 8
    // for the firmware and 20 for the serial number. The padding may stand on the left, as in the
    // serial of drive 3, and the CD's serial is twenty blanks rather than an empty cell.
    const std::vector<Row> expected{
        {"Drive 0", "IDE", "Meridian MD8020-A                       ", "3.06A   ", "ME80A2J7Q4X19B3T6C0W", "Yes",
         "16383", "16", "63"},
        {"Drive 2", "ATAPI", "LUMEN CD-RW LR-5232B                    ", "1.02    ", std::string(20, ' '), "No",
         "null", "null", "null"},
        {"Drive 3", "IDE", "Meridian MD4010-A                       ", "2.11B   ", "          4KD7H2Q91L", "Yes",
         "16383", "16", "63"},
    };
    EXPECT_EQ(app.rows(), expected);
    EXPECT_EQ(app.images(), (std::vector<int>{6, 6, 6}));
    EXPECT_EQ(app.status(), "2 IDE disks found");

    const Strings models{"Meridian MD8020-A                       ", "Meridian MD4010-A                       "};
    EXPECT_EQ(app.popDisksCaptions(), models);
    EXPECT_EQ(app.smartsCaptions(), models);
    EXPECT_EQ(TForm1Inspector::smartMenuCount(f), 2);
    EXPECT_EQ(TForm1Inspector::ideDiskCount(f), 2);
    // Slots count menu entries, not positions. The CD at position 2 takes no slot, so slot 1 holds
    // position 3.
    EXPECT_EQ(TForm1Inspector::smartDrives(f)[0], 0);
    EXPECT_EQ(TForm1Inspector::smartDrives(f)[1], 3);
    // The start-up listing is no view command.
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmNone);

    // CHECK POWER MODE first to each IDE disk (below the handle), then
    // ENABLE and IDENTIFY; IDENTIFY PACKET for the CD, which gets nothing
    // else; the channel opened on the first physical drive and closed at the
    // end. Only then, for each disk's verdict: READ DATA, READ THRESHOLDS,
    // READ LOG of the self-test log and the error log, which both disks'
    // capability bits promise, the log directory (for log 04h, which they do
    // not keep), and RETURN STATUS. The power mode is asked once per handle.
    const Strings sent{"0 check-power",     "0 smart-enable", "0 identify",        "2 identify",
                       "3 check-power",     "3 smart-enable", "3 identify",        "0 read-data",
                       "0 read-thresholds", "0 read-log-06",  "0 read-log-01",     "0 read-log-00",
                       "0 return-status",   "3 read-data",    "3 read-thresholds", "3 read-log-06",
                       "3 read-log-01",     "3 read-log-00",  "3 return-status"};
    EXPECT_EQ(commandsSent(app.bus()), sent);
    // Both forms of IDENTIFY appear as "identify" in the list above, so the raw commands are
    // compared to tell them apart. Index 2 for drive 0 is its IDENTIFY, after CHECK POWER MODE and
    // SMART ENABLE.
    EXPECT_EQ(ataCommandsTo(app.bus(), 2), (std::vector<platform::AtaCommand>{ata::identifyDevice(true)}));
    EXPECT_EQ(ataCommandsTo(app.bus(), 0).at(2), ata::identifyDevice(false));
    const auto log = app.bus().log();
    // A shorter log must end the test here, since front(), back() and log[1] are read without
    // further checks.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().kind, LoggedRequest::Kind::Open);
    EXPECT_EQ(log.front().open.path, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(log[1].kind, LoggedRequest::Kind::Map);
    EXPECT_EQ(log.back().kind, LoggedRequest::Kind::Close);
    EXPECT_TRUE(app.modals().empty());
}

// Each row holds its drive as the listing read it, for the menus to read
// instead of the row's texts.
TEST(DiskListing, RowsCarryTheirDrives)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    const vcl::TListItems& items = *app.form().lvwData->Items();
    ASSERT_EQ(items.Count(), 3);
    struct Case {
        int position;
        platform::DriveKind kind;
        const char* model;
    };
    // Row and position differ once there is a gap on the bus: row 1 holds position 2 and row 2
    // holds position 3.
    const Case cases[] = {{0, platform::DriveKind::Ata, "Meridian MD8020-A"},
                          {2, platform::DriveKind::Atapi, "LUMEN CD-RW LR-5232B"},
                          {3, platform::DriveKind::Ata, "Meridian MD4010-A"}};
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.position);
        const auto* data = items.Item(k)->DataAs<DiskRowData>();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->drive.position, c.position);
        EXPECT_EQ(data->drive.kind, c.kind);
        // Only the start is compared, so the blanks that pad the model do not matter.
        EXPECT_TRUE(data->drive.model.starts_with(c.model)) << data->drive.model;
        // The expected value follows from the kind: true for the two disks, false for the CD.
        EXPECT_EQ(data->drive.dataRead, c.kind == platform::DriveKind::Ata) << "read for its verdict";
    }
}

TEST(DiskListing, EntriesLeadToTheirDrives)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    TForm1& f = app.form();
    // The second entry of each menu shows drive 3.
    for (vcl::TMenuItem* entry : {f.popDisks->Items()->Items(1), f.mnuSmarts->Items(1)}) {
        // Starting from drive 0 means that a 3 afterwards can only come from the click. Without
        // the reset, the second entry would find the 3 left by the first and prove nothing.
        TForm1Inspector::currentDrive(f) = 0;
        app.bus().clearLog();
        entry->Click();
        EXPECT_EQ(TForm1Inspector::currentDrive(f), 3);
        EXPECT_EQ(TForm1Inspector::viewMode(f), vmSmart);
        // This has to stop the test on an empty list, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(commandsSent(app.bus()).empty());
        EXPECT_EQ(commandsSent(app.bus()).back().substr(0, 2), "3 ");
    }
}

// A disk at every position: every entry of both menus, each bound to its own
// handler, reads its own drive and no other.
TEST(DiskListing, FourDisksEveryEntryReadsItsDrive)
{
    AppHarness app(AppHarness::sample("ide-four-disks"));
    TForm1& f = app.form();
    const Strings models{"Meridian MD8020-A                       ", "Meridian MD4010-A                       ",
                         "Meridian MD1203-B                       ", "Meridian MD2502-A                       "};
    EXPECT_EQ(app.popDisksCaptions(), models);
    EXPECT_EQ(app.smartsCaptions(), models);
    const Strings serials{"ME80A2J7Q4X19B3T6C0W", "          4KD7H2Q91L", "MB120C88D1E5F0A7    ",
                          "MD25A0B1C2D3E4F5G6H7"};
    ASSERT_EQ(app.rows().size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(app.rows()[k][4], serials[k]);
    EXPECT_EQ(app.status(), "4 IDE disks found");

    // Rows in the SMART view of each sample drive, indexed by position. The four counts differ, so
    // a table filled from the wrong drive has the wrong length.
    const std::size_t attributeRows[4] = {14, 15, 7, 5};
    for (int k = 3; k >= 0; --k) {  // backwards, so no entry inherits the drive before it
        for (vcl::TMenuItem* entry : {f.popDisks->Items()->Items(k), f.mnuSmarts->Items(k)}) {
            SCOPED_TRACE((entry == f.mnuSmarts->Items(k) ? "mnuSmarts entry " : "popDisks entry ") + std::to_string(k));
            // The starting drive is never the expected one: 3 when k is 0, and 0 for entries 1 to
            // 3.
            TForm1Inspector::currentDrive(f) = static_cast<BYTE>(k == 0 ? 3 : 0);
            app.bus().clearLog();
            entry->Click();
            EXPECT_EQ(TForm1Inspector::currentDrive(f), k);
            EXPECT_EQ(TForm1Inspector::viewMode(f), vmSmart);
            const std::string drive = std::to_string(k) + " ";
            // A click sends less than the listing does: no SMART ENABLE, no logs and no RETURN
            // STATUS. The power mode is still asked first. Because the whole list is compared, a
            // request to another drive would fail here too.
            const Strings sent{drive + "check-power", drive + "identify", drive + "read-data",
                               drive + "read-thresholds"};
            EXPECT_EQ(commandsSent(app.bus()), sent);
            EXPECT_EQ(app.rows().size(), attributeRows[k]);
        }
    }
}

TEST(DiskListing, NothingFound)
{
    sim::SimBusModel versionFails;
    versionFails.versionFails = true;
    // A disk is present, so the empty result must come from the failed version request and not
    // from an empty bus.
    versionFails.drives[0] = ataDisk();
    for (const sim::SimBusModel& model : {sim::SimBusModel{}, versionFails}) {
        SCOPED_TRACE(model.versionFails ? "GET VERSION fails" : "no device");
        AppHarness app(busOf(model));
        expectEmptyListing(app);
        // The listing ran to its end and reports a count of zero, unlike the case of a device that
        // cannot be opened, where the status stays at "please wait".
        EXPECT_EQ(app.status(), "0 IDE disks found");
        EXPECT_EQ(TForm1Inspector::ideDiskCount(app.form()), 0);
        // Neither case gets as far as a drive command, even with a disk at position 0.
        EXPECT_TRUE(commandsSent(app.bus()).empty());
    }
}

// Whenever a listing finds no IDE disk, the standard error tells how to see
// the sample drives; the window's own texts stay as they are.
TEST(DiskListing, NoDiskTellsHowToSeeTheSampleDrives)
{
    const std::string hint = "vantrel: to see the sample drives: VANTREL_SIM_BUS=samples/ide-0-3-cd-2 scripts/run\n";
    sim::SimBusModel closed;
    closed.openable = false;
    sim::SimBusModel cdAlone;
    cdAlone.drives[2] = atapiDevice({"CD DRIVE"});
    sim::SimBusModel oneDisk;
    oneDisk.drives[0] = ataDisk();
    struct Case {
        const char* what;
        sim::SimBusModel model;
        std::string said;
    };
    const Case cases[] = {
        {"no drive", sim::SimBusModel{}, hint},
        {"device cannot be opened", closed, hint},
        {"an ATAPI device alone", cdAlone, hint},
        {"a disk", oneDisk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bus = busOf(c.model);
        ::testing::internal::CaptureStderr();
        {
            AppHarness app(bus);
            app.form().btnDisksClick(nullptr);  // and again at every listing
        }
        // Two listings ran, one during construction and one from the click, so the expected text
        // comes exactly twice. The harness is already destroyed at this point, so output from its
        // teardown would be caught as well.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said + c.said);
    }
}

TEST(DiskListing, AtapiDeviceAlone)
{
    sim::SimBusModel model;
    model.drives[2] = atapiDevice({"CD DRIVE", "1.0", "CDSERIAL"});
    AppHarness app(busOf(model));
    ASSERT_EQ(app.rows().size(), 1u);
    // The short texts given to the model come back padded on the right: "CD DRIVE" has 8
    // characters and gets 32 blanks to reach 40, and "1.0" gets 5 to reach 8.
    EXPECT_EQ(app.rows()[0], (Row{"Drive 2", "ATAPI", "CD DRIVE" + std::string(32, ' '), "1.0     ",
                                  "CDSERIAL            ", "No", "null", "null", "null"}));
    EXPECT_TRUE(app.popDisksCaptions().empty());
    EXPECT_EQ(app.status(), "0 IDE disks found");
}

TEST(DiskListing, OneIdeDiskAtPositionOne)
{
    sim::SimBusModel model;
    model.drives[1] = ataDisk({"ONLY DISK"}, 1024, 255, 63);
    AppHarness app(busOf(model));
    const std::vector<Row> rows = app.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Drive 1");
    // Cells 6, 7 and 8 show the three numbers handed to ataDisk, in the same order.
    EXPECT_EQ((Row{rows[0].begin() + 6, rows[0].end()}), (Row{"1024", "255", "63"}));
    // The only disk takes slot 0 although it sits at position 1, so the first menu handler must
    // look its drive up in the slot and not use its own index.
    EXPECT_EQ(TForm1Inspector::smartDrives(app.form())[0], 1);
    app.form().popDisks->Items()->Items(0)->Click();  // bound to the first handler
    EXPECT_EQ(TForm1Inspector::currentDrive(app.form()), 1);
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");
}

TEST(DiskListing, RefusedRequests)
{
    sim::SimBusModel model;
    model.drives[0] = ataDisk({"REFUSES ENABLE"});
    model.drives[0]->failing = {Request::Enable};
    model.drives[1] = ataDisk({"NO IDENTIFY"});
    // A drive that does not answer IDENTIFY yields no row, no menu entry and no count, which is
    // why one row is expected from two drives.
    model.drives[1]->failing = {Request::Identify};
    AppHarness app(busOf(model));
    // A disk that refuses SMART ENABLE is still listed and counted.
    ASSERT_EQ(app.rows().size(), 1u);
    EXPECT_EQ(app.rows()[0][0], "Drive 0");
    // Only this cell tells of the refused SMART ENABLE.
    EXPECT_EQ(app.rows()[0][5], "No");
    EXPECT_EQ(app.popDisksCaptions().size(), 1u);
    EXPECT_EQ(app.status(), "1 IDE disks found");
}

TEST(DiskListing, DeviceCannotBeOpened)
{
    sim::SimBusModel model;
    model.openable = false;
    AppHarness app(busOf(model));
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].kind, vcl::ModalRequest::Kind::Message);
    EXPECT_EQ(app.modals()[0].text, "SMART is not loaded !");
    EXPECT_EQ(app.modals()[0].caption, "Vantrel");
    // The listing ends at the message box, so the status keeps the text set at its start and never
    // reaches a count.
    EXPECT_EQ(app.status(), "Getting IDE disk information... please wait");
    expectEmptyListing(app);
    EXPECT_EQ(TForm1Inspector::smartMenuCount(app.form()), 0);
}

TEST(DiskListing, SecondListingReplacesTheFirst)
{
    auto bus = AppHarness::sample("ide-0-3-cd-2");
    AppHarness app(bus);
    // The harness works on this same bus, so taking drive 0 out of its model is seen by the next
    // listing.
    bus->model().drives[0].reset();
    app.form().btnDisksClick(nullptr);
    EXPECT_EQ(app.popDisksCaptions(), (Strings{"Meridian MD4010-A                       "}));
    EXPECT_EQ(app.smartsCaptions(), app.popDisksCaptions());
    // Slot 0 held drive 0 after the first listing. It must now hold 3, or the remaining entry
    // would lead to a drive that is gone.
    EXPECT_EQ(TForm1Inspector::smartDrives(app.form())[0], 3);
    EXPECT_EQ(app.rows().size(), 2u);
    // A listing asked for by command sets the view mode, whereas the one at start-up leaves it at
    // vmNone.
    EXPECT_EQ(TForm1Inspector::viewMode(app.form()), vmDisks);
}

TEST(DiskListing, Win9xOpensTheVxdDevice)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"), VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_TRUE(TForm1Inspector::isWin9x(app.form()));
    // The opening request is the first thing logged, ahead of any drive command. It is copied out,
    // so the checks below do not depend on the log.
    const LoggedRequest open = app.bus().log().front();
    ASSERT_EQ(open.kind, LoggedRequest::Kind::Open);
    EXPECT_EQ(open.open.path, "\\\\.\\SMARTVSD");
    EXPECT_EQ(open.open.desiredAccess, 0u);
    EXPECT_EQ(open.open.shareMode, 0u);
    EXPECT_EQ(open.open.creationDisposition, static_cast<DWORD>(CREATE_NEW));
    // The same sample also gives three rows when it is opened through PhysicalDrive0.
    EXPECT_EQ(app.rows().size(), 3u);
}

TEST(DiskListing, DisksCommandsWhileBusyOnlySetTheViewMode)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    TForm1& f = app.form();
    // The table is emptied by hand so that a listing, if one ran, would show up as new rows. The
    // menus are left alone, and their two entries must still be there at the end.
    f.lvwData->Items()->Clear();
    TForm1Inspector::busy(f) = true;
    app.bus().clearLog();
    f.btnDisksClick(nullptr);
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmDisks);
    // Cleared so that the menu command has to set the mode itself rather than find it set by the
    // button.
    TForm1Inspector::viewMode(f) = vmNone;
    f.mnuViewDisks->Click();
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmDisks);
    EXPECT_TRUE(app.rows().empty());
    EXPECT_EQ(app.popDisksCaptions().size(), 2u);
    // Not even an opening request may go out while the form is busy.
    EXPECT_TRUE(app.bus().log().empty());
}

// Each byte of a drive text is one character on screen, whatever the bytes:
// those that are no UTF-8, and those that happen to be.
TEST(DiskListing, HighBytesAreOneCharacterEach)
{
    // Builds a run of consecutive byte values: bytes(0x80, 40) spans 0x80 to 0xA7, and bytes(0xEC,
    // 20) spans 0xEC to 0xFF.
    auto bytes = [](unsigned first, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>(first + i);
        return text;
    };
    std::string utf8Model;  // twenty times "Ã", two bytes each in UTF-8
    while (utf8Model.size() < 40)
        utf8Model += "\xC3\x83";
    const DriveText raw{bytes(0x80, 40), "\xC3\xA9\xE2\x82\xAC\xC9", bytes(0xEC, 20)};
    const DriveText utf8{utf8Model, "\xF0\x9F\x98\x80", "\xC3\xA9"};
    sim::SimBusModel model;
    model.drives[0] = ataDisk(raw);
    model.drives[1] = ataDisk(utf8);
    AppHarness app(busOf(model));
    TForm1& f = app.form();

    // Gives each byte the character with the same code. The loop variable is unsigned so that
    // bytes from 0x80 up do not turn negative where char is signed.
    auto shown = [](const std::string& text) {
        QString s;
        for (unsigned char c : text)
            s += QChar(c);
        return s;
    };
    // Blanks that fill the short texts to their field width: firmware of 6 and 4 bytes to 8, and a
    // serial of 2 bytes to 20.
    const std::string pad2(2, ' '), pad4(4, ' '), pad18(18, ' ');
    const std::vector<std::array<std::string, 3>> expected{
        {raw.model, raw.firmware + pad2, raw.serial},
        {utf8.model, utf8.firmware + pad4, utf8.serial + pad18},
    };
    ASSERT_EQ(app.rows().size(), 2u);
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("drive " + std::to_string(r));
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string& text = expected[r][k];
            EXPECT_EQ(app.rows()[r][2 + k], text);  // the cell keeps the exact bytes
            const QString cell = app.shownRows()[r][2 + k];
            // Read as UTF-8, the 40-byte model of the second drive would shrink to 20 characters,
            // so the length alone exposes a wrong conversion.
            EXPECT_EQ(cell.size(), static_cast<qsizetype>(text.size()));
            EXPECT_EQ(cell, shown(text));
        }
        for (const vcl::TMenuItem* entry : {f.popDisks->Items()->Items(static_cast<int>(r)),
                                            f.mnuSmarts->Items(static_cast<int>(r))}) {
            // Menu entries follow the same rule as cells: the caption holds the raw bytes, and
            // only the action's text holds the converted characters.
            EXPECT_EQ(entry->Caption(), expected[r][0]);
            EXPECT_EQ(entry->action()->text(), shown(expected[r][0]));
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
