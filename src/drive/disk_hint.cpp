/*
 * Words a drive's health for people. diskHint starts from healthReasonsText, falls back to "Fine"
 * when that is empty, and adds a temperature and an hours line only for readings the drive has.
 */
#include "drive/disk_hint.h"

#include "drive/raw_readings.h"

namespace vantrel::drive {

const char* const kUnreadableHint = "SMART data could not be read";

std::string healthReasonsText(const DriveHealth& health)
{
    std::string text;
    // One pass per verdict puts failing reasons first whatever their order in health.reasons.
    for (const Verdict verdict : {Verdict::Failing, Verdict::Warning}) {
        std::string line;
        for (const HealthReason& reason : health.reasons) {
            if (reason.verdict != verdict)
                continue;
            line += line.empty() ? "" : "; ";
            line += reason.name.empty() ? reason.because : reason.name + " (" + reason.because + ")";
        }
        if (!line.empty())
            text += (verdict == Verdict::Failing ? "Failing: " : "Warning: ") + line + "\n";
    }
    // The last newline goes, as diskHint begins each line it adds with one.
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string diskHint(const DriveHealth& health)
{
    std::string text = healthReasonsText(health);
    if (text.empty())
        text = "Fine";
    if (health.temperatureCelsius)
        text += "\nTemperature: " + std::to_string(*health.temperatureCelsius) + " " + kDegreesCelsius;
    if (health.powerOnHours)
        text += "\nPower-on hours: " + std::to_string(*health.powerOnHours);
    return text;
}

}  // namespace vantrel::drive
