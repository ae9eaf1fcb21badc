#include "report/drive_report.h"

#include "drive/cell_text.h"
#include "drive/nvme_attributes.h"
#include "drive/nvme_readings.h"
#include "platform/drive_bus.h"

#include <chrono>

namespace vantrel::report {
namespace {

namespace drv = vantrel::drive;

}  // namespace

DriveRecord recordOf(reading::DriveReading reading)
{
    DriveRecord record;
    static_cast<reading::DriveReading&>(record) = std::move(reading);
    record.judgement = reading::judge(record);
    for (const drv::AttributeReading& a : record.attributes)
        record.rows.push_back({a, drv::formatAttribute(a), drv::readRawValue(a.id, a.raw), drv::judgeAttribute(a)});
    if (record.nvme) {
        std::array<BYTE, 512> thresholds{};
        drv::encodeNvmeThresholds(record.nvmeThresholds, thresholds);
        record.nvmeRows = drv::nvmeHealthRows(record.healthLog, thresholds);
        for (BYTE code = drv::kNvmeRowCriticalWarning; code <= drv::kNvmeRowErrorLogEntries; ++code)
            record.nvmeVerdicts.push_back(drv::judgeNvmeRow(code, *record.nvme, record.nvmeThresholds));
    }
    return record;
}

bool DriveRecord::selfTestFailed() const
{
    return logs.selfTests && drv::countingSelfTestFailure(*logs.selfTests);
}

std::string rawValueText(const AttributeRecord& a)
{
    return a.rawReading ? a.rawReading->text : std::to_string(a.reading.raw);
}

std::optional<Report> readDrives(std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    Report report;
    report.time = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();

    const std::unique_ptr<platform::DriveBus> bus = platform::openDriveBus();
    if (!bus) {
        error = "the SMART device cannot be opened";
        return std::nullopt;
    }
    // A bus that cannot tell its drives lists none, as the window's does.
    const std::optional<platform::DriveMap> map = bus->driveMap();
    for (int k = 0; map && k < platform::kMaxPositions; ++k)
        if (map->present(k))
            report.drives.push_back(recordOf(reading::readDrive(*bus, k, map->at(k))));

    report.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

const char* typeText(const DriveRecord& drive)
{
    return reading::typeCell(drive.kind);
}

const char* verdictText(Verdict verdict)
{
    return drive::verdictName(verdict);
}

const char* assessmentText(drv::Assessment assessment)
{
    switch (assessment) {
    case drv::Assessment::ThresholdsKept: return "ok";
    case drv::Assessment::ThresholdsExceeded: return "exceeded";
    case drv::Assessment::Unknown: break;
    }
    return nullptr;
}

std::vector<std::string> diskCells(const DriveRecord& d)
{
    const auto geometry = [](const std::optional<unsigned>& v) { return v ? drv::decimalText(*v) : "null"; };
    return {"Drive " + std::to_string(d.position),
            typeText(d),
            d.model,
            d.firmware,
            d.serial,
            d.hasSmart() && d.smartEnabled ? "Yes" : "No",
            geometry(d.cylinders),
            geometry(d.heads),
            geometry(d.sectorsPerTrack)};
}

int findingsStatus(const Report& report)
{
    int status = 0;
    for (const DriveRecord& d : report.drives) {
        // An enclosure that hides its drive is no fault of the drive's.
        if (!d.readable() && !d.passesNothing)
            status |= kExitUnreadable;
        if (d.verdict() == Verdict::Failing)
            status |= kExitFailing;
    }
    return status;
}

}  // namespace vantrel::report
