#pragma once
// Texts of table cells. Numbers are built as every number of the tables is:
// printf's "%d" in a small fixed buffer.

#include <string>
#include <string_view>

namespace vantrel::drive {

std::string decimalText(unsigned value);

// Without the blanks ATA pads its text fields (and the attribute names) with.
inline std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace vantrel::drive
