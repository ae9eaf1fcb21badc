#pragma once
// Reading sysfs with few system calls. Paths are plain absolute strings
// joined with '/'. Nothing here throws: a missing or odd entry reads as
// nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::linuxdev::sysfs {

std::string join(std::string_view dir, std::string_view name);
std::string_view baseName(std::string_view path);
std::string_view parentOf(std::string_view path);

// The whole of `text` as an unsigned number in `base`; nothing for an empty
// text, a sign, trailing characters or an overflow.
std::optional<unsigned> parseNumber(std::string_view text, int base = 10);

// First line of an attribute without surrounding blanks; empty when unreadable.
std::string readAttribute(const std::string& file);

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> sortedNames(const std::string& dir);

// A symbolic link's target as written; nullopt when `link` is none.
std::optional<std::string> readLink(const std::string& link);

// Where the absolute `path` leads: what std::filesystem::canonical gives
// when the folders on the way are real, as in sysfs, where links lead along
// real folders. A link's target is not checked for existence; anything else
// that does not exist gives nullopt.
std::optional<std::string> resolve(const std::string& path);

}  // namespace vantrel::linuxdev::sysfs
