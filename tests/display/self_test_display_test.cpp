// The self-test context menu and the self-test log dialog as the window
// system shows them, on the sample bus of self-tests. With
// VANTREL_SCREENSHOT_DIR set, both are also saved there.

#include "app/Unit1.h"
#include "app/drive_log_dialog.h"
#include "app/startup.h"
#include "display_helpers.h"
#include "modal_window.h"
#include "program_application.h"
#include "vcl/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QStyleFactory>
#include <QTreeWidget>

#include <cstdlib>

namespace vantrel::testing {
namespace {

void saveScreen(const QRect& area, const char* name)
{
    if (const char* dir = std::getenv("VANTREL_SCREENSHOT_DIR"))
        QApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString("%1/%2").arg(dir, name));
}

TEST(SelfTestDisplay, ContextMenuAndLogDialog)
{
    SampleDrives drives("self-tests");
    ProgramApplication application;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    startUp(VANTREL_BUILD_HELP_FILE);
    QMainWindow* window = Form1->window();
    window->resize(760, 300);
    window->move(10, 10);
    window->show();
    settle(300);
    ASSERT_EQ(Form1->lvwData->Items()->Count(), 3);

    Form1->lvwData->ContextPopup(Form1->lvwData->Items()->Item(0));
    QMenu* menu = Form1->popDrive->menu();
    settle(300);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().size(), 8)
        << "three tests, the two logs, why there are no statistics; no abort while none runs; after a line, why "
           "there is no history";
    EXPECT_TRUE(window->frameGeometry().intersects(menu->geometry())) << "opens on the row";
    saveScreen(window->frameGeometry().united(menu->geometry()), "screenshot-self-test-menu.png");
    menu->hide();

    vcl::TMenuItem* log = nullptr;
    for (int i = 0; i < Form1->popDrive->Items()->Count(); ++i)
        if (Form1->popDrive->Items()->Items(i)->Caption() == "Self-test log...")
            log = Form1->popDrive->Items()->Items(i);
    ASSERT_TRUE(log);
    bool inspected = false;
    inspectModalWindow([&] { log->Click(); },
                       [&](QWidget* dialog) {
                           inspected = true;
                           dialog->resize(640, 200);
                           settle(300);
                           EXPECT_EQ(vcl::fromQString(dialog->windowTitle()), "Self-test log");
                           const auto* list = dialog->findChild<QTreeWidget*>();
                           ASSERT_TRUE(list);
                           EXPECT_EQ(list->topLevelItemCount(), 4);
                           EXPECT_EQ(vcl::fromQString(list->topLevelItem(0)->text(5)), "9475211");
                           saveScreen(dialog->frameGeometry(), "screenshot-self-test-log.png");
                       });
    EXPECT_TRUE(inspected);
    Form1->Close();
    settle(50);
    Form1 = nullptr;
}

}  // namespace
}  // namespace vantrel::testing
