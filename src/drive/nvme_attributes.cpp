/*
 * Builds the table rows of an NVMe health log. nvmeHealthRows decodes the log and the temperature
 * thresholds once, then takes each row's reading from readNvmeRow and its name and wording from
 * kRows, with thresholdText and statusText filling the remaining cells.
 */
#include "drive/nvme_attributes.h"

#include "drive/nvme_readings.h"

#include <array>
#include <cstdio>

namespace vantrel::drive {
namespace {

// The row's name, and what follows its value in Status, for a value of 1
// and for any other (the critical warning and the data units are worded on
// their own).
struct RowText {
    const char* name;
    const char* one;
    const char* many;
};
// Indexed by row code minus one, so the order must follow the codes readNvmeRow answers to; a row
// moved here would put its name on another row's value.
constexpr std::array<RowText, 15> kRows{{
    {"Critical Warning", "", ""},
    {"Composite Temperature", " Celsius", " Celsius"},
    {"Available Spare", "% of the spare capacity left", "% of the spare capacity left"},
    {"Available Spare Threshold", "% spare left raises a warning", "% spare left raises a warning"},
    {"Percentage Used", "% of the rated endurance used", "% of the rated endurance used"},
    {"Data Units Read", "", ""},
    {"Data Units Written", "", ""},
    {"Host Read Commands", " command", " commands"},
    {"Host Write Commands", " command", " commands"},
    {"Controller Busy Time", " minute", " minutes"},
    {"Power Cycles", " power cycle", " power cycles"},
    {"Power On Hours", " hour", " hours"},
    {"Unsafe Shutdowns", " unsafe shutdown", " unsafe shutdowns"},
    {"Media and Data Integrity Errors", " error", " errors"},
    {"Error Information Log Entries", " entry", " entries"},
}};

std::string codeText(unsigned number)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", number);
    return text;
}

// Two rows have a limit to show; the others, and a temperature whose warning threshold is 0, get
// "0".
std::string thresholdText(BYTE code, const NvmeHealth& h, const NvmeTemperatureThresholds& limits)
{
    if (code == kNvmeRowAvailableSpare)
        return std::to_string(h.spareThreshold);
    if (code == kNvmeRowTemperature && limits.warningKelvin)
        return std::to_string(kelvinToCelsius(limits.warningKelvin));
    return "0";
}

std::string statusText(const NvmeReading& r, const RowText& text)
{
    // The value is decimal text, so the singular is chosen by comparing with "1": "1 hour", but "0
    // hours".
    const char* unit = r.value == "1" ? text.one : text.many;
    switch (r.unit) {
    case NvmeUnit::WarningBits: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(r.raw.low));
        return r.value + " (" + hex + "): " + criticalWarningText(static_cast<BYTE>(r.raw.low));
    }
    case NvmeUnit::DataUnits:
        // The bytes in brackets, as smartctl prints them (nothing for 0).
        return r.value == "0" ? r.value : r.value + " [" + capacityText(r.bytes) + "]";
    case NvmeUnit::Celsius:
        // A composite temperature of 0 K means the drive reports none; smartctl shows "-".
        if (r.value == "-")
            return "- (not reported)";
        [[fallthrough]];
    default:
        return r.value + unit;
    }
}

}  // namespace

std::string nvmeRowName(BYTE code)
{
    return code >= 1 && code <= kRows.size() ? kRows[code - 1].name : "";
}

// Works on the digits themselves, so a byte count too large for 64 bits still prints. Extra digits
// are cut off, not rounded: "1999" gives "1.99 KB". Needs at least one digit, because digits - 1
// is unsigned.
std::string capacityText(const std::string& decimalBytes)
{
    static constexpr char kPrefixes[] = " KMGTPEZY";
    const std::size_t digits = decimalBytes.size();
    // Each full group of three digits after the leading ones raises the prefix by one: 7 digits
    // give 2, "M". The cap keeps the index on the last prefix, "Y", and larger numbers just show
    // more leading digits.
    std::size_t power = (digits - 1) / 3;
    if (power > sizeof kPrefixes - 2)
        power = sizeof kPrefixes - 2;
    if (power == 0)
        return decimalBytes + " B";
    // One to three digits stand before the point below the cap, and decimals fill up to three in
    // all: "1234567" becomes "1.23 MB", "12345678" becomes "12.3 MB".
    const std::size_t whole = digits - 3 * power;
    std::string text = decimalBytes.substr(0, whole);
    if (whole == 2)
        text += "." + decimalBytes.substr(2, 1);
    else if (whole == 1)
        text += "." + decimalBytes.substr(1, 2);
    return text + " " + kPrefixes[power] + "B";
}

std::string criticalWarningText(BYTE warning)
{
    return warning == 0 ? "no warning" : criticalWarningNames(warning);
}

std::vector<AttributeCells> nvmeHealthRows(std::span<const BYTE, 512> healthLog, std::span<const BYTE, 512> thresholds)
{
    const NvmeHealth h = decodeNvmeHealth(healthLog);
    const NvmeTemperatureThresholds limits = decodeNvmeThresholds(thresholds);

    std::vector<AttributeCells> rows;
    rows.reserve(kRows.size());
    for (BYTE code = 1; code <= kRows.size(); ++code) {
        // Dereferenced unchecked, so readNvmeRow must know every code from 1 to kRows.size().
        const NvmeReading r = *readNvmeRow(code, h);
        const RowText& text = kRows[code - 1];
        rows.push_back({codeText(code), text.name, r.value, thresholdText(code, h, limits), "", statusText(r, text)});
    }
    return rows;
}

}  // namespace vantrel::drive
