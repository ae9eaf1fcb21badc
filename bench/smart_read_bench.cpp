// One drive's SMART table on real drives: ShowSmartInfo (through Check SMART)
// against the sum of the raw pass-through ioctls it needs, and against
// `smartctl -i -A` on the same drive. Meant for the e2e guest, as root:
//
//   tests/e2e/run_guest.sh --scenario ide-0-1-long --results /tmp/bench --
//       build/bench/smart_read_bench [runs]

#include "app/Unit1.h"
#include "form_steps.h"
#include "platform/ata.h"
#include "platform/linux/drive_discovery.h"
#include "platform/linux/pass_through.h"
#include "platform/linux/sg_device.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ata = vantrel::ata;
namespace linuxdev = vantrel::linuxdev;
using vantrel::bench::Clock;
using vantrel::bench::ms;
using vantrel::bench::median;

// The three data requests of a SMART reading, timed around the ioctls only.
double rawIoctls(linuxdev::SgDevice& device)
{
    Clock::duration total{};
    std::array<std::uint8_t, ata::SECTOR_SIZE> data{};
    std::array<std::uint8_t, linuxdev::kSenseBufferSize> sense{};
    for (const vantrel::platform::AtaCommand& command :
         {ata::identifyDevice(), ata::smartReadData(), ata::smartReadThresholds()}) {
        const auto cdb = linuxdev::buildPassThrough16(command);
        const auto start = Clock::now();
        device.send(cdb, data, sense);
        total += Clock::now() - start;
    }
    return ms(total);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const auto positions = linuxdev::findDrivePositions();
    const auto disk = std::find_if(positions.begin(), positions.end(), [](auto& p) { return p.position == 0; });
    if (disk == positions.end() || !vantrel::platform::isAtaDisk(disk->kind)) {
        std::fprintf(stderr, "smart_read_bench: no ATA disk at position 0\n");
        return 2;
    }
    auto device = linuxdev::SgDevice::open(disk->devNode, disk->device);
    if (!device) {
        std::fprintf(stderr, "smart_read_bench: cannot open %s\n", disk->devNode.c_str());
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::TApplication application(argc, argv);
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);

    std::vector<double> raw, shown, oracle, opening;
    for (int i = 0; i < runs; ++i) {
        raw.push_back(rawIoctls(*device));
        opening.push_back(vantrel::bench::openDrive0());
        shown.push_back(vantrel::bench::checkSmart());
        oracle.push_back(vantrel::bench::runQuiet({"smartctl", "-i", "-A", disk->devNode.c_str()}));
    }
    const double r = median(raw), s = median(shown), o = median(oracle);
    std::printf("SMART reading of %s, median of %d runs\n", disk->devNode.c_str(), runs);
    std::printf("  raw ioctls (IDENTIFY, READ DATA, READ THRESHOLDS): %8.2f ms\n", r);
    std::printf("  ShowSmartInfo via Check SMART:                     %8.2f ms  (%.2fx raw, goal <= 1.10x)\n", s,
                s / r);
    std::printf("  of which opening and closing the device:           %8.2f ms\n", median(opening));
    std::printf("  smartctl -i -A:                                    %8.2f ms  (ShowSmartInfo %.2fx of it)\n", o,
                s / o);
    return 0;
}
