#pragma once
// The command ring target_core_user shares through its UIO device: the
// kernel queues SCSI commands, we answer them in place and say so.

#include "disk.h"

#include <cstdio>
#include <string>

namespace vantrel::scsi_target {

class UioRing {
public:
    // Throws std::system_error when the device cannot be opened or mapped,
    // std::runtime_error when its mailbox is of another version.
    explicit UioRing(const std::string& node);
    ~UioRing();
    UioRing(const UioRing&) = delete;
    UioRing& operator=(const UioRing&) = delete;

    // Answers every command queued so far; trace gets one line per command.
    void serve(Disk& disk, std::FILE* trace);
    // Blocks until the kernel queues more; false once a blocked SIGTERM or
    // SIGINT arrives (the caller blocks them before).
    bool wait();

private:
    void answer(Disk& disk, std::uint8_t* entry, std::FILE* trace);

    int fd_ = -1;
    std::size_t size_ = 0;
    std::uint8_t* map_ = nullptr;
};

}  // namespace vantrel::scsi_target
