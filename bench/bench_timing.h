// Timing pieces the benches share: medians in milliseconds and a quiet child
// process (the command-line tools they are weighed against).
#pragma once

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vantrel::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs argv (found on PATH) with its output thrown away; the time to its exit,
// and its exit status in `status` when given (128 when it did not exit).
inline double runQuiet(std::vector<const char*> argv, int* status = nullptr)
{
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    return ms(Clock::now() - start);
}

}  // namespace vantrel::bench

