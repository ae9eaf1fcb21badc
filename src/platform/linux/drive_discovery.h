#pragma once
// The machine's drives as sysfs shows them to anyone, with no command sent:
// libata's devices, NVMe controllers and disks in USB enclosures, each at its
// drive position (docs/drive-positions.md), and the IDENTIFY data libata
// keeps for its devices.

#include "platform/ata.h"
#include "platform/drive_request.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantrel::linuxdev {

// A drive found at its position: an ATA or ATAPI device on a libata port, an
// NVMe controller, or a disk in a USB enclosure.
struct DrivePosition {
    int position = 0;  // 0..31
    platform::DriveKind kind = platform::DriveKind::Ata;
    std::string devNode;  // e.g. /dev/sda, /dev/sr0 or /dev/nvme0
    dev_t device = 0;     // its number as sysfs gave it; the node must still be this device
    std::string ataDevice = {};  // devP.T, its name in /sys/class/ata_device; empty for the others
    // A USB or SCSI disk's texts, as sysfs gives them.
    std::string scsiVendor = {}, scsiModel = {}, scsiRev = {};
    std::string transport = {};  // a SCSI disk's: "SAS" or "SCSI"
};

// A SCSI disk (type 0, or 14h host-managed zoned) neither behind libata nor
// behind a USB interface: SAS and parallel SCSI HBAs, virtio-scsi,
// scsi_debug, tcm_loop.
struct ScsiDisk {
    std::string hostParent;  // the sysfs path of the device above its SCSI host (the HBA)
    unsigned channel = 0, target = 0, lun = 0;
    std::string devNode;
    dev_t device = 0;
    std::string vendor, model, rev;
    std::string transport;  // "SAS" below a SAS port, else "SCSI"
    // The kernel's identifier from VPD page 83h ("naa.5000c500a1b2c3d4");
    // two paths to one disk share it. Empty when the disk gives none.
    std::string wwid;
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

// Walks sysfs (rooted at `sysfsRoot`, "/sys" on a live system) and gives
// libata's devices at positions 0..31 by their rule. Devices beyond the last
// position are counted into `leftOut` when given.
std::vector<DrivePosition> findAtaPositions(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev",
                                            int* leftOut = nullptr);

// The PCIe NVMe controllers, ordered by PCI address, then controller ID
// (never by the N of nvmeN, which asynchronous probing shuffles).
std::vector<NvmeController> findNvmeControllers(const std::string& sysfsRoot = "/sys",
                                                const std::string& devRoot = "/dev");

// Puts the controllers, in order, on the lowest positions no ATA device
// holds; those that do not fit are left out (counted into `leftOut`). Gives
// all positions in order.
std::vector<DrivePosition> addNvmePositions(std::vector<DrivePosition> ata,
                                            const std::vector<NvmeController>& controllers, int* leftOut = nullptr);

// The SCSI disks, ordered by their HBA's device path (the PCI address for a
// PCI HBA), then channel, target and LUN; never by the host number, which
// probing order gives.
std::vector<ScsiDisk> findScsiDisks(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev");

// Puts the SCSI disks, in order, on the lowest positions the ATA devices
// and NVMe controllers left free; a disk whose vendor is "ATA" is a SATA disk
// behind the HBA's SAT layer (ScsiSat). Those that do not fit are left out.
std::vector<DrivePosition> addScsiPositions(std::vector<DrivePosition> internal, const std::vector<ScsiDisk>& disks,
                                            int* leftOut = nullptr);

// The USB disks in topology order (the B-P.P... path, then the LUN).
std::vector<UsbDisk> findUsbDisks(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev");

// Puts the USB disks, in order, on the lowest positions left free by the
// internal drives, gaps included; those that do not fit are left out.
std::vector<DrivePosition> addUsbPositions(std::vector<DrivePosition> internal, const std::vector<UsbDisk>& disks,
                                           int* leftOut = nullptr);

// All: the ATA devices by their rule, then the NVMe controllers, the SCSI
// disks and the USB disks.
std::vector<DrivePosition> findDrivePositions(const std::string& sysfsRoot = "/sys", const std::string& devRoot = "/dev",
                                              int* leftOut = nullptr);

// Puts `added`, in order, on the lowest positions `held` leaves free, gaps
// included; those that do not fit are left out (counted into `leftOut`).
// Gives all positions in order.
std::vector<DrivePosition> addOnFreePositions(std::vector<DrivePosition> held, const std::vector<DrivePosition>& added,
                                              int* leftOut);

// The machine's drives, walked from /sys and /dev once and walked again only
// when the kernel's uevent sequence number has moved (a device came or went).
// Drives past the last position are left out, and standard error says how
// many, once per walk.
std::vector<DrivePosition> machineDrivePositions();

// The IDENTIFY data libata cached for a device, as its `id` attribute gives
// it (256 words in hex, eight to a line), turned back into the bytes the
// drive sent: each word little-endian. Null unless the text is exactly that.
std::optional<std::array<BYTE, ata::SECTOR_SIZE>> parseCachedIdentify(std::string_view text);
// The same read from /sys/class/ata_device/<ataDevice>/id under `sysfsRoot`.
std::optional<std::array<BYTE, ata::SECTOR_SIZE>> readCachedIdentify(const std::string& ataDevice,
                                                                    const std::string& sysfsRoot = "/sys");

// The kernel's name for a drive: its node's, /dev/sda is sda, /dev/nvme0 nvme0.
std::string kernelName(const DrivePosition& drive);

}  // namespace vantrel::linuxdev
