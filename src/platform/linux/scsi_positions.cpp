// SCSI disks on HBAs (SAS, parallel SCSI, virtio-scsi, the kernel's own
// emulated and loopback targets), read from sysfs, and the positions they take
// after libata's devices and the NVMe controllers. Nothing throws: a disk
// with a missing or odd entry is left out.

#include "platform/linux/drive_discovery.h"

#include "platform/ata.h"
#include "platform/linux/block_walk.h"
#include "platform/linux/device_node.h"
#include "platform/linux/sysfs_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

namespace vantrel::linuxdev {
namespace {

using sysfs::baseName;
using sysfs::parentOf;

// Direct access, and host-managed zoned (14h), as sysfs writes the type.
bool isDiskType(std::string_view type) { return type == "0" || type == "20"; }

// "ata3", "usb1": a libata port or a USB bus on the way up.
bool startsWithNumbered(std::string_view name, std::string_view prefix)
{
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix
           && sysfs::parseNumber(name.substr(prefix.size()));
}

struct Ancestry {
    bool libata = false, usb = false, sas = false;
    std::string hostParent;
};

// Walks up from the SCSI device: through targetH:C:T and hostH to the HBA.
Ancestry ancestryOf(std::string_view scsiDevice)
{
    Ancestry a;
    for (std::string_view dir = parentOf(scsiDevice); !dir.empty() && dir != "/"; dir = parentOf(dir)) {
        const std::string_view name = baseName(dir);
        a.libata = a.libata || startsWithNumbered(name, "ata");
        a.usb = a.usb || startsWithNumbered(name, "usb");
        a.sas = a.sas || name.substr(0, 11) == "end_device-" || name.substr(0, 5) == "port-";
        if (a.hostParent.empty() && startsWithNumbered(name, "host"))
            a.hostParent = std::string(parentOf(dir));
    }
    return a;
}

// "H:C:T:L" to C, T and L.
std::optional<std::array<unsigned, 3>> addressOf(std::string_view scsiName)
{
    std::array<unsigned, 4> parts{};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t colon = scsiName.find(':');
        const auto number = sysfs::parseNumber(scsiName.substr(0, colon));
        if (!number || (k < 3) == (colon == std::string_view::npos))
            return std::nullopt;
        parts[k] = *number;
        scsiName.remove_prefix(colon == std::string_view::npos ? scsiName.size() : colon + 1);
    }
    return std::array<unsigned, 3>{parts[1], parts[2], parts[3]};
}

std::optional<ScsiDisk> describeBlock(const std::string& root, const std::string& devRoot, const std::string& name)
{
    const auto blockDir = sysfs::resolve(root + "/block/" + name);
    if (!blockDir)
        return std::nullopt;
    const auto scsiDevice = sysfs::resolve(*blockDir + "/device");
    if (!scsiDevice || !isDiskType(sysfs::readAttribute(*scsiDevice + "/type")))
        return std::nullopt;
    const auto address = addressOf(baseName(*scsiDevice));
    const Ancestry ancestry = ancestryOf(*scsiDevice);
    if (!address || ancestry.libata || ancestry.usb || ancestry.hostParent.empty())
        return std::nullopt;
    const auto device = parseDeviceNumber(sysfs::readAttribute(*blockDir + "/dev"));
    if (!device)
        return std::nullopt;
    std::string node = name;
    std::replace(node.begin(), node.end(), '!', '/');
    return ScsiDisk{ancestry.hostParent,
                    (*address)[0],
                    (*address)[1],
                    (*address)[2],
                    sysfs::join(devRoot, node),
                    *device,
                    sysfs::readAttribute(*scsiDevice + "/vendor"),
                    sysfs::readAttribute(*scsiDevice + "/model"),
                    sysfs::readAttribute(*scsiDevice + "/rev"),
                    ancestry.sas ? "SAS" : "SCSI",
                    sysfs::readAttribute(*scsiDevice + "/wwid")};
}

}  // namespace

std::vector<ScsiDisk> findScsiDisks(const std::string& sysfsRoot, const std::string& devRoot)
{
    auto disks = describeBlocks(sysfsRoot, devRoot, describeBlock);
    std::sort(disks.begin(), disks.end(), [](const ScsiDisk& a, const ScsiDisk& b) {
        return std::tie(a.hostParent, a.channel, a.target, a.lun) < std::tie(b.hostParent, b.channel, b.target, b.lun);
    });
    // Multipath: each further path to a disk already listed is the same disk.
    std::set<std::string> seen;
    std::erase_if(disks, [&](const ScsiDisk& d) { return !d.wwid.empty() && !seen.insert(d.wwid).second; });
    return disks;
}

std::vector<DrivePosition> addScsiPositions(std::vector<DrivePosition> internal, const std::vector<ScsiDisk>& disks,
                                            int* leftOut)
{
    std::vector<DrivePosition> added;
    for (const ScsiDisk& d : disks) {
        const auto kind = d.vendor == "ATA" ? platform::DriveKind::ScsiSat : platform::DriveKind::Scsi;
        added.push_back({0, kind, d.devNode, d.device, {}, d.vendor, d.model, d.rev, d.transport});
    }
    return addOnFreePositions(std::move(internal), added, leftOut);
}

}  // namespace vantrel::linuxdev
