#pragma once
// A child process that opens a named pipe for writing, and so waits in open()
// until the pipe is opened for reading: a load that opens the pipe, however
// briefly, wakes it, and one that only looks at it does not.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

class BlockedFifoWriter {
public:
    explicit BlockedFifoWriter(const std::string& fifo)
        : pipe_(::open(fifo.c_str(), O_PATH | O_CLOEXEC))
    {
        child_ = ::fork();
        if (child_ == 0) {
            ::open(fifo.c_str(), O_WRONLY);
            ::_exit(0);
        }
        // Until the child sleeps in its open (a wait for a state, not a timing).
        for (int i = 0; i < 10000 && !stillBlocked(); ++i) {
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // The read end opened here lets the child finish.
    ~BlockedFifoWriter()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(pipe_);
        const int reader = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        if (reader >= 0)
            ::close(reader);
        if (pipe_ >= 0)
            ::close(pipe_);
    }
    BlockedFifoWriter(const BlockedFifoWriter&) = delete;
    BlockedFifoWriter& operator=(const BlockedFifoWriter&) = delete;

    // Still asleep in open(): a woken writer shows "running", then leaves.
    bool stillBlocked() const
    {
        std::ifstream in("/proc/" + std::to_string(child_) + "/syscall");
        long number = -1;
        return child_ > 0 && (in >> number) && (number == SYS_openat || number == SYS_open);
    }

private:
    int pipe_;
    pid_t child_ = -1;
};

}  // namespace vantrel::testing
