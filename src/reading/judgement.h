#pragma once
// The one verdict on a drive reading, its reasons in one wording, and the
// texts every front end shows of it: the disk table's Type cell and hover
// text, the report's reasons, the history's stored reasons.

#include "drive/drive_health.h"
#include "drive/verdicts.h"
#include "reading/drive_reading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::reading {

struct Judgement {
    // Unknown for an asleep drive, an unreadable one, and one without SMART,
    // unless what it did answer already makes it fail.
    std::optional<drive::Verdict> verdict;
    // Failing reasons first, then warnings, each in the order they were found.
    std::vector<drive::HealthReason> reasons;
    std::optional<int> temperatureCelsius;
    std::optional<std::uint64_t> powerOnHours;
};

Judgement judge(const DriveReading& reading);

// "Failing: Reallocated Sectors Count (current value 5 is at or below the
// threshold 10)", or "Warning: <the drive's own sentence>".
std::string reasonLine(const drive::HealthReason& reason);
// Every reason's line; for a USB enclosure that passes nothing or a SCSI disk
// that reports no health, the one sentence that says so.
std::vector<std::string> reasonLines(const DriveReading& reading, const Judgement& judgement);

// The disk table's hover text: why the drive has no verdict, or its reason
// lines ("Fine" without any), then temperature and power-on hours.
std::string diskHint(const DriveReading& reading, const Judgement& judgement);

// "IDE", "ATAPI", "NVMe" or "USB", as the disk table's Type column: a SATA
// disk behind a SCSI HBA is still "IDE".
const char* typeCell(DriveKind kind);

extern const char* const kUsbPassesNothing;
extern const char* const kAsleepHint;
extern const char* const kUnreadableHint;
extern const char* const kScsiNoHealth;

}  // namespace vantrel::reading
