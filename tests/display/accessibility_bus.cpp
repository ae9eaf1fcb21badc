#include "accessibility_bus.h"

#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace vantrel::testing {
namespace {

constexpr int kStartTimeoutMs = 10'000;
constexpr int kAccessibilityTimeoutS = 20;
constexpr int kStopTimeoutMs = 5000;

// Runs a program to its end with the given extra environment; its exit
// status, or -1 when it could not be started. Output goes to /dev/null.
int runQuietly(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string AccessibilityBus::start(const std::string& runtimeDir)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);

    // A process group of its own: the services the bus starts on demand (the
    // AT-SPI bus launcher, its bus, the registry) join it and end with it.
    // They outlive their parents briefly; as their reaper this program
    // collects them instead of leaving them to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const std::string printAddress = "--print-address=" + fd;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nosyslog", printAddress.c_str(), nullptr};
    // The services find their sockets' folder here.
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        pid_ = -1;
        return "cannot start dbus-daemon (" + std::string(std::strerror(spawned))
               + "); scripts/install-deps run installs it";
    }
    address_ = readFirstLine(fds[0], kStartTimeoutMs);
    ::close(fds[0]);
    if (address_.empty()) {
        stop();
        return "dbus-daemon did not report its address";
    }

    // Asking for the accessibility bus's address starts it; gdbus gives up
    // after its own timeout, so a launcher that never answers fails here.
    const int answered = runQuietly({"gdbus", "call", "--session", "--timeout", std::to_string(kAccessibilityTimeoutS),
                                     "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                                     "org.a11y.Bus.GetAddress"},
                                    {"DBUS_SESSION_BUS_ADDRESS=" + address_});
    if (answered != 0) {
        stop();
        return answered < 0 ? "cannot run gdbus (libglib2.0-bin)"
                            : "the AT-SPI bus did not come up on the session bus; scripts/install-deps run "
                              "installs at-spi2-core";
    }
    return {};
}

void AccessibilityBus::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // Every process of the group that ended, until none is left; one that
    // ignores the request is killed.
    bool killed = false;
    for (int waitedMs = 0;;) {
        const pid_t ended = ::waitpid(-pid_, nullptr, WNOHANG);
        if (ended < 0 && errno != EINTR)
            break;  // none left
        if (ended > 0)
            continue;
        if (waitedMs >= kStopTimeoutMs && !killed) {
            ::kill(-pid_, SIGKILL);
            killed = true;
        }
        ::usleep(10'000);
        waitedMs += 10;
    }
    pid_ = -1;
    address_.clear();
}

}  // namespace vantrel::testing
