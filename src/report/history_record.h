#pragma once
// The report's run as the history store takes it, and its writing.

#include "history/run.h"
#include "report/drive_report.h"

#include <string>

namespace vantrel::report {

// Every drive with SMART data, keyed by serial, with its verdict and the
// reasons' lines as the report gives them; ATAPI devices have none.
history::Run historyRun(const Report& report);

// Adds the run to the store at `path`, creating it when missing. False with
// `error` set when nothing was added.
bool writeHistory(const std::string& path, const Report& report, std::string& error);

}  // namespace vantrel::report
