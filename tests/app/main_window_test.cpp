/*
 * Starts the main window through AppHarness on simulated drive buses and checks what start-up
 * leaves behind: title, fields, tool bar, menus and shortcuts. Further tests then send it a key
 * press, a throwing handler and a status tip, and read the outcome back from the harness as
 * modals, status text, rows and the bus's command log. Fields that the form does not expose are
 * read through TForm1Inspector. Each test builds its own harness, so a test does not depend on the
 * window state another one left.
 */
#include "app_harness.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace vantrel::testing {
namespace {

// The program's own start-up on a fresh application object, whose title
// starts empty: the start-up listing's message shows the title only if it was
// set before the main window was created.
TEST(MainWindow, StartUpStepsInOrder)
{
    // A bus that cannot be opened forces a message box during start-up, which gives the test a
    // caption to look at.
    sim::SimBusModel closed;
    closed.openable = false;
    vcl::TApplication* outer = vcl::Application;
    {
        AppHarness app(busOf(closed));
        ASSERT_EQ(app.modals().size(), 1u);
        EXPECT_EQ(app.modals()[0].text, "SMART is not loaded !");
        EXPECT_EQ(app.modals()[0].caption, "Vantrel");
        EXPECT_EQ(vcl::Application->Title, "Vantrel");
        const std::string help = vcl::Application->HelpFile;
        // Only the two ends of the path are checked, so the test holds whatever directory the
        // program runs from.
        EXPECT_TRUE(help.starts_with('/')) << help;
        EXPECT_TRUE(help.ends_with("/VANTREL.HLP")) << help;
        EXPECT_EQ(vcl::Application->MainForm(), Form1);
        EXPECT_EQ(&app.form(), Form1);
        // Nothing is on screen before the message loop runs.
        EXPECT_FALSE(Form1->window()->isVisible());
    }
    // The inner scope has destroyed the harness by now, so this shows that the global pointer went
    // back to the application that was there before.
    EXPECT_EQ(vcl::Application, outer);
}

TEST(MainWindow, StartsWithItsFields)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    TForm1& f = app.form();
    EXPECT_EQ(f.Caption(), "Vantrel");
    EXPECT_EQ(TForm1Inspector::viewMode(f), vmNone);
    EXPECT_FALSE(TForm1Inspector::busy(f));
    EXPECT_FALSE(TForm1Inspector::smartShown(f));
    EXPECT_FALSE(TForm1Inspector::driveStringsRead(f));
    EXPECT_FALSE(TForm1Inspector::isWin9x(f));
    EXPECT_EQ(TForm1Inspector::currentDrive(f), 0);
    EXPECT_FALSE(f.window()->windowIcon().isNull());
    // Tool bar images go up to index 12 (Load file), so the list needs at least 13 entries for
    // that button to have a picture.
    EXPECT_EQ(f.ImageList1->Count(), 13);
    // A QIcon made from a missing file need not be null itself, so each one is rendered to prove
    // that its picture loads.
    for (int i = 0; i < f.ImageList1->Count(); ++i)
        EXPECT_FALSE(f.ImageList1->Icon(i).pixmap(16, 16).isNull()) << "image " << i;
}

TEST(MainWindow, ToolBarButtons)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    TForm1& f = app.form();
    struct Case {
        vcl::TToolButton* button;
        const char* caption;
        int image;
    };
    const Case cases[] = {
        {f.btnDisks, "     Disks     ", 0}, {f.btnVolumes, "Volumes", 1}, {f.btnSmart, "S.M.A.R.T.", 10},
        {f.btnOpen, "Load file", 12},      {f.btnSave, "Save in file", 11}, {f.btnHelp, "&Help", 4},
    };
    // Captions are compared exactly, including the padding spaces around Disks and the & that
    // marks the access key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.button->Caption(), c.caption);
        EXPECT_EQ(c.button->ImageIndex(), c.image);
    }
    EXPECT_EQ(f.btnSmart->DropdownMenu(), f.popDisks);
}

TEST(MainWindow, MenusInOrderWithShortcuts)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    TForm1& f = app.form();
    using Strings = std::vector<std::string>;
    EXPECT_EQ(f.File1->Caption(), "&File");
    EXPECT_EQ(AppHarness::captions(*f.File1),
              (Strings{"Check SMART", "-", "Save SMART info &As", "Save SMART info as Text", "-", "&Load SMART file",
                       "-", "E&xit"}));
    EXPECT_EQ(f.View1->Caption(), "&View");
    EXPECT_EQ(AppHarness::captions(*f.View1), (Strings{"&Disks", "&Volumes", "&SMART information", "-", "&Refresh"}));
    EXPECT_EQ(f.mnuHelp->Caption(), "&Help");
    EXPECT_EQ(AppHarness::captions(*f.mnuHelp),
              (Strings{"Help on &Using Vantrel", "-", "&Send Mail", "&Visit Website", "-", "&About"}));

    // A VCL shortcut is a key code plus modifier bits: 16462 is 0x4000 (Ctrl) + 78 ('N'), the key
    // the next test presses. Zero means no shortcut.
    EXPECT_EQ(f.mnuFileCheckSmart->ShortCut(), 16462);
    EXPECT_EQ(f.SaveSMARTinfo1->ShortCut(), 16467);
    EXPECT_EQ(f.mnuFileLoad->ShortCut(), 16463);
    EXPECT_EQ(f.Refresh1->ShortCut(), 116);
    EXPECT_EQ(f.mnuFileExit->ShortCut(), 0);
}

// Ctrl+N typed on the window is Check SMART (drive 0 after start-up); the N
// alone is not.
TEST(MainWindow, CtrlNChecksSmart)
{
    AppHarness app(AppHarness::sample("ide-0-3-cd-2"));
    // Start-up has already sent commands to list the disks; without clearing them the empty-log
    // check after the plain N would fail.
    app.bus().clearLog();
    app.pressKey(Qt::Key_N);
    EXPECT_TRUE(app.bus().log().empty());
    EXPECT_EQ(app.status(), "2 IDE disks found");

    app.pressKey(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(app.status(), "Finished getting S.M.A.R.T. information");
    EXPECT_EQ(app.columns().front(), "Parameter Code");
    EXPECT_EQ(app.rows().size(), 14u);
    const std::vector<std::string> sent = commandsSent(app.bus());
    ASSERT_FALSE(sent.empty());
    // The leading 0 is the drive position. Thresholds come last in the read, so this also shows
    // that the sequence ran to its end.
    EXPECT_EQ(sent.back(), "0 read-thresholds");
}

// An exception escaping a handler is shown in the exception box, captioned
// with the application title, and the program goes on.
TEST(MainWindow, EscapedExceptionIsShownAndSurvived)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    vcl::TMenuItem item;
    item.OnClick = [](vcl::TObject*) { throw vcl::EStringListError("List index out of bounds (5)"); };
    // Click has to return normally: an exception that got past it would end the test here, before
    // the box is checked.
    item.Click();
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].kind, vcl::ModalRequest::Kind::Exception);
    EXPECT_EQ(app.modals()[0].caption, "Vantrel");
    EXPECT_EQ(app.modals()[0].text, "List index out of bounds (5)");
}

TEST(MainWindow, StatusTextSurvivesMenuHovers)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    QStatusTipEvent tip("Open a file");
    QCoreApplication::sendEvent(app.form().window(), &tip);
    EXPECT_EQ(app.status(), "0 IDE disks found");
    // QMainWindow by default shows a status tip as a temporary message, which can cover the status
    // text without changing it, so the message is checked as well.
    EXPECT_TRUE(app.form().window()->statusBar()->currentMessage().isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
