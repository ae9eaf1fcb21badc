#pragma once
// A drive's block node driven through the kernel's SG_IO ioctl.

#include "platform/linux/file_descriptor.h"
#include "platform/linux/pass_through.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace vantrel::linuxdev {

class SgDevice final : public PassThroughDevice {
public:
    // Null when the node cannot be opened or is no longer device `device`
    // (see device_node.h).
    static std::unique_ptr<SgDevice> open(const std::string& devNode, dev_t device);

    SgOutcome send(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                   std::span<std::uint8_t> sense) override;

private:
    explicit SgDevice(int fd) : fd_(fd) {}
    FileDescriptor fd_;
};

// One SCSI command (at most 16 bytes) through SG_IO on `fd`, data in when
// `dataIn` is not empty; the outcome's sense points into `sense`.
SgOutcome sendSgIo(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                   std::span<std::uint8_t> sense);

// Whether CAP_SYS_RAWIO is in the process's effective set; libata refuses
// every pass-through command without it.
bool hasRawIoCapability();

// Whether `capability` (a CAP_* number) is in the process's effective set.
bool hasEffectiveCapability(unsigned capability);

}  // namespace vantrel::linuxdev
