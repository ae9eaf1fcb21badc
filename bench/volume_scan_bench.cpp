// A volume scan of 1,000 roots from a fake source, through the main window:
// the whole scan, when rows arrive, and the longest time the window's thread
// is held at once (it must stay under 50 ms so the window keeps answering).
// On a loaded machine the figures also count time spent waiting for a
// processor; the window thread's own processor time is printed beside them.
//
//   volume_scan_bench [roots] [runs]

#include "app/Unit1.h"
#include "fake_volumes.h"
#include "platform/drive_bus.h"
#include "vcl/modal.h"
#include "vcl/thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using vantrel::testing::FakeVolume;
using vantrel::testing::FakeVolumeSource;

struct Run {
    double totalMs = 0;
    double firstRowMs = 0;
    double halfRowsMs = 0;
    double longestHoldMs = 0;  // the longest time the window's thread was away from its timers
    double uiCpuMs = 0;        // the window's thread's processor time over the whole scan
    int rows = 0;
};

// Processor time of the calling thread: on a loaded machine the wall time of a
// turn also counts the time the thread waited for a processor.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Run scanOnce(TForm1& form, int roots)
{
    // The window's thread runs its own event loop, as in the program; a
    // heartbeat timer every millisecond measures how long it was away.
    constexpr int kBeatMs = 1;
    Run run;
    form.lvwData->Items()->Clear();  // rows are counted from none
    QEventLoop loop;
    QTimer beat;
    beat.setInterval(kBeatMs);
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    const double cpuStart = threadCpuMs();
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestHoldMs = std::max(run.longestHoldMs, (now - lastBeat) / 1e6 - kBeatMs);
        lastBeat = now;
        const int rows = form.lvwData->Items()->Count();
        if (rows > 0 && run.firstRowMs == 0)
            run.firstRowMs = now / 1e6;
        if (rows >= roots / 2 && run.halfRowsMs == 0)
            run.halfRowsMs = now / 1e6;
        if (form.StatusBar1->SimpleText().rfind("Total number of volumes", 0) == 0)
            loop.quit();
    });
    clock.start();
    form.btnVolumesClick(form.btnVolumes);
    lastBeat = clock.nsecsElapsed();
    run.longestHoldMs = lastBeat / 1e6;  // the command itself
    beat.start();
    loop.exec();
    run.totalMs = clock.nsecsElapsed() / 1e6;
    run.uiCpuMs = threadCpuMs() - cpuStart;
    run.rows = form.lvwData->Items()->Count();
    while (vcl::TThread::Count() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int roots = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    vcl::TApplication application(argc, argv);
    application.Initialize();
    vantrel::platform::ScopedPlatform noDrives([](const vantrel::platform::DeviceOpenRequest&) {
        return std::unique_ptr<vantrel::platform::DriveBus>{};
    });
    vcl::ScopedModalHandler answer([](const vcl::ModalRequest&) { return vcl::IDOK; });

    std::vector<FakeVolume> volumes;
    for (int i = 0; i < roots; ++i)
        volumes.push_back(vantrel::testing::fixedVolume("/srv/volume-" + std::to_string(i),
                                                        (1000ull + i) << 20, (500ull + i) << 20));
    vantrel::platform::ScopedVolumeSource source(std::make_shared<FakeVolumeSource>(volumes));

    application.CreateForm(Form1);
    Form1->Show();
    std::printf("%d roots, %d runs\n", roots, runs);
    std::printf("%10s %12s %14s %16s %10s %6s\n", "total ms", "first row ms", "half rows ms", "longest hold ms",
                "ui cpu ms", "rows");
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        const Run r = scanOnce(*Form1, roots);
        results.push_back(r);
        std::printf("%10.1f %12.2f %14.1f %16.2f %10.1f %6d\n", r.totalMs, r.firstRowMs, r.halfRowsMs,
                    r.longestHoldMs, r.uiCpuMs, r.rows);
    }
    std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.totalMs < b.totalMs; });
    const Run& median = results[results.size() / 2];
    double worstHold = 0;
    for (const Run& r : results)
        worstHold = std::max(worstHold, r.longestHoldMs);
    std::printf("median total %.1f ms (goal 500), worst hold %.2f ms (goal 50)\n", median.totalMs, worstHold);
    return median.totalMs <= 500 && worstHold <= 50 ? 0 : 1;
}
