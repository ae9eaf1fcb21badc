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

// The ioctl gives -1 on a transport failure and the NVMe status (> 0) when
// the controller refuses: only 0 is success.
bool adminCommand(int fd, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10, std::span<std::uint8_t> data)
{
    nvme_admin_cmd command{};
    command.opcode = opcode;
    command.nsid = nsid;
    command.addr = reinterpret_cast<std::uintptr_t>(data.data());
    command.data_len = static_cast<std::uint32_t>(data.size());
    command.cdw10 = cdw10;
    command.timeout_ms = kTimeoutMs;
    return ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command) == 0;
}

}  // namespace

std::unique_ptr<NvmeNode> NvmeNode::open(const std::string& devNode, dev_t device)
{
    // Read-only is enough for admin commands.
    const int fd = openDeviceNode(devNode, device);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<NvmeNode>(new NvmeNode(fd));
}

bool NvmeNode::identifyController(std::span<std::uint8_t, nvme::IDENTIFY_SIZE> data)
{
    return adminCommand(fd_.get(), nvme::ADMIN_IDENTIFY, 0, nvme::IDENTIFY_CNS_CONTROLLER, data);
}

bool NvmeNode::readHealthLog(std::span<std::uint8_t, nvme::HEALTH_LOG_SIZE> data)
{
    return adminCommand(fd_.get(), nvme::ADMIN_GET_LOG_PAGE, nvme::NSID_ALL, nvme::HEALTH_LOG_CDW10, data);
}

bool hasSysAdminCapability()
{
    return hasEffectiveCapability(CAP_SYS_ADMIN);
}

}  // namespace vantrel::linuxdev
