#include "report/atomic_file.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::report {
namespace {

std::string reason(int error) { return std::strerror(error); }

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error)
{
    const std::filesystem::path target(path);
    if (!target.has_filename()) {
        error = path + ": not a file name";
        return false;
    }
    // Root writes here, in a folder another account may own: the folder is
    // reached without following a link that account could have laid.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    platform::FolderEntry place;
    if (const platform::FileError walk = platform::openFolderOf(path, place); !walk.empty()) {
        error = "the folder " + folder.string() + " cannot be used: " + walk;
        return false;
    }

    // ".name.XXXXXX.tmp": hidden, and never ending in ".prom".
    std::string name;
    platform::Descriptor file = platform::createTemporaryFile(place, 0600, name);
    if (!file.valid()) {
        error = "cannot write in the folder " + folder.string() + ": " + reason(errno);
        return false;
    }
    const std::string temporary = (folder / name).string();
    const auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::unlinkat(place.folder.get(), name.c_str(), 0);
        error = what + ": " + reason(saved);
        return false;
    };
    if (::fchmod(file.get(), 0644) != 0 || !writeAll(file.get(), content) || ::fsync(file.get()) != 0
        || !file.close())
        return fail("cannot write " + temporary);
    // The name itself is replaced, even a link: nothing it names is written.
    if (::renameat(place.folder.get(), name.c_str(), place.folder.get(), place.name.c_str()) != 0)
        return fail("cannot rename " + temporary + " to " + path);
    return true;
}

}  // namespace vantrel::report
