#include "app_harness.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace vantrel::testing {
namespace {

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
    EXPECT_EQ(f.ImageList1->Count(), 13);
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

    EXPECT_EQ(f.mnuFileCheckSmart->ShortCut(), 16462);
    EXPECT_EQ(f.SaveSMARTinfo1->ShortCut(), 16467);
    EXPECT_EQ(f.mnuFileLoad->ShortCut(), 16463);
    EXPECT_EQ(f.Refresh1->ShortCut(), 116);
    EXPECT_EQ(f.mnuFileExit->ShortCut(), 0);
}

// An exception escaping a handler is shown in the exception box, captioned
// with the application title, and the program goes on.
TEST(MainWindow, EscapedExceptionIsShownAndSurvived)
{
    AppHarness app(busOf(sim::SimBusModel{}));
    vcl::TMenuItem item;
    item.OnClick = [](vcl::TObject*) { throw vcl::EStringListError("List index out of bounds (5)"); };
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
    EXPECT_TRUE(app.form().window()->statusBar()->currentMessage().isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
