// NVMe controllers from /sys/class/nvme and the positions they take beside
// libata's devices. Like the ATA walk, nothing here throws: a controller with
// a missing or odd entry is left out.

#include "platform/linux/drive_discovery.h"

#include "platform/ata.h"
#include "platform/linux/device_node.h"
#include "platform/linux/sysfs_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tuple>

namespace vantrel::linuxdev {
namespace {

// "0000:00:04.0" -> (domain, bus, device, function), compared as numbers:
// a domain may be wider than four digits.
std::optional<std::array<unsigned, 4>> pciKey(std::string_view address)
{
    const auto colon1 = address.find(':');
    const auto colon2 = address.find(':', colon1 == std::string_view::npos ? colon1 : colon1 + 1);
    const auto dot = address.find('.', colon2 == std::string_view::npos ? colon2 : colon2 + 1);
    if (colon1 == std::string_view::npos || colon2 == std::string_view::npos || dot == std::string_view::npos)
        return std::nullopt;
    const auto domain = sysfs::parseNumber(address.substr(0, colon1), 16);
    const auto bus = sysfs::parseNumber(address.substr(colon1 + 1, colon2 - colon1 - 1), 16);
    const auto device = sysfs::parseNumber(address.substr(colon2 + 1, dot - colon2 - 1), 16);
    const auto function = sysfs::parseNumber(address.substr(dot + 1), 16);
    if (!domain || !bus || !device || !function)
        return std::nullopt;
    return std::array<unsigned, 4>{*domain, *bus, *device, *function};
}

bool isControllerName(std::string_view name)
{
    return name.size() > 4 && name.substr(0, 4) == "nvme"
           && name.find_first_not_of("0123456789", 4) == std::string_view::npos;
}

struct Found {
    std::array<unsigned, 4> pci;
    unsigned cntlid;
    NvmeController controller;
};

}  // namespace

std::vector<NvmeController> findNvmeControllers(const std::string& sysfsRoot, const std::string& devRoot)
{
    const std::string classDir = sysfsRoot + "/class/nvme";
    std::vector<Found> found;
    for (const std::string& name : sysfs::sortedNames(classDir)) {
        if (!isControllerName(name))
            continue;
        const std::string dir = classDir + "/" + name;
        // Controllers reached over a fabric (tcp, rdma, fc, loop) are not this
        // machine's drives, and have no PCI address to order them by.
        if (sysfs::readAttribute(dir + "/transport") != "pcie")
            continue;
        const std::string address = sysfs::readAttribute(dir + "/address");
        const auto pci = pciKey(address);
        unsigned cntlid = 0;
        const std::string id = sysfs::readAttribute(dir + "/cntlid");
        const auto [stop, error] = std::from_chars(id.data(), id.data() + id.size(), cntlid);
        const auto device = parseDeviceNumber(sysfs::readAttribute(dir + "/dev"));
        if (!pci || id.empty() || error != std::errc{} || stop != id.data() + id.size() || !device)
            continue;
        found.push_back({*pci, cntlid, {address, cntlid, devRoot + "/" + name, *device}});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.pci, a.cntlid) < std::tie(b.pci, b.cntlid); });
    std::vector<NvmeController> controllers;
    for (Found& f : found)
        controllers.push_back(std::move(f.controller));
    return controllers;
}

std::vector<DrivePosition> addNvmePositions(std::vector<DrivePosition> ata,
                                            const std::vector<NvmeController>& controllers, int* leftOut)
{
    std::vector<DrivePosition> added;
    for (const NvmeController& c : controllers)
        added.push_back({0, platform::DriveKind::Nvme, c.devNode, c.device});
    return addOnFreePositions(std::move(ata), added, leftOut);
}

}  // namespace vantrel::linuxdev
