#pragma once
// The report as one JSON document; its shape is told in docs/report.md.

#include "report/drive_report.h"

#include <string>

namespace vantrel::report {

// Raised whenever the document's shape changes in a way a reader would notice.
constexpr int kJsonFormatVersion = 1;

std::string formatJson(const Report& report);

// A JSON string literal of drive bytes (Latin-1), UTF-8 inside.
std::string jsonString(std::string_view latin1);

}  // namespace vantrel::report
