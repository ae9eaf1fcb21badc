#include "platform/linux/nvme_device.h"

#include "platform/linux/device_node.h"
#include "platform/linux/sg_device.h"

#include <linux/capability.h>
#include <linux/ioctl.h>  // _IOWR, which nvme_ioctl.h uses without including it
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <cstddef>

namespace vantrel::linuxdev {
namespace {

// The kernel's layout of the command, which the ioctl number encodes too.
static_assert(sizeof(nvme_admin_cmd) == 72);
static_assert(offsetof(nvme_admin_cmd, nsid) == 4 && offsetof(nvme_admin_cmd, addr) == 24
              && offsetof(nvme_admin_cmd, data_len) == 36 && offsetof(nvme_admin_cmd, cdw10) == 40
              && offsetof(nvme_admin_cmd, timeout_ms) == 64);

constexpr std::uint32_t kTimeoutMs = 10'000;

// An admin opcode's two low bits give its data direction; bit 0 set means
// host to controller (and both set, both ways).
constexpr std::uint8_t kHostToController = 0x01;

}  // namespace

std::unique_ptr<NvmeNode> NvmeNode::open(const std::string& devNode, dev_t device)
{
    // Read-only is enough for admin commands.
    const int fd = openDeviceNode(devNode, device);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<NvmeNode>(new NvmeNode(fd));
}

// The ioctl gives -1 on a transport failure and the NVMe status (> 0) when
// the controller refuses: only 0 is success.
bool NvmeNode::admin(const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data)
{
    if (data.size() != command.dataLength || (command.opcode & kHostToController))
        return false;
    nvme_admin_cmd ioctlCommand{};
    ioctlCommand.opcode = command.opcode;
    ioctlCommand.nsid = command.nsid;
    ioctlCommand.addr = data.empty() ? 0 : reinterpret_cast<std::uintptr_t>(data.data());
    ioctlCommand.data_len = command.dataLength;
    ioctlCommand.cdw10 = command.cdw10;
    ioctlCommand.timeout_ms = kTimeoutMs;
    return ::ioctl(fd_.get(), NVME_IOCTL_ADMIN_CMD, &ioctlCommand) == 0;
}

bool hasSysAdminCapability()
{
    return hasEffectiveCapability(CAP_SYS_ADMIN);
}

}  // namespace vantrel::linuxdev
