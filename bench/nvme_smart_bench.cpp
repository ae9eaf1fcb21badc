// One NVMe drive's SMART view on a real controller: the program's whole path
// (Check SMART, window thread to rows: opening the device, the program's
// requests through the translation, the rows) against the two bare admin ioctls it
// needs, and against `smartctl -a` on the same controller. Meant for the e2e
// guest, as root, on a scenario with an NVMe controller at position 0:
//
//   tests/e2e/run_guest.sh --scenario nvme-2ctrl --results /tmp/bench --
//       build/bench/nvme_smart_bench [runs]

#include "app/Unit1.h"
#include "form_steps.h"
#include "platform/linux/drive_discovery.h"
#include "platform/linux/nvme_device.h"
#include "platform/nvme.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace linuxdev = vantrel::linuxdev;
using vantrel::bench::Clock;
using vantrel::bench::median;
using vantrel::bench::ms;
using vantrel::bench::runQuiet;

// Identify Controller and the health log, timed around the ioctls only.
double rawIoctls(linuxdev::NvmeNode& node)
{
    std::array<std::uint8_t, vantrel::nvme::IDENTIFY_SIZE> identify{};
    std::array<std::uint8_t, vantrel::nvme::HEALTH_LOG_SIZE> log{};
    const auto start = Clock::now();
    const bool ok = node.admin(vantrel::nvme::identifyController(), identify)
                    && node.admin(vantrel::nvme::healthLog(), log);
    const double took = ms(Clock::now() - start);
    if (!ok)
        std::fprintf(stderr, "nvme_smart_bench: an admin command failed\n");
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const auto positions = linuxdev::findDrivePositions();
    const auto drive = std::find_if(positions.begin(), positions.end(), [](auto& p) { return p.position == 0; });
    if (drive == positions.end() || drive->kind != vantrel::platform::DriveKind::Nvme) {
        std::fprintf(stderr, "nvme_smart_bench: no NVMe controller at position 0\n");
        return 2;
    }
    auto node = linuxdev::NvmeNode::open(drive->devNode, drive->device);
    if (!node) {
        std::fprintf(stderr, "nvme_smart_bench: cannot open %s\n", drive->devNode.c_str());
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::TApplication application(argc, argv);
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);

    std::vector<double> raw, shown, opening, smartctl, nvmeCli, trueProcess;
    for (int i = 0; i < runs; ++i) {
        raw.push_back(rawIoctls(*node));
        opening.push_back(vantrel::bench::openDrive0());
        shown.push_back(vantrel::bench::checkSmart());
        smartctl.push_back(runQuiet({"smartctl", "-a", drive->devNode.c_str()}));
        nvmeCli.push_back(runQuiet({"nvme", "smart-log", drive->devNode.c_str()}));
        trueProcess.push_back(runQuiet({"/bin/true"}));
    }
    const double r = median(raw), s = median(shown), o = median(smartctl);
    std::printf("NVMe SMART view of %s, median of %d runs\n", drive->devNode.c_str(), runs);
    std::printf("  bare ioctls (Identify Controller, health log):  %8.2f ms\n", r);
    std::printf("  Check SMART, window thread to rows:              %8.2f ms  (%.2fx the ioctls, +%.2f ms)\n", s, s / r,
                s - r);
    std::printf("  of which opening and closing the device:         %8.2f ms\n", median(opening));
    std::printf("  smartctl -a:                                     %8.2f ms  (%.1fx the view; goal >= 20x)\n", o,
                o / s);
    std::printf("  nvme smart-log:                                  %8.2f ms\n", median(nvmeCli));
    std::printf("  /bin/true (process start alone):                 %8.2f ms\n", median(trueProcess));
    return 0;
}
