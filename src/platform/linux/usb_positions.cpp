// SCSI disks behind USB bridges (usb-storage and uas), read from sysfs, and
// the positions they take after the internal drives. As in the ATA walk,
// nothing throws: a disk with a missing or odd entry is left out.

#include "platform/linux/drive_discovery.h"

#include "platform/ata.h"
#include "platform/linux/block_walk.h"
#include "platform/linux/device_node.h"
#include "platform/linux/sysfs_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>

namespace vantrel::linuxdev {
namespace {

using sysfs::baseName;
using sysfs::parentOf;

// The SCSI peripheral device type of a direct-access block device: a disk,
// a card reader's slot or a stick. CDs (5) and the rest are not.
constexpr std::string_view kScsiDiskType = "0";

// How far above the SCSI device its USB interface may sit:
// <interface>/hostH/targetH:C:T/H:C:T:L is three levels.
constexpr int kMaxLevelsToInterface = 4;

// "B-P.P.P:C.I", a USB interface, to B, P, P, P. A root hub's own interface
// ("B-0:1.0") or anything else gives nothing.
std::optional<std::vector<unsigned>> interfaceTopology(std::string_view name)
{
    const std::size_t colon = name.find(':');
    const std::size_t dash = name.find('-');
    if (colon == std::string_view::npos || dash == std::string_view::npos || dash > colon)
        return std::nullopt;
    std::vector<unsigned> path;
    const auto bus = sysfs::parseNumber(name.substr(0, dash));
    if (!bus)
        return std::nullopt;
    path.push_back(*bus);
    std::string_view ports = name.substr(dash + 1, colon - dash - 1);
    while (true) {
        const std::size_t dot = ports.find('.');
        const auto port = sysfs::parseNumber(ports.substr(0, dot));
        if (!port || *port == 0)
            return std::nullopt;
        path.push_back(*port);
        if (dot == std::string_view::npos)
            break;
        ports.remove_prefix(dot + 1);
    }
    // The configuration and interface after the colon: "C.I".
    const std::string_view config = name.substr(colon + 1);
    const std::size_t dot = config.find('.');
    if (dot == std::string_view::npos || !sysfs::parseNumber(config.substr(0, dot))
        || !sysfs::parseNumber(config.substr(dot + 1)))
        return std::nullopt;
    return path;
}

bool isUsbStorageDriver(std::string_view driver)
{
    return driver == "usb-storage" || driver == "uas";
}

// The topology of the USB interface above a SCSI device, when a USB storage
// driver is bound to it.
std::optional<std::vector<unsigned>> usbTopologyAbove(std::string_view scsiDevice)
{
    std::string_view dir = parentOf(scsiDevice);
    for (int level = 0; level < kMaxLevelsToInterface && !dir.empty(); ++level, dir = parentOf(dir)) {
        const auto topology = interfaceTopology(baseName(dir));
        if (!topology)
            continue;
        const auto driver = sysfs::readLink(std::string(dir) + "/driver");
        if (driver && isUsbStorageDriver(baseName(*driver)))
            return topology;
        return std::nullopt;
    }
    return std::nullopt;
}

// "H:C:T:L" to L.
std::optional<unsigned> lunOf(std::string_view scsiName)
{
    const std::size_t colon = scsiName.rfind(':');
    if (colon == std::string_view::npos || std::count(scsiName.begin(), scsiName.end(), ':') != 3)
        return std::nullopt;
    return sysfs::parseNumber(scsiName.substr(colon + 1));
}

std::optional<UsbDisk> describeBlock(const std::string& root, const std::string& devRoot, const std::string& name)
{
    const auto blockDir = sysfs::resolve(root + "/block/" + name);
    if (!blockDir)
        return std::nullopt;
    const auto scsiDevice = sysfs::resolve(*blockDir + "/device");
    if (!scsiDevice || sysfs::readAttribute(*scsiDevice + "/type") != kScsiDiskType)
        return std::nullopt;
    const auto lun = lunOf(baseName(*scsiDevice));
    if (!lun)
        return std::nullopt;
    auto topology = usbTopologyAbove(*scsiDevice);
    if (!topology)
        return std::nullopt;
    const auto device = parseDeviceNumber(sysfs::readAttribute(*blockDir + "/dev"));
    if (!device)
        return std::nullopt;
    std::string node = name;
    std::replace(node.begin(), node.end(), '!', '/');
    return UsbDisk{std::move(*topology),
                   *lun,
                   sysfs::join(devRoot, node),
                   *device,
                   sysfs::readAttribute(*scsiDevice + "/vendor"),
                   sysfs::readAttribute(*scsiDevice + "/model"),
                   sysfs::readAttribute(*scsiDevice + "/rev")};
}

}  // namespace

std::vector<UsbDisk> findUsbDisks(const std::string& sysfsRoot, const std::string& devRoot)
{
    auto disks = describeBlocks(sysfsRoot, devRoot, describeBlock);
    std::sort(disks.begin(), disks.end(), [](const UsbDisk& a, const UsbDisk& b) {
        return std::tie(a.topology, a.lun) < std::tie(b.topology, b.lun);
    });
    return disks;
}

std::vector<DrivePosition> addUsbPositions(std::vector<DrivePosition> internal, const std::vector<UsbDisk>& disks,
                                           int* leftOut)
{
    std::vector<DrivePosition> added;
    for (const UsbDisk& d : disks)
        added.push_back({0, platform::DriveKind::Usb, d.devNode, d.device, {}, d.vendor, d.model, d.rev});
    return addOnFreePositions(std::move(internal), added, leftOut);
}

}  // namespace vantrel::linuxdev
