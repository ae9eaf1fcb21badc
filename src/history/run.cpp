#include "history/run.h"

#include "drive/cell_text.h"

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
    return std::string(drive::trimBlanks(serial));
}

}  // namespace vantrel::history
