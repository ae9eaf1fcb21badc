// The disk listing with each disk's verdict at a glance, on real drives,
// against the sum of the raw pass-through ioctls it sends, and against
// smartctl's scan plus `smartctl -H -A` per drive. Meant for the e2e guest,
// as root:
//
//   tests/e2e/run_guest.sh --scenario ide-four-disks --results /tmp/bench --
//       build/bench/disk_listing_bench [runs]

#include "app/Unit1.h"
#include "bench_timing.h"
#include "platform/ata.h"
#include "platform/linux/drive_discovery.h"
#include "platform/linux/pass_through.h"
#include "platform/linux/sg_device.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ata = vantrel::ata;
namespace linuxdev = vantrel::linuxdev;
using vantrel::bench::Clock;
using vantrel::bench::median;
using vantrel::bench::ms;

// What the listing sends to one awake disk: CHECK POWER MODE, ENABLE,
// IDENTIFY, READ DATA, READ THRESHOLDS and RETURN STATUS; timed around the
// ioctls.
constexpr std::array<vantrel::platform::AtaCommand, 6> kListingCommands{
    ata::checkPowerMode(),   ata::smartEnable(),         ata::identifyDevice(),
    ata::smartReadData(),    ata::smartReadThresholds(), ata::smartReturnStatus(),
};

Clock::duration diskIoctls(linuxdev::SgDevice& device)
{
    Clock::duration total{};
    std::array<std::uint8_t, ata::SECTOR_SIZE> sector{};
    std::array<std::uint8_t, linuxdev::kSenseBufferSize> sense{};
    for (const vantrel::platform::AtaCommand& command : kListingCommands) {
        const auto cdb = linuxdev::buildPassThrough16(command);
        const std::span<std::uint8_t> data = std::span<std::uint8_t>(sector).first(command.dataSize());
        const auto start = Clock::now();
        device.send(cdb, data, sense);
        total += Clock::now() - start;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<std::unique_ptr<linuxdev::SgDevice>> disks;
    std::vector<std::string> nodes;
    for (const auto& p : linuxdev::findDrivePositions()) {
        if (!vantrel::platform::isAtaDisk(p.kind))
            continue;
        if (auto device = linuxdev::SgDevice::open(p.devNode, p.device)) {
            disks.push_back(std::move(device));
            nodes.push_back(p.devNode);
        }
    }
    if (disks.empty()) {
        std::fprintf(stderr, "disk_listing_bench: no ATA disk to read\n");
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::TApplication application(argc, argv);
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);

    std::vector<double> raw, listed, peer;
    for (int i = 0; i < runs; ++i) {
        Clock::duration sum{};
        for (const auto& disk : disks)
            sum += diskIoctls(*disk);
        raw.push_back(ms(sum));

        const auto start = Clock::now();
        Form1->btnDisksClick(nullptr);
        listed.push_back(ms(Clock::now() - start));

        double smartctl = vantrel::bench::runQuiet({"smartctl", "--scan-open"});
        for (const std::string& node : nodes)
            smartctl += vantrel::bench::runQuiet({"smartctl", "-H", "-A", node.c_str()});
        peer.push_back(smartctl);
    }
    const double r = median(raw), l = median(listed), p = median(peer);
    std::printf("Disk listing of %zu ATA disks with their verdicts, median of %d runs\n", disks.size(), runs);
    std::printf("  raw ioctls (6 requests a disk):          %8.2f ms\n", r);
    std::printf("  Disks command, rows and verdicts:        %8.2f ms  (%.2fx raw, goal <= 1.50x)\n", l, l / r);
    std::printf("  smartctl --scan-open, then -H -A each:   %8.2f ms  (Disks command %.2fx of it)\n", p, l / p);
    return 0;
}
