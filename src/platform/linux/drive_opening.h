#pragma once
// Opening the drives discovery found as one bus: what privileges they need,
// which of them the process may use, and the nodes' openers (SG_IO for
// libata devices and USB disks, the admin ioctl for NVMe controllers).

#include "platform/drive_bus.h"
#include "platform/linux/drive_discovery.h"

#include <functional>
#include <memory>
#include <vector>

namespace vantrel::linuxdev {

class PassThroughDevice;
class NvmeAdminDevice;

// The capabilities the drives at `positions` need: CAP_SYS_RAWIO for ATA
// pass-through, CAP_SYS_ADMIN for NVMe admin commands.
struct Privileges {
    bool rawIo = false;
    bool sysAdmin = false;
};
Privileges neededPrivileges(const std::vector<DrivePosition>& positions);
Privileges heldPrivileges();
constexpr bool covers(Privileges held, Privileges needed)
{
    return (held.rawIo || !needed.rawIo) && (held.sysAdmin || !needed.sysAdmin);
}

// Opens the bus of the machine's drives. Null when drives exist but none can
// be used (no privilege, or no node opens); an empty bus when there is no
// drive at all. Nodes open as their first command arrives.
std::unique_ptr<platform::DriveBus> openAtaBus();
// The same over positions already found.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions);

// Opens a libata device's or a USB disk's node for pass-through; null when
// it cannot be opened.
using NodeOpener = std::function<std::unique_ptr<PassThroughDevice>(const DrivePosition& device)>;
// Opens an NVMe controller's node; null when it cannot be opened.
using NvmeOpener = std::function<std::unique_ptr<NvmeAdminDevice>(const DrivePosition& controller)>;

// openAtaBus over positions without NVMe controllers: `rawIo` tells whether
// the process may send pass-through commands, `open` opens a node.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, bool rawIo,
                                               const NodeOpener& open);

// The same with NVMe controllers among the positions. A drive whose
// capability the process lacks is left out (the kernel would refuse all its
// commands); when no drive is left, or none opens, the bus does not open.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, Privileges held,
                                               const NodeOpener& open, const NvmeOpener& openNvme);

}  // namespace vantrel::linuxdev
