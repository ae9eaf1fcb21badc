#include "report/history_record.h"

#include "drive/nvme_readings.h"
#include "history/reader.h"
#include "history/store_path.h"
#include "history/writer.h"

namespace vantrel::report {
namespace {

history::DriveSnapshot snapshot(const DriveRecord& drive)
{
    history::DriveSnapshot s;
    s.serial = drive.serial;
    s.kind = drive.kind == DriveKind::Nvme   ? history::DriveKind::Nvme
             : drive.kind == DriveKind::Scsi ? history::DriveKind::Scsi
                                             : history::DriveKind::Ata;
    s.position = drive.position;
    s.device = drive.device;
    s.model = drive.model;
    s.firmware = drive.firmware;
    s.asleep = drive.asleep;
    s.verdict = history::verdictOf(drive.verdict());
    s.assessment = drive.assessment;
    // In the report's own words, so that the agent tells what the report found.
    s.reasons = drive.reasons();
    // Values only from an awake drive that answered READ DATA and READ
    // THRESHOLDS: a missing answer is no change.
    if (drive.asleep || !drive.readable())
        return s;
    for (const AttributeRecord& a : drive.rows)
        s.attributes.push_back({a.reading.id, a.reading.current, a.reading.worst, a.reading.threshold, a.reading.raw});
    if (drive.nvme)
        for (std::uint8_t code = drive::kNvmeRowCriticalWarning; code <= drive::kNvmeRowErrorLogEntries; ++code)
            s.nvme.push_back({code, drive::readNvmeRow(code, *drive.nvme)->raw});
    if (drive.scsi)
        s.scsi = drive::scsiRowValues(*drive.scsi);
    const reading::Endurance endurance = reading::enduranceOf(drive);
    s.endurance = {endurance.lifeUsed, endurance.bytesWritten};
    return s;
}

}  // namespace

history::Run historyRun(const Report& report)
{
    history::Run run{report.time, {}};
    // A disk that reports no health has nothing to keep, and is not unreadable.
    for (const DriveRecord& drive : report.drives)
        if (drive.hasSmart() && !drive.reportsNoHealth())
            run.drives.push_back(snapshot(drive));
    return run;
}

HistoryState writeHistory(const std::string& path, const Report& report, std::string& error)
{
    const auto writer = history::Writer::open(path, error);
    if (writer && writer->append(historyRun(report), error))
        return {true, report.time};
    HistoryState state;
    std::string unread;
    if (const auto copy = history::Reader::open(history::publishedPath(path), unread))
        if (const auto newest = copy->newestRunTime(unread); newest && *newest)
            state.lastStored = *newest;
    return state;
}

}  // namespace vantrel::report
