#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantrel::platform {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

FileError lastError()
{
    return std::strerror(errno);
}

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

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::deque<std::string> namesOf(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from)
            names.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return names;
}

// What a link says, read from the link itself as it was opened and judged.
FileError linkTarget(int link, std::string& target)
{
    target.assign(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length < 0)
        return lastError();
    if (static_cast<std::size_t>(length) >= target.size())
        return std::strerror(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(length));
    return target.empty() ? std::strerror(ENOENT) : FileError{};
}

// A name in a held folder, and how the folder is shown in messages.
struct Place {
    FolderEntry entry;
    std::string shown;
};

// Root's own links and the user's are followed; another user's link in a
// folder part is the very thing laid to send a write elsewhere.
bool trustedLinkOwner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// The folder part of `path` is walked from `base` (or from "/"), one name at
// a time with O_NOFOLLOW: the kernel never follows a link here, and a link
// found is judged by the descriptor that holds it before what it names is
// walked in turn. `links` is the budget left for the whole path.
FileError walkToPlace(int base, const std::string& baseShown, const std::string& path, int& links, Place& place)
{
    const std::size_t slash = path.rfind('/');
    place.entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place.entry.name.empty())
        place.entry.name = ".";
    std::deque<std::string> names = namesOf(slash == std::string::npos ? std::string() : path.substr(0, slash));

    const bool absolute = !path.empty() && path.front() == '/';
    Descriptor folder(::openat(base, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string shown = absolute ? "/" : baseShown;
    while (folder.valid() && !names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".")
            continue;
        const std::string here = joined(shown, name);
        Descriptor next(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        if (next.valid()) {
            folder = std::move(next);
            shown = here;
            continue;
        }
        if (errno != ENOTDIR)
            return lastError();

        // Not a folder: a link, or a file where a folder should be.
        Descriptor link(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (!link.valid() || ::fstat(link.get(), &info) != 0)
            return lastError();
        if (!S_ISLNK(info.st_mode))
            return std::strerror(ENOTDIR);
        if (!trustedLinkOwner(info.st_uid))
            return here + " is a link owned by another user (uid " + std::to_string(info.st_uid)
                   + "), not followed";
        if (--links < 0)
            return std::strerror(ELOOP);
        std::string target;
        if (FileError error = linkTarget(link.get(), target); !error.empty())
            return error;
        if (target.front() == '/') {
            folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            shown = "/";
        }
        std::deque<std::string> further = namesOf(target);
        names.insert(names.begin(), further.begin(), further.end());
    }
    if (!folder.valid())
        return lastError();
    place.entry.folder = std::move(folder);
    place.shown = shown;
    return {};
}

// The kernel's rules for shared folders, applied whatever the machine's
// settings: in a sticky folder all may write to, a link is followed
// (protected_symlinks), and a file written to (protected_regular), only when it
// belongs to the user or to the folder's owner. Root is no exception, as root
// is the one such a link or file is laid for.
bool sharedFolderAllows(const struct stat& folder, uid_t owner)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || owner == ::geteuid() || owner == folder.st_uid;
}

// A program's setuid or setgid bit is never handed on: the content is new.
constexpr mode_t kKeptPermissions = 07777 & ~(S_ISUID | S_ISGID);

// A folder that takes no new file may still hold a file we may write: such a
// file is written where it is, as an open for writing would, which is not
// atomic. It must still be the regular file that was looked at.
FileError writeInPlace(const FolderEntry& place, const struct stat& existing, std::string_view content)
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
    // Only its owner may take the bits away; for anyone else the kernel's
    // write does.
    if ((opened.st_mode & (S_ISUID | S_ISGID)) && ::fchmod(file.get(), opened.st_mode & kKeptPermissions) != 0
        && errno != EPERM)
        return lastError();
    if (::ftruncate(file.get(), 0) != 0)
        return lastError();
    if (FileError error = writeAll(file.get(), content); !error.empty())
        return error;
    if (::fsync(file.get()) != 0 || !file.close())
        return lastError();
    return {};
}

FileError replaceRegularFile(const FolderEntry& place, const struct stat* existing, std::string_view content)
{
    // A replaced file's content is kept from others until its own permissions
    // apply; a new file's mode comes from the umask, as any new file's does.
    const int folder = place.folder.get();
    std::string temporary;
    Descriptor file = createTemporaryFile(place, existing ? 0600 : 0666, temporary);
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
        if (::fchmod(file.get(), existing->st_mode & kKeptPermissions) != 0)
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

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Descriptor::close() noexcept
{
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

Descriptor openRegularFile(int base, const std::string& name, mode_t& kind)
{
    kind = 0;
    const Descriptor found(::openat(base, name.c_str(), O_PATH | O_CLOEXEC));
    struct stat info;
    if (!found.valid() || ::fstat(found.get(), &info) != 0)
        return Descriptor();
    kind = info.st_mode & S_IFMT;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return Descriptor();
    }
    // The inode that was looked at, whatever the name meanwhile names.
    const std::string self = "/proc/self/fd/" + std::to_string(found.get());
    return Descriptor(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
}

FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit)
{
    mode_t kind = 0;
    const Descriptor file = openRegularFile(AT_FDCWD, path, kind);
    if (!file.valid())
        return kind != 0 && !S_ISREG(kind) ? notRegular(kind) : lastError();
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

FileError openFolderOf(const std::string& path, FolderEntry& entry)
{
    Place place;
    int links = kMaxLinks;
    if (FileError error = walkToPlace(AT_FDCWD, "", path, links, place); !error.empty())
        return error;
    entry = std::move(place.entry);
    return {};
}

Descriptor createTemporaryFile(const FolderEntry& entry, mode_t mode, std::string& temporary)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string ending(6, '\0');
        for (char& letter : ending)
            letter = kLetters[pick(random)];
        temporary = "." + entry.name + "." + ending + ".tmp";
        Descriptor file(::openat(entry.folder.get(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.valid() || errno != EEXIST)
            return file;
    }
    return Descriptor();
}

FileError writeWholeFile(const std::string& path, std::string_view content)
{
    int links = kMaxLinks;
    Place place;
    if (FileError error = walkToPlace(AT_FDCWD, "", path, links, place); !error.empty())
        return error;
    for (;;) {
        const FolderEntry& entry = place.entry;
        Descriptor found(::openat(entry.folder.get(), entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!found.valid())
            return errno == ENOENT ? replaceRegularFile(entry, nullptr, content) : lastError();
        struct stat existing, folder;
        if (::fstat(found.get(), &existing) != 0 || ::fstat(entry.folder.get(), &folder) != 0)
            return lastError();
        if (S_ISREG(existing.st_mode)) {
            if (!sharedFolderAllows(folder, existing.st_uid))
                return "A file owned by another user in a shared folder (sticky, writable by all): not replaced";
            return replaceRegularFile(entry, &existing, content);
        }
        if (!S_ISLNK(existing.st_mode))
            return notRegular(existing.st_mode);

        // A link: the file it names is replaced, the link stays.
        if (!sharedFolderAllows(folder, existing.st_uid))
            return "A link owned by another user in a shared folder (sticky, writable by all): not followed";
        if (--links < 0)
            return std::strerror(ELOOP);
        std::string target;
        if (FileError error = linkTarget(found.get(), target); !error.empty())
            return error;
        Place next;
        if (FileError error = walkToPlace(entry.folder.get(), place.shown, target, links, next); !error.empty())
            return error;
        place = std::move(next);
    }
}

}  // namespace vantrel::platform
