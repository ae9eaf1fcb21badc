#pragma once
// A drive's notification: its summary, body and urgency.

#include "notify/condition.h"

#include <cstdint>
#include <string>

namespace vantrel::notify {

struct Message {
    std::string summary;  // "Drive failing: <model>"
    std::string body;     // the reasons, then which drive it is
    std::uint8_t urgency = 1;  // the notification urgency hint: 1 normal, 2 critical
};

Message messageFor(const DriveCondition& drive);

}  // namespace vantrel::notify
