// Drive positions of libata's devices, read from sysfs. Every file may be
// missing or odd (a fake tree in tests, a kernel of another age): such a
// device is skipped, nothing throws.

#include "platform/linux/ata_bus.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

namespace vantrel::linuxata {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPositions = 4;
constexpr unsigned kDevicesPerLink = 2;  // master and slave
constexpr std::size_t kMaxAttributeSize = 4096;

// A device on a host link: devP.T in sysfs, ataP/.../H:0:T:0 in SCSI terms.
struct AtaAddress {
    unsigned port = 0;   // P: global port number
    unsigned devno = 0;  // T: 0 master, 1 slave
    auto operator<=>(const AtaAddress&) const = default;
};

struct FoundDevice {
    AtaAddress address;
    bool atapi = false;
    unsigned portNo = 0;  // counts from 1 within the controller
    bool legacyIde = false;
    std::string devNode;
};

std::optional<unsigned> parseNumber(std::string_view text, int base = 10)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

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

// First line of a sysfs attribute without surrounding blanks; empty when unreadable.
std::string readAttribute(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string text(kMaxAttributeSize, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    text.resize(std::min(text.size(), text.find('\n')));
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> sortedNames(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
    return (fs::path(devRoot) / blockName).string();
}

// <block>/device resolves to .../ataP/hostH/targetH:C:T/H:C:T:L.
std::optional<AtaAddress> addressOfScsiDevice(const fs::path& scsiDevice)
{
    const auto hctl = parseNumberList<4>(scsiDevice.filename().string(), ':');
    // Channel and LUN are 0 for a device on the port's own link.
    if (!hctl || (*hctl)[1] != 0 || (*hctl)[3] != 0 || (*hctl)[2] >= kDevicesPerLink)
        return std::nullopt;
    const fs::path portDevice = scsiDevice.parent_path().parent_path().parent_path();
    const auto port = parseAfterPrefix(portDevice.filename().string(), "ata");
    if (!port)
        return std::nullopt;
    return AtaAddress{*port, (*hctl)[2]};
}

std::map<AtaAddress, std::string> blockNodes(const fs::path& sysfs, const std::string& devRoot)
{
    std::map<AtaAddress, std::string> nodes;
    for (const std::string& name : sortedNames(sysfs / "block")) {
        std::error_code ec;
        const fs::path scsiDevice = fs::canonical(sysfs / "block" / name / "device", ec);
        if (ec)
            continue;
        if (const auto address = addressOfScsiDevice(scsiDevice))
            nodes.emplace(*address, devNodeFor(devRoot, name));
    }
    return nodes;
}

// class/ata_port/ataP resolves to <controller>/ataP/ata_port/ataP.
std::optional<fs::path> controllerOfPort(const fs::path& portLink)
{
    std::error_code ec;
    const fs::path resolved = fs::canonical(portLink, ec);
    if (ec)
        return std::nullopt;
    const fs::path portDevice = resolved.parent_path().parent_path();
    if (resolved.parent_path().filename() != "ata_port" || portDevice.filename() != portLink.filename())
        return std::nullopt;
    return portDevice.parent_path();
}

bool isLegacyIdeDriver(std::string_view driver)
{
    return driver == "ata_piix" || driver == "ata_generic" || driver.starts_with("pata_");
}

// The PCI class decides (0x0101xx: IDE interface); without one, the driver's
// name. Neither: not a controller we can place.
std::optional<bool> isLegacyIdeController(const fs::path& controller)
{
    std::string pciClass = readAttribute(controller / "class");
    if (pciClass.starts_with("0x") || pciClass.starts_with("0X"))
        pciClass.erase(0, 2);
    if (const auto code = parseNumber(pciClass, 16))
        return (*code >> 8) == 0x0101;
    std::error_code ec;
    const fs::path driver = fs::read_symlink(controller / "driver", ec);
    if (ec || driver.filename().empty())
        return std::nullopt;
    return isLegacyIdeDriver(driver.filename().string());
}

std::optional<FoundDevice> describeDevice(const fs::path& sysfs, const std::string& name,
                                          const std::map<AtaAddress, std::string>& nodes)
{
    const auto address = parseDeviceName(name);
    if (!address)
        return std::nullopt;
    const auto atapi = parseAtapiClass(readAttribute(sysfs / "class" / "ata_device" / name / "class"));
    const auto node = nodes.find(*address);
    if (!atapi || node == nodes.end())
        return std::nullopt;

    const fs::path portLink = sysfs / "class" / "ata_port" / ("ata" + std::to_string(address->port));
    const auto portNo = parseNumber(readAttribute(portLink / "port_no"));
    const auto controller = controllerOfPort(portLink);
    if (!portNo || *portNo == 0 || !controller)
        return std::nullopt;
    const auto legacyIde = isLegacyIdeController(*controller);
    if (!legacyIde)
        return std::nullopt;
    return FoundDevice{*address, *atapi, *portNo, *legacyIde, node->second};
}

// Legacy IDE devices sit at 2 x channel + device; everything else (and a
// legacy device whose place is out of range or taken) fills the free
// positions in port order. Whatever does not fit in 0..3 is left out.
std::vector<AtaPosition> assignPositions(const std::vector<FoundDevice>& devices)
{
    std::array<std::optional<AtaPosition>, kPositions> slots;
    std::vector<const FoundDevice*> waiting;
    for (const FoundDevice& d : devices) {
        const unsigned long long fixed = 2ull * (d.portNo - 1) + d.address.devno;
        if (d.legacyIde && fixed < kPositions && !slots[fixed])
            slots[fixed] = AtaPosition{static_cast<int>(fixed), d.atapi, d.devNode};
        else
            waiting.push_back(&d);
    }
    for (const FoundDevice* d : waiting) {
        const auto free = std::find(slots.begin(), slots.end(), std::nullopt);
        if (free == slots.end())
            break;
        *free = AtaPosition{static_cast<int>(free - slots.begin()), d->atapi, d->devNode};
    }
    std::vector<AtaPosition> positions;
    for (const auto& slot : slots)
        if (slot)
            positions.push_back(*slot);
    return positions;
}

}  // namespace

std::vector<AtaPosition> findAtaPositions(const std::string& sysfsRoot, const std::string& devRoot)
{
    const fs::path sysfs(sysfsRoot);
    const auto nodes = blockNodes(sysfs, devRoot);
    std::vector<FoundDevice> devices;
    for (const std::string& name : sortedNames(sysfs / "class" / "ata_device"))
        if (auto device = describeDevice(sysfs, name, nodes))
            devices.push_back(std::move(*device));
    // Port numbers are handed out controller by controller, so this is
    // controller order, then port order.
    std::sort(devices.begin(), devices.end(),
              [](const FoundDevice& a, const FoundDevice& b) { return a.address < b.address; });
    return assignPositions(devices);
}

}  // namespace vantrel::linuxata
