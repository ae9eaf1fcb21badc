#include "notify/message.h"

#include <string_view>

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

// The texts are one byte a character (Latin-1 to the server): C0, DEL and C1.
bool control(unsigned char c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

std::string forSummary(std::string_view text)
{
    std::string safe;
    for (const char c : text)
        safe += control(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == '&' ? '?' : c;
    return safe;
}

// A line feed of the reasons parts them; one in a serial would make a line up.
std::string forBody(std::string_view text, bool lines)
{
    std::string safe;
    for (const char c : text)
        safe += control(static_cast<unsigned char>(c)) && !(lines && c == '\n') ? '?' : c;
    return safe;
}

// Character references that both the XML-like and the HTML-like markup of
// notification servers read.
std::string escaped(std::string_view text)
{
    std::string markup;
    for (const char c : text) {
        switch (c) {
        case '&': markup += "&amp;"; break;
        case '<': markup += "&lt;"; break;
        case '>': markup += "&gt;"; break;
        case '"': markup += "&quot;"; break;
        case '\'': markup += "&#39;"; break;
        default: markup += c;
        }
    }
    return markup;
}

}  // namespace

Message messageFor(const DriveCondition& drive, BodyText body)
{
    const std::string name = drive.model.empty() ? drive.key.serial : drive.model;
    // Two drives of one model are told apart by where they are and their serial.
    const std::string where = drive.device.empty() ? std::string() : "/dev/" + forBody(drive.device, false) + ", ";
    // The words around the drive's texts hold no markup character: escaping
    // the whole body escapes the drive's texts.
    const std::string text = forBody(drive.reasons, true) + "\n" + where + "serial " + forBody(drive.key.serial, false);
    return {headline(drive.level) + forSummary(name), body == BodyText::Markup ? escaped(text) : text,
            drive.level == Level::Failing ? kCritical : kNormal};
}

}  // namespace vantrel::notify
