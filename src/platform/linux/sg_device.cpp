#include "platform/linux/sg_device.h"

#include "platform/linux/device_node.h"

#include <linux/capability.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace vantrel::linuxdev {
namespace {

constexpr unsigned kTimeoutMs = 10'000;

}  // namespace

std::unique_ptr<SgDevice> SgDevice::open(const std::string& devNode, dev_t device)
{
    const int fd = openDeviceNode(devNode, device);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<SgDevice>(new SgDevice(fd));
}

SgOutcome SgDevice::send(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                         std::span<std::uint8_t> sense)
{
    return sendSgIo(fd_.get(), cdb, dataIn, sense);
}

SgOutcome sendSgIo(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                   std::span<std::uint8_t> sense)
{
    Cdb16 command{};  // sg_io_hdr takes a non-const pointer
    if (cdb.size() > command.size()) {
        SgOutcome tooLong;
        tooLong.ioctlResult = -1;
        return tooLong;
    }
    std::copy(cdb.begin(), cdb.end(), command.begin());
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = command.data();
    io.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(sense.size(), 255));
    io.sbp = sense.data();
    io.dxfer_direction = dataIn.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
    io.dxfer_len = static_cast<unsigned>(dataIn.size());
    io.dxferp = dataIn.empty() ? nullptr : dataIn.data();
    io.timeout = kTimeoutMs;

    SgOutcome outcome;
    outcome.ioctlResult = ::ioctl(fd, SG_IO, &io);
    outcome.scsiStatus = io.status;
    outcome.hostStatus = io.host_status;
    outcome.driverStatus = io.driver_status;
    outcome.residual = io.resid;
    outcome.sense = std::span<const std::uint8_t>(sense.data(), std::min<std::size_t>(io.sb_len_wr, sense.size()));
    return outcome;
}

bool hasEffectiveCapability(unsigned capability)
{
    // Straight to the system call: version 3 reports two 32-bit words per set.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (capability >= 32 * _LINUX_CAPABILITY_U32S_3 || ::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

bool hasRawIoCapability()
{
    return hasEffectiveCapability(CAP_SYS_RAWIO);
}

}  // namespace vantrel::linuxdev
