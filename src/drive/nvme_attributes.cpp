#include "drive/nvme_attributes.h"

#include <cstdio>

namespace vantrel::drive {
namespace {

// A data unit is 1000 sectors of 512 bytes.
constexpr unsigned kDataUnitShift = 9;  // x 512, then three zeros appended

std::string code(unsigned number)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", number);
    return text;
}

std::string percentText(unsigned value) { return std::to_string(value); }

AttributeCells row(unsigned number, const char* name, std::string current, std::string threshold,
                   std::string status)
{
    return {code(number), name, std::move(current), std::move(threshold), "", std::move(status)};
}

AttributeCells counterRow(unsigned number, const char* name, UInt128 value, const char* unit)
{
    std::string text = decimalText(value);
    return row(number, name, text, "0", text + " " + unit);
}

// The data-unit count, then the bytes it stands for in brackets, as smartctl
// prints them (nothing in brackets for 0).
AttributeCells dataUnitsRow(unsigned number, const char* name, UInt128 units)
{
    std::string text = decimalText(units);
    std::string status = text;
    // Beyond 2^119 units the bytes leave 128 bits; such a drive does not exist.
    if ((units.low != 0 || units.high != 0) && (units.high >> (64 - kDataUnitShift)) == 0) {
        const UInt128 sectors{units.low << kDataUnitShift,
                              (units.high << kDataUnitShift) | (units.low >> (64 - kDataUnitShift))};
        status += " [" + capacityText(decimalText(sectors) + "000") + "]";
    }
    return row(number, name, text, "0", std::move(status));
}

std::string celsiusText(unsigned kelvin)
{
    return std::to_string(kelvinToCelsius(kelvin));
}

}  // namespace

std::string capacityText(const std::string& decimalBytes)
{
    static constexpr char kPrefixes[] = " KMGTPEZY";
    const std::size_t digits = decimalBytes.size();
    std::size_t power = (digits - 1) / 3;
    if (power > sizeof kPrefixes - 2)
        power = sizeof kPrefixes - 2;
    if (power == 0)
        return decimalBytes + " B";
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

    char warningHex[8];
    std::snprintf(warningHex, sizeof warningHex, "0x%02X", static_cast<unsigned>(h.criticalWarning));
    const std::string warning = std::to_string(h.criticalWarning);

    // A composite temperature of 0 K means the drive reports none; smartctl shows "-".
    const bool hasTemperature = h.temperatureKelvin != 0;
    const std::string temperature = hasTemperature ? celsiusText(h.temperatureKelvin) : "-";
    const std::string spare = percentText(h.availableSpare);
    const std::string spareThreshold = percentText(h.spareThreshold);
    const std::string used = percentText(h.percentageUsed);

    std::vector<AttributeCells> rows;
    rows.reserve(15);
    rows.push_back(row(0x01, "Critical Warning", warning, "0",
                       warning + " (" + warningHex + "): " + criticalWarningText(h.criticalWarning)));
    rows.push_back(row(0x02, "Composite Temperature", temperature,
                       limits.warningKelvin ? celsiusText(limits.warningKelvin) : "0",
                       hasTemperature ? temperature + " Celsius" : "- (not reported)"));
    rows.push_back(row(0x03, "Available Spare", spare, spareThreshold, spare + "% of the spare capacity left"));
    rows.push_back(row(0x04, "Available Spare Threshold", spareThreshold, "0",
                       spareThreshold + "% spare left raises a warning"));
    rows.push_back(row(0x05, "Percentage Used", used, "0", used + "% of the rated endurance used"));
    rows.push_back(dataUnitsRow(0x06, "Data Units Read", h.dataUnitsRead));
    rows.push_back(dataUnitsRow(0x07, "Data Units Written", h.dataUnitsWritten));
    rows.push_back(counterRow(0x08, "Host Read Commands", h.hostReadCommands, "commands"));
    rows.push_back(counterRow(0x09, "Host Write Commands", h.hostWriteCommands, "commands"));
    rows.push_back(counterRow(0x0A, "Controller Busy Time", h.controllerBusyMinutes, "minutes"));
    rows.push_back(counterRow(0x0B, "Power Cycles", h.powerCycles, "power cycles"));
    rows.push_back(counterRow(0x0C, "Power On Hours", h.powerOnHours, "hours"));
    rows.push_back(counterRow(0x0D, "Unsafe Shutdowns", h.unsafeShutdowns, "unsafe shutdowns"));
    rows.push_back(counterRow(0x0E, "Media and Data Integrity Errors", h.mediaErrors, "errors"));
    rows.push_back(counterRow(0x0F, "Error Information Log Entries", h.errorLogEntries, "entries"));
    return rows;
}

}  // namespace vantrel::drive
