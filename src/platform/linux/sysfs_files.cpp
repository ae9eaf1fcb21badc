#include "platform/linux/sysfs_files.h"

#include <charconv>

#include "platform/linux/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

namespace vantrel::linuxdev::sysfs {
namespace {

// sysfs never makes an attribute longer than a page.
constexpr std::size_t kMaxAttributeSize = 4096;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// `base` with the relative `target` taken from it, "." and ".." by name.
std::string walk(std::string base, std::string_view target)
{
    if (base == "/")
        base.clear();
    while (!target.empty()) {
        const std::size_t cut = std::min(target.find('/'), target.size());
        const std::string_view part = target.substr(0, cut);
        target.remove_prefix(std::min(target.size(), cut + 1));
        if (part == "..") {
            base.resize(std::min(base.size(), base.rfind('/')));
        } else if (!part.empty() && part != ".") {
            base += '/';
            base += part;
        }
    }
    return base.empty() ? "/" : base;
}

}  // namespace

std::string join(std::string_view dir, std::string_view name)
{
    std::string path(dir);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string_view baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parentOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// sysfs hands over a whole attribute in one read. O_NONBLOCK keeps a FIFO in
// an odd tree from stalling the scan; a folder fails the read.
std::string readAttribute(const std::string& file)
{
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return {};
    std::array<char, kMaxAttributeSize> buffer;
    const ssize_t length = ::read(fd.get(), buffer.data(), buffer.size());
    std::string_view text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    text = text.substr(0, text.find('\n'));
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::vector<std::string> sortedNames(const std::string& dir)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
    if (!stream)
        return names;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readLink(const std::string& link)
{
    std::array<char, PATH_MAX> target;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// A link is read once and its target walked by name: canonical() would read
// a link for every part of the path. Anything else takes the long way.
std::optional<std::string> resolve(const std::string& path)
{
    if (const auto target = readLink(path)) {
        const bool absolute = target->front() == '/';
        return walk(absolute ? std::string() : std::string(parentOf(path)), *target);
    }
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return resolved.string();
}

std::optional<unsigned> parseNumber(std::string_view text, int base)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace vantrel::linuxdev::sysfs
