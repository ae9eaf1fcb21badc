/*
 * Turns the drive core's optional verdict into the store's, names verdicts, and trims serials into
 * drive keys.
 */
#include "history/run.h"

#include "drive/cell_text.h"
#include "drive/verdicts.h"

namespace vantrel::history {

Verdict verdictOf(const std::optional<drive::Verdict>& verdict)
{
    if (!verdict)
        return Verdict::Unknown;
    switch (*verdict) {
    case drive::Verdict::Fine: return Verdict::Fine;
    case drive::Verdict::Warning: return Verdict::Warning;
    case drive::Verdict::Failing: return Verdict::Failing;
    }
    // Reached only by a value outside the three cases, which is stored as unjudged.
    return Verdict::Unknown;
}

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fine: return drive::verdictName(drive::Verdict::Fine);
    case Verdict::Warning: return drive::verdictName(drive::Verdict::Warning);
    case Verdict::Failing: return drive::verdictName(drive::Verdict::Failing);
    case Verdict::Unknown: break;
    }
    // The CHECK on drive_state.verdict accepts exactly this lowercase spelling.
    return "unknown";
}

std::string serialKey(std::string_view serial)
{
    // The key owns its characters, so it may outlive the view passed in.
    return std::string(drive::trimBlanks(serial));
}

}  // namespace vantrel::history
