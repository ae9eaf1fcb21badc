#pragma once
// Whole-file reading and writing for the program's data files, in binary:
// the bytes on disk are exactly the bytes given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::platform {

// Why a file operation failed, as the system words it ("No space left on
// device"); empty when it worked.
using FileError = std::string;

// Reads all of the regular file `path` into `content`, which is left alone on
// failure. A pipe, device, socket or folder is refused at once. More
// than `limit` bytes fail as "File too large": a device that never ends, or a
// file far beyond what the caller can use, costs no more than the limit.
FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit = SIZE_MAX);
// The same for a descriptor already open, read from where it stands.
FileError readToEnd(int descriptor, std::string& content, std::size_t limit = SIZE_MAX);

// Makes `content` the whole content of the regular file `path`. The file (new
// or replaced) is written beside its place and renamed over it only once it is
// complete, so a failure leaves the old file as it was and no new file behind.
// A replaced file keeps its permissions (and, for root, its owner); a new one
// gets 0666 less the umask. Where the folder takes no new file but the file
// may be written, it is written in place, which is not atomic.
// A link is followed to the file it names, which is replaced while the link
// stays; in a sticky folder all may write to, only a link of the user or of
// the folder's owner is followed, as the kernel's protected_symlinks has it.
// A pipe, device, socket or folder is refused, and nothing is written.
FileError writeWholeFile(const std::string& path, std::string_view content);

}  // namespace vantrel::platform
