#pragma once
// What to do about one drive: tell the user of a new or worse condition,
// take the notice back when the drive is fine again, or leave it be. Said
// against what was last told, so nothing is told twice.

#include "notify/condition.h"

namespace vantrel::notify {

// The marks of life used, in percent, each told once when a drive reaches it.
inline constexpr int kWearMarks[] = {90, 100};

// The highest mark `lifeUsed` has reached; 0 below the first or when unknown.
int wearMarkOf(const std::optional<std::int64_t>& lifeUsed);

// The last condition the user was told of. A drive never told of counts
// as fine with nothing counted and no wear told.
struct Told {
    Level level = Level::Fine;
    WatchedCounts counts;
    int wearMark = 0;  // the highest life-used mark told, never lowered
    friend bool operator==(const Told&, const Told&) = default;
};

enum class Action { None, Post, Close };

struct Decision {
    Action action = Action::None;
    Told told;  // what counts as told once the action is done
    int wearReached = 0;  // the mark a post tells the drive has reached; 0: none
};

Decision decide(const DriveCondition& now, const Told& told);

}  // namespace vantrel::notify
