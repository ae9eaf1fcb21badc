#pragma once
// The readable report: the disk table, then each drive's attribute table.

#include "report/drive_report.h"

#include <string>

namespace vantrel::report {

std::string formatText(const Report& report);

}  // namespace vantrel::report
