#pragma once
// Real drives: the kernel's ATA PASS-THROUGH(16) through SG_IO on the block
// devices of libata's ports.

#include "platform/ata.h"
#include "platform/drive_bus.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantrel::linuxdev {

class PassThroughDevice;
class NvmeAdminDevice;

// A device found on an ATA port, or an NVMe controller, at its drive position.
struct DrivePosition {
    int position = 0;     // 0..31
    bool atapi = false;
    std::string devNode;  // e.g. /dev/sda, /dev/sr0 or /dev/nvme0
    dev_t device = 0;     // its number as sysfs gave it; the node must still be this device
    bool nvme = false;
    std::string ataDevice = {};  // devP.T, its name in /sys/class/ata_device; empty for NVMe
    // A SCSI disk behind a USB bridge, with the texts its enclosure reports.
    bool usb = false;
    std::string scsiVendor = {}, scsiModel = {}, scsiRev = {};
};

// A SCSI disk whose path leads through a USB interface bound to usb-storage
// or uas.
struct UsbDisk {
    std::vector<unsigned> topology;  // bus, then the ports from the root hub out
    unsigned lun = 0;
    std::string devNode;  // e.g. /dev/sdc
    dev_t device = 0;
    std::string vendor, model, rev;  // the SCSI device's sysfs texts
};

// An NVMe controller found in /sys/class/nvme.
struct NvmeController {
    std::string pciAddress;  // domain:bus:device.function, as sysfs writes it
    unsigned cntlid = 0;
    std::string devNode;     // its character node, /dev/nvmeN
    dev_t device = 0;        // the node's number as sysfs gave it
};

// Walks sysfs (rooted at `sysfsRoot`, "/sys" on a live system) and gives the
// devices at positions 0..31 by the rule documented in docs/drive-positions.md.
// Devices beyond the last position are counted into `leftOut` when given.
std::vector<DrivePosition> findDrivePositions(const std::string& sysfsRoot = "/sys",
                                          const std::string& devRoot = "/dev", int* leftOut = nullptr);

// The IDENTIFY data libata cached for a device, as its `id` attribute gives
// it (256 words in hex, eight to a line), turned back into the bytes the
// drive sent: each word little-endian. Null unless the text is exactly that.
std::optional<std::array<BYTE, ata::SECTOR_SIZE>> parseCachedIdentify(std::string_view text);
// The same read from /sys/class/ata_device/<ataDevice>/id under `sysfsRoot`.
std::optional<std::array<BYTE, ata::SECTOR_SIZE>> readCachedIdentify(const std::string& ataDevice,
                                                                    const std::string& sysfsRoot = "/sys");

// The PCIe NVMe controllers, ordered by PCI address, then controller ID
// (never by the N of nvmeN, which asynchronous probing shuffles).
std::vector<NvmeController> findNvmeControllers(const std::string& sysfsRoot = "/sys",
                                                const std::string& devRoot = "/dev");

// Puts the controllers, in order, on the lowest positions no ATA device
// holds; those that do not fit are left out (counted into `leftOut`). Gives
// all positions in order.
std::vector<DrivePosition> addNvmePositions(std::vector<DrivePosition> ata, const std::vector<NvmeController>& controllers,
                                          int* leftOut = nullptr);

// The USB disks in topology order (the B-P.P... path, then the LUN).
std::vector<UsbDisk> findUsbDisks(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev");

// Puts the USB disks, in order, on the lowest positions left free by the
// internal drives, gaps included; those that do not fit are left out.
std::vector<DrivePosition> addUsbPositions(std::vector<DrivePosition> internal, const std::vector<UsbDisk>& disks,
                                         int* leftOut = nullptr);

// All: the ATA devices by their rule, then the NVMe controllers, then the
// USB disks.
std::vector<DrivePosition> findDrivePositions(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev",
                                            int* leftOut = nullptr);

// The machine's drives, walked from /sys and /dev once and walked again only
// when the kernel's uevent sequence number has moved (a device came or went).
// Drives past the last position are left out, and standard error says how
// many, once per walk.
std::vector<DrivePosition> machineDrivePositions();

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

// Opens the bus of the ATA devices and NVMe controllers. Null when drives
// exist but none can be used (no privilege, or no node opens); an empty bus
// when there is no drive at all. Nodes open as their first command arrives.
std::unique_ptr<platform::DriveBus> openAtaBus();
// The same over positions already found.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions);

// Opens a device's node for pass-through; null when it cannot be opened.
using NodeOpener = std::function<std::unique_ptr<PassThroughDevice>(const DrivePosition& device)>;

// openAtaBus over the given devices: `rawIo` tells whether the process may
// send pass-through commands, `open` opens a node.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, bool rawIo,
                                               const NodeOpener& open);

using NvmeOpener = std::function<std::unique_ptr<NvmeAdminDevice>(const DrivePosition& controller)>;

// The same with NVMe controllers among the positions. A drive whose
// capability the process lacks is left out (the kernel would refuse all its
// commands); when no drive is left, or none opens, the bus does not open.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, Privileges held,
                                               const NodeOpener& open, const NvmeOpener& openNvme);

}  // namespace vantrel::linuxdev
