#pragma once
// ATA PASS-THROUGH sent on to a libata disk of this machine over SG_IO.

#include "disk.h"

#include <string>

namespace vantrel::scsi_target {

class SgIoForwarder : public AtaForwarder {
public:
    // Throws std::system_error when the node cannot be opened.
    explicit SgIoForwarder(const std::string& node);
    ~SgIoForwarder() override;
    SgIoForwarder(const SgIoForwarder&) = delete;
    SgIoForwarder& operator=(const SgIoForwarder&) = delete;

    Reply forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                  std::size_t transferLength) override;

private:
    int fd_;
};

}  // namespace vantrel::scsi_target
