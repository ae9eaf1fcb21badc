#include "reading/judgement.h"

#include "drive/cell_text.h"
#include "drive/nvme_attributes.h"
#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"

#include <algorithm>

namespace vantrel::reading {
namespace {

namespace drv = vantrel::drive;
using drv::Verdict;

constexpr std::uint8_t kPowerOnHours = 0x09;
constexpr std::uint8_t kTemperature = 0xC2;
constexpr std::uint8_t kAirflowTemperature = 0xBE;

void add(std::vector<drv::HealthReason>& reasons, Verdict verdict, std::string name, std::string because)
{
    if (verdict != Verdict::Fine)
        reasons.push_back({verdict, std::move(name), std::move(because)});
}

void judgeAttributes(const DriveReading& r, Judgement& j)
{
    for (const drv::AttributeReading& reading : r.attributes) {
        const drv::RowVerdict row = drv::judgeAttribute(reading);
        add(j.reasons, row.verdict, std::string(drv::trimBlanks(drv::GetAttributeName(reading.id))), row.because);
        const auto raw = drv::readRawValue(reading.id, reading.raw);
        // C2 is the drive's temperature; BE (airflow) only stands in for it.
        if (raw && (reading.id == kTemperature || (reading.id == kAirflowTemperature && !j.temperatureCelsius)))
            j.temperatureCelsius = static_cast<int>(raw->value);
        if (raw && reading.id == kPowerOnHours && !j.powerOnHours)
            j.powerOnHours = static_cast<std::uint64_t>(raw->value);
    }
}

void judgeHealthLog(const drv::NvmeHealth& log, const drv::NvmeTemperatureThresholds& thresholds, Judgement& j)
{
    for (std::uint8_t code = drv::kNvmeRowCriticalWarning; code <= drv::kNvmeRowErrorLogEntries; ++code) {
        const drv::RowVerdict row = drv::judgeNvmeRow(code, log, thresholds);
        add(j.reasons, row.verdict, drv::nvmeRowName(code), row.because);
    }
    if (log.temperatureKelvin != 0)
        j.temperatureCelsius = drv::kelvinToCelsius(log.temperatureKelvin);
    if (log.powerOnHours.high == 0)
        j.powerOnHours = log.powerOnHours.low;
}

void judgeScsi(const drv::ScsiHealth& h, Judgement& j)
{
    for (drv::HealthReason& reason : drv::scsiReasons(h))
        j.reasons.push_back(std::move(reason));
    j.temperatureCelsius = h.temperature;
    if (h.powerOnMinutes)
        j.powerOnHours = *h.powerOnMinutes / 60;
}

void judgeStatistics(const DriveReading& r, Judgement& j)
{
    for (drv::HealthReason& reason : drv::statisticsReasons(r.statistics))
        j.reasons.push_back(std::move(reason));
    // Where the attributes leave them out, the statistics stand in.
    const auto valid = [&](std::uint8_t page, std::uint16_t offset) {
        const drv::DeviceStatistic* s = drv::findStatistic(r.statistics, page, offset);
        return s && s->flags.valid ? s : nullptr;
    };
    if (const auto* t = valid(drv::kStatsTemperature, drv::kStatCurrentTemperature); t && !j.temperatureCelsius)
        j.temperatureCelsius = static_cast<int>(t->value);
    if (const auto* h = valid(drv::kStatsGeneral, drv::kStatPowerOnHours); h && !j.powerOnHours)
        j.powerOnHours = static_cast<std::uint64_t>(h->value);
}

// What the drive itself says against it counts even when the rest of its
// data could not be read: its thresholds exceeded, a failed self-test.
void judgeDriveWord(const DriveReading& r, Judgement& j)
{
    if (r.assessment == drv::Assessment::ThresholdsExceeded)
        add(j.reasons, Verdict::Failing, {}, drv::kThresholdsExceeded);
    for (drv::HealthReason& reason : drv::logReasons(r.logs))
        add(j.reasons, reason.verdict, {}, std::move(reason.because));
}

}  // namespace

const char* const kUsbPassesNothing =
    "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read";
const char* const kAsleepHint = "Asleep: not read, so as not to spin it up; open its SMART view to read it";
const char* const kUnreadableHint = "SMART data could not be read";
const char* const kScsiNoHealth = "This disk does not report its health: it answers no health log page";

Judgement judge(const DriveReading& r)
{
    Judgement j;
    if (r.asleep || r.passesNothing || !r.hasSmart() || r.reportsNoHealth())
        return j;
    judgeAttributes(r, j);
    if (r.nvme)
        judgeHealthLog(*r.nvme, r.nvmeThresholds, j);
    if (r.scsi)
        judgeScsi(*r.scsi, j);
    judgeStatistics(r, j);
    judgeDriveWord(r, j);
    // Failing reasons first; within each verdict, the order they were found.
    std::stable_sort(j.reasons.begin(), j.reasons.end(),
                     [](const drv::HealthReason& a, const drv::HealthReason& b) { return a.verdict > b.verdict; });
    const bool failing = !j.reasons.empty() && j.reasons.front().verdict == Verdict::Failing;
    if (r.readable() && r.identified)
        j.verdict = j.reasons.empty() ? Verdict::Fine : j.reasons.front().verdict;
    else if (failing) {
        // Unreadable, but failing by what it did say: only those reasons stand.
        j.verdict = Verdict::Failing;
        std::erase_if(j.reasons, [](const drv::HealthReason& reason) { return reason.verdict != Verdict::Failing; });
    } else {
        j.reasons.clear();
    }
    return j;
}

std::string reasonLine(const drv::HealthReason& reason)
{
    const std::string what = reason.name.empty() ? reason.because : reason.name + " (" + reason.because + ")";
    return (reason.verdict == Verdict::Failing ? "Failing: " : "Warning: ") + what;
}

std::vector<std::string> reasonLines(const DriveReading& r, const Judgement& j)
{
    if (r.passesNothing)
        return {kUsbPassesNothing};
    if (r.reportsNoHealth())
        return {kScsiNoHealth};
    std::vector<std::string> lines;
    for (const drv::HealthReason& reason : j.reasons)
        lines.push_back(reasonLine(reason));
    return lines;
}

std::string diskHint(const DriveReading& r, const Judgement& j)
{
    if (r.passesNothing)
        return kUsbPassesNothing;
    if (r.asleep)
        return kAsleepHint;
    const std::string transport = r.transport.empty() ? "" : "\nTransport: " + r.transport;
    if (r.reportsNoHealth())
        return kScsiNoHealth + transport;
    if (!j.verdict)
        return kUnreadableHint;
    std::string text;
    for (const std::string& line : reasonLines(r, j))
        text += (text.empty() ? "" : "\n") + line;
    if (text.empty())
        text = "Fine";
    if (j.temperatureCelsius)
        text += "\nTemperature: " + std::to_string(*j.temperatureCelsius) + " " + drv::kDegreesCelsius;
    if (j.powerOnHours)
        text += "\nPower-on hours: " + std::to_string(*j.powerOnHours);
    const Endurance endurance = enduranceOf(r);
    if (endurance.lifeUsed)
        text += "\n" + drv::lifeUsedText(*endurance.lifeUsed);
    if (endurance.bytesWritten)
        text += "\n" + drv::writtenText(*endurance.bytesWritten);
    return text + transport;
}

const char* typeCell(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Ata:
    case DriveKind::ScsiSat: return "IDE";
    case DriveKind::Atapi: return "ATAPI";
    case DriveKind::Nvme: return "NVMe";
    case DriveKind::Usb:
    case DriveKind::UsbBridge: return "USB";
    case DriveKind::Scsi: return "SCSI";
    case DriveKind::None: break;
    }
    return "";
}

}  // namespace vantrel::reading
