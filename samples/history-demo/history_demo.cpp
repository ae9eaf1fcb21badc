#include "history_demo.h"

#include "drive/identify.h"
#include "drive/smart_attributes.h"
#include "history/writer.h"
#include "platform/sim/sim_bus.h"
#include "report/history_record.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel::demo {
namespace {

constexpr int kDays = 120;
constexpr std::int64_t kRunEvery = 6 * 3600;
constexpr int kRuns = kDays * 4;

// The share of the reallocated count reached by each day: none for a
// month, then a few sectors now and then, then the burst the sample shows.
double damageShare(int day)
{
    constexpr std::array<std::pair<int, double>, 5> kSteps{{{30, 0.05}, {58, 0.1}, {80, 0.25}, {96, 0.6}, {108, 1.0}}};
    double share = 0;
    for (const auto& [from, value] : kSteps)
        if (day >= from)
            share = value;
    return share;
}

std::string identityText(sim::SimDrive& d, drive::AtaTextField field)
{
    drive::SwapBytePairs(reinterpret_cast<char*>(d.identify.data() + field.offset), field.length);
    std::string text = drive::ataFieldText(d.identify, field);
    drive::SwapBytePairs(reinterpret_cast<char*>(d.identify.data() + field.offset), field.length);
    return text;
}

// The disk as a report run would have read it; the report's record of it
// judges and words it as the report does.
reading::DriveReading readingAt(sim::SimDrive& d, int position, int run)
{
    reading::DriveReading disk;
    disk.position = position;
    disk.kind = platform::DriveKind::Ata;
    disk.device = position == 0 ? "sda" : "sdb";
    disk.serial = identityText(d, drive::kSerialNumber);
    disk.model = identityText(d, drive::kModelNumber);
    disk.firmware = identityText(d, drive::kFirmwareRevision);
    disk.identified = disk.smartEnabled = disk.dataRead = disk.thresholdsRead = true;
    disk.assessment = drive::Assessment::ThresholdsKept;
    const int runsLeft = kRuns - 1 - run;
    const double share = damageShare(run / 4);
    for (drive::AttributeReading r : drive::decodeAttributes(d.smartData, d.smartThresholds)) {
        switch (r.id) {
        case 0x05: {  // the count in the low word; the rest kept
            const std::uint64_t count = r.raw & 0xFFFF;
            r.raw = (r.raw & ~0xFFFFull) | static_cast<std::uint64_t>(std::lround(count * share));
            r.current = static_cast<std::uint8_t>(std::lround(100 - (100 - std::min<int>(r.current, 100)) * share));
            r.worst = r.current;
            break;
        }
        case 0x09:  // powered on all the time
            r.raw -= std::min<std::uint64_t>(r.raw, static_cast<std::uint64_t>(runsLeft) * 6);
            break;
        case 0xC2:  // a few degrees cooler at night
            r.raw -= (run % 4 == 0) ? 3 : (run % 4 == 3) ? 1 : 0;
            break;
        default:
            break;
        }
        disk.attributes.push_back(r);
    }
    return disk;
}

}  // namespace

bool writeHistoryDemo(const std::string& busDirectory, const std::string& path, std::string& error)
{
    const auto bus = sim::SimBus::load(busDirectory, error);
    if (!bus)
        return false;
    const auto writer = history::Writer::open(path, error);
    if (!writer)
        return false;
    auto& drives = bus->model().drives;
    for (int run = 0; run < kRuns; ++run) {
        report::Report found;
        found.time = kDemoEnd - static_cast<std::int64_t>(kRuns - 1 - run) * kRunEvery;
        for (int position = 0; position < static_cast<int>(drives.size()); ++position)
            if (drives[position] && !drives[position]->atapi && !drives[position]->nvme)
                found.drives.push_back(report::recordOf(readingAt(*drives[position], position, run)));
        if (!writer->append(report::historyRun(found), error))
            return false;
    }
    return true;
}

}  // namespace vantrel::demo
