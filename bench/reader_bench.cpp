// One drive's SMART view through the drive reader against the direct bus, on
// the same drive. Meant for the e2e guest, as root (the reader is started
// directly there, as pkexec would start it for an ordinary user):
//
//   tests/e2e/run_guest.sh --scenario ide-0-1-long --results /tmp/bench --
//       build/bench/reader_bench build/src/reader/vantrel-drive-reader [runs]

#include "app/Unit1.h"
#include "platform/drive_bus.h"
#include "platform/linux/drive_opening.h"
#include "platform/linux/reader/client.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace platform = vantrel::platform;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median time of Check SMART (drive 0) with `opener` behind the device.
double smartView(platform::BusOpener opener, int runs)
{
    platform::ScopedPlatform platform(std::move(opener));
    Form1->mnuFileCheckSmartClick(nullptr);  // warms up: starts the reader once
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        Form1->mnuFileCheckSmartClick(nullptr);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: reader_bench READER [runs]\n");
        return 2;
    }
    const std::string readerPath = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::TApplication application(argc, argv);
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);

    const double direct = smartView([](const auto&) { return vantrel::linuxdev::openAtaBus(); }, runs);
    vantrel::reader::ReaderProcess reader({readerPath});
    const double viaReader = smartView([&](const auto&) { return vantrel::reader::openReaderBus(reader); }, runs);
    if (Form1->lvwData->Items()->Count() == 0) {
        std::fprintf(stderr, "reader_bench: the reader read no attributes\n");
        return 1;
    }
    std::printf("SMART view of drive 0, median of %d runs\n", runs);
    std::printf("  direct bus:      %8.2f ms\n", direct);
    std::printf("  through reader:  %8.2f ms  (%+.2f ms, goal at most +1 ms)\n", viaReader, viaReader - direct);
    return 0;
}
