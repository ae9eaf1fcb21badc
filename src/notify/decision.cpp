#include "notify/decision.h"

namespace vantrel::notify {
namespace {

int severity(Level level)
{
    switch (level) {
    case Level::Warning: return 1;
    case Level::Failing: return 2;
    default: return 0;
    }
}

// Counts that fall and rise again to where they were told are not news.
bool rose(const WatchedCounts& now, const WatchedCounts& told)
{
    for (std::size_t i = 0; i < now.sectors.size(); ++i)
        if (now.sectors[i] > told.sectors[i])
            return true;
    return now.mediaErrors > told.mediaErrors || (now.criticalWarning & ~told.criticalWarning) != 0
           || (now.lifeUsedUp && !told.lifeUsedUp) || now.grownDefects > told.grownDefects
           || now.uncorrectedErrors > told.uncorrectedErrors || now.nonMediumErrors > told.nonMediumErrors;
}

}  // namespace

Decision decide(const DriveCondition& now, const Told& told)
{
    switch (now.level) {
    case Level::Asleep:
    case Level::Missing:
        return {Action::None, told};
    case Level::Fine:
        if (told.level == Level::Fine)
            return {Action::None, told};
        return {Action::Close, {Level::Fine, now.counts}};
    case Level::Unreadable:
        if (told.level == Level::Unreadable)
            return {Action::None, told};
        return {Action::Post, {Level::Unreadable, told.counts}};
    case Level::Warning:
    case Level::Failing:
        break;
    }
    // Readable again after being told it was not: what it holds now is news.
    if (told.level == Level::Unreadable || severity(now.level) > severity(told.level) || rose(now.counts, told.counts))
        return {Action::Post, {now.level, now.counts}};
    return {Action::None, told};
}

}  // namespace vantrel::notify
