#include "drive/verdicts.h"

#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"

#include <array>

namespace vantrel::drive {
namespace {

RowVerdict warning(VerdictReason reason, std::string because)
{
    return {Verdict::Warning, reason, std::move(because)};
}

bool isZero(const UInt128& value) { return value.low == 0 && value.high == 0; }

}  // namespace

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fine: return "fine";
    case Verdict::Warning: return "warning";
    case Verdict::Failing: return "failing";
    }
    return "";
}

std::optional<Verdict> verdictNamed(std::string_view name)
{
    for (const Verdict verdict : {Verdict::Fine, Verdict::Warning, Verdict::Failing})
        if (name == verdictName(verdict))
            return verdict;
    return std::nullopt;
}

RowVerdict judgeAttribute(const AttributeReading& reading)
{
    // A threshold of 0 means the attribute never fails.
    if (reading.threshold != 0 && reading.current <= reading.threshold)
        return {Verdict::Failing, VerdictReason::AtOrBelowThreshold,
                "current value " + std::to_string(reading.current) + " is at or below the threshold "
                    + std::to_string(reading.threshold)};
    for (BYTE id : kDamageCounts) {
        if (reading.id != id)
            continue;
        // The count as the reading shows it (for 05 the low word only).
        const auto counted = readRawValue(id, reading.raw);
        if (counted && counted->value > 0)
            return warning(VerdictReason::DamagedSectors,
                           std::string(counted->quantity) + " above zero: " + std::to_string(counted->value));
    }
    return {};
}

RowVerdict judgeNvmeRow(BYTE code, const NvmeHealth& health, const NvmeTemperatureThresholds& thresholds)
{
    switch (code) {
    case kNvmeRowCriticalWarning:
        if (health.criticalWarning != 0)
            return warning(VerdictReason::CriticalWarning,
                           "critical warning set: " + criticalWarningNames(health.criticalWarning));
        break;
    case kNvmeRowTemperature:
        // 0 is "not reported", for the temperature and for the threshold alike.
        if (thresholds.warningKelvin != 0 && health.temperatureKelvin != 0
            && health.temperatureKelvin >= thresholds.warningKelvin)
            return warning(VerdictReason::TemperatureAtWarning,
                           "temperature " + std::to_string(kelvinToCelsius(health.temperatureKelvin))
                               + " " + kDegreesCelsius + " is at or above the warning threshold "
                               + std::to_string(kelvinToCelsius(thresholds.warningKelvin)) + " " + kDegreesCelsius);
        break;
    case kNvmeRowAvailableSpare:
        if (health.availableSpare < health.spareThreshold)
            return warning(VerdictReason::SpareBelowThreshold,
                           "available spare " + std::to_string(health.availableSpare) + "% is below its threshold "
                               + std::to_string(health.spareThreshold) + "%");
        break;
    case kNvmeRowPercentageUsed:
        if (health.percentageUsed >= 100)
            return warning(VerdictReason::LifeUsed,
                           "percentage used at 100% or more: " + std::to_string(health.percentageUsed) + "%");
        break;
    case kNvmeRowMediaErrors:
        if (!isZero(health.mediaErrors))
            return warning(VerdictReason::MediaErrors,
                           "media and data integrity errors above zero: " + decimalText(health.mediaErrors));
        break;
    default:
        break;
    }
    return {};
}

}  // namespace vantrel::drive
