// Start-up to the first painted main window: Vantrel on a simulated bus
// against a bare Qt main window, each in fresh processes, side by side.
//
//   startup_bench [runs] [bus]    drive both and print the medians and ratio
//   startup_bench --child bare|vantrel <launch-ns>   one measured start-up

#include "app/Unit1.h"
#include "app/startup.h"
#include "platform/drive_bus.h"

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends the run at the first paint of the watched window.
class FirstPaint : public QObject {
public:
    FirstPaint(long long launched) : launched_(launched) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            std::printf("%lld\n", nowNs() - launched_);
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    long long launched_;
    bool done_ = false;
};

int bareChild(int argc, char** argv, long long launched)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.addToolBar("tools");
    auto* list = new QTreeWidget;
    list->setHeaderLabels({"Drive No.", "Type", "Model No."});
    window.setCentralWidget(list);
    window.statusBar()->showMessage("ready");
    window.resize(688, 453);
    FirstPaint watcher(launched);
    window.installEventFilter(&watcher);
    window.show();
    return QApplication::exec();
}

int vantrelChild(int argc, char** argv, long long launched)
{
    if (!vantrel::platform::prepareDefaultBus().empty())
        return 2;
    vcl::TApplication application(argc, argv);
    vantrel::startUp(VANTREL_BUILD_HELP_FILE);
    FirstPaint watcher(launched);
    Form1->window()->installEventFilter(&watcher);
    vcl::Application->Run();
    return 0;
}

long long runChild(const char* self, const char* mode)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const std::string launched = std::to_string(nowNs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0)
            dup2(devNull, STDERR_FILENO);  // platform plugin chatter
        execl(self, self, "--child", mode, launched.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t n = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::atoll(text) : -1;
}

double median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : static_cast<double>(values[values.size() / 2]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child") {
        const long long launched = std::atoll(argv[3]);
        return std::string(argv[2]) == "bare" ? bareChild(argc, argv, launched) : vantrelChild(argc, argv, launched);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string bus = argc > 2 ? argv[2] : VANTREL_SAMPLES_DIR "/smart-cases";
    setenv("VANTREL_SIM_BUS", bus.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::vector<long long> bare, vantrel;
    for (int i = 0; i < runs; ++i) {  // interleaved, so both see the same machine
        bare.push_back(runChild(argv[0], "bare"));
        vantrel.push_back(runChild(argv[0], "vantrel"));
    }
    const double b = median(bare) / 1e6, v = median(vantrel) / 1e6;
    std::printf("start-up to first paint, median of %d runs, bus %s\n", runs, bus.c_str());
    std::printf("  bare Qt main window: %8.2f ms\n", b);
    std::printf("  Vantrel main window: %8.2f ms\n", v);
    std::printf("  ratio: %.2fx (goal: at most 1.30x)\n", b > 0 ? v / b : 0.0);
    return 0;
}
