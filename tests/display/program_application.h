#pragma once
// The program as a display test runs it: its application object, with the
// program's name alone on its command line, and its own message loop.

#include "app/Unit1.h"
#include "vcl/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace vantrel::testing {

struct ProgramApplication {
    int argc = 1;
    char name[8] = "vantrel";
    char* argv[2] = {name, nullptr};
    vcl::TApplication application{argc, argv};

    // Runs `body` inside the program's own message loop, then closes the main
    // window. After `timeoutMs` every window closes anyway, so no test hangs.
    void run(const std::function<void()>& body, int timeoutMs)
    {
        QTimer::singleShot(0, [&] {
            body();
            Form1->Close();
        });
        QTimer::singleShot(timeoutMs, [] { QApplication::closeAllWindows(); });
        vcl::Application->Run();
        Form1 = nullptr;
    }
};

// Lists the volumes, waits until the scan has found the one volume the tests
// give, and selects it, so double-clicking it opens its details.
inline void selectOnlyVolume()
{
    Form1->btnVolumes->Click();
    QElapsedTimer waited;
    waited.start();
    while (Form1->StatusBar1->SimpleText() != "Total number of volumes : 1" && waited.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTreeWidget* list = Form1->lvwData->widget();
    list->setCurrentItem(list->topLevelItem(0));
}

}  // namespace vantrel::testing
