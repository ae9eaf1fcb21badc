#pragma once
// What the report found: every drive of the bus read once by the one reading
// the window's verdicts come from, kept as values for the three outputs.

#include "drive/drive_health.h"
#include "drive/nvme_health.h"
#include "drive/raw_readings.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"
#include "reading/drive_reading.h"
#include "reading/judgement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::report {

using drive::Verdict;
using platform::DriveKind;

struct AttributeRecord {
    drive::AttributeReading reading;
    drive::AttributeCells cells;                 // the SMART view's six cells
    std::optional<drive::RawReading> rawReading;  // for IDs whose raw value has a known reading
    drive::RowVerdict verdict;
};

// A drive as the report found it: the one reading, its one verdict, and the
// SMART view's cells of its rows for the outputs.
struct DriveRecord : reading::DriveReading {
    reading::Judgement judgement;
    std::vector<AttributeRecord> rows;              // ATA disks
    std::vector<drive::AttributeCells> nvmeRows;    // the SMART view's rows of its health log
    std::vector<drive::RowVerdict> nvmeVerdicts;    // one per health-log row, 01 to 0F

    bool usb() const { return kind == DriveKind::Usb || kind == DriveKind::UsbBridge; }
    std::optional<Verdict> verdict() const { return judgement.verdict; }
    // A failed self-test that no newer extended test has cleared.
    bool selfTestFailed() const;
    // Why the drive or its marked rows are marked, "Failing: ..." or
    // "Warning: ...", as the disk table's hover text words them.
    std::vector<std::string> reasons() const { return reading::reasonLines(*this, judgement); }
};

// The record of a reading: its verdict and the cells the outputs show.
DriveRecord recordOf(reading::DriveReading reading);

struct Report {
    std::int64_t time = 0;  // seconds since the epoch, when reading began
    double durationSeconds = 0;
    std::vector<DriveRecord> drives;
};

// Reads every drive of the bus the program reads directly. Null when it
// cannot be opened; `error` then says so.
std::optional<Report> readDrives(std::string& error);

// The disk table's Type column for a drive.
const char* typeText(const DriveRecord& drive);
using reading::kUsbPassesNothing;
const char* verdictText(Verdict verdict);
// "ok" or "exceeded"; null for an unknown assessment.
const char* assessmentText(drive::Assessment assessment);

// The raw value as smartctl prints it for a known reading ("31 (Min/Max
// 20/45)"), else in decimal.
std::string rawValueText(const AttributeRecord& attribute);

// The disk table's nine cells for a drive, as the window shows them.
std::vector<std::string> diskCells(const DriveRecord& drive);

// Exit status bits.
constexpr int kExitFailing = 1;         // a drive is failing
constexpr int kExitUnreadable = 2;      // a drive could not be read
constexpr int kExitNothingWritten = 4;  // no output was written
constexpr int kExitHistoryNotWritten = 8;  // asked for, not written, while another output was
int findingsStatus(const Report& report);

}  // namespace vantrel::report
