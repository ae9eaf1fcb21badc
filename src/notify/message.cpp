#include "notify/message.h"

namespace vantrel::notify {
namespace {

constexpr std::uint8_t kNormal = 1;
constexpr std::uint8_t kCritical = 2;

const char* headline(Level level)
{
    switch (level) {
    case Level::Failing: return "Drive failing: ";
    case Level::Unreadable: return "Drive unreadable: ";
    default: return "Drive warning: ";
    }
}

}  // namespace

Message messageFor(const DriveCondition& drive)
{
    const std::string name = drive.model.empty() ? drive.key.serial : drive.model;
    // Two drives of one model are told apart by where they are and their serial.
    std::string where = drive.device.empty() ? std::string() : "/dev/" + drive.device + ", ";
    return {headline(drive.level) + name, drive.reasons + "\n" + where + "serial " + drive.key.serial,
            drive.level == Level::Failing ? kCritical : kNormal};
}

}  // namespace vantrel::notify
