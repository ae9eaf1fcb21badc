/*
 * Drives the main window's save, load and export commands and compares the files, the list, the
 * status text and the dialogs. The usual path is a simulated bus wrapped in a `LiveTable`, a file
 * name queued with `answerFileDialog`, then a click that consumes it; a dialog without a queued
 * answer counts as cancelled. Dialogs collect in `modals()` until `clearModals`, so the counts
 * hold from the last clearing on. Whether saving is allowed follows `smartShown`, which a live
 * read sets and a load clears.
 */
#include "app_harness.h"
#include "fake_volumes.h"
#include "file_limits.h"
#include "sim_drives.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Kind = vcl::ModalRequest::Kind;
using Strings = std::vector<std::string>;

// A saved record holds all six columns in fixed fields of 10, 50, 5, 5, 5 and 255 bytes, 330 in
// total. The text export leaves out the last one.
const Strings kAttributeColumns{"Parameter Code",  "Parameter Name", "Current Value",
                                "Threshold Value", "Worst Value",    "Status"};
const std::string kSmtFilter = "SMART  data files (*.smt)|*.SMT|All files (*.*)|*.*";
const std::string kTextFilter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";
// One tab follows the first title and two follow the others up to the last. With the line end this
// makes 76 bytes.
const std::string kHeading = "Parameter Code\tParameter Name\t\tCurrent Value\t\tThreshold Value\t\tWorst Value\r\n";
// The status a live read leaves behind. Tests of failed or cancelled commands compare with it to
// show that the text was not touched.
const std::string kSmartRead = "Finished getting S.M.A.R.T. information";

// Drive 0 with three attributes; the first is the export's example row.
std::shared_ptr<sim::SimBus> threeAttributes()
{
    sim::SimBusModel model;
    model.drives[0] = ataDisk();
    Block& data = model.drives[0]->smartData;
    Block& limits = model.drives[0]->smartThresholds;
    putAttribute(data, 0, 1, 0x0B, 100, 100);
    // Only attribute 1 gets a threshold; the other two show 0. Attribute 198 appears as its
    // hexadecimal code C6, and 9 as " 9" with a leading blank.
    putThreshold(limits, 0, 1, 51);
    putAttribute(data, 1, 198, 0x10, 100, 100);
    putAttribute(data, 2, 9, 0x32, 97, 97);
    return busOf(model);
}

// The main window with a live SMART table of drive 0 on `bus`.
struct LiveTable {
    explicit LiveTable(std::shared_ptr<sim::SimBus> bus) : app(std::move(bus))
    {
        app.form().mnuPopDisks0(nullptr);
        // Drops whatever dialogs came up while the table was opened, so that tests count from
        // zero.
        app.clearModals();
    }
    TForm1& form() { return app.form(); }
    AppHarness app;
};

void expectOneDialog(const AppHarness& app, Kind kind, const std::string& filter, const std::string& defaultExt)
{
    // A fatal failure ends only this helper, not the calling test.
    ASSERT_EQ(app.modals().size(), 1u);
    const vcl::ModalRequest& dialog = app.modals()[0];
    EXPECT_EQ(dialog.kind, kind);
    EXPECT_EQ(dialog.filter, filter);
    EXPECT_EQ(dialog.defaultExt, defaultExt);
}

void expectErrorBox(const AppHarness& app, const std::string& text)
{
    ASSERT_EQ(app.modals().size(), 2u);  // the file dialog, then the box
    const vcl::ModalRequest& box = app.modals()[1];
    EXPECT_EQ(box.kind, Kind::MessageBox);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.style, vcl::MB_OK | vcl::MB_ICONERROR);
}

TEST(SmartFiles, SavedTableLoadsBackCellForCell)
{
    TempDir dir;
    LiveTable live(AppHarness::sample("smart-cases"));
    AppHarness& app = live.app;
    const std::vector<Row> shown = app.rows();
    ASSERT_EQ(shown.size(), 12u);

    // The default extension is added in upper case, giving table.SMT, which matters on a
    // case-sensitive file system. The load below types the same bare name and must find that file.
    app.answerFileDialog(dir / "table");  // typed without extension
    live.form().SaveSMARTinfo1->Click();
    expectOneDialog(app, Kind::SaveDialog, kSmtFilter, "SMT");
    EXPECT_EQ(app.modals()[0].fileName, "");
    // 12 rows of 330 bytes and nothing else: the file has no header that could carry a row count.
    EXPECT_EQ(fs::file_size(dir / "table.SMT"), 12u * 330);
    EXPECT_EQ(app.status(), "Finished saving S.M.A.R.T. file");
    EXPECT_TRUE(TForm1Inspector::smartShown(live.form()));

    app.clearModals();
    app.answerFileDialog(dir / "table");
    live.form().mnuFileLoad->Click();
    expectOneDialog(app, Kind::OpenDialog, kSmtFilter, "SMT");
    EXPECT_EQ(app.rows(), shown);  // trailing blanks, empty cells and order included
    EXPECT_EQ(app.images(), std::vector<int>(shown.size(), 9));
    EXPECT_EQ(app.columns(), kAttributeColumns);
    EXPECT_EQ(app.columnWidths(), (std::vector<int>{120, 260, 100, 100, 80, 300}));
    // The cells look the same as before, but they no longer come from a drive, so the save
    // commands must now be closed.
    EXPECT_FALSE(TForm1Inspector::smartShown(live.form()));
    EXPECT_EQ(app.status(), "Finished loading S.M.A.R.T. file");
    // Loading is no view command: Refresh reads drive 0 again, and the live
    // table may be saved once more.
    EXPECT_EQ(TForm1Inspector::viewMode(live.form()), vmSmart);
    EXPECT_EQ(TForm1Inspector::currentDrive(live.form()), 0);
    // Refresh follows the view mode and the current drive, which the load left alone. It therefore
    // replaces the loaded rows with a live reading and opens the save commands again.
    live.form().Refresh1->Click();
    EXPECT_EQ(app.status(), kSmartRead);
    EXPECT_EQ(app.rows(), shown);
    EXPECT_TRUE(TForm1Inspector::smartShown(live.form()));
}

TEST(SmartFiles, ThreeRowsMake990BytesOfRecords)
{
    TempDir dir;
    LiveTable live(threeAttributes());
    live.app.answerFileDialog(dir / "three.smt");
    live.form().btnSave->Click();
    const std::string file = readFile(dir / "three.smt");
    ASSERT_EQ(file.size(), 990u);
    // A field is filled up with zero bytes: two characters of code and eight zeros make 10.
    EXPECT_EQ(file.substr(0, 10), std::string(" 1") + std::string(8, '\0'));
    // The ten blanks after the name belong to it and are stored: 29 characters and 21 zeros make
    // 50.
    EXPECT_EQ(file.substr(10, 50), "Raw Read Error Rate          " + std::string(21, '\0'));
    // Current value, threshold and worst value, 5 bytes each. The length is given because the text
    // contains zero bytes, and the literal is split so that the digits of 51 are not read as part
    // of the octal escape before them.
    EXPECT_EQ(file.substr(60, 15), std::string("100\0\0" "51\0\0\0" "100\0\0", 15));
    // The second record starts at 330, its name 10 bytes further on. The name is 40 characters
    // long, so the byte after it is the first zero.
    EXPECT_EQ(file.substr(330 + 10, 41), "Off-line Scan Uncorrectable Sector Count" + std::string(1, '\0'));
    EXPECT_EQ(file.substr(660, 3), std::string(" 9\0", 3));
}

TEST(SmartFiles, ExportWritesTheHeadingAndFiveCellsPerRow)
{
    TempDir dir;
    LiveTable live(threeAttributes());
    live.app.answerFileDialog(dir / "report");
    live.form().mnuFileSaveAsText->Click();
    expectOneDialog(live.app, Kind::SaveDialog, kTextFilter, "TXT");
    EXPECT_EQ(readFile(dir / "report.TXT"),
              kHeading + " 1\t\tRaw Read Error Rate          \t\t100\t\t51\t\t100\r\n"
                         "C6\t\tOff-line Scan Uncorrectable Sector Count\t\t100\t\t0\t\t100\r\n"
                         " 9\t\tPower On Hours Count\t\t97\t\t0\t\t97\r\n");
    EXPECT_EQ(live.app.status(), "Finished saving file");
}

// The channel could not be opened: a live table without rows.
TEST(SmartFiles, EmptyLiveTableGivesAnEmptyFileAndTheHeadingAlone)
{
    TempDir dir;
    auto bus = AppHarness::sample("ide-0-3-cd-2");
    AppHarness app(bus);
    // The bus is closed only after the window has listed its disks, so the SMART command still has
    // a drive to ask and ends with a live but empty table.
    bus->model().openable = false;
    app.form().mnuFileCheckSmart->Click();
    app.clearModals();

    app.answerFileDialog(dir / "empty.smt");
    app.form().SaveSMARTinfo1->Click();
    EXPECT_TRUE(fs::exists(dir / "empty.smt"));
    // An empty table is saved as an empty file and reported as a success, not refused.
    EXPECT_EQ(fs::file_size(dir / "empty.smt"), 0u);
    EXPECT_EQ(app.status(), "Finished saving S.M.A.R.T. file");

    app.answerFileDialog(dir / "empty.txt");
    app.form().mnuFileSaveAsText->Click();
    EXPECT_EQ(readFile(dir / "empty.txt"), kHeading);
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 76u);
    EXPECT_EQ(app.status(), "Finished saving file");
}

TEST(SmartFiles, LoadTakesWholeRecordsWhateverTheirBytes)
{
    // Replacements of equal length keep the record at 330 bytes. The untouched fields are all
    // zeros and load as empty cells.
    const std::string record = [] {
        std::string r(330, '\0');
        r.replace(0, 2, "C2");
        r.replace(10, 11, "Temperature");
        r.replace(60, 2, "40");
        return r;
    }();
    const Row temperature{"C2", "Temperature", "40", "", "", ""};
    // A field without a zero byte is taken at its full width and must not run on into the next
    // one. The six widths add up to one record, so the record after it still loads correctly.
    const Row noZeros{std::string(10, '\xFF'), std::string(50, '\xFF'), std::string(5, '\xFF'),
                      std::string(5, '\xFF'),  std::string(5, '\xFF'),  std::string(255, '\xFF')};
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Row> rows;
    };
    // 700 bytes are two records of 330 and a rest of 40, which is dropped without an error; 329
    // bytes hold no whole record and give no rows.
    const Case cases[] = {
        {"empty file", "", {}},
        {"700 bytes: the last 40 are no record", record + record + std::string(40, 'x'), {temperature, temperature}},
        {"329 bytes", record.substr(0, 329), {}},
        {"fields without a zero byte", std::string(330, '\xFF') + record, {noZeros, temperature}},
        // A CR LF pair inside a record stays two bytes.
        {"CR LF inside a record", record.substr(0, 60) + "\r\n" + record.substr(62), {{"C2", "Temperature", "\r\n", "", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "in.smt", c.bytes);
        // Three live rows are on screen before the load, so rows left over from them would be
        // noticed.
        LiveTable live(threeAttributes());
        live.app.answerFileDialog(dir / "in.smt");
        live.form().btnOpen->Click();
        EXPECT_EQ(live.app.columns(), kAttributeColumns);
        EXPECT_EQ(live.app.rows(), c.rows);
        EXPECT_FALSE(TForm1Inspector::smartShown(live.form()));
        EXPECT_EQ(live.app.status(), "Finished loading S.M.A.R.T. file");
        // Just the file dialog: incomplete or odd content raises no error box.
        EXPECT_EQ(live.app.modals().size(), 1u);
    }
}

// Only a table read live from a drive may be saved or exported: otherwise
// the commands show nothing at all.
TEST(SmartFiles, SaveAndExportNeedALiveTable)
{
    TempDir dir;
    // One whole record, so the load in the third case succeeds and it is the load itself that
    // closes the save commands.
    writeFile(dir / "one.smt", std::string(330, '\0'));
    platform::ScopedVolumeSource volumes(
        std::make_shared<FakeVolumeSource>(std::vector<FakeVolume>{fixedVolume("/", 1u << 30, 1u << 29)}));
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> before;
    };
    const Case cases[] = {
        {"after the start-up listing", [](AppHarness&) {}},
        {"after a disk listing", [](AppHarness& app) { app.form().btnDisks->Click(); }},
        {"after a load", [&dir](AppHarness& app) {
             app.form().mnuFileCheckSmart->Click();
             app.answerFileDialog(dir / "one.smt");
             app.form().mnuFileLoad->Click();
         }},
        {"after a volume scan", [](AppHarness& app) {
             app.form().mnuFileCheckSmart->Click();
             app.form().btnVolumes->Click();
             // The scan runs on after the click returns, so events are processed until the window
             // is idle. A fatal failure here leaves only the lambda.
             ASSERT_TRUE(processEventsUntil([&app] { return !TForm1Inspector::busy(app.form()); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness app(threeAttributes());
        c.before(app);
        app.clearModals();
        const std::string status = app.status();
        // This answer should remain unused. If one of the commands did open its dialog, the dialog
        // would be recorded, and saving under this name would create the file looked for below.
        app.answerFileDialog(dir / "never.smt");
        app.form().SaveSMARTinfo1->Click();
        app.form().btnSave->Click();
        app.form().mnuFileSaveAsText->Click();
        EXPECT_TRUE(app.modals().empty());
        EXPECT_EQ(app.status(), status);
        EXPECT_FALSE(fs::exists(dir / "never.smt"));
    }
}

// Both save commands share one dialog: each offers the name last chosen by
// either, with the default extension it was given then.
TEST(SmartFiles, SaveDialogOffersTheLastNameChosen)
{
    TempDir dir;
    LiveTable live(threeAttributes());
    AppHarness& app = live.app;
    app.answerFileDialog(dir / "first");
    live.form().SaveSMARTinfo1->Click();
    app.answerFileDialog(dir / "second");
    live.form().mnuFileSaveAsText->Click();
    live.form().btnSave->Click();  // cancelled
    ASSERT_EQ(app.modals().size(), 3u);
    // The name is remembered with the extension it received, so the export is offered first.SMT
    // although its own default is TXT.
    EXPECT_EQ(app.modals()[1].fileName, dir / "first.SMT");
    EXPECT_EQ(app.modals()[2].fileName, dir / "second.TXT");
    EXPECT_TRUE(fs::exists(dir / "first.SMT"));
    EXPECT_TRUE(fs::exists(dir / "second.TXT"));

    // The open dialog remembers its own.
    app.clearModals();
    app.answerFileDialog(dir / "first.SMT");
    live.form().btnOpen->Click();
    live.form().btnOpen->Click();  // cancelled
    ASSERT_EQ(app.modals().size(), 2u);
    // Still empty after the saves above, which shows that the open dialog does not take its name
    // from the save dialog.
    EXPECT_EQ(app.modals()[0].fileName, "");
    EXPECT_EQ(app.modals()[1].fileName, dir / "first.SMT");
}

TEST(SmartFiles, CancelledDialogsChangeNothing)
{
    TempDir dir;
    LiveTable live(threeAttributes());
    const std::vector<Row> shown = live.app.rows();
    live.form().SaveSMARTinfo1->Click();
    live.form().mnuFileSaveAsText->Click();
    live.form().mnuFileLoad->Click();
    // All three dialogs did open, so the unchanged state below comes from cancelling them and not
    // from commands that did nothing.
    EXPECT_EQ(live.app.modals().size(), 3u);
    EXPECT_EQ(live.app.rows(), shown);
    EXPECT_TRUE(TForm1Inspector::smartShown(live.form()));
    EXPECT_EQ(live.app.status(), kSmartRead);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A save that fails says why, never claims success, and leaves a file that
// was there as it was.
TEST(SmartFiles, FailedSavesAreReportedAndKeepTheOldFile)
{
    TempDir dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked/old.smt", "old");
    // The file is read-only and so is its folder, which rules out both writing into the file and
    // replacing it by another one.
    fs::permissions(dir / "locked/old.smt", fs::perms(0444));
    fs::permissions(dir / "locked", fs::perms(0555));
    writeFile(dir / "old.smt", "old");
    struct Case {
        std::string path;
        std::string reason;
        // 0 means no limit. 100 bytes are too few for either format: the records take 990, and the
        // heading with the first exported row already takes 125.
        std::size_t sizeLimit = 0;
    };
    std::vector<Case> cases = {
        {"/dev/full", "Not a regular file but a device"},
        {dir / "locked/old.smt", "Permission denied"},
        {dir / "missing/new.smt", "No such file or directory"},
        {dir / "old.smt", "File too large", 100},  // the disk fills up half-way
    };
    // A pipe nobody reads is refused at once, not waited on.
    TempDir other;
    ASSERT_EQ(::mkfifo((other / "pipe.smt").c_str(), 0666), 0);
    cases.push_back({other / "pipe.smt", "Not a regular file but a named pipe (FIFO)"});
    // Another user's link in a shared folder, laid towards the user's own file.
    TempDir shared;
    // Only root may give a link to another user, so these two cases are left out for other users.
    // User 54321 merely has to differ from the one running the test.
    if (::geteuid() == 0) {
        fs::create_symlink(dir / "old.smt", shared / "smart.smt");
        ASSERT_EQ(::lchown((shared / "smart.smt").c_str(), 54321, 54321), 0);
        ::chmod(shared.path().c_str(), 01777);
        cases.push_back({shared / "smart.smt",
                         "A link owned by another user in a shared folder (sticky, writable by all): not followed"});
        // Its link as the folder, towards the folder of the file saved over.
        fs::create_symlink(dir.path(), shared / "sub");
        ASSERT_EQ(::lchown((shared / "sub").c_str(), 54321, 54321), 0);
        cases.push_back({shared / "sub/old.smt", shared / "sub is a link owned by another user (uid 54321), not followed"});
    }
    // Must come after the preparations above, which need root's rights for `lchown`. From here on
    // the permission cases have to fail even when root runs the tests.
    WithoutPermissionOverride asAUser;
    for (const Case& c : cases) {
        for (const bool text : {false, true}) {
            SCOPED_TRACE(c.path + (text ? " (text)" : " (records)"));
            LiveTable live(threeAttributes());
            live.app.answerFileDialog(c.path);
            {
                // The limit lives only in this block, around the click, so it does not affect the
                // checks or the later cases.
                std::optional<FileSizeLimit> limit;
                if (c.sizeLimit)
                    limit.emplace(c.sizeLimit);
                (text ? live.form().mnuFileSaveAsText : live.form().SaveSMARTinfo1)->Click();
            }
            expectErrorBox(live.app, "The file \"" + c.path + "\" could not be saved:\n" + c.reason + ".");
            EXPECT_EQ(live.app.status(), kSmartRead);
        }
    }
    EXPECT_EQ(readFile(dir / "locked/old.smt"), "old");
    EXPECT_EQ(readFile(dir / "old.smt"), "old");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Just `locked` and `old.smt`: no failed save may leave a temporary or partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A load that fails says why and leaves the window as it was: the list, the
// save gate, the view and the status text.
TEST(SmartFiles, FailedLoadsAreReportedAndChangeNothing)
{
    TempDir dir;
    fs::create_directory(dir / "folder.smt");
    // The content is three whole records, so nothing but the missing read permission can make this
    // load fail.
    writeFile(dir / "secret.smt", std::string(990, 'x'));
    ::chmod((dir / "secret.smt").c_str(), 0);
    writeFile(dir / "huge.smt", "");
    // A whole number of records, 66000330 bytes, so it is refused for its size and not for a
    // broken length.
    fs::resize_file(dir / "huge.smt", 200001u * 330);  // sparse
    struct Case {
        // `typed` is the answer to the dialog and `opened` the name expected in the message. They
        // differ only for a name without an extension, to which .SMT is added.
        std::string typed, opened, reason;
    };
    ASSERT_EQ(::mkfifo((dir / "pipe.smt").c_str(), 0666), 0);
    const Case cases[] = {
        {dir / "nothing", dir / "nothing.SMT", "No such file or directory"},
        {dir / "folder.smt", dir / "folder.smt", "Not a regular file but a folder"},
        {dir / "secret.smt", dir / "secret.smt", "Permission denied"},
        // Beyond any real use: refused before it fills the memory.
        {dir / "huge.smt", dir / "huge.smt", "File too large"},
        // Neither a device that never ends nor a pipe nobody writes to holds the window.
        {"/dev/zero", "/dev/zero", "Not a regular file but a device"},
        {dir / "pipe.smt", dir / "pipe.smt", "Not a regular file but a named pipe (FIFO)"},
    };
    // Created after the fixtures so that the unreadable file is refused even when root runs the
    // tests.
    WithoutPermissionOverride asAUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        LiveTable live(threeAttributes());
        const std::vector<Row> shown = live.app.rows();
        live.app.answerFileDialog(c.typed);
        live.form().mnuFileLoad->Click();
        expectErrorBox(live.app, "The file \"" + c.opened + "\" could not be loaded:\n" + c.reason + ".");
        EXPECT_EQ(live.app.rows(), shown);
        EXPECT_EQ(live.app.columns(), kAttributeColumns);
        // The rows on screen are still the drive's own, so saving must stay possible after a
        // failed load.
        EXPECT_TRUE(TForm1Inspector::smartShown(live.form()));
        EXPECT_EQ(live.app.status(), kSmartRead);
        EXPECT_EQ(TForm1Inspector::viewMode(live.form()), vmSmart);
    }
}

// Ctrl+S and Ctrl+O typed on the window reach the commands, as the menu
// items and the tool buttons do.
TEST(SmartFiles, KeysMenusAndButtonsReachTheCommands)
{
    TempDir dir;
    LiveTable live(threeAttributes());
    TForm1& f = live.form();

    live.app.answerFileDialog(dir / "by-key");
    live.app.pressKey(Qt::Key_S, Qt::ControlModifier);
    live.app.answerFileDialog(dir / "by-button");
    f.btnSave->Click();
    live.app.answerFileDialog(dir / "by-menu");
    f.mnuFileSaveAsText->Click();
    EXPECT_EQ(readFile(dir / "by-key.SMT").size(), 990u);
    // Key and button have to write the same bytes, which shows that both reach the records command
    // and not the text export.
    EXPECT_EQ(readFile(dir / "by-button.SMT"), readFile(dir / "by-key.SMT"));
    EXPECT_TRUE(fs::exists(dir / "by-menu.TXT"));

    // Going back to the disk list replaces the SMART rows, so the three rows counted below can
    // only come from the loaded file. The same is done again before the button's turn.
    f.btnDisks->Click();
    live.app.answerFileDialog(dir / "by-key");
    live.app.pressKey(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(live.app.rows().size(), 3u);
    EXPECT_EQ(live.app.status(), "Finished loading S.M.A.R.T. file");
    f.btnDisks->Click();
    live.app.answerFileDialog(dir / "by-button");
    f.btnOpen->Click();
    EXPECT_EQ(live.app.rows().size(), 3u);
    EXPECT_EQ(live.app.status(), "Finished loading S.M.A.R.T. file");
}

}  // namespace
}  // namespace vantrel::testing
