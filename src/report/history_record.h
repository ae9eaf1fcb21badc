#pragma once
// The report's run as the history store takes it, and its writing.

#include "history/run.h"
#include "report/drive_report.h"
#include "report/prometheus_output.h"

#include <string>

namespace vantrel::report {

// Every drive with SMART data, keyed by serial, with its verdict and the
// reasons' lines as the report gives them; ATAPI devices have none.
history::Run historyRun(const Report& report);

// Adds the run to the private store at `path`, creating it when missing, and
// publishes it for readers. Not stored, with `error` set, when either failed;
// the newest run readers see is then read from the published copy.
HistoryState writeHistory(const std::string& path, const Report& report, std::string& error);

}  // namespace vantrel::report
