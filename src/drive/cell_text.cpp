#include "drive/cell_text.h"

#include <cstdio>

namespace vantrel::drive {

std::string decimalText(unsigned value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
}

}  // namespace vantrel::drive
