/*
 * Spawns Xvfb with the write end of a pipe and waits on the read end for the display number. The
 * parent drops its own copy of the write end right after spawning, so a child that exits early
 * shows up as end of file rather than a full timeout.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vantrel::testing {
namespace {

constexpr int kStartTimeoutMs = 10'000;

}  // namespace

std::string readFirstLine(int fd, int timeoutMs)
{
    std::string line;
    pollfd watch{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (::poll(&watch, 1, timeoutMs) <= 0)
            return {};
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        line.append(chunk, static_cast<std::size_t>(n));
    }
    // Anything read past the line break is dropped: "42\nrest" gives "42".
    return line.substr(0, line.find('\n'));
}

std::string XvfbServer::start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The write end has no close-on-exec flag, so the child inherits it under this same number.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                          nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0) {
        ::close(fds[0]);
        // A failed spawn leaves the pid unspecified; -1 keeps stop() from signalling it.
        pid_ = -1;
        return "cannot start Xvfb (" + std::string(std::strerror(spawned)) + "); scripts/install-deps run installs it";
    }
    // Xvfb writes its display number once it accepts connections.
    const std::string number = readFirstLine(fds[0], kStartTimeoutMs);
    ::close(fds[0]);
    if (number.empty()) {
        stop();
        return "Xvfb did not report a display";
    }
    display_ = ":" + number;
    return {};
}

void XvfbServer::stop()
{
    // kill() with 0 or -1 would signal a whole group of processes.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Makes the destructor's later call a no-op.
    pid_ = -1;
}

}  // namespace vantrel::testing
