#include "platform/linux/ata_bus.h"

#include "platform/linux/pass_through_bus.h"
#include "platform/linux/sg_device.h"

namespace vantrel::linuxata {

std::unique_ptr<platform::DriveBus> openAtaBus()
{
    auto bus = std::make_unique<PassThroughBus>();
    const std::vector<AtaPosition> positions = findAtaPositions();
    if (positions.empty())
        return bus;
    // Without the capability libata refuses every command (even for the disk
    // group): report the device as not loaded rather than as empty.
    if (!hasRawIoCapability())
        return nullptr;
    for (const AtaPosition& p : positions)
        if (auto device = SgDevice::open(p.devNode))
            bus->attach(p.position, p.atapi, std::move(device));
    if (bus->empty())
        return nullptr;
    return bus;
}

}  // namespace vantrel::linuxata
