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

// Reads all of `path` into `content`, which is left alone on failure. More
// than `limit` bytes fail as "File too large": a device that never ends, or a
// file far beyond what the caller can use, costs no more than the limit.
FileError readWholeFile(const std::string& path, std::string& content, std::size_t limit = SIZE_MAX);
// The same for a descriptor already open, read from where it stands.
FileError readToEnd(int descriptor, std::string& content, std::size_t limit = SIZE_MAX);

// Makes `content` the whole content of `path`. A regular file (new or
// replaced) is written beside its place and renamed over it only once it is
// complete, so a failure leaves the old file as it was and no new file behind.
// A replaced file keeps its permissions; a new one gets 0666 less the umask.
// Devices and pipes are written directly.
FileError writeWholeFile(const std::string& path, std::string_view content);

}  // namespace vantrel::platform
