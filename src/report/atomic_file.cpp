#include "report/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the folder " + folder.string() + " does not exist";
        return false;
    }

    // ".name.XXXXXX": hidden, and ending in random letters, never in ".prom".
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write in the folder " + folder.string() + ": " + reason(errno);
        return false;
    }
    const auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        error = what + ": " + reason(saved);
        return false;
    };
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("cannot write " + temporary);
    }
    if (::close(fd) != 0)
        return fail("cannot write " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("cannot rename " + temporary + " to " + path);
    return true;
}

}  // namespace vantrel::report
