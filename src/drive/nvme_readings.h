#pragma once
// What each field of an NVMe health log holds, in full and with its unit,
// for the rows coded 01 (Critical Warning) to 0F (Error Information Log
// Entries). Values only; texts for people are made by the front ends.

#include "drive/nvme_health.h"

#include <optional>
#include <string>

namespace vantrel::drive {

// The rows' codes: the log's fields in their order.
enum NvmeRow : BYTE {
    kNvmeRowCriticalWarning = 0x01,
    kNvmeRowTemperature,
    kNvmeRowAvailableSpare,
    kNvmeRowSpareThreshold,
    kNvmeRowPercentageUsed,
    kNvmeRowDataRead,
    kNvmeRowDataWritten,
    kNvmeRowHostReads,
    kNvmeRowHostWrites,
    kNvmeRowBusyTime,
    kNvmeRowPowerCycles,
    kNvmeRowPowerOnHours,
    kNvmeRowUnsafeShutdowns,
    kNvmeRowMediaErrors,
    kNvmeRowErrorLogEntries,
};

enum class NvmeUnit {
    WarningBits,  // the critical warning byte
    Celsius,
    Percent,
    DataUnits,    // 1000 sectors of 512 bytes each
    Commands,
    Minutes,
    PowerCycles,
    Hours,
    Shutdowns,
    Errors,
    LogEntries,
};

struct NvmeReading {
    const char* quantity;  // what the field counts or measures, lower case
    NvmeUnit unit;
    UInt128 raw;           // the field as the log holds it (kelvin for the temperature)
    // The value in its unit, every digit of it; degrees Celsius for the
    // temperature ("-" when the drive reports none).
    std::string value;
    // Data units only: the bytes they stand for, every digit.
    std::string bytes;
};

// Null for a code outside 01..0F.
std::optional<NvmeReading> readNvmeRow(BYTE code, const NvmeHealth& health);

// The exact decimal product of a decimal number and a small factor.
std::string multipliedDecimal(const std::string& digits, unsigned factor);

}  // namespace vantrel::drive
