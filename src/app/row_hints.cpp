#include "app/row_hints.h"

#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"

#include <cctype>
#include <cstdio>

namespace vantrel::app {
namespace {

std::string verdictLine(const drive::RowVerdict& verdict)
{
    switch (verdict.verdict) {
    case drive::Verdict::Failing:
        return "Failing: " + verdict.because + "\n";
    case drive::Verdict::Warning:
        return "Warning: " + verdict.because + "\n";
    case drive::Verdict::Fine:
        break;
    }
    return {};
}

std::string capitalised(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// "1 hour", "2 hours": the unit agrees with its number.
std::string counted(const std::string& number, const std::string& unit)
{
    return number + " " + unit + (number == "1" ? "" : "s");
}

std::string degrees(int value)
{
    return std::to_string(value) + " " + drive::kDegreesCelsius;
}

std::string readingLine(const drive::RawReading& reading)
{
    std::string line = capitalised(reading.quantity) + ": ";
    switch (reading.unit) {
    case drive::RawUnit::Celsius:
        line += degrees(static_cast<int>(reading.value));
        if (reading.minimum && reading.maximum)
            line += " (lowest " + degrees(*reading.minimum) + ", highest " + degrees(*reading.maximum) + ")";
        break;
    case drive::RawUnit::Hours:
        line += std::to_string(reading.value) + (reading.value == 1 ? " hour" : " hours");
        break;
    case drive::RawUnit::PowerCycles:
    case drive::RawUnit::Sectors:
    case drive::RawUnit::Events:
    case drive::RawUnit::Errors:
        line += std::to_string(reading.value);
        break;
    }
    return line + "\n";
}

std::string nvmeValue(const drive::NvmeReading& r, const drive::NvmeTemperatureThresholds& thresholds)
{
    using drive::NvmeUnit;
    switch (r.unit) {
    case NvmeUnit::WarningBits: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(r.raw.low));
        const std::string names = drive::criticalWarningNames(static_cast<BYTE>(r.raw.low));
        return r.value + " (" + hex + ")" + (names.empty() ? ", no bit set" : ": " + names);
    }
    case NvmeUnit::Celsius: {
        std::string text = r.value == "-" ? "not reported" : r.value + " " + drive::kDegreesCelsius;
        if (thresholds.warningKelvin)
            text += "; warning at " + degrees(drive::kelvinToCelsius(thresholds.warningKelvin));
        if (thresholds.criticalKelvin)
            text += "; critical at " + degrees(drive::kelvinToCelsius(thresholds.criticalKelvin));
        return text;
    }
    case NvmeUnit::Percent:
        return r.value + "%";
    case NvmeUnit::DataUnits:
        return counted(r.value, "data unit") + " (" + counted(r.bytes, "byte") + ")";
    case NvmeUnit::Commands:
        return counted(r.value, "command");
    case NvmeUnit::Minutes:
        return counted(r.value, "minute");
    case NvmeUnit::Hours:
        return counted(r.value, "hour");
    case NvmeUnit::PowerCycles:
    case NvmeUnit::Shutdowns:
    case NvmeUnit::Errors:
    case NvmeUnit::LogEntries:
        break;
    }
    return r.value;
}

}  // namespace

std::string nvmeHint(BYTE code, const drive::NvmeHealth& health, const drive::NvmeTemperatureThresholds& thresholds,
                     const drive::RowVerdict& verdict)
{
    std::string hint = verdictLine(verdict);
    if (const auto reading = drive::readNvmeRow(code, health))
        hint += capitalised(reading->quantity) + ": " + nvmeValue(*reading, thresholds) + "\n";
    if (!hint.empty())
        hint.pop_back();
    return hint;
}

const char* const kNoRawValueHint = "Raw value: not in the file (a .smt record has no place for it)";

std::string attributeHint(const drive::AttributeReading& reading, const drive::RowVerdict& verdict)
{
    char raw[64];
    std::snprintf(raw, sizeof raw, "Raw value: %llu (hex %012llX)\n", static_cast<unsigned long long>(reading.raw),
                  static_cast<unsigned long long>(reading.raw));
    std::string hint = verdictLine(verdict) + raw;
    if (const auto meaning = drive::readRawValue(reading.id, reading.raw))
        hint += readingLine(*meaning);
    // Named as peers name the flag, so a row that is not failing never reads
    // as if it were.
    hint += (reading.flagsLow & 0x01) ? "Type: pre-failure\n" : "Type: old-age\n";
    hint.pop_back();
    return hint;
}

vcl::TItemTone toneOf(drive::Verdict verdict)
{
    switch (verdict) {
    case drive::Verdict::Warning:
        return vcl::TItemTone::Warning;
    case drive::Verdict::Failing:
        return vcl::TItemTone::Alert;
    case drive::Verdict::Fine:
        break;
    }
    return vcl::TItemTone::Normal;
}

}  // namespace vantrel::app
