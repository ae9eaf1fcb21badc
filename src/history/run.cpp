#include "history/run.h"

namespace vantrel::history {

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fine: return "fine";
    case Verdict::Warning: return "warning";
    case Verdict::Failing: return "failing";
    case Verdict::Unknown: break;
    }
    return "unknown";
}

std::string serialKey(std::string_view serial)
{
    const auto first = serial.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(serial.substr(first, serial.find_last_not_of(' ') - first + 1));
}

}  // namespace vantrel::history
