// The marks of failing and warning rows as the window system shows them, on
// a light and on a dark palette: the tint under the theme's text, the icon in
// the Status cell, and the hover text a resting pointer brings up.
// With VANTREL_SCREENSHOT_DIR set, the two views are also saved there.

#include "app/Unit1.h"
#include "app/startup.h"
#include "display_helpers.h"
#include "program_application.h"
#include "qt_print.h"
#include "vcl/text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QToolTip>
#include <QTreeWidget>

#include <cstdlib>

namespace vantrel::testing {
namespace {

constexpr int kStatus = 5;

// The colour of a cell where no text reaches: the right end of the cell.
QColor cellBackground(const QImage& shot, const QTreeWidget& list, const QPoint& origin, int row, int column)
{
    const QRect cell = list.visualRect(list.model()->index(row, column));
    return shot.pixelColor(origin + list.viewport()->mapTo(list.window(), cell.topRight()) + QPoint(-3, cell.height() / 2));
}

// Whether the first 20 pixels of the cell hold a strongly coloured pixel of
// the given hue range (the icons: red for failing, amber for warning).
bool iconShown(const QImage& shot, const QTreeWidget& list, const QPoint& origin, int row, int hueLow, int hueHigh,
               int column = kStatus)
{
    const QRect cell = list.visualRect(list.model()->index(row, column));
    const QPoint at = origin + list.viewport()->mapTo(list.window(), cell.topLeft());
    for (int x = 0; x < 22; ++x)
        for (int y = 0; y < cell.height(); ++y) {
            const QColor c = shot.pixelColor(at + QPoint(x, y));
            if (c.hsvSaturation() > 150 && c.value() > 150 && c.hsvHue() >= hueLow && c.hsvHue() <= hueHigh)
                return true;
        }
    return false;
}

TEST(SmartMarks, TintAndIconInLightAndDarkThemes)
{
    SampleDrives drives("worn-disk");
    ProgramApplication application;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    startUp(VANTREL_BUILD_HELP_FILE);
    Form1->popDisks->Items()->Items(0)->Click();
    QMainWindow* window = Form1->window();
    window->resize(900, 430);
    window->move(10, 10);
    window->show();
    QTreeWidget& list = *Form1->lvwData->widget();
    ASSERT_EQ(list.topLevelItemCount(), 13);

    const char* shotDir = std::getenv("VANTREL_SCREENSHOT_DIR");
    struct Theme {
        const char* name;
        QPalette palette;
        bool dark;
    };
    for (const Theme& theme : {Theme{"light", QApplication::style()->standardPalette(), false},
                               Theme{"dark", darkPalette(), true}}) {
        SCOPED_TRACE(theme.name);
        QApplication::setPalette(theme.palette);
        list.clearSelection();
        settle(300);
        const QImage shot = window->grab().toImage();
        const QPoint origin(0, 0);

        const QColor plain = cellBackground(shot, list, origin, 0, 3);
        const QColor failing = cellBackground(shot, list, origin, 3, 3);   // 05
        const QColor warning = cellBackground(shot, list, origin, 10, 3);  // C5
        EXPECT_EQ(plain, theme.palette.color(QPalette::Base));
        EXPECT_NE(failing, plain);
        EXPECT_NE(warning, plain);
        EXPECT_NE(failing, warning);
        // The tint stays on the theme's side of light and dark.
        for (const QColor& c : {failing, warning})
            EXPECT_EQ(c.lightnessF() < 0.5, theme.dark) << c.name().toStdString();
        EXPECT_TRUE(iconShown(shot, list, origin, 3, 0, 15)) << "failing icon";
        EXPECT_TRUE(iconShown(shot, list, origin, 10, 30, 55)) << "warning icon";
        EXPECT_FALSE(iconShown(shot, list, origin, 0, 0, 55)) << "a fine row shows no mark";

        // A resting pointer brings up the row's hover text.
        const QRect cell = list.visualRect(list.model()->index(10, 1));
        QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list.viewport(), &help);
        settle(300);
        EXPECT_EQ(vcl::fromQString(QToolTip::text()), Form1->lvwData->Items()->Item(10)->Hint());

        if (shotDir) {
            QScreen* screen = QApplication::primaryScreen();
            const QRect area = window->frameGeometry();
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString("%1/screenshot-smart-marks-%2.png").arg(shotDir, theme.name));
        }
        QToolTip::hideText();
        settle(200);
    }
    Form1->Close();
    settle(50);
    Form1 = nullptr;
}

// A worn NVMe drive: its warning rows (critical warning, spare below its
// threshold, 112% used, media errors) carry the icon, the others none.
TEST(SmartMarks, NvmeWarningRows)
{
    SampleDrives drives("ide-nvme");
    ProgramApplication application;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    startUp(VANTREL_BUILD_HELP_FILE);
    Form1->mnuPopDisks1(nullptr);
    QMainWindow* window = Form1->window();
    window->resize(900, 430);
    window->move(10, 10);
    window->show();
    QTreeWidget& list = *Form1->lvwData->widget();
    ASSERT_EQ(list.topLevelItemCount(), 15);
    settle(300);
    const QImage shot = window->grab().toImage();
    for (int row = 0; row < 15; ++row) {
        const bool warned = row == 0 || row == 2 || row == 4 || row == 13;
        EXPECT_EQ(iconShown(shot, list, {}, row, 30, 55), warned) << "row " << row;
        EXPECT_EQ(cellBackground(shot, list, {}, row, 3) == QApplication::palette().color(QPalette::Base), !warned)
            << "row " << row;
    }
    if (const char* shotDir = std::getenv("VANTREL_SCREENSHOT_DIR")) {
        const QRect cell = list.visualRect(list.model()->index(2, 1));
        QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list.viewport(), &help);
        settle(300);
        const QRect area = window->frameGeometry();
        QApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(QString("%1/screenshot-nvme-smart-marks.png").arg(shotDir));
        QToolTip::hideText();
    }
    Form1->Close();
    settle(50);
    Form1 = nullptr;
}

// The disk table of nine drives: each disk's verdict at a glance, its tint
// and icon in SMART Enabled, in a light and a dark theme.
TEST(SmartMarks, DiskTableVerdictsInLightAndDarkThemes)
{
    SampleDrives drives("many-drives");
    ProgramApplication application;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    startUp(VANTREL_BUILD_HELP_FILE);
    QMainWindow* window = Form1->window();
    window->resize(900, 330);
    window->move(10, 10);
    window->show();
    QTreeWidget& list = *Form1->lvwData->widget();
    ASSERT_EQ(list.topLevelItemCount(), 9);
    constexpr int kSmartEnabled = 5;

    const char* shotDir = std::getenv("VANTREL_SCREENSHOT_DIR");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
        QApplication::setPalette(palette);
        list.clearSelection();
        settle(300);
        const QImage shot = window->grab().toImage();
        const QColor plain = cellBackground(shot, list, {}, 0, 3);
        const QColor failing = cellBackground(shot, list, {}, 1, 3);
        const QColor warning = cellBackground(shot, list, {}, 3, 3);
        EXPECT_EQ(plain, palette.color(QPalette::Base));
        EXPECT_NE(failing, plain);
        EXPECT_NE(warning, plain);
        EXPECT_NE(failing, warning);
        EXPECT_EQ(cellBackground(shot, list, {}, 5, 3), failing) << "failing by the drive's own word";
        EXPECT_EQ(cellBackground(shot, list, {}, 6, 3), plain) << "asleep: no mark";
        EXPECT_EQ(cellBackground(shot, list, {}, 2, 3), plain) << "a CD: no mark";
        EXPECT_TRUE(iconShown(shot, list, {}, 1, 0, 15, kSmartEnabled)) << "failing icon";
        EXPECT_TRUE(iconShown(shot, list, {}, 3, 30, 55, kSmartEnabled)) << "warning icon";
        EXPECT_FALSE(iconShown(shot, list, {}, 0, 0, 55, kSmartEnabled)) << "a fine disk shows no mark";
        if (shotDir) {
            QScreen* screen = QApplication::primaryScreen();
            const QRect area = window->frameGeometry();
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString("%1/screenshot-disk-verdicts-%2.png").arg(shotDir, dark ? "dark" : "light"));
        }
    }
    Form1->Close();
    settle(50);
    Form1 = nullptr;
}

}  // namespace
}  // namespace vantrel::testing
