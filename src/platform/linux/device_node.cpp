#include "platform/linux/device_node.h"

#include "platform/linux/sysfs_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vantrel::linuxdev {

std::optional<dev_t> parseDeviceNumber(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto major = sysfs::parseNumber(text.substr(0, colon));
    const auto minor = sysfs::parseNumber(text.substr(colon + 1));
    if (!major || !minor)
        return std::nullopt;
    return ::makedev(*major, *minor);
}

int openDeviceNode(const std::string& path, dev_t device)
{
    // O_NONBLOCK lets a CD drive without a disc open instead of failing with
    // ENOMEDIUM; read-only is enough for the pass-through ioctls.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) && st.st_rdev == device)
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace vantrel::linuxdev
