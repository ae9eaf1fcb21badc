#pragma once
// vantrel-report's command line: what it reads, writes and returns.

#include <ostream>
#include <string>
#include <vector>

namespace vantrel::report {

// Runs the report with the arguments after the program name. Reads drives
// through the bus opener installed in the platform; the output goes to `out`
// (and the metrics file), messages to `err`. Returns the exit status bits.
int runReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vantrel::report
