#pragma once
// A virtual X display of its own for one test program: Xvfb picks a free
// display number and tells it through a pipe, so test programs running side
// by side never share or collide on a display.

#include <string>
#include <sys/types.h>

namespace vantrel::testing {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb and waits until it serves; returns an error text, empty on success.
    std::string start();
    void stop();
    // ":N" once started.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The first line a child process writes to `fd` (its display number, its bus
// address), without the line break; empty when none comes within
// `timeoutMs` or the child closes the pipe first.
std::string readFirstLine(int fd, int timeoutMs);

}  // namespace vantrel::testing
