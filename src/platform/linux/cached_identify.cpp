// libata keeps each device's IDENTIFY data from when it probed it, and shows
// it to anyone in sysfs: the report names an asleep drive from it rather than
// wake the drive with IDENTIFY.

#include "platform/linux/drive_discovery.h"

#include "platform/linux/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace vantrel::linuxdev {
namespace {

constexpr std::size_t kIdentifyWords = ata::SECTOR_SIZE / 2;
constexpr std::size_t kHexDigitsPerWord = 4;
// 256 words of four digits and a separator each: anything longer is not it.
constexpr std::size_t kMaxIdText = kIdentifyWords * (kHexDigitsPerWord + 1) + 1;

bool isSeparator(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

std::optional<std::array<BYTE, ata::SECTOR_SIZE>> parseCachedIdentify(std::string_view text)
{
    std::array<BYTE, ata::SECTOR_SIZE> block{};
    std::size_t words = 0;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && isSeparator(text[at]))
            ++at;
        if (at == text.size())
            break;
        const std::string_view token = text.substr(at, std::min(text.size() - at, kHexDigitsPerWord));
        unsigned word = 0;
        const auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), word, 16);
        at += token.size();
        // Exactly four hex digits, then a separator or the end.
        if (words == kIdentifyWords || token.size() != kHexDigitsPerWord || error != std::errc{}
            || stop != token.data() + token.size() || (at < text.size() && !isSeparator(text[at])))
            return std::nullopt;
        block[2 * words] = static_cast<BYTE>(word & 0xFF);
        block[2 * words + 1] = static_cast<BYTE>(word >> 8);
        ++words;
    }
    if (words != kIdentifyWords)
        return std::nullopt;
    return block;
}

std::optional<std::array<BYTE, ata::SECTOR_SIZE>> readCachedIdentify(const std::string& ataDevice,
                                                                    const std::string& sysfsRoot)
{
    if (ataDevice.empty() || ataDevice.find('/') != std::string::npos || ataDevice.starts_with('.'))
        return std::nullopt;
    const std::string path = sysfsRoot + "/class/ata_device/" + ataDevice + "/id";
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text(kMaxIdText + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > kMaxIdText)
        return std::nullopt;
    text.resize(length);
    return parseCachedIdentify(text);
}

}  // namespace vantrel::linuxdev
