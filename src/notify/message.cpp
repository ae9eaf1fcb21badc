#include "notify/message.h"

#include <string_view>

namespace vantrel::notify {
namespace {

constexpr std::uint8_t kNormal = 1;
constexpr std::uint8_t kCritical = 2;

constexpr int kWornOut = 100;

const char* headline(Level level, int wearReached)
{
    switch (level) {
    case Level::Failing: return "Drive failing: ";
    case Level::Unreadable: return "Drive unreadable: ";
    default: break;
    }
    if (wearReached)
        return wearReached >= kWornOut ? "Drive worn out: " : "Drive wearing out: ";
    return "Drive warning: ";
}

// "93% of its rated endurance used (90% reached)".
std::string wearLine(const DriveCondition& drive, int wearReached)
{
    return std::to_string(drive.lifeUsed.value_or(wearReached)) + "% of its rated endurance used ("
           + std::to_string(wearReached) + "% reached)";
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

Message messageFor(const DriveCondition& drive, BodyText body, int wearReached)
{
    const std::string name = drive.model.empty() ? drive.key.serial : drive.model;
    // Two drives of one model are told apart by where they are and their serial.
    const std::string where = drive.device.empty() ? std::string() : "/dev/" + forBody(drive.device, false) + ", ";
    std::string text;
    if (wearReached)
        text = wearLine(drive, wearReached) + "\n";
    if (!drive.reasons.empty())
        text += forBody(drive.reasons, true) + "\n";
    // The words around the drive's texts hold no markup character: escaping
    // the whole body escapes the drive's texts.
    text += where + "serial " + forBody(drive.key.serial, false);
    const bool critical = drive.level == Level::Failing || wearReached >= kWornOut;
    return {headline(drive.level, wearReached) + forSummary(name), body == BodyText::Markup ? escaped(text) : text,
            critical ? kCritical : kNormal};
}

}  // namespace vantrel::notify
