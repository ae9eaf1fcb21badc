#pragma once
// The report as metrics in Prometheus' text exposition format (0.0.4), for
// node exporter's textfile collector: no timestamps, one file written whole.

#include "report/drive_report.h"

#include <string>
#include <string_view>

namespace vantrel::report {

std::string formatPrometheus(const Report& report);

// A label value of drive bytes (Latin-1): UTF-8, with backslash, double
// quote and line feed escaped as the format asks.
std::string labelValue(std::string_view latin1);

}  // namespace vantrel::report
