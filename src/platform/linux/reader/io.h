#pragma once
// Whole-buffer reads and writes on the reader's stream.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel::reader {

enum class IoResult { Done, Closed, Failed, TimedOut };

// Reads all of `buffer`; Closed when the stream ends before the first byte,
// Failed when it ends part-way. A negative `timeoutMs` waits without bound.
IoResult readFull(int fd, std::span<std::uint8_t> buffer, int timeoutMs = -1);

// Writes all of `data`, without SIGPIPE when the peer has gone.
IoResult writeFull(int fd, std::span<const std::uint8_t> data);

}  // namespace vantrel::reader
