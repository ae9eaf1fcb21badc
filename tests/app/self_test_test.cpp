// Self-tests from the window: the context menu of a disk row and of the SMART
// view, what starting and aborting send (and, refused, do not send), a test's
// progress in the row's hover text, and the two log dialogs.

#include "app/Unit1.h"
#include "app/drive_log_dialog.h"
#include "drive/raw_readings.h"
#include "app_harness.h"
#include "ata_blocks.h"
#include "platform/scsi.h"
#include "sim_drives.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

namespace vantrel::testing {
namespace {

using Strings = std::vector<std::string>;

// Stores the low 16 bits of `value`, low byte first, at byte offsets `at` and `at + 1`. For 300
// (012Ch) at 375, byte 375 becomes 2Ch and byte 376 becomes 01h. There is no bounds check, so `at`
// must not exceed 510.
void putWordAt(std::array<BYTE, 512>& block, std::size_t at, unsigned value)
{
    block[at] = value & 0xFF;
    block[at + 1] = (value >> 8) & 0xFF;
}

// Self-test log entry `slot`, the newest being `newest` (1-based).
void putSelfTest(std::array<BYTE, 512>& log, std::size_t slot, BYTE type, BYTE status, unsigned hours,
                 std::uint32_t lba = 0)
{
    // Entries are 24 bytes long and follow a 2-byte header, so slot 3 starts at 2 + 72 = 74.
    // Writing an entry does not make it the newest one: the caller also has to set byte 508 to its
    // 1-based number.
    const std::size_t at = 2 + slot * 24;
    log[at] = type;
    log[at + 1] = status;
    putWordAt(log, at + 2, hours);
    // Four bytes, lowest first: 123456789 is 075BCD15h and is stored as 15 CD 5B 07. Byte `at + 4`
    // between the hours and the address stays untouched.
    for (int i = 0; i < 4; ++i)
        log[at + 5 + i] = (lba >> (8 * i)) & 0xFF;
}

// A disk that runs every test: 2, 300 (in the word: FFh in the byte) and 5
// minutes; `executionStatus` as byte 363 says.
sim::SimDrive testingDisk(BYTE capabilities = 0x7B, BYTE executionStatus = 0x00)
{
    sim::SimDrive d = ataDisk({"SELF TEST DISK", "FW01", "SN0042"});
    d.smartData[0] = 0x10;
    d.smartData[363] = executionStatus;
    d.smartData[367] = capabilities;
    d.smartData[370] = 0x01;
    d.smartData[372] = 2;
    // 300 does not fit into one byte, so this one holds FFh and the word at 375 carries the real
    // duration. The menu's "300 min" shows that the word was read.
    d.smartData[373] = 0xFF;
    d.smartData[374] = 5;
    putWordAt(d.smartData, 375, 300);
    // Byte 508, the number of the newest entry, is not set here, so the self-test log counts as
    // empty until a test fills it.
    d.selfTestLog[0] = 1;
    d.errorLog[0] = 1;
    return d;
}

// Puts one drive at position `at` and leaves the other positions empty. Its row is row 0 whatever
// the position, so a test can tell a row number from a drive position by choosing another `at`.
std::shared_ptr<sim::SimBus> busWith(sim::SimDrive disk, BYTE at = 1)
{
    sim::SimBusModel model{};
    model.drives[at].emplace(std::move(disk));
    return busOf(std::move(model));
}

// Opens the context menu on row `row` as a right click does, and reads its
// self-test part: the history entries after the separator are tested with
// the history window.
Strings contextMenu(TForm1& f, int row)
{
    // A negative `row` passes no item, which stands for a click that is on no particular row.
    f.lvwData->ContextPopup(row < 0 ? nullptr : f.lvwData->Items()->Item(row));
    Strings captions = AppHarness::captions(*f.popDrive->Items());
    // Hiding the popup leaves its items in place, so `entry` can still find and click them
    // afterwards.
    f.popDrive->menu()->hide();
    // Cuts from the first separator to the end. Without a separator `find` returns `end()` and
    // nothing is removed.
    captions.erase(std::find(captions.begin(), captions.end(), "-"), captions.end());
    return captions;
}

// Searches the menu as it was last filled, so `contextMenu` has to run first. Returns the first
// item with exactly this caption, or null; the minutes are part of a caption and must match too.
vcl::TMenuItem* entry(TForm1& f, const std::string& caption)
{
    for (int i = 0; i < f.popDrive->Items()->Count(); ++i)
        if (f.popDrive->Items()->Items(i)->Caption() == caption)
            return f.popDrive->Items()->Items(i);
    return nullptr;
}

// EXECUTE OFF-LINE IMMEDIATE requests the bus received, as (drive, LBA low).
std::vector<std::pair<int, int>> testsSent(const sim::SimBus& bus)
{
    std::vector<std::pair<int, int>> sent;
    for (const sim::LoggedRequest& r : bus.log())
        if (r.kind == sim::LoggedRequest::Kind::Ata && r.ata.command == ata::SMART
            && r.ata.features == ata::SMART_EXECUTE_OFFLINE_IMMEDIATE) {
            // Compares the complete register set with the one built for the same LBA low value, so
            // a stray value in another register fails here although the callers only look at the
            // returned pair.
            EXPECT_EQ(r.ata, ata::smartExecuteOffline(r.ata.lbaLow));
            EXPECT_EQ(r.dataSize, 0u);
            sent.push_back({r.position, r.ata.lbaLow});
        }
    return sent;
}

TEST(SelfTestMenu, EntriesByCapabilityAndState)
{
    // The capability byte and the execution status are varied together: the first decides which
    // tests are offered, the second whether there is one to abort.
    struct Case {
        const char* what;
        BYTE capabilities;
        BYTE executionStatus;
        Strings entries;
    };
    // 7Bh and 5Bh differ only in bit 20h, and with it the conveyance entry goes. In F6h the high
    // digit F means a test is running, which brings in "Abort self-test"; with 00h that entry is
    // absent. The log entries stay even when the drive offers no self-test.
    const Case cases[] = {
        {"every test, one running", 0x7B, 0xF6,
         {"Start short self-test (2 min)", "Start extended self-test (300 min)",
          "Start conveyance self-test (5 min)", "Abort self-test", "Self-test log...", "Error log...",
          "This drive gives no statistics"}},
        {"no conveyance, none running", 0x5B, 0x00,
         {"Start short self-test (2 min)", "Start extended self-test (300 min)", "Self-test log...",
          "Error log...", "This drive gives no statistics"}},
        {"no self-tests", 0x01, 0x00, {"Self-test log...", "Error log...", "This drive gives no statistics"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness app(busWith(testingDisk(c.capabilities, c.executionStatus)));
        TForm1& f = app.form();
        // Fatal, because the next step takes item 0 of the list.
        ASSERT_EQ(app.rows().size(), 1u);
        EXPECT_EQ(contextMenu(f, 0), c.entries);
        EXPECT_EQ(f.lvwData->Selected(), f.lvwData->Items()->Item(0)) << "the clicked row is selected";
        // The SMART view of the same drive has the same menu.
        f.mnuPopDisks0(nullptr);
        EXPECT_EQ(contextMenu(f, -1), c.entries) << "anywhere in the view";
    }
}

TEST(SelfTestMenu, AtapiAndNvmeSayNotSupported)
{
    AppHarness app(AppHarness::sample("many-drives"));
    TForm1& f = app.form();
    // The rows used below depend on the order of drives in the sample. Checking their type first
    // makes a changed sample fail here and not as a puzzling menu difference.
    ASSERT_EQ(app.rows()[2][1], "ATAPI");
    ASSERT_EQ(app.rows()[4][1], "NVMe");
    EXPECT_EQ(contextMenu(f, 2), Strings{"Self-tests and drive logs are not supported on ATAPI devices"});
    // The sentence is an ordinary menu item that is disabled, so it informs but cannot be clicked.
    // The statistics entry beside it on NVMe stays usable.
    EXPECT_FALSE(f.popDrive->Items()->Items(0)->Enabled());
    EXPECT_EQ(contextMenu(f, 4), (Strings{"Self-tests and drive logs are not supported on NVMe drives",
                                          "Drive statistics..."}));
    EXPECT_FALSE(f.popDrive->Items()->Items(0)->Enabled());
    EXPECT_TRUE(f.popDrive->Items()->Items(1)->Enabled());
    // The volume table has no drive menu.
    f.lvwData->Items()->Clear();
    // With the rows gone and no item passed there is no drive to act on, so the menu must come out
    // empty.
    EXPECT_TRUE(contextMenu(f, -1).empty());
}

// The platform turns the Menu key into a keyboard context-menu event for the
// focused list (the offscreen one does not, so the test sends it), and a
// right click into a mouse one on the rows' viewport.
TEST(SelfTestMenu, MenuKeyAndRightClickOpenTheMenu)
{
    sim::SimBusModel model{};
    model.drives[0] = testingDisk();
    model.drives[1] = atapiDevice();
    AppHarness app(busOf(std::move(model)));
    TForm1& f = app.form();
    QTreeWidget* tree = f.lvwData->widget();
    // The keyboard event below carries only the centre of the tree, which need not lie on a row.
    // Making row 0 current first is what ties the key press to the disk.
    tree->setCurrentItem(f.lvwData->Items()->Item(0)->row());
    QContextMenuEvent key(QContextMenuEvent::Keyboard, tree->rect().center(), tree->mapToGlobal(tree->rect().center()));
    // `sendEvent` delivers the event before it returns, so the menu's visibility can be checked at
    // once without running an event loop.
    QCoreApplication::sendEvent(tree, &key);
    EXPECT_TRUE(f.popDrive->menu()->isVisible());
    const Strings opened = AppHarness::captions(*f.popDrive->Items());
    EXPECT_NE(std::find(opened.begin(), opened.end(), "Error log..."), opened.end());
    f.popDrive->menu()->hide();

    // `visualItemRect` gives viewport coordinates, so the mouse event is sent to the viewport and
    // its global position is mapped from there, not from the tree, whose origin may differ by the
    // header and frame.
    const QPoint onCd = tree->visualItemRect(f.lvwData->Items()->Item(1)->row()).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, onCd, tree->viewport()->mapToGlobal(onCd));
    QCoreApplication::sendEvent(tree->viewport(), &click);
    EXPECT_EQ(AppHarness::captions(*f.popDrive->Items()),
              Strings{"Self-tests and drive logs are not supported on ATAPI devices"});
    // Row 0 was current until now, so this shows that the right click moved the selection before
    // the menu was filled.
    EXPECT_EQ(f.lvwData->Selected(), f.lvwData->Items()->Item(1));
    f.popDrive->menu()->hide();
}

TEST(SelfTestMenu, StartAndAbortSendTheirBlockToTheChosenDrive)
{
    // F3h is a running test with 30% left, needed so that the abort entry exists. Position 5
    // differs from row 0, so sending to the row number by mistake would show up.
    AppHarness app(busWith(testingDisk(0x7B, 0xF3), 5));
    TForm1& f = app.form();
    struct Case {
        const char* entry;
        int lbaLow;
        const char* status;
    };
    const Case cases[] = {
        {"Start short self-test (2 min)", 0x01, "Self-test started on drive 5"},
        {"Start extended self-test (300 min)", 0x02, "Self-test started on drive 5"},
        {"Start conveyance self-test (5 min)", 0x03, "Self-test started on drive 5"},
        {"Abort self-test", 0x7F, "Self-test aborted on drive 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The menu is opened anew for each command, and the log is cleared only after that, so
        // requests made while filling the menu are not counted and `front()` is the first request
        // of the command itself.
        contextMenu(f, 0);
        app.bus().clearLog();
        ASSERT_TRUE(entry(f, c.entry));
        entry(f, c.entry)->Click();
        // Exactly one test request may reach the bus, and its LBA low register picks the action: 1
        // short, 2 extended, 3 conveyance, 7Fh abort.
        EXPECT_EQ(testsSent(app.bus()), (std::vector<std::pair<int, int>>{{5, c.lbaLow}}));
        EXPECT_EQ(app.bus().log().front().open.path, "self-test") << "a bus opened for the test";
        EXPECT_EQ(app.status(), c.status);
        EXPECT_TRUE(app.modals().empty()) << (app.modals().empty() ? "" : app.modals()[0].text);
    }
}

TEST(SelfTestMenu, RefusedPermissionOrDriveSendsNothingAndSaysSo)
{
    AppHarness app(busWith(testingDisk()));
    TForm1& f = app.form();
    contextMenu(f, 0);
    app.bus().clearLog();
    // Changed only after the menu was opened, so the entry exists and it is the command that meets
    // the refusal.
    app.bus().model().openable = false;  // as a refused authentication leaves it
    entry(f, "Start short self-test (2 min)")->Click();
    EXPECT_TRUE(testsSent(app.bus()).empty());
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].text, "The self-test was not started: permission was refused.");

    app.clearModals();
    app.bus().model().openable = true;
    // The bus opens again, but the drive now fails the self-test request itself. That has to give
    // a different message from the refused permission above. The menu opened at the start is used
    // for this click as well.
    app.bus().model().drives[1]->failing.push_back(sim::Request::SelfTest);
    entry(f, "Start extended self-test (300 min)")->Click();
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].text, "The drive did not start the self-test.");
}

// A USB disk plugged in or out between the menu and the command moves the
// drives: the test goes to the chosen drive or to none, from the disk table
// and from the SMART view alike.
TEST(SelfTestMenu, ADriveMovedAwayFromItsPositionGetsNoTestNorDoesTheDriveNowThere)
{
    // Same as the first drive except for its serial number, which sits at identify bytes 20 to 39.
    // Model, firmware and capabilities cannot tell the two apart.
    sim::SimDrive other = testingDisk();
    testing::putAtaText(other.identify, 20, 20, "SN0099");
    struct Case {
        const char* what;
        std::function<void(sim::SimBusModel&)> change;
        std::string why;
    };
    // In the first case device number and serial both differ and the message names the number, so
    // the number is compared first. The second case therefore gives the new drive the old number,
    // 34359738384, to reach the serial comparison. The third leaves the position empty.
    const Case cases[] = {
        {"its drive unplugged, the next one moved up",
         [&](sim::SimBusModel& m) {
             m.drives[1] = m.drives[2];
             m.drives[2].reset();
         },
         "the drive at position 1 is another device now (number 34359738400, not 34359738384)"},
        {"another drive plugged in at its number",
         [&](sim::SimBusModel& m) { m.drives[1] = sim::SimDrive{other}; m.drives[1]->deviceNumber = 34359738384; },
         "the drive at position 1 is another drive now (serial SN0099, not SN0042)"},
        {"nothing left at its position", [](sim::SimBusModel& m) { m.drives[1].reset(); },
         "no drive is at position 1 any more"},
    };
    for (const bool fromSmartView : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fromSmartView ? ", SMART view" : ", disk table"));
            sim::SimBusModel model{};
            model.drives[1] = testingDisk();
            model.drives[2] = other;
            AppHarness app(busOf(std::move(model)));
            TForm1& f = app.form();
            if (fromSmartView)
                f.mnuPopDisks0(nullptr);  // the SMART view of the first disk row, which has no attribute rows
            contextMenu(f, fromSmartView ? -1 : 0);
            ASSERT_TRUE(entry(f, "Start short self-test (2 min)"));
            // The model changes between opening the menu and clicking, which is the moment under
            // test. Changing it earlier would let the menu be built for the new drive and there
            // would be nothing to detect.
            c.change(app.bus().model());
            app.bus().clearLog();
            entry(f, "Start short self-test (2 min)")->Click();
            EXPECT_TRUE(testsSent(app.bus()).empty());
            ASSERT_EQ(app.modals().size(), 1u);
            EXPECT_EQ(app.modals()[0].text,
                      "The self-test was not started: " + c.why + ". List the disks again and choose the drive anew.");
        }
}

TEST(SelfTestProgress, RunningTestInTheRowsHoverText)
{
    AppHarness app(busWith(testingDisk(0x7B, 0xF6)));
    const std::string hint = app.form().lvwData->Items()->Item(0)->Hint();
    // The leading newline is part of the search: the progress must be a line of its own after
    // other text, not the start of the hint. 60% is the low digit 6 of F6h times ten.
    EXPECT_NE(hint.find("\nSelf-test in progress: 60% left"), std::string::npos) << hint;
    AppHarness idle(busWith(testingDisk(0x7B, 0x00)));
    EXPECT_EQ(idle.form().lvwData->Items()->Item(0)->Hint().find("Self-test"), std::string::npos);
}

// What a log dialog showed, copied while it was open, so that a test can compare it after the
// dialog has closed.
struct ShownLog {
    std::string caption;
    std::vector<Row> rows;
    std::string status;
    bool refreshing = false;
    int intervalMs = 0;
};

// Opens the menu on `row`, clicks `which` and answers the dialog that follows. `which` must be a
// caption in that row's menu, as the result of `entry` is used without a check.
ShownLog showLog(AppHarness& app, const std::string& which, const std::function<void(TfrmDriveLog&)>& whileShown = {},
                 int row = 0)
{
    TForm1& f = app.form();
    contextMenu(f, row);
    ShownLog shown;
    // Has to be installed before the click, because the dialog runs modally inside `Click()` and
    // the click returns only once this handler has answered. It is removed when this function
    // returns.
    vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
        auto* dialog = dynamic_cast<TfrmDriveLog*>(request.form);
        EXPECT_TRUE(dialog);
        // Another kind of form has already failed the test; answering it anyway lets the click
        // return.
        if (!dialog)
            return vcl::mrOk;
        // Runs before the fields are read, so changes made by the callback, such as a forced
        // refresh, are part of the returned state.
        if (whileShown)
            whileShown(*dialog);
        shown.caption = dialog->Caption();
        shown.rows = AppHarness::rowsOf(*dialog->lvwLog);
        shown.status = dialog->StatusBar1->SimpleText();
        shown.refreshing = dialog->tmrRefresh->Enabled();
        shown.intervalMs = dialog->tmrRefresh->Interval();
        return vcl::mrOk;
    });
    entry(f, which)->Click();
    return shown;
}

TEST(SelfTestLogDialog, NewestFirstWithFailureRunningAndAbortedTests)
{
    sim::SimDrive disk = testingDisk(0x7B, 0xF7);
    // Slots are filled from oldest to newest and byte 508 then names entry 4, slot 3, as the
    // newest. The dialog lists them the other way round, numbering the newest 1.
    putSelfTest(disk.selfTestLog, 0, 0x02, 0x00, 1000);
    // Status 74h splits into 7, a read failure, and 4, meaning 40% was left when it stopped. Only
    // this entry has an address; the others show "-".
    putSelfTest(disk.selfTestLog, 1, 0x01, 0x74, 1010, 123456789);
    putSelfTest(disk.selfTestLog, 2, 0x02, 0x10, 1020);
    putSelfTest(disk.selfTestLog, 3, 0x01, 0xF7, 1030);
    disk.selfTestLog[508] = 4;
    AppHarness app(busWith(disk));
    // The short test's read failure counts: the newer extended one was aborted.
    EXPECT_NE(app.form().lvwData->Items()->Item(0)->Hint().find(
                  "the last self-test failed: read failure, first error at LBA 123456789"),
              std::string::npos);

    const ShownLog shown = showLog(app, "Self-test log...");
    EXPECT_EQ(shown.caption, "Self-test log");
    const std::vector<Row> expected{
        {"1", "Short offline", "Self-test routine in progress", "70%", "1030", "-"},
        {"2", "Extended offline", "Aborted by host", "0%", "1020", "-"},
        {"3", "Short offline", "Completed: read failure", "40%", "1010", "123456789"},
        {"4", "Extended offline", "Completed without error", "0%", "1000", "-"},
    };
    EXPECT_EQ(shown.rows, expected);
    EXPECT_EQ(shown.status, "Self-test in progress: 70% left");
    // Paced by the running short test's 2 minutes: every 6 s.
    EXPECT_TRUE(shown.refreshing);
    // 6 s is a twentieth of the 120 s the short test takes.
    EXPECT_EQ(shown.intervalMs, 6000);
}

TEST(SelfTestLogDialog, RefreshShowsTheEndOfTheTest)
{
    sim::SimDrive disk = testingDisk(0x7B, 0xF2);
    // The log entry and byte 363 both say F2h, running with 20% left. The dialog draws its row
    // from the one and its status text from the other, so the callback has to change both.
    putSelfTest(disk.selfTestLog, 0, 0x02, 0xF2, 50);
    disk.selfTestLog[508] = 1;
    AppHarness app(busWith(disk));
    ShownLog before;
    const ShownLog after = showLog(app, "Self-test log...", [&](TfrmDriveLog& dialog) {
        before.status = dialog.StatusBar1->SimpleText();
        before.intervalMs = dialog.tmrRefresh->Interval();
        auto& drive = *app.bus().model().drives[1];
        drive.smartData[363] = 0x00;
        // Byte 3 is the status of slot 0: the 2-byte header plus offset 1 in the entry.
        drive.selfTestLog[3] = 0x00;
        // Calls the timer's handler directly instead of waiting 30 s for it to fire.
        dialog.tmrRefreshTimer(dialog.tmrRefresh);
    });
    EXPECT_EQ(before.status, "Self-test in progress: 20% left");
    // The interval does not simply grow with the test: a twentieth of 300 minutes would be 900 s.
    EXPECT_EQ(before.intervalMs, 30000) << "an extended test of 300 min: no more often than every 30 s";
    EXPECT_EQ(after.status, "");
    EXPECT_EQ(after.rows, (std::vector<Row>{{"1", "Extended offline", "Completed without error", "0%", "50", "-"}}));
}

TEST(SelfTestLogDialog, EmptyLogSaysSo)
{
    AppHarness app(busWith(testingDisk()));
    const ShownLog shown = showLog(app, "Self-test log...");
    EXPECT_TRUE(shown.rows.empty());
    EXPECT_EQ(shown.status, "No self-tests have been logged.");
}

TEST(ErrorLogDialog, CountAndNewestEntriesOrEmpty)
{
    sim::SimDrive disk = testingDisk();
    auto putError = [&](std::size_t slot, BYTE command, BYTE error, std::uint32_t lba, unsigned hours) {
        // Error entries are 90 bytes long after a 2-byte header, so slot 1 starts at 92. Within an
        // entry the last of the five 12-byte command blocks starts at 48 and the error data at 60.
        const std::size_t at = 2 + slot * 90;
        disk.errorLog[at + 48 + 7] = command;
        disk.errorLog[at + 60 + 1] = error;
        disk.errorLog[at + 60 + 3] = lba & 0xFF;
        disk.errorLog[at + 60 + 4] = (lba >> 8) & 0xFF;
        disk.errorLog[at + 60 + 5] = (lba >> 16) & 0xFF;
        // A 28-bit address: three bytes above, lowest first, and its top four bits here beside the
        // LBA flag 40h. 2000000 is 1E8480h and is stored as 80 84 1E 40.
        disk.errorLog[at + 60 + 6] = static_cast<BYTE>(0x40 | ((lba >> 24) & 0x0F));
        disk.errorLog[at + 60 + 7] = 0x51;
        // Offsets 88 and 89, the last two bytes of the entry.
        putWordAt(disk.errorLog, at + 60 + 28, hours);
    };
    putError(0, 0xEF, 0x04, 0, 10);
    putError(1, 0xC8, 0x40, 2000000, 12);
    // This log keeps the number of its newest entry in byte 1, unlike the self-test log with byte
    // 508. 2 names slot 1.
    disk.errorLog[1] = 2;
    // The drive's total may exceed what the log holds. Rows are numbered down from it, so the two
    // stored entries appear as 9 and 8, and the status text gives both figures.
    putWordAt(disk.errorLog, 452, 9);
    AppHarness app(busWith(disk));
    // Only the stored entries can be classified: of the two, just the one with error bit 40h (UNC)
    // counts as an unreadable sector.
    EXPECT_NE(app.form().lvwData->Items()->Item(0)->Hint().find(
                  "Warning: the drive logged 9 errors, 1 of them unreadable sectors"),
              std::string::npos);

    const ShownLog shown = showLog(app, "Error log...");
    EXPECT_EQ(shown.caption, "Error log");
    EXPECT_EQ(shown.rows, (std::vector<Row>{{"9", "12", "READ DMA", "UNC", "2000000", "51"},
                                            {"8", "10", "SET FEATURES", "ABRT", "0", "51"}}));
    EXPECT_EQ(shown.status, "9 errors logged; the newest 2 shown.");
    EXPECT_FALSE(shown.refreshing);

    AppHarness clean(busWith(testingDisk()));
    const ShownLog none = showLog(clean, "Error log...");
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.status, "No errors have been logged.");
}

// SCSI disks: background tests by SEND DIAGNOSTIC through a bus opened for
// the test, their results from log page 10h; a disk without that page gets
// no entry but a sentence.
TEST(SelfTestScsi, MenuStartsBackgroundTestsAndTheLogShowsPage10h)
{
    AppHarness app(AppHarness::sample("scsi-disks"));
    TForm1& f = app.form();
    // SCSI captions carry no minutes, and no conveyance test is offered.
    EXPECT_EQ(contextMenu(f, 1), (Strings{"Start short self-test", "Start extended self-test", "Self-test log...",
                                          "Drive statistics..."}));
    EXPECT_EQ(contextMenu(f, 4), (Strings{"This disk gives no self-test results", "This drive gives no statistics"}));
    const std::pair<const char*, int> cases[] = {{"Start short self-test", 1}, {"Start extended self-test", 2}};
    for (const auto& [caption, code] : cases) {
        SCOPED_TRACE(caption);
        contextMenu(f, 1);
        app.bus().clearLog();
        entry(f, caption)->Click();
        std::vector<platform::ScsiCommand> sent;
        for (const sim::LoggedRequest& r : app.bus().log())
            if (r.kind == sim::LoggedRequest::Kind::Scsi && r.scsi.cdb[0] == scsi::SEND_DIAGNOSTIC) {
                EXPECT_EQ(r.position, 1);
                sent.push_back(r.scsi);
            }
        EXPECT_EQ(sent, (std::vector<platform::ScsiCommand>{scsi::sendDiagnostic(static_cast<std::uint8_t>(code))}));
        EXPECT_EQ(app.bus().log().front().open.path, "self-test");
        EXPECT_EQ(app.status(), "Self-test started on drive 1");
    }

    const ShownLog shown = showLog(app, "Self-test log...", {}, 3);
    EXPECT_EQ(shown.caption, "Self-test log");
    // The last column is sense key, additional sense code and qualifier; 3 with 11h/00h is an
    // unrecovered read error.
    EXPECT_EQ(shown.rows, (std::vector<Row>{{"1", "Background short", "Failed in another segment", "52438",
                                             "1715004", "3/11h/00h"},
                                            {"2", "Background extended", "Completed", "51000", "-", "-"}}));
    // The dialog keeps refreshing here although neither row is a running test.
    EXPECT_TRUE(shown.refreshing);
}

// The sample bus a user can try the menu on, read as the window reads it.
TEST(SelfTestSample, FailedRunningAndNotSupported)
{
    AppHarness app(AppHarness::sample("self-tests"));
    TForm1& f = app.form();
    const std::string failed = f.lvwData->Items()->Item(0)->Hint();
    // `rfind` with position 0 can only match at the start, so this demands that the failure heads
    // the hint. The logged errors are a mere warning further down, and the row takes the graver
    // tone.
    EXPECT_EQ(failed.rfind("Failing: the last self-test failed: read failure, first error at LBA 9475211", 0), 0u)
        << failed;
    EXPECT_NE(failed.find("Warning: the drive logged 3 errors, 2 of them unreadable sectors"), std::string::npos);
    EXPECT_EQ(f.lvwData->Items()->Item(0)->Tone(), vcl::TItemTone::Alert);
    EXPECT_NE(f.lvwData->Items()->Item(1)->Hint().find("Self-test in progress: 60% left"), std::string::npos);

    EXPECT_EQ(contextMenu(f, 1), (Strings{"Start short self-test (2 min)", "Start extended self-test (58 min)",
                                          "Start conveyance self-test (5 min)", "Abort self-test",
                                          "Self-test log...", "Error log...", "This drive gives no statistics"}));
    EXPECT_EQ(contextMenu(f, 2), Strings{"Self-tests and drive logs are not supported on ATAPI devices"});
    const ShownLog log = showLog(app, "Self-test log...");
    // Fatal, because the rows are indexed next.
    ASSERT_EQ(log.rows.size(), 4u);
    EXPECT_EQ(log.rows[0], (Row{"1", "Short offline", "Completed: read failure", "40%", "1874", "9475211"}));
    EXPECT_EQ(log.rows[1][2], "Aborted by host");
}

// Every statistic the drive gives, in the drive statistics dialog: the ATA
// disk's Device Statistics with their flags in words, the NVMe controller's
// endurance; a disk without any says so in a disabled entry.
TEST(DriveStatisticsDialog, EveryStatisticWithItsFlags)
{
    AppHarness app(AppHarness::sample("ssd-statistics"));
    TForm1& f = app.form();
    EXPECT_EQ(f.lvwData->Items()->Item(0)->Hint(),
              "Warning: Time in Over-Temperature (the drive's monitored condition is met)\nTemperature: 38 "
                  + std::string(drive::kDegreesCelsius) + "\nPower-on hours: 21480\nLife used: 93%\nWritten: 25.4 TB");
    EXPECT_EQ(f.lvwData->Items()->Item(0)->Tone(), vcl::TItemTone::Warning);

    ShownLog shown;
    vcl::TItemTone overTemperature = vcl::TItemTone::Normal;
    // `ShownLog` keeps only the cell texts, so the callback fetches the tone while the dialog is
    // open. Sub-item 0 is the second column, the statistic's name.
    shown = showLog(app, "Drive statistics...", [&](TfrmDriveLog& dialog) {
        for (int k = 0; k < dialog.lvwLog->Items()->Count(); ++k)
            if (dialog.lvwLog->Items()->Item(k)->SubItems()->Strings(0) == "Time in Over-Temperature")
                overTemperature = dialog.lvwLog->Items()->Item(k)->Tone();
    });
    EXPECT_EQ(shown.caption, "Drive statistics");
    ASSERT_EQ(shown.rows.size(), 17u);
    // A sample of the 17 rows, looked up by content, so their order is not checked. 49609375000
    // sectors of 512 bytes make 25.4 TB. A statistic flagged as not valid shows "-" and no number.
    const std::vector<Row> some{
        {"01h General", "Power-On Hours", "21480 hours", "valid"},
        {"01h General", "Logical Sectors Written", "49609375000 (25.4 TB)", "valid"},
        {"01h General", "Date and Time Timestamp", "-", "not valid"},
        {"05h Temperature", "Lowest Temperature", std::string("-5 ") + drive::kDegreesCelsius, "valid"},
        {"05h Temperature", "Time in Over-Temperature", "42 minutes", "valid, monitored condition met"},
        {"07h Solid State", "Percentage Used Endurance Indicator", "93%", "valid, normalized"},
    };
    for (const Row& row : some)
        EXPECT_NE(std::find(shown.rows.begin(), shown.rows.end(), row), shown.rows.end()) << row[1];
    EXPECT_EQ(overTemperature, vcl::TItemTone::Warning);
    EXPECT_EQ(shown.status, "Life used: 93%, Written: 25.4 TB");

    EXPECT_EQ(contextMenu(f, 2).back(), "This drive gives no statistics");
    EXPECT_FALSE(entry(f, "This drive gives no statistics")->Enabled());
    const ShownLog nvme = showLog(app, "Drive statistics...", {}, 3);
    ASSERT_EQ(nvme.rows.size(), 3u);
    EXPECT_EQ(nvme.rows[0], (Row{"Health log (02h)", "Percentage Used", "0%", "-"}));
    // A data unit is 1000 sectors of 512 bytes: 298765 × 512000 bytes is about 153.0 GB.
    EXPECT_EQ(nvme.rows[1], (Row{"Health log (02h)", "Data Units Written", "298765 (153.0 GB)", "-"}));
}

}  // namespace
}  // namespace vantrel::testing
