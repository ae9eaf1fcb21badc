#include "ata_forward.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vantrel::scsi_target {

namespace {

constexpr unsigned kTimeoutMs = 60000;
constexpr std::uint8_t kProtocolNonData = 3;

// The direction comes from the CDB itself (T_LENGTH, T_DIR, protocol): the
// ring gives a buffer but not which way it goes.
int direction(std::span<const std::uint8_t> cdb) {
    const std::uint8_t protocol = (cdb[1] >> 1) & 0x0F;
    const bool hasData = (cdb[2] & 0x03) != 0;
    if (!hasData || protocol == kProtocolNonData) return SG_DXFER_NONE;
    return (cdb[2] & 0x08) ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
}

}  // namespace

SgIoForwarder::SgIoForwarder(const std::string& node) : fd_(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + node);
}

SgIoForwarder::~SgIoForwarder() {
    ::close(fd_);
}

Reply SgIoForwarder::forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                             std::size_t transferLength) {
    std::vector<std::uint8_t> command(cdb.begin(), cdb.end());
    std::vector<std::uint8_t> buffer(transferLength, 0);
    const int dxfer = direction(cdb);
    if (dxfer == SG_DXFER_TO_DEV) std::copy_n(dataOut.begin(), std::min(dataOut.size(), buffer.size()), buffer.begin());
    if (dxfer == SG_DXFER_NONE) buffer.clear();
    std::vector<std::uint8_t> sense(96, 0);

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = dxfer;
    io.cmd_len = static_cast<unsigned char>(command.size());
    io.cmdp = command.data();
    io.dxfer_len = static_cast<unsigned>(buffer.size());
    io.dxferp = buffer.empty() ? nullptr : buffer.data();
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    io.timeout = kTimeoutMs;
    if (::ioctl(fd_, SG_IO, &io) != 0 || io.host_status != 0 || (io.driver_status & ~0x08) != 0)
        return {kStatusCheckCondition, fixedSense({kSenseAbortedCommand, 0x00, 0x00}), {}};

    Reply reply;
    reply.status = io.status;
    sense.resize(io.sb_len_wr);
    reply.sense = std::move(sense);
    if (dxfer == SG_DXFER_FROM_DEV) {
        const auto resid = static_cast<std::size_t>(std::clamp(io.resid, 0, static_cast<int>(buffer.size())));
        buffer.resize(buffer.size() - resid);
        reply.data = std::move(buffer);
    }
    return reply;
}

}  // namespace vantrel::scsi_target
