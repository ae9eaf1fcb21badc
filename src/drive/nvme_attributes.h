#pragma once
// The SMART view of an NVMe drive: one row per field of its health log, in
// the six cells of the attribute table, made from the blocks that answered
// READ DATA (the log) and READ THRESHOLDS (the temperature thresholds).

#include "drive/nvme_health.h"
#include "drive/smart_attributes.h"

#include <span>
#include <string>
#include <vector>

namespace vantrel::drive {

// Codes 01 to 0F, in the order of the log.
std::vector<AttributeCells> nvmeHealthRows(std::span<const BYTE, 512> healthLog,
                                           std::span<const BYTE, 512> thresholds);

// The Parameter Name of the row coded `code`; empty outside 01..0F.
std::string nvmeRowName(BYTE code);

// What smartctl prints for a number of bytes: three significant digits,
// truncated, with a decimal prefix ("512 KB", "33.7 MB", "0 B").
// `decimalBytes` holds the exact count in decimal digits.
std::string capacityText(const std::string& decimalBytes);

// The names of the set bits of the critical warning, or "no warning".
std::string criticalWarningText(BYTE warning);

}  // namespace vantrel::drive
