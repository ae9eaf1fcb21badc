#pragma once
// An NVMe controller's character node (/dev/nvmeN) and the admin commands
// that read from it.

#include "platform/drive_request.h"
#include "platform/linux/file_descriptor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace vantrel::linuxdev {

// An NVMe controller that carries admin commands; NvmeNode on a live system.
class NvmeAdminDevice {
public:
    virtual ~NvmeAdminDevice() = default;
    // One admin command; `data` receives its command.dataLength bytes. True
    // when the controller completed it without error.
    virtual bool admin(const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) = 0;
};

class NvmeNode final : public NvmeAdminDevice {
public:
    // Null when the node cannot be opened or is no longer device `device`
    // (a hot-plug gave its name to another).
    static std::unique_ptr<NvmeNode> open(const std::string& devNode, dev_t device);

    // Only commands that read: one whose opcode moves data to the controller
    // is refused, as is a data area of another size than dataLength.
    bool admin(const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override;

private:
    explicit NvmeNode(int fd) : fd_(fd) {}
    FileDescriptor fd_;
};

// Whether CAP_SYS_ADMIN is in the process's effective set: the kernel
// refuses the admin commands without it (CAP_SYS_RAWIO does not help).
bool hasSysAdminCapability();

}  // namespace vantrel::linuxdev
