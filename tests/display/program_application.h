#pragma once
// The program as a display test runs it: its application object, with the
// program's name alone on its command line, and its own message loop.

#include "app/Unit1.h"
#include "platform/drive_bus.h"
#include "platform/sim/sim_bus.h"
#include "vcl/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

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

// A sample bus of the repository's samples/ folder as the program's drives,
// for as long as it lives; a sample that does not load fails the test.
class SampleDrives {
public:
    explicit SampleDrives(const std::string& name) : bus_(load(name)), platform_(bus_->opener()) {}
    sim::SimBus& bus() { return *bus_; }

private:
    static std::shared_ptr<sim::SimBus> load(const std::string& name)
    {
        std::string error;
        auto bus = sim::SimBus::load(std::string(VANTREL_SAMPLES_DIR) + "/" + name, error);
        if (!bus)
            throw std::runtime_error(name + ": " + error);
        return bus;
    }

    std::shared_ptr<sim::SimBus> bus_;
    platform::ScopedPlatform platform_;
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
