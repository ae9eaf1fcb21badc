// Timing pieces the drive benches share: medians in milliseconds, a quiet
// child process (the command-line tools they are weighed against), and the
// open/close and Check SMART steps of drive 0 through the form.
#pragma once

#include "app/Unit1.h"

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

// Runs argv (found on PATH) with its output thrown away; the time to its exit.
inline double runQuiet(std::vector<const char*> argv)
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
    int status = 0;
    waitpid(pid, &status, 0);
    return ms(Clock::now() - start);
}

// Opening and closing drive 0 as the form does, without reading it.
inline double openDrive0()
{
    const auto start = Clock::now();
    CloseHandle(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    return ms(Clock::now() - start);
}

// Check SMART on drive 0, as right after start-up: window thread to rows.
inline double checkSmart()
{
    const auto start = Clock::now();
    Form1->mnuFileCheckSmartClick(nullptr);
    return ms(Clock::now() - start);
}

}  // namespace vantrel::bench
