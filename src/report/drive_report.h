#pragma once
// What the report found: every drive of the SMART device read once, the way
// the window reads it, kept as values for the three outputs.

#include "drive/drive_health.h"
#include "drive/nvme_health.h"
#include "drive/raw_readings.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::report {

enum class DriveKind { Ata, Atapi, Nvme };
using drive::Verdict;

struct AttributeRecord {
    drive::AttributeReading reading;
    drive::AttributeCells cells;                 // the SMART view's six cells
    std::optional<drive::RawReading> rawReading;  // for IDs whose raw value has a known reading
    drive::RowVerdict verdict;
};

struct DriveRecord {
    int position = 0;
    DriveKind kind = DriveKind::Ata;
    std::string device;       // the kernel's name for it ("sda", "nvme0"); empty when unknown
    bool usb = false;         // a disk behind a USB enclosure
    // Its enclosure carries no ATA command: model and firmware are then the
    // enclosure's SCSI texts, and nothing of the drive is known.
    bool passesNothing = false;
    // An IDE disk that CHECK POWER MODE found in standby: sent nothing more.
    // Its texts and geometry come from the kernel's cached IDENTIFY, if any.
    bool asleep = false;
    bool identified = false;  // IDENTIFY answered
    // Drive bytes as the disk table shows them (one byte, one character).
    std::string model, firmware, serial;
    bool smartEnabled = false;
    // IDE disks only; the disk table shows "null" for the others.
    std::optional<unsigned> cylinders, heads, sectorsPerTrack;
    bool dataRead = false;        // SMART READ DATA answered
    bool thresholdsRead = false;  // SMART READ THRESHOLDS answered
    // SMART RETURN STATUS of an awake IDE disk; unknown for the others.
    drive::Assessment assessment = drive::Assessment::Unknown;
    std::vector<AttributeRecord> attributes;       // ATA disks
    std::optional<drive::NvmeHealth> nvme;          // NVMe drives
    drive::NvmeTemperatureThresholds nvmeThresholds;
    std::vector<drive::AttributeCells> nvmeRows;    // the SMART view's rows of its health log
    std::vector<drive::RowVerdict> nvmeVerdicts;    // one per health-log row, 01 to 0F
    // IDE disks whose READ DATA answered and whose capability bits promise
    // them: the self-test execution status, the self-test log and the error
    // log. A log whose READ LOG failed stays empty.
    std::optional<drive::SelfTestStatus> selfTestNow;
    drive::DriveLogs logs;

    // ATAPI devices carry no SMART data, nor does a disk its enclosure hides.
    bool hasSmart() const { return kind != DriveKind::Atapi && !passesNothing; }
    // Everything the drive should answer was answered; an asleep drive was
    // asked nothing beyond its power mode.
    bool readable() const
    {
        return asleep || (identified && (!hasSmart() || (dataRead && thresholdsRead)));
    }
    // Failing when the drive says its thresholds are exceeded or its last
    // self-test failed; otherwise known only for a readable, awake drive with
    // SMART data: its worst row's, or a warning for unreadable sectors in its
    // error log.
    std::optional<Verdict> verdict() const;
    // A failed self-test that no newer extended test has cleared.
    bool selfTestFailed() const;
    // Why the drive or its marked rows are marked, "Failing: ..." or "Warning: ...".
    std::vector<std::string> reasons() const;
};

struct Report {
    std::int64_t time = 0;  // seconds since the epoch, when reading began
    double durationSeconds = 0;
    std::vector<DriveRecord> drives;
};

// Reads every drive through the SMART device. Null when the device cannot be
// opened; `error` then says so.
std::optional<Report> readDrives(std::string& error);

// "IDE", "ATAPI" or "NVMe", as the disk table's Type column.
const char* typeText(DriveKind kind);
// The same for a drive: "USB" for a disk behind a USB enclosure.
const char* typeText(const DriveRecord& drive);
// Why a USB disk's health is not known.
extern const char* const kUsbPassesNothing;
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
