#pragma once
// Whole-file reading and writing for the program's data files, in binary:
// the bytes on disk are exactly the bytes given. Also the safe walk to the
// folder a file is written in, which the report's writing shares.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace vantrel::platform {

// Why a file operation failed, as the system words it ("No space left on
// device"); empty when it worked.
using FileError = std::string;

// Owns a descriptor; closing reports the error a delayed write may bring.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    bool close() noexcept;

private:
    int fd_;
};

// Opens the regular file `name` (relative to the folder `base`, or AT_FDCWD)
// for reading; links are followed. Nothing else is ever opened for reading,
// so a pipe cannot block and a device is never started: the name is first
// opened without opening what it names (O_PATH), looked at, and only a
// regular file is opened, through that descriptor (/proc/self/fd), never by
// its name again. On failure the descriptor is invalid and errno says why;
// `kind` is the type of what was found (0 when nothing was), so a file that
// is not regular can be told apart.
Descriptor openRegularFile(int base, const std::string& name, mode_t& kind);

// Reads all of the regular file `path` into `content`, which is left alone on
// failure. A pipe, device, socket or folder is refused without being opened.
// More than `limit` bytes fail as "File too large": a file far beyond what the
// caller can use costs no more than the limit.
FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit = SIZE_MAX);
// The same for a descriptor already open, read from where it stands.
FileError readToEnd(int descriptor, std::string& content, std::size_t limit = SIZE_MAX);

// A folder held open and a name in it: what is done to the name is done in
// that folder, whatever its path names meanwhile.
struct FolderEntry {
    Descriptor folder;
    std::string name;  // "." when the path ends in "/"
};

// Opens the folder that holds the last name of `path`, one name at a time
// from "/" (or from the current folder for a relative path), never letting
// the kernel follow a link: a link on the way, the folder's own name
// included, is followed only when it belongs to root or to the running user,
// and what it names is walked the same way. Another user's link stops the
// walk, with a message that names it. The last name is not looked at.
FileError openFolderOf(const std::string& path, FolderEntry& entry);

// A new file for writing in the entry's folder, beside its name: hidden, with
// a random ending (".name.Ab3x9Q.tmp"), made there with O_EXCL and O_NOFOLLOW
// so that nothing already there is opened. Its permissions are `mode` less
// the umask. Invalid, with errno set, when none could be made.
Descriptor createTemporaryFile(const FolderEntry& entry, mode_t mode, std::string& temporary);

// Makes `content` the whole content of the regular file `path`. The folder is
// reached as openFolderOf does. The file (new or replaced) is written beside
// its place and renamed over it only once it is complete, so a failure leaves
// the old file as it was and no new file behind. A replaced file keeps its
// permissions but never its setuid and setgid bits (and, for root, keeps its
// owner); a new one gets 0666 less the umask. Where the folder takes no new
// file but the file may be written, it is written in place, which is not
// atomic.
// A link in the last name is followed to the file it names, which is replaced
// while the link stays; in a sticky folder all may write to, only a link of the
// user or of the folder's owner is followed, as the kernel's
// protected_symlinks has it. In such a folder, as protected_regular has it, a
// file of another user than these two is not replaced: its owner would get
// the content. A pipe, device, socket or folder is refused, and nothing is
// written.
FileError writeWholeFile(const std::string& path, std::string_view content);

}  // namespace vantrel::platform
