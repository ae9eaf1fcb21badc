// Loading a large .smt file into the shown list: time and added memory of the
// whole load command, beside reading and decoding the same bytes alone.
//
//   smt_load_bench [records]     (100000 by default: a 33 MB file)

#include "app/Unit1.h"
#include "drive/smart_files.h"
#include "platform/drive_bus.h"
#include "platform/files.h"
#include "platform/sim/sim_bus.h"
#include "vcl/modal.h"

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace drive = vantrel::drive;

// Wall time and this process's processor time, in milliseconds. On a shared
// machine the second shows the work itself, without the waits for a core.
struct Clock {
    double wall, cpu;
};

Clock now()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(),
            static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6};
}

Clock since(const Clock& start)
{
    const Clock end = now();
    return {end.wall - start.wall, end.cpu - start.cpu};
}

// Resident memory now, after handing freed memory back to the system.
double residentMb()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Rows as drives report them: the IDs, flags and values of a real table.
std::string recordFile(std::size_t records)
{
    const BYTE ids[] = {1, 3, 4, 5, 7, 9, 10, 12, 194, 196, 197, 198, 199, 200};
    const BYTE flags[] = {0x0F, 0x03, 0x32, 0x33, 0x0F, 0x32, 0x13, 0x32, 0x22, 0x32, 0x12, 0x10, 0x3E, 0x08};
    std::string file;
    file.reserve(records * drive::kSmtRecordSize);
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t k = i % sizeof ids;
        const drive::AttributeReading reading{ids[k], flags[k], static_cast<BYTE>(100 + i % 100),
                                              static_cast<BYTE>(90 + i % 50), static_cast<BYTE>(i % 60)};
        drive::appendSmtRecord(file, drive::formatAttribute(reading));
    }
    return file;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    char path[] = "/tmp/vantrel-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    const std::string bytes = recordFile(records);
    if (!vantrel::platform::writeWholeFile(path, bytes).empty())
        return 1;

    // Reading and decoding alone, into plain strings.
    Clock start = now();
    std::string file;
    vantrel::platform::readWholeFile(path, file);
    const Clock readTime = since(start);
    start = now();
    std::vector<drive::AttributeCells> decoded;
    decoded.reserve(drive::smtRecordCount(file.size()));
    const std::span<const BYTE> span(reinterpret_cast<const BYTE*>(file.data()), file.size());
    for (std::size_t i = 0; i < drive::smtRecordCount(file.size()); ++i)
        decoded.push_back(drive::decodeSmtRecord(drive::smtRecordAt(span, i)));
    const Clock decodeTime = since(start);
    file = {};
    decoded = {};

    auto bus = std::make_shared<vantrel::sim::SimBus>(vantrel::sim::SimBusModel{});
    vantrel::platform::ScopedPlatform platform(bus->opener());
    vcl::TApplication application(argc, argv);
    application.Initialize();
    application.Title = "Vantrel";
    application.CreateForm(Form1);
    Form1->Show();
    settle();

    vcl::ScopedModalHandler answer([&](const vcl::ModalRequest& request) {
        if (!request.chosenFileName)
            return vcl::IDOK;
        *request.chosenFileName = path;
        return vcl::IDOK;
    });
    auto load = [&] {
        const Clock before = now();
        Form1->mnuFileLoad->Click();
        settle();
        Form1->lvwData->widget()->viewport()->repaint();
        return since(before);
    };
    const double residentBefore = residentMb();
    const Clock first = load();
    const double residentAfter = residentMb();
    const Clock again = load();
    unlink(path);

    const double fileMb = static_cast<double>(bytes.size()) / 1e6;
    const double addedMb = residentAfter - residentBefore;
    std::printf("%zu records, %.1f MB; %d rows in the list\n", records, fileMb, Form1->lvwData->Items()->Count());
    std::printf("                                  wall ms   cpu ms\n");
    std::printf("  read the file:                 %8.1f %8.1f\n", readTime.wall, readTime.cpu);
    std::printf("  decode the records:            %8.1f %8.1f\n", decodeTime.wall, decodeTime.cpu);
    std::printf("  load into the shown list:      %8.1f %8.1f  (goal < 1000)\n", first.wall, first.cpu);
    std::printf("  load over the loaded table:    %8.1f %8.1f\n", again.wall, again.cpu);
    std::printf("  memory added by the loaded list: %8.1f MB = %.2f x the file (goal < 3)\n", addedMb,
                addedMb / fileMb);
    return 0;
}
