// A year of the report's timer in the history store: 15-minute runs on twelve
// drives, six ATA and six NVMe, whose counters move as real ones do. Prints
// the store's size (goal: under 32 MB) and the time to read one value's year
// for a plot (goal: under 50 ms), and what a real run costs on that store.
//
//   build/bench/history_bench [folder]   (default /dev/shm; the store is removed)

#include "bench_timing.h"
#include "history/reader.h"
#include "history/writer.h"

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantrel;
using vantrel::bench::Clock;
using vantrel::bench::median;
using vantrel::bench::ms;

namespace {

constexpr std::int64_t kStart = 1767225600;  // 2026-01-01, UTC
constexpr int kRunsPerYear = 365 * 24 * 4;
constexpr int kDrives = 6;  // of each kind

// One drive's counters, moved a quarter of an hour at a time.
struct Drive {
    history::DriveSnapshot snapshot;
    double temperature = 35;
};

history::DriveSnapshot ataDrive(int n)
{
    history::DriveSnapshot d;
    d.serial = "ATA-" + std::to_string(n);
    d.position = n;
    d.device = std::string("sd") + static_cast<char>('a' + n);
    d.model = "BENCH DISK " + std::to_string(n);
    d.firmware = "1.0";
    d.verdict = history::Verdict::Fine;
    d.assessment = history::Assessment::ThresholdsKept;
    // A usual set of eighteen attributes; most never move.
    const std::uint8_t ids[] = {0x01, 0x03, 0x04, 0x05, 0x07, 0x09, 0x0A, 0x0C, 0xB7,
                                0xB8, 0xBB, 0xBC, 0xBD, 0xBE, 0xC1, 0xC2, 0xC5, 0xC6};
    for (std::uint8_t id : ids)
        d.attributes.push_back({id, 100, 100, static_cast<std::uint8_t>(id == 0x05 ? 36 : 0), 0});
    return d;
}

history::DriveSnapshot nvmeDrive(int n)
{
    history::DriveSnapshot d;
    d.serial = "NVME-" + std::to_string(n);
    d.kind = history::DriveKind::Nvme;
    d.position = kDrives + n;
    d.device = "nvme" + std::to_string(n);
    d.model = "BENCH NVME " + std::to_string(n);
    d.firmware = "2.0";
    d.verdict = history::Verdict::Fine;
    for (std::uint8_t code = 1; code <= 15; ++code)
        d.nvme.push_back({code, {code == 3 ? 100u : code == 4 ? 10u : 0u, 0}});
    return d;
}

history::AtaValue& ata(history::DriveSnapshot& d, std::uint8_t id)
{
    for (auto& a : d.attributes)
        if (a.id == id)
            return a;
    return d.attributes.front();
}

std::uint64_t& nvme(history::DriveSnapshot& d, std::uint8_t code) { return d.nvme[code - 1].value.low; }

// What changes between two runs a quarter of an hour apart.
void move(Drive& drive, int run, int n, std::mt19937& random)
{
    std::uniform_real_distribution<double> chance(0, 1);
    history::DriveSnapshot& d = drive.snapshot;
    drive.temperature = std::clamp(drive.temperature + (chance(random) - 0.5) * 1.5, 28.0, 48.0);
    const bool hour = run % 4 == 0, week = run % (7 * 96) == 0;
    if (d.kind == history::DriveKind::Ata) {
        ata(d, 0x09).raw += hour;
        ata(d, 0x0C).raw += week;
        ata(d, 0xC2).raw = static_cast<std::uint64_t>(drive.temperature);
        ata(d, 0xC2).current = static_cast<std::uint8_t>(100 - drive.temperature);
        ata(d, 0xBE).raw = ata(d, 0xC2).raw;
        if (n < 2 && chance(random) < 0.2)  // laptop disks park their heads
            ++ata(d, 0xC1).raw;
        if (n == 0 && chance(random) < 1.0 / (14 * 96)) {  // a sector reallocated every fortnight or so
            ata(d, 0x05).raw += 8;
            ata(d, 0x05).current = static_cast<std::uint8_t>(ata(d, 0x05).current - 1);
            // The report's verdict, and a reason that changes with the count.
            d.verdict = history::Verdict::Warning;
            d.reasons = {"Warning: Reallocated Sectors Count (damaged sectors above zero: "
                         + std::to_string(ata(d, 0x05).raw) + ")"};
        }
        return;
    }
    nvme(d, 0x02) = 273 + static_cast<std::uint64_t>(drive.temperature);
    nvme(d, 0x06) += 1 + random() % 400;   // data units read
    nvme(d, 0x07) += 1 + random() % 200;   // data units written
    nvme(d, 0x08) += 100 + random() % 20000;  // host read commands
    nvme(d, 0x09) += 100 + random() % 8000;   // host write commands
    nvme(d, 0x0A) += chance(random) < 0.3;    // controller busy minutes
    nvme(d, 0x0C) += hour;
    nvme(d, 0x0B) += week;
    if (run % (90 * 96) == 0 && run)
        ++nvme(d, 0x05);  // percentage used
}

}  // namespace

int main(int argc, char** argv)
{
    // A folder of its own: the store refuses one that others may write.
    std::string folder = std::string(argc > 1 ? argv[1] : "/dev/shm") + "/vantrel-history-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("history_bench: mkdtemp");
        return 2;
    }
    const std::string path = folder + "/history.sqlite3";

    std::vector<Drive> drives;
    for (int n = 0; n < kDrives; ++n)
        drives.push_back({ataDrive(n)});
    for (int n = 0; n < kDrives; ++n)
        drives.push_back({nvmeDrive(n)});
    std::mt19937 random(24);

    std::string error;
    auto writer = history::Writer::open(path, error);
    if (!writer) {
        std::fprintf(stderr, "history_bench: %s\n", error.c_str());
        std::filesystem::remove_all(folder);
        return 2;
    }
    const auto writing = Clock::now();
    history::Run run;
    for (int r = 0; r < kRunsPerYear; ++r) {
        run.time = kStart + r * 900;
        run.drives.clear();
        for (std::size_t k = 0; k < drives.size(); ++k) {
            move(drives[k], r, static_cast<int>(k % kDrives), random);
            run.drives.push_back(drives[k].snapshot);
        }
        if (!writer->append(run, error)) {
            std::fprintf(stderr, "history_bench: run %d: %s\n", r, error.c_str());
            return 2;
        }
    }
    const double writeMs = ms(Clock::now() - writing);
    writer.reset();
    const auto size = std::filesystem::file_size(path);

    // What each report run pays on a year's store: opening (with its check
    // for damage) and one run.
    std::vector<double> opens, appends, ataReads, nvmeReads;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        writer = history::Writer::open(path, error);
        opens.push_back(ms(Clock::now() - start));
        run.time += 900;
        start = Clock::now();
        if (!writer || !writer->append(run, error)) {
            std::fprintf(stderr, "history_bench: %s\n", error.c_str());
            return 2;
        }
        appends.push_back(ms(Clock::now() - start));
        writer.reset();
    }
    std::size_t ataPoints = 0, nvmePoints = 0;
    for (int i = 0; i < 21; ++i) {
        auto start = Clock::now();
        const auto reader = history::Reader::open(path, error);
        const auto hours = reader ? reader->ataSeries("ATA-0", 0x09, error) : std::nullopt;
        ataReads.push_back(ms(Clock::now() - start));
        start = Clock::now();
        const auto again = reader ? history::Reader::open(path, error) : nullptr;
        const auto written = again ? again->nvmeSeries("NVME-0", 0x07, error) : std::nullopt;
        nvmeReads.push_back(ms(Clock::now() - start));
        if (!hours || !written) {
            std::fprintf(stderr, "history_bench: %s\n", error.c_str());
            return 2;
        }
        ataPoints = hours->points.size();
        nvmePoints = written->points.size();
    }
    std::filesystem::remove_all(folder);

    const double mb = static_cast<double>(size) / (1024 * 1024);
    std::printf("History of a year: %d runs every 15 minutes, %d ATA and %d NVMe drives (SQLite %s)\n",
                kRunsPerYear, kDrives, kDrives, sqlite3_libversion());
    std::printf("  store size:                           %8.1f MB   (goal < 32 MB)\n", mb);
    std::printf("  writing the year, one run at a time:  %8.1f s\n", writeMs / 1000);
    std::printf("  a report run's open (damage check):   %8.1f ms\n", median(opens));
    std::printf("  a report run's append:                %8.1f ms\n", median(appends));
    std::printf("  open + read power-on hours (%zu points):   %6.1f ms   (goal < 50 ms)\n", ataPoints,
                median(ataReads));
    std::printf("  open + read data units written (%zu points): %6.1f ms   (goal < 50 ms)\n", nvmePoints,
                median(nvmeReads));
    return mb < 32 && median(ataReads) < 50 && median(nvmeReads) < 50 ? 0 : 1;
}
