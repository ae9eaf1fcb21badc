#include "platform/linux/reader/io.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::reader {

IoResult readFull(int fd, std::span<std::uint8_t> buffer, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return IoResult::Failed;
            if (ready == 0)
                return IoResult::TimedOut;
        }
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return IoResult::Failed;
        if (n == 0)
            return done == 0 ? IoResult::Closed : IoResult::Failed;
        done += static_cast<std::size_t>(n);
    }
    return IoResult::Done;
}

IoResult writeFull(int fd, std::span<const std::uint8_t> data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send() on a socket can refuse SIGPIPE; a pipe falls back to write().
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EPIPE ? IoResult::Closed : IoResult::Failed;
        done += static_cast<std::size_t>(n);
    }
    return IoResult::Done;
}

}  // namespace vantrel::reader
