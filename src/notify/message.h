#pragma once
// A drive's notification: its summary, body and urgency. The drive's texts
// (model, serial, and the reasons, which may quote them) are whatever the
// device says: they reach the server as text, never as markup of theirs.

#include "notify/condition.h"

#include <cstdint>
#include <string>

namespace vantrel::notify {

// How the server takes the body: as it is, or as markup when it announces
// the "body-markup" capability.
enum class BodyText { Plain, Markup };

struct Message {
    std::string summary;  // "Drive failing: <model>"
    std::string body;     // the wear reached, the reasons, then which drive it is
    std::uint8_t urgency = 1;  // the notification urgency hint: 1 normal, 2 critical
};

// `wearReached` is the life-used mark (90, 100) the notice tells the drive
// has reached, 0 for none: a drive wearing out is told so even when its
// verdict is fine, critically at 100.
// The summary holds no '<', '>', '&' or control byte of the drive's texts
// (servers parse markup there too, announced or not): each becomes '?'. The
// body holds no control byte but the line feeds between reasons; for a
// server that parses markup, its '&', '<', '>', '"' and '\'' are escaped.
Message messageFor(const DriveCondition& drive, BodyText body, int wearReached = 0);

}  // namespace vantrel::notify
