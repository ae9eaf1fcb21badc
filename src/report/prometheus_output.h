#pragma once
// The report as metrics in Prometheus' text exposition format (0.0.4), for
// node exporter's textfile collector: no timestamps, one file written whole.

#include "report/drive_report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::report {

// What became of the run's history, for a report that keeps one.
struct HistoryState {
    bool stored = false;  // added to the store and published for readers
    // The newest run readers can see, in seconds since the epoch; none when
    // there is no readable copy.
    std::optional<std::int64_t> lastStored;
};

std::string formatPrometheus(const Report& report, const std::optional<HistoryState>& history = std::nullopt);

// A label value of drive bytes (Latin-1): UTF-8, with backslash, double
// quote and line feed escaped as the format asks.
std::string labelValue(std::string_view latin1);

}  // namespace vantrel::report
