#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantrel::platform {
namespace {

FileError lastError()
{
    return std::strerror(errno);
}

// Owns a descriptor; closing reports the error a delayed write may bring.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }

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

FileError notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "Not a regular file but a folder";
    if (S_ISFIFO(mode))
        return "Not a regular file but a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Not a regular file but a device";
    if (S_ISSOCK(mode))
        return "Not a regular file but a socket";
    return "Not a regular file";
}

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

// A name in a folder, reached through a descriptor of the folder: every step
// works on the folder that was opened, whatever its path names meanwhile.
struct Place {
    Descriptor folder;
    std::string name;
};

// The kernel resolves the folder part, with its own protections; the last
// part is left to the caller. "dir/" and "dir/." name the folder itself.
FileError openPlace(int base, const std::string& path, Place& place)
{
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place.name.empty())
        place.name = ".";
    place.folder = Descriptor(::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return place.folder.valid() ? FileError{} : lastError();
}

// The kernel's rule for links in shared folders (protected_symlinks), applied
// whatever the machine's setting: in a sticky folder all may write to, a link
// is followed only when it belongs to the user or to the folder's owner.
// Root is no exception, as root is the one such a link is laid for.
bool mayFollow(const struct stat& folder, const struct stat& link)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// A fresh file beside `name`, its own name hidden and unlikely to be taken.
int createSibling(int folder, const std::string& name, mode_t mode, std::string& temporary)
{
    static std::minstd_rand random(static_cast<unsigned>(std::random_device{}()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = "." + name + "." + std::to_string(random() % 1000000) + ".tmp";
        const int fd =
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A folder that takes no new file may still hold a file we may write: such a
// file is written where it is, as an open for writing would, which is not
// atomic. It must still be the regular file that was looked at.
FileError writeInPlace(const Place& place, const struct stat& existing, std::string_view content)
{
    Descriptor file(
        ::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid())
        return lastError();
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return lastError();
    if (!S_ISREG(opened.st_mode))
        return notRegular(opened.st_mode);
    if (opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino)
        return "The file was replaced by another while it was saved";
    if (::ftruncate(file.get(), 0) != 0)
        return lastError();
    if (FileError error = writeAll(file.get(), content); !error.empty())
        return error;
    if (::fsync(file.get()) != 0 || !file.close())
        return lastError();
    return {};
}

FileError replaceRegularFile(const Place& place, const struct stat* existing, std::string_view content)
{
    // A replaced file's content is kept from others until its own permissions
    // apply; a new file's mode comes from the umask, as any new file's does.
    const int folder = place.folder.get();
    std::string temporary;
    Descriptor file(createSibling(folder, place.name, existing ? 0600 : 0666, temporary));
    if (!file.valid()) {
        if (existing && errno == EACCES)
            return writeInPlace(place, *existing, content);
        return lastError();
    }
    auto fail = [&](FileError error) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    };
    if (existing) {
        // Only root can give a file away; anyone else saves a file of their own.
        if (::geteuid() == 0 && ::fchown(file.get(), existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
            return fail(lastError());
        if (::fchmod(file.get(), existing->st_mode & 07777) != 0)
            return fail(lastError());
    }
    if (FileError error = writeAll(file.get(), content); !error.empty())
        return fail(error);
    if (::fsync(file.get()) != 0 || !file.close())
        return fail(lastError());
    if (::renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0)
        return fail(lastError());
    return {};
}

}  // namespace

FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit)
{
    // Not blocking: a pipe with no writer, or a terminal, must not hold the
    // caller before it is seen for what it is.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!file.valid()) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        const int reason = errno;
        if (reason == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return notRegular(info.st_mode);
        return std::strerror(reason);
    }
    if (::fstat(file.get(), &info) != 0)
        return lastError();
    if (!S_ISREG(info.st_mode))
        return notRegular(info.st_mode);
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
    Place place;
    if (FileError error = openPlace(AT_FDCWD, path, place); !error.empty())
        return error;
    // As many links as the kernel would follow in one path.
    for (int links = 0; links <= 40; ++links) {
        struct stat existing;
        if (::fstatat(place.folder.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? replaceRegularFile(place, nullptr, content) : lastError();
        if (S_ISREG(existing.st_mode))
            return replaceRegularFile(place, &existing, content);
        if (!S_ISLNK(existing.st_mode))
            return notRegular(existing.st_mode);

        // A link: the file it names is replaced, the link stays.
        struct stat folder;
        if (::fstat(place.folder.get(), &folder) != 0)
            return lastError();
        if (!mayFollow(folder, existing))
            return "A link owned by another user in a shared folder (sticky, writable by all): not followed";
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(place.folder.get(), place.name.c_str(), target.data(), target.size());
        if (length < 0)
            return lastError();
        if (static_cast<std::size_t>(length) >= target.size())
            return std::strerror(ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(length));
        Place next;
        if (FileError error = openPlace(place.folder.get(), target, next); !error.empty())
            return error;
        place = std::move(next);
    }
    return std::strerror(ELOOP);
}

}  // namespace vantrel::platform
