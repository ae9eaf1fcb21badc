#include "platform/linux/ata_bus.h"

#include "platform/linux/pass_through_bus.h"
#include "platform/linux/sg_device.h"

#include <algorithm>

namespace vantrel::linuxata {
namespace {

// Disks before CDs: the sr driver checks the medium when its node opens and
// closes, which costs tens of milliseconds each time.
std::vector<AtaPosition> probeOrder(std::vector<AtaPosition> positions)
{
    std::stable_partition(positions.begin(), positions.end(), [](const AtaPosition& p) { return !p.atapi; });
    return positions;
}

}  // namespace

std::unique_ptr<platform::DriveBus> openAtaBus()
{
    return openAtaBus(findAtaPositions(), hasRawIoCapability(),
                      [](const AtaPosition& device) -> std::unique_ptr<PassThroughDevice> {
                          return SgDevice::open(device.devNode, device.device);
                      });
}

std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<AtaPosition>& positions, bool rawIo,
                                               const NodeOpener& open)
{
    auto bus = std::make_unique<PassThroughBus>();
    if (positions.empty())
        return bus;
    // Without the capability libata refuses every command (even for the disk
    // group): report the device as not loaded rather than as empty.
    if (!rawIo)
        return nullptr;
    // The SMART device opens when one node does; that one is kept, nodes that
    // failed stay out of the bus, the rest open on their first command.
    const std::vector<AtaPosition> order = probeOrder(positions);
    auto next = order.begin();
    for (; next != order.end(); ++next) {
        if (auto device = open(*next)) {
            bus->attach(next->position, next->atapi, std::move(device));
            break;
        }
    }
    if (next == order.end())
        return nullptr;
    for (++next; next != order.end(); ++next)
        bus->attachLazily(next->position, next->atapi, [open, device = *next] { return open(device); });
    return bus;
}

}  // namespace vantrel::linuxata
