#include "drive/nvme_readings.h"

#include <algorithm>

namespace vantrel::drive {
namespace {

NvmeReading counter(const char* quantity, NvmeUnit unit, UInt128 value)
{
    return {quantity, unit, value, decimalText(value), {}};
}

NvmeReading small(const char* quantity, NvmeUnit unit, unsigned value)
{
    return {quantity, unit, {value, 0}, std::to_string(value), {}};
}

NvmeReading dataUnits(const char* quantity, UInt128 units)
{
    NvmeReading reading = counter(quantity, NvmeUnit::DataUnits, units);
    reading.bytes = multipliedDecimal(reading.value, kBytesPerDataUnit);
    return reading;
}

}  // namespace

std::string multipliedDecimal(const std::string& digits, unsigned factor)
{
    std::string product;
    unsigned long long carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        carry += static_cast<unsigned long long>(*it - '0') * factor;
        product.push_back(static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
    for (; carry; carry /= 10)
        product.push_back(static_cast<char>('0' + carry % 10));
    while (product.size() > 1 && product.back() == '0')
        product.pop_back();
    std::reverse(product.begin(), product.end());
    return product.empty() ? "0" : product;
}

std::optional<NvmeReading> readNvmeRow(BYTE code, const NvmeHealth& h)
{
    switch (code) {
    case kNvmeRowCriticalWarning:
        return small("critical warning", NvmeUnit::WarningBits, h.criticalWarning);
    case kNvmeRowTemperature: {
        NvmeReading reading = small("composite temperature", NvmeUnit::Celsius, h.temperatureKelvin);
        reading.value = h.temperatureKelvin ? std::to_string(kelvinToCelsius(h.temperatureKelvin)) : "-";
        return reading;
    }
    case kNvmeRowAvailableSpare:
        return small("available spare", NvmeUnit::Percent, h.availableSpare);
    case kNvmeRowSpareThreshold:
        return small("available spare threshold", NvmeUnit::Percent, h.spareThreshold);
    case kNvmeRowPercentageUsed:
        return small("percentage used", NvmeUnit::Percent, h.percentageUsed);
    case kNvmeRowDataRead:
        return dataUnits("data read", h.dataUnitsRead);
    case kNvmeRowDataWritten:
        return dataUnits("data written", h.dataUnitsWritten);
    case kNvmeRowHostReads:
        return counter("host read commands", NvmeUnit::Commands, h.hostReadCommands);
    case kNvmeRowHostWrites:
        return counter("host write commands", NvmeUnit::Commands, h.hostWriteCommands);
    case kNvmeRowBusyTime:
        return counter("controller busy time", NvmeUnit::Minutes, h.controllerBusyMinutes);
    case kNvmeRowPowerCycles:
        return counter("power cycles", NvmeUnit::PowerCycles, h.powerCycles);
    case kNvmeRowPowerOnHours:
        return counter("power-on time", NvmeUnit::Hours, h.powerOnHours);
    case kNvmeRowUnsafeShutdowns:
        return counter("unsafe shutdowns", NvmeUnit::Shutdowns, h.unsafeShutdowns);
    case kNvmeRowMediaErrors:
        return counter("media and data integrity errors", NvmeUnit::Errors, h.mediaErrors);
    case kNvmeRowErrorLogEntries:
        return counter("error information log entries", NvmeUnit::LogEntries, h.errorLogEntries);
    default:
        return std::nullopt;
    }
}

}  // namespace vantrel::drive
