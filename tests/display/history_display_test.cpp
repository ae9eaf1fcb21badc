// The history dialog as the window system shows it, on the demo store of
// samples/worn-disk's first disk: the plot readable in a light and a dark
// theme, and a point's text when the pointer rests on it. With
// VANTREL_SCREENSHOT_DIR set, both themes are also saved there.

#include "app/Unit1.h"
#include "app/drive_history.h"
#include "app/startup.h"
#include "display_helpers.h"
#include "history/store_path.h"
#include "history_demo.h"
#include "modal_window.h"
#include "program_application.h"
#include "temp_dir.h"
#include "vcl/plot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStyleFactory>
#include <QToolTip>

#include <cstdlib>

namespace vantrel::testing {
namespace {

struct Seen {
    int coloured = 0;         // pixels of the lines and points
    int weakestContrast = 0;  // of those, the least lightness apart from the background
};

// The plot's strongly coloured pixels (its lines), and how far the faintest
// of them stands from the background's lightness.
Seen colouredPixels(const QImage& plot, const QColor& background)
{
    Seen seen{0, 255};
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) {
            const QColor c = plot.pixelColor(x, y);
            if (c.hsvSaturation() < 120 || c.value() < 60)
                continue;
            ++seen.coloured;
            if (c.hsvSaturation() > 160)
                seen.weakestContrast = std::min(seen.weakestContrast, std::abs(c.lightness() - background.lightness()));
        }
    return seen;
}

TEST(HistoryDisplay, PlotReadsInLightAndDarkThemesAndPointsTellTheirValues)
{
    TempDir dir;
    const std::string store = dir / "history.sqlite3";
    std::string error;
    ASSERT_TRUE(demo::writeHistoryDemo(std::string(VANTREL_SAMPLES_DIR) + "/worn-disk", store, error)) << error;
    const std::string saved = std::getenv("VANTREL_HISTORY") ? std::getenv("VANTREL_HISTORY") : "";
    ::setenv("VANTREL_HISTORY", history::publishedPath(store).c_str(), 1);

    SampleDrives drives("worn-disk");
    ProgramApplication application;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    startUp(VANTREL_BUILD_HELP_FILE);
    QMainWindow* window = Form1->window();
    window->resize(760, 400);
    window->move(10, 10);
    window->show();
    Form1->popDisks->Items()->Items(0)->Click();
    settle(200);
    int row = -1;
    for (int i = 0; i < Form1->lvwData->Items()->Count(); ++i)
        if (Form1->lvwData->Items()->Item(i)->Caption() == " 5")
            row = i;
    ASSERT_GE(row, 0);
    Form1->lvwData->ContextPopup(Form1->lvwData->Items()->Item(row));
    settle(100);
    vcl::TMenuItem* history = nullptr;
    for (int i = 0; i < Form1->popDrive->Items()->Count(); ++i)
        if (Form1->popDrive->Items()->Items(i)->Caption() == "History of Reallocated Sector Count...")
            history = Form1->popDrive->Items()->Items(i);
    Form1->popDrive->menu()->hide();
    ASSERT_TRUE(history);

    bool inspected = false;
    inspectModalWindow([&] { history->Click(); }, [&](QWidget* modal) {
        inspected = true;
        EXPECT_EQ(modal->windowTitle(), "History: Reallocated Sector Count - Meridian MD8020-A");
        modal->resize(760, 560);
        modal->move(20, 20);
        vcl::TPlot* tplot = vcl::TPlot::FindIn(modal);
        ASSERT_TRUE(tplot);
        QWidget* plot = tplot->widget();
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
            QApplication::setPalette(palette);
            settle(300);
            const QImage shot = plot->grab().toImage();
            const QColor background = palette.color(QPalette::Base);
            EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), background);
            const Seen seen = colouredPixels(shot, background);
            EXPECT_GT(seen.coloured, 500) << "the lines are drawn";
            EXPECT_GE(seen.weakestContrast, 40) << "every line stands apart from the background";
            if (const char* shotDir = std::getenv("VANTREL_SCREENSHOT_DIR")) {
                const QRect area = modal->frameGeometry();
                QApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QString("%1/screenshot-history-%2.png").arg(shotDir, dark ? "dark" : "light"));
            }
        }
        // The pointer resting on the raw value's last point.
        ASSERT_EQ(tplot->Series().size(), 3u);
        const vcl::TPlotSeries& raw = tplot->Series()[0];
        ASSERT_FALSE(raw.points.empty());
        const QPoint at = tplot->PointPosition(0, raw.points.size() - 1);
        QHelpEvent rest(QEvent::ToolTip, at, plot->mapToGlobal(at));
        QApplication::sendEvent(plot, &rest);
        settle(200);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text().toStdString(), raw.points.back().tip);
        // The last change, not the last run: values are stored when they change.
        EXPECT_EQ(raw.points.back().tip, app::timeText(raw.points.back().time) + ": raw value 2472");
        EXPECT_LT(raw.points.back().time, demo::kDemoEnd);
    });
    EXPECT_TRUE(inspected);
    Form1->Close();
    settle(50);
    Form1 = nullptr;
    ::setenv("VANTREL_HISTORY", saved.c_str(), 1);
}

}  // namespace
}  // namespace vantrel::testing
