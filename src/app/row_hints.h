#pragma once
// What a row of the SMART view tells when the pointer rests on it (and
// assistive technology as its description): its verdict first when it is
// marked, then its raw value and what that value stands for.

#include "drive/nvme_health.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"
#include "vcl/comctrls.h"

#include <string>

namespace vantrel::app {

std::string attributeHint(const drive::AttributeReading& reading, const drive::RowVerdict& verdict);

// An NVMe row, coded 01 to 0F: its field in full, with its unit.
std::string nvmeHint(BYTE code, const drive::NvmeHealth& health, const drive::NvmeTemperatureThresholds& thresholds,
                     const drive::RowVerdict& verdict);

// Rows loaded from a .smt file: the record keeps no raw value.
extern const char* const kNoRawValueHint;

vcl::TItemTone toneOf(drive::Verdict verdict);

}  // namespace vantrel::app
