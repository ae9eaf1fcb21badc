// The whole report of a machine's drives against the scripts it replaces:
// `vantrel-report --prometheus FILE` as one process, against `smartctl -a`
// run once per drive (goal: at least 10x faster). Both timed as processes,
// start to exit. Meant for the e2e guest with four emulated disks, as root:
//
//   tests/e2e/run_guest.sh --scenario ide-four-disks --results /tmp/bench --
//       build/bench/report_bench build/src/report/vantrel-report [runs]

#include "bench_timing.h"
#include "platform/linux/drive_discovery.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using vantrel::bench::median;
using vantrel::bench::runQuiet;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_bench <vantrel-report> [runs]\n");
        return 2;
    }
    const std::string report = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    std::vector<std::string> disks;
    for (const auto& p : vantrel::linuxdev::findDrivePositions())
        if (p.kind != vantrel::platform::DriveKind::Atapi)
            disks.push_back(p.devNode);
    if (disks.empty()) {
        std::fprintf(stderr, "report_bench: no ATA disk\n");
        return 2;
    }
    char folder[] = "/tmp/report-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("report_bench: mkdtemp");
        return 2;
    }
    const std::string metrics = std::string(folder) + "/vantrel.prom";

    std::vector<double> ours, startOnly, scripts;
    std::vector<std::vector<double>> perDrive(disks.size());
    int status = 0;
    for (int i = 0; i < runs; ++i) {
        startOnly.push_back(runQuiet({report.c_str(), "--help"}, &status));
        ours.push_back(runQuiet({report.c_str(), "--prometheus", metrics.c_str()}, &status));
        if (status != 0)
            std::fprintf(stderr, "report_bench: vantrel-report exited with %d\n", status);
        double sum = 0;
        for (std::size_t k = 0; k < disks.size(); ++k) {
            perDrive[k].push_back(runQuiet({"smartctl", "-a", disks[k].c_str()}, &status));
            sum += perDrive[k].back();
        }
        scripts.push_back(sum);
    }
    unlink(metrics.c_str());
    rmdir(folder);

    const double o = median(ours), s = median(scripts);
    std::printf("Report of %zu disks, median of %d runs, each a whole process\n", disks.size(), runs);
    std::printf("  vantrel-report --prometheus FILE:  %8.1f ms\n", o);
    std::printf("    of which starting the process:   %8.1f ms  (vantrel-report --help)\n", median(startOnly));
    for (std::size_t k = 0; k < disks.size(); ++k)
        std::printf("  smartctl -a %-22s %8.1f ms\n", disks[k].c_str(), median(perDrive[k]));
    std::printf("  smartctl -a, sum over the disks:   %8.1f ms  (vantrel-report %.1fx faster, goal >= 10x)\n", s,
                s / o);
    return 0;
}
