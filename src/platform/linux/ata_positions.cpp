// Drive positions of libata's devices, read from sysfs. Every file may be
// missing or odd (a fake tree in tests, a kernel of another age): such a
// device is skipped, nothing throws. This runs at every opening of the SMART
// device, so it reads little: empty slots stop at their class, ports and
// controllers are read once, a device's block node is looked up under its own
// port, and each link is read once rather than resolved part by part.

#include "platform/linux/drive_discovery.h"

#include "platform/ata.h"
#include "platform/linux/device_node.h"
#include "platform/linux/sysfs_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace vantrel::linuxdev {
namespace {

using sysfs::baseName;
using sysfs::parentOf;
using sysfs::parseNumber;
using sysfs::readAttribute;
using sysfs::resolve;
using sysfs::sortedNames;

constexpr unsigned kDevicesPerLink = 2;  // master and slave

// A device on a host link: devP.T in sysfs, ataP/.../H:0:T:0 in SCSI terms.
struct AtaAddress {
    unsigned port = 0;   // P: global port number
    unsigned devno = 0;  // T: 0 master, 1 slave
    auto operator<=>(const AtaAddress&) const = default;
};

struct PortInfo {
    unsigned portNo = 0;  // counts from 1 within the controller
    bool legacyIde = false;
    std::string dir;              // <controller>/ataP
    std::vector<unsigned> hosts;  // H of its hostH folders (libata makes one)
};

struct FoundDevice {
    AtaAddress address;
    bool atapi = false;
    unsigned portNo = 0;  // counts from 1 within the controller
    bool legacyIde = false;
    std::string devNode;
    dev_t device = 0;
    std::string name;  // devP.T
};

std::optional<unsigned> parseAfterPrefix(std::string_view text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    return parseNumber(text.substr(prefix.size()));
}

// "a<sep>b<sep>..." with exactly `count` decimal numbers.
template <std::size_t count>
std::optional<std::array<unsigned, count>> parseNumberList(std::string_view text, char separator)
{
    std::array<unsigned, count> values{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t cut = i + 1 < count ? text.find(separator) : text.size();
        if (cut == std::string_view::npos)
            return std::nullopt;
        const auto value = parseNumber(text.substr(0, cut));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        text.remove_prefix(std::min(text.size(), cut + 1));
    }
    return values;
}

// devP.T; devP.L.T (a device behind a port multiplier) does not parse.
std::optional<AtaAddress> parseDeviceName(std::string_view name)
{
    if (!name.starts_with("dev"))
        return std::nullopt;
    const auto numbers = parseNumberList<2>(name.substr(3), '.');
    if (!numbers || (*numbers)[1] >= kDevicesPerLink)
        return std::nullopt;
    return AtaAddress{(*numbers)[0], (*numbers)[1]};
}

// The class attribute of an ata_device: "unknown" marks an empty slot.
std::optional<bool> parseAtapiClass(const std::string& deviceClass)
{
    if (deviceClass == "ata" || deviceClass == "zac")
        return false;
    if (deviceClass == "atapi")
        return true;
    return std::nullopt;
}

// sysfs spells a '/' in a block device name as '!'.
std::string devNodeFor(const std::string& devRoot, std::string blockName)
{
    std::replace(blockName.begin(), blockName.end(), '!', '/');
    return sysfs::join(devRoot, blockName);
}

// class/ata_port/ataP resolves to <controller>/ataP/ata_port/ataP.
std::optional<std::string> portDirectory(const std::string& portLink)
{
    const auto resolved = resolve(portLink);
    if (!resolved || baseName(parentOf(*resolved)) != "ata_port")
        return std::nullopt;
    const std::string_view portDir = parentOf(parentOf(*resolved));
    if (baseName(portDir) != baseName(portLink))
        return std::nullopt;
    return std::string(portDir);
}

// libata gives each port a SCSI host of its own: <port>/hostH.
std::vector<unsigned> hostsOf(const std::string& portDir)
{
    std::vector<unsigned> hosts;
    for (const std::string& name : sortedNames(portDir))
        if (const auto host = parseAfterPrefix(name, "host"))
            hosts.push_back(*host);
    return hosts;
}

bool isLegacyIdeDriver(std::string_view driver)
{
    return driver == "ata_piix" || driver == "ata_generic" || driver.starts_with("pata_");
}

// The PCI class decides (0x0101xx: IDE interface); without one, the driver's
// name. Neither: not a controller we can place.
std::optional<bool> isLegacyIdeController(const std::string& controller)
{
    std::string pciClass = readAttribute(controller + "/class");
    if (pciClass.starts_with("0x") || pciClass.starts_with("0X"))
        pciClass.erase(0, 2);
    if (const auto code = parseNumber(pciClass, 16))
        return (*code >> 8) == 0x0101;
    const auto driver = sysfs::readLink(controller + "/driver");
    if (!driver || baseName(*driver).empty())
        return std::nullopt;
    return isLegacyIdeDriver(baseName(*driver));
}

// One pass over sysfs, remembering what several devices share.
class Scan {
public:
    Scan(std::string root, std::string devRoot) : root_(std::move(root)), devRoot_(std::move(devRoot)) {}

    std::optional<FoundDevice> describeDevice(const std::string& name);

private:
    const std::optional<PortInfo>& port(unsigned number);
    std::optional<PortInfo> describePort(unsigned number);
    std::optional<bool> controllerIsLegacy(const std::string& controller);
    std::optional<std::string> blockName(const PortInfo& port, unsigned devno) const;
    bool leadsTo(const std::string& blockName, const std::string& scsiDevice) const;

    std::string root_;
    std::string devRoot_;
    std::map<unsigned, std::optional<PortInfo>> ports_;
    std::map<std::string, std::optional<bool>, std::less<>> controllers_;
};

std::optional<FoundDevice> Scan::describeDevice(const std::string& name)
{
    const auto address = parseDeviceName(name);
    if (!address)
        return std::nullopt;
    const auto atapi = parseAtapiClass(readAttribute(root_ + "/class/ata_device/" + name + "/class"));
    if (!atapi)
        return std::nullopt;
    const auto& info = port(address->port);
    if (!info)
        return std::nullopt;
    const auto block = blockName(*info, address->devno);
    if (!block)
        return std::nullopt;
    // Its number, so that the node opened later is known to be this device.
    const auto device = parseDeviceNumber(readAttribute(root_ + "/block/" + *block + "/dev"));
    if (!device)
        return std::nullopt;
    return FoundDevice{*address, *atapi, info->portNo, info->legacyIde, devNodeFor(devRoot_, *block), *device, name};
}

const std::optional<PortInfo>& Scan::port(unsigned number)
{
    auto found = ports_.find(number);
    if (found == ports_.end())
        found = ports_.emplace(number, describePort(number)).first;
    return found->second;
}

std::optional<PortInfo> Scan::describePort(unsigned number)
{
    const std::string portLink = root_ + "/class/ata_port/ata" + std::to_string(number);
    const auto portNo = parseNumber(readAttribute(portLink + "/port_no"));
    if (!portNo || *portNo == 0)
        return std::nullopt;
    const auto dir = portDirectory(portLink);
    if (!dir)
        return std::nullopt;
    const auto legacyIde = controllerIsLegacy(std::string(parentOf(*dir)));
    if (!legacyIde)
        return std::nullopt;
    return PortInfo{*portNo, *legacyIde, *dir, hostsOf(*dir)};
}

std::optional<bool> Scan::controllerIsLegacy(const std::string& controller)
{
    auto found = controllers_.find(controller);
    if (found == controllers_.end())
        found = controllers_.emplace(controller, isLegacyIdeController(controller)).first;
    return found->second;
}

// Device T of a port is the SCSI device <port>/hostH/targetH:0:T/H:0:T:0
// (channel and LUN 0: the port's own link); its disk or CD is block/X there.
std::optional<std::string> Scan::blockName(const PortInfo& port, unsigned devno) const
{
    const std::string t = std::to_string(devno);
    for (const unsigned host : port.hosts) {
        const std::string h = std::to_string(host);
        const std::string scsiDevice = port.dir + "/host" + h + "/target" + h + ":0:" + t + "/" + h + ":0:" + t + ":0";
        for (const std::string& name : sortedNames(scsiDevice + "/block"))
            if (leadsTo(name, scsiDevice))
                return name;
    }
    return std::nullopt;
}

// Only a block device the kernel lists in block/ has a node, and its device
// link must lead back to the SCSI device.
bool Scan::leadsTo(const std::string& blockName, const std::string& scsiDevice) const
{
    const auto blockDir = resolve(root_ + "/block/" + blockName);
    if (!blockDir)
        return false;
    const auto device = resolve(*blockDir + "/device");
    return device && *device == scsiDevice;
}

platform::DriveKind kindOf(const FoundDevice& d)
{
    return d.atapi ? platform::DriveKind::Atapi : platform::DriveKind::Ata;
}

// Legacy IDE devices sit at 2 x channel + device; everything else (and a
// legacy device whose place is out of range or taken) fills the free
// positions in port order: first what is left of 0..3, then 4, 5, ...
// Whatever does not fit in the 32 positions is left out.
std::vector<DrivePosition> assignPositions(const std::vector<FoundDevice>& devices, int& leftOut)
{
    std::array<std::optional<DrivePosition>, ata::MAX_DRIVE_POSITIONS> slots;
    std::vector<const FoundDevice*> waiting;
    for (const FoundDevice& d : devices) {
        const unsigned long long fixed = 2ull * (d.portNo - 1) + d.address.devno;
        if (d.legacyIde && fixed < ata::DRIVE_POSITIONS && !slots[fixed])
            slots[fixed] = DrivePosition{static_cast<int>(fixed), kindOf(d), d.devNode, d.device, d.name};
        else
            waiting.push_back(&d);
    }
    for (const FoundDevice* d : waiting) {
        const auto free = std::find(slots.begin(), slots.end(), std::nullopt);
        if (free == slots.end()) {
            ++leftOut;
            continue;
        }
        *free = DrivePosition{static_cast<int>(free - slots.begin()), kindOf(*d), d->devNode, d->device, d->name};
    }
    std::vector<DrivePosition> positions;
    for (const auto& slot : slots)
        if (slot)
            positions.push_back(*slot);
    return positions;
}

}  // namespace

std::vector<DrivePosition> findAtaPositions(const std::string& sysfsRoot, const std::string& devRoot, int* leftOut)
{
    // Canonical, so that paths resolved by name and by canonical() compare equal.
    std::error_code ec;
    const std::string root = std::filesystem::canonical(sysfsRoot, ec).string();
    if (ec)
        return {};
    Scan scan(root, devRoot);
    std::vector<FoundDevice> devices;
    for (const std::string& name : sortedNames(root + "/class/ata_device"))
        if (auto device = scan.describeDevice(name))
            devices.push_back(std::move(*device));
    // Port numbers are handed out controller by controller, so this is
    // controller order, then port order.
    std::sort(devices.begin(), devices.end(),
              [](const FoundDevice& a, const FoundDevice& b) { return a.address < b.address; });
    int dropped = 0;
    auto positions = assignPositions(devices, dropped);
    if (leftOut)
        *leftOut += dropped;
    return positions;
}

}  // namespace vantrel::linuxdev
