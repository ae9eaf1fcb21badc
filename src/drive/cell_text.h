#pragma once
// Number texts of table cells, built as every number of the tables is:
// printf's "%d" in a small fixed buffer.

#include <string>

namespace vantrel::drive {

std::string decimalText(unsigned value);

}  // namespace vantrel::drive
