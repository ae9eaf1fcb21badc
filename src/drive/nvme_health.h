#pragma once
// NVMe drives behind the four ATA-shaped requests: the health log (page 02h)
// that answers READ DATA, the temperature-threshold block that answers READ
// THRESHOLDS, and which positions GET VERSION marks as NVMe. Values only;
// the rows and their texts are made elsewhere.

#include "platform/nvme.h"
#include "platform/win32.h"

#include <cstdint>
#include <span>
#include <string>

namespace vantrel::drive {

// A data unit of the health log counts 1000 sectors of 512 bytes.
constexpr unsigned kBytesPerDataUnit = 512'000;

// The log's counters are 128 bits wide; kept as two halves so that targets
// without a native 128-bit integer build the same code.
struct UInt128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const UInt128&, const UInt128&) = default;
};

// Exact decimal digits, however large.
std::string decimalText(UInt128 value);
// Nearest double, for consumers that only take floating point.
double toDouble(UInt128 value);

// Critical warning bits (byte 0 of the log).
enum NvmeCriticalWarning : BYTE {
    kWarnSpareBelowThreshold = 0x01,
    kWarnTemperature = 0x02,
    kWarnReliabilityDegraded = 0x04,
    kWarnReadOnly = 0x08,
    kWarnVolatileBackupFailed = 0x10,
    kWarnPersistentMemoryReadOnly = 0x20,
};

// SMART / Health Information log, as decoded; units as the drive gives them.
struct NvmeHealth {
    BYTE criticalWarning = 0;
    unsigned temperatureKelvin = 0;  // composite temperature, 0 if not reported
    BYTE availableSpare = 0;         // percent
    BYTE spareThreshold = 0;         // percent
    BYTE percentageUsed = 0;         // percent, may exceed 100
    UInt128 dataUnitsRead;           // units of 1000 x 512 bytes
    UInt128 dataUnitsWritten;
    UInt128 hostReadCommands;
    UInt128 hostWriteCommands;
    UInt128 controllerBusyMinutes;
    UInt128 powerCycles;
    UInt128 powerOnHours;
    UInt128 unsafeShutdowns;
    UInt128 mediaErrors;
    UInt128 errorLogEntries;
};

NvmeHealth decodeNvmeHealth(std::span<const BYTE, 512> log);

// The block that answers READ THRESHOLDS for an NVMe position: Identify
// Controller's WCTEMP at bytes 0-1 and CCTEMP at bytes 2-3 (kelvin,
// little-endian, 0 = not reported), the rest zero.
struct NvmeTemperatureThresholds {
    unsigned warningKelvin = 0;
    unsigned criticalKelvin = 0;
};
constexpr std::size_t kNvmeWarningTempOffset = nvme::THRESHOLD_WARNING_OFFSET;
constexpr std::size_t kNvmeCriticalTempOffset = nvme::THRESHOLD_CRITICAL_OFFSET;

NvmeTemperatureThresholds decodeNvmeThresholds(std::span<const BYTE, 512> block);
void encodeNvmeThresholds(const NvmeTemperatureThresholds& thresholds, std::span<BYTE, 512> block);

// Kelvin to the whole degrees Celsius that smartctl shows (K - 273).
constexpr int kelvinToCelsius(unsigned kelvin) { return static_cast<int>(kelvin) - 273; }

// The names of the critical warning bits set, in bit order, joined by ", "
// (empty when none is). Worded so that none speaks of failure: a set bit
// marks a warning, not a failing drive.
std::string criticalWarningNames(BYTE bits);

}  // namespace vantrel::drive
