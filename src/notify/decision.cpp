#include "notify/decision.h"

#include <algorithm>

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

int wearMarkOf(const std::optional<std::int64_t>& lifeUsed)
{
    int reached = 0;
    for (const int mark : kWearMarks)
        if (lifeUsed && *lifeUsed >= mark)
            reached = mark;
    return reached;
}

Decision decide(const DriveCondition& now, const Told& told)
{
    // Wear only grows: a mark told stays told, and one passed unseen is not
    // told after a higher one.
    const int wear = std::max(wearMarkOf(now.lifeUsed), told.wearMark);
    const int reached = wear > told.wearMark ? wear : 0;
    switch (now.level) {
    case Level::Asleep:
    case Level::Missing:
        return {Action::None, told};
    case Level::Fine:
        // Wear is told whatever the verdict; its notice takes the place of one
        // the drive had.
        if (reached)
            return {Action::Post, {Level::Fine, now.counts, wear}, reached};
        if (told.level == Level::Fine)
            return {Action::None, told};
        return {Action::Close, {Level::Fine, now.counts, told.wearMark}};
    case Level::Unreadable:
        if (told.level == Level::Unreadable)
            return {Action::None, told};
        return {Action::Post, {Level::Unreadable, told.counts, told.wearMark}};
    case Level::Warning:
    case Level::Failing:
        break;
    }
    // Readable again after being told it was not: what it holds now is news.
    if (told.level == Level::Unreadable || severity(now.level) > severity(told.level) || rose(now.counts, told.counts)
        || reached)
        return {Action::Post, {now.level, now.counts, wear}, reached};
    return {Action::None, told};
}

}  // namespace vantrel::notify
