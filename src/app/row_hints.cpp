#include "app/row_hints.h"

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

}  // namespace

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
