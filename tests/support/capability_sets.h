#pragma once
// The capability sets of a child process after it changed its own, as the
// kernel shows them in /proc/self/status: the child's changes never reach the
// test's process.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

struct CapabilitySets {
    std::string error;  // what `change` or the child reported; the rest is unset then
    std::uint64_t permitted = 0, effective = 0, inheritable = 0, bounding = 0, ambient = 0;
    bool noNewPrivs = false;
};

inline std::uint64_t ownEffectiveCapabilities()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("CapEff:"))
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// Runs `change` (empty: done; else what failed) in a child, then reads the
// child's sets.
inline CapabilitySets capabilitySetsAfter(const std::function<std::string()>& change)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {"no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        std::string report = change();
        if (report.empty()) {
            std::ifstream status("/proc/self/status");
            report.assign(std::istreambuf_iterator<char>(status), {});
        } else {
            report = "error: " + report;
        }
        const bool written = ::write(pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the child did not end well"};
    if (report.starts_with("error: "))
        return {report.substr(7)};
    std::map<std::string, std::string> fields;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(':'); colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 1);
    const auto set = [&](const char* name) { return std::stoull(fields[name], nullptr, 16); };
    CapabilitySets sets;
    sets.permitted = set("CapPrm");
    sets.effective = set("CapEff");
    sets.inheritable = set("CapInh");
    sets.bounding = set("CapBnd");
    sets.ambient = set("CapAmb");
    sets.noNewPrivs = std::stoi(fields["NoNewPrivs"]) == 1;
    return sets;
}

}  // namespace vantrel::testing
