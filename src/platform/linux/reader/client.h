#pragma once
// The program's side of the drive reader: starts the reader once per run (at
// the first open that needs it), keeps it, and speaks to it with bounded
// waits. A reader that dies, hangs or breaks the protocol is ended; the
// request in flight fails and the next open starts a new one.

#include "platform/drive_bus.h"
#include "platform/linux/reader/protocol.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::reader {

struct ReaderTimeouts {
    // The first answer of a new reader waits for the desktop's
    // authentication dialog.
    int startMs = 120'000;
    // Longer than the reader's own drive command limit (10 s).
    int requestMs = 15'000;
};

class ReaderProcess {
public:
    // `argv` runs the reader, by absolute paths; no shell is involved.
    explicit ReaderProcess(std::vector<std::string> argv, ReaderTimeouts timeouts = {});
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // One request and its response. False when no answer came as the
    // protocol wants it; the reader has then been ended.
    bool exchange(Kind kind, std::span<const std::uint8_t> requestBody, Status& status,
                  std::span<std::uint8_t> responseBody);

    // Ends the reader after an answer whose body breaks the protocol.
    void breakOff();

    // How many readers have been started in this run, and the running one.
    int starts() const { return starts_; }
    pid_t pid() const { return pid_; }

private:
    bool start();
    void end();
    bool exited();
    void reapEnded();

    std::vector<std::string> argv_;
    ReaderTimeouts timeouts_;
    std::mutex mutex_;
    pid_t pid_ = -1;
    int socket_ = -1;
    bool answeredOnce_ = false;
    int starts_ = 0;
    std::vector<pid_t> ending_;  // ended readers not reaped yet
};

// Opens the SMART device through the reader: null when the reader could not
// be started, authentication was refused, or no drive could be opened.
std::unique_ptr<platform::DriveBus> openReaderBus(ReaderProcess& reader);

}  // namespace vantrel::reader
