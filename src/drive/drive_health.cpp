#include "drive/drive_health.h"

#include "drive/cell_text.h"
#include "drive/nvme_attributes.h"
#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"
#include "platform/ata.h"

#include <algorithm>

namespace vantrel::drive {
namespace {

constexpr BYTE kPowerOnHours = 0x09;
constexpr BYTE kTemperature = 0xC2;
constexpr BYTE kAirflowTemperature = 0xBE;

// CHECK POWER MODE: standby with or without the drive's own wording of it.
constexpr BYTE kStandby = 0x00;
constexpr BYTE kStandbyFromPowerUp = 0x01;

void add(DriveHealth& health, Verdict verdict, std::string name, std::string because)
{
    if (verdict == Verdict::Fine)
        return;
    health.verdict = std::max(health.verdict, verdict);
    health.reasons.push_back({verdict, std::move(name), std::move(because)});
}

// Failing reasons before warnings; within each, the order they came in.
void order(DriveHealth& health)
{
    std::stable_sort(health.reasons.begin(), health.reasons.end(),
                     [](const HealthReason& a, const HealthReason& b) { return a.verdict > b.verdict; });
}

}  // namespace

Assessment assessmentFrom(const IDEREGS& returned)
{
    if (returned.bCylLowReg == ata::SMART_EXCEEDED_CYL_LOW && returned.bCylHighReg == ata::SMART_EXCEEDED_CYL_HIGH)
        return Assessment::ThresholdsExceeded;
    if (returned.bCylLowReg == ata::SMART_CYL_LOW && returned.bCylHighReg == ata::SMART_CYL_HIGH)
        return Assessment::ThresholdsKept;
    return Assessment::Unknown;
}

bool asleepFrom(const IDEREGS& returned)
{
    return returned.bSectorCountReg == kStandby || returned.bSectorCountReg == kStandbyFromPowerUp;
}

std::string selfTestFailureReason(const SelfTestEntry& failed)
{
    std::string reason = "the last self-test failed: " + selfTestFailureText(failed.status.status);
    if (const auto lba = failed.errorLba())
        reason += ", first error at LBA " + std::to_string(*lba);
    return reason;
}

std::string errorLogReason(const ErrorLog& log)
{
    return "the drive logged " + std::to_string(log.errorCount) + (log.errorCount == 1 ? " error, " : " errors, ") +
           std::to_string(log.unreadableEntries()) + " of them unreadable sectors";
}

std::vector<HealthReason> logReasons(const DriveLogs& logs)
{
    std::vector<HealthReason> reasons;
    if (logs.selfTests)
        if (const auto failed = countingSelfTestFailure(*logs.selfTests))
            reasons.push_back({Verdict::Failing, {}, selfTestFailureReason(*failed)});
    if (logs.errors && logs.errors->unreadableEntries() > 0)
        reasons.push_back({Verdict::Warning, {}, errorLogReason(*logs.errors)});
    return reasons;
}

DriveHealth judgeAtaDrive(const std::vector<AttributeReading>& readings, Assessment assessment, const DriveLogs& logs)
{
    DriveHealth health;
    for (const AttributeReading& reading : readings) {
        const RowVerdict row = judgeAttribute(reading);
        add(health, row.verdict, std::string(trimBlanks(GetAttributeName(reading.id))), row.because);
        const auto raw = readRawValue(reading.id, reading.raw);
        // C2 is the drive's temperature; BE (airflow) only stands in for it.
        if (raw && (reading.id == kTemperature || (reading.id == kAirflowTemperature && !health.temperatureCelsius)))
            health.temperatureCelsius = static_cast<int>(raw->value);
        if (raw && reading.id == kPowerOnHours && !health.powerOnHours)
            health.powerOnHours = static_cast<std::uint64_t>(raw->value);
    }
    if (assessment == Assessment::ThresholdsExceeded)
        add(health, Verdict::Failing, {}, kThresholdsExceeded);
    for (HealthReason& reason : logReasons(logs))
        add(health, reason.verdict, {}, std::move(reason.because));
    order(health);
    return health;
}

DriveHealth judgeNvmeDrive(std::span<const BYTE, 512> healthLog, std::span<const BYTE, 512> thresholdBlock)
{
    const NvmeHealth log = decodeNvmeHealth(healthLog);
    const NvmeTemperatureThresholds thresholds = decodeNvmeThresholds(thresholdBlock);
    DriveHealth health;
    for (const AttributeCells& cells : nvmeHealthRows(healthLog, thresholdBlock)) {
        const auto code = static_cast<BYTE>(std::stoul(cells.code, nullptr, 16));
        const RowVerdict row = judgeNvmeRow(code, log, thresholds);
        add(health, row.verdict, cells.name, row.because);
    }
    if (log.temperatureKelvin != 0)
        health.temperatureCelsius = kelvinToCelsius(log.temperatureKelvin);
    if (log.powerOnHours.high == 0)
        health.powerOnHours = log.powerOnHours.low;
    order(health);
    return health;
}

}  // namespace vantrel::drive
