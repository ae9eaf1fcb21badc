#pragma once
// What to do about one drive: tell the user of a new or worse condition,
// take the notice back when the drive is fine again, or leave it be. Said
// against what was last told, so nothing is told twice.

#include "notify/condition.h"

namespace vantrel::notify {

// The last condition the user was told of. A drive never told of counts
// as fine with nothing counted.
struct Told {
    Level level = Level::Fine;
    WatchedCounts counts;
    friend bool operator==(const Told&, const Told&) = default;
};

enum class Action { None, Post, Close };

struct Decision {
    Action action = Action::None;
    Told told;  // what counts as told once the action is done
};

Decision decide(const DriveCondition& now, const Told& told);

}  // namespace vantrel::notify
