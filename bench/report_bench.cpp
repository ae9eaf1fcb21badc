// The whole report of a machine's drives against the scripts it replaces:
// `vantrel-report --prometheus FILE` as one process, against `smartctl -a`
// run once per drive (goal: at least 10x faster). Both timed as processes,
// start to exit. Meant for the e2e guest with four emulated disks, as root:
//
//   tests/e2e/run_guest.sh --scenario ide-four-disks --results /tmp/bench --
//       build/bench/report_bench build/src/report/vantrel-report [runs]

#include "platform/linux/ata_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program with its output discarded; its exit status in `status`.
double timed(std::vector<std::string> argv, int& status)
{
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    return ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_bench <vantrel-report> [runs]\n");
        return 2;
    }
    const std::string report = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    std::vector<std::string> disks;
    for (const auto& p : vantrel::linuxata::findAtaPositions())
        if (!p.atapi)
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
        startOnly.push_back(timed({report, "--help"}, status));
        ours.push_back(timed({report, "--prometheus", metrics}, status));
        if (status != 0)
            std::fprintf(stderr, "report_bench: vantrel-report exited with %d\n", status);
        double sum = 0;
        for (std::size_t k = 0; k < disks.size(); ++k) {
            perDrive[k].push_back(timed({"smartctl", "-a", disks[k]}, status));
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
