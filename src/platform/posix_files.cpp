#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

FileError lastError()
{
    return std::strerror(errno);
}

// Owns a descriptor; closing reports the error a delayed write may bring.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

FileError writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

FileError writeDirectly(const std::string& path, std::string_view content)
{
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid())
        return lastError();
    if (FileError error = writeAll(file.get(), content); !error.empty())
        return error;
    if (!file.close())
        return lastError();
    return {};
}

// A fresh file beside `target`, its name hidden and unlikely to be taken.
int createSibling(const std::string& target, mode_t mode, std::string& name)
{
    static std::minstd_rand random(static_cast<unsigned>(std::random_device{}()));
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(random() % 1000000) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

FileError replaceRegularFile(const std::string& target, const struct stat* existing, std::string_view content)
{
    // A replaced file's content is kept from others until its own permissions
    // apply; a new file's mode comes from the umask, as any new file's does.
    std::string temporary;
    Descriptor file(createSibling(target, existing ? 0600 : 0666, temporary));
    if (!file.valid())
        return lastError();
    auto fail = [&temporary](FileError error) {
        ::unlink(temporary.c_str());
        return error;
    };
    if (existing) {
        // The owner stays where the system allows it (as root); otherwise the
        // file becomes ours, as a file saved anew would.
        if (::fchown(file.get(), existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
            return fail(lastError());
        if (::fchmod(file.get(), existing->st_mode & 07777) != 0)
            return fail(lastError());
    }
    if (FileError error = writeAll(file.get(), content); !error.empty())
        return fail(error);
    if (::fsync(file.get()) != 0 || !file.close())
        return fail(lastError());
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(lastError());
    return {};
}

}  // namespace

FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return lastError();
    return readToEnd(file.get(), content, limit);
}

FileError readToEnd(int descriptor, std::string& content, std::size_t limit)
{
    std::string bytes;
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uintmax_t>(info.st_size) > limit)
            return std::strerror(EFBIG);
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (got == 0)
            break;
        if (static_cast<std::size_t>(got) > limit - bytes.size())
            return std::strerror(EFBIG);
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    content = std::move(bytes);
    return {};
}

FileError writeWholeFile(const std::string& path, std::string_view content)
{
    // Through a symbolic link, the file it names is replaced, not the link.
    std::string target = path;
    if (char resolved[PATH_MAX]; ::realpath(path.c_str(), resolved))
        target = resolved;

    struct stat existing;
    if (::stat(target.c_str(), &existing) != 0)
        return errno == ENOENT ? replaceRegularFile(target, nullptr, content) : lastError();
    if (!S_ISREG(existing.st_mode))
        return writeDirectly(target, content);
    return replaceRegularFile(target, &existing, content);
}

}  // namespace vantrel::platform
