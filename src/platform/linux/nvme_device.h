#pragma once
// An NVMe controller's character node (/dev/nvmeN) and the only two admin
// commands Vantrel sends to it.

#include "platform/linux/file_descriptor.h"
#include "platform/nvme.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace vantrel::linuxdev {

// An NVMe controller that reads its two blocks; NvmeNode on a live system.
// No other command can be expressed through it.
class NvmeAdminDevice {
public:
    virtual ~NvmeAdminDevice() = default;
    // Identify Controller (CNS 1).
    virtual bool identifyController(std::span<std::uint8_t, nvme::IDENTIFY_SIZE> data) = 0;
    // Get Log Page 02h, 512 bytes, NSID FFFFFFFFh.
    virtual bool readHealthLog(std::span<std::uint8_t, nvme::HEALTH_LOG_SIZE> data) = 0;
};

class NvmeNode final : public NvmeAdminDevice {
public:
    // Null when the node cannot be opened or is no longer device `device`
    // (a hot-plug gave its name to another).
    static std::unique_ptr<NvmeNode> open(const std::string& devNode, dev_t device);

    bool identifyController(std::span<std::uint8_t, nvme::IDENTIFY_SIZE> data) override;
    bool readHealthLog(std::span<std::uint8_t, nvme::HEALTH_LOG_SIZE> data) override;

private:
    explicit NvmeNode(int fd) : fd_(fd) {}
    FileDescriptor fd_;
};

// Whether CAP_SYS_ADMIN is in the process's effective set: the kernel
// refuses both admin commands without it (CAP_SYS_RAWIO does not help).
bool hasSysAdminCapability();

}  // namespace vantrel::linuxdev
