#include "platform/linux/drive_opening.h"

#include "platform/linux/nvme_device.h"
#include "platform/linux/pass_through_bus.h"
#include "platform/linux/sg_device.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace vantrel::linuxdev {
namespace {

using platform::DriveKind;

// Disks (ATA, NVMe and USB) before CDs: the sr driver checks the medium when
// its node opens and closes, which costs tens of milliseconds each time.
std::vector<DrivePosition> probeOrder(std::vector<DrivePosition> positions)
{
    std::stable_partition(positions.begin(), positions.end(),
                          [](const DrivePosition& p) { return p.kind != DriveKind::Atapi; });
    return positions;
}

bool isNvme(const DrivePosition& p)
{
    return p.kind == DriveKind::Nvme;
}

// The kinds discovery finds: nodes that take SG_IO blocks (ATA
// PASS-THROUGH, or a SCSI disk's own commands), and NVMe controllers.
bool takesPassThrough(const DrivePosition& p)
{
    return p.kind == DriveKind::Ata || p.kind == DriveKind::Atapi || p.kind == DriveKind::Usb
           || p.kind == DriveKind::Scsi || p.kind == DriveKind::ScsiSat;
}

}  // namespace

std::unique_ptr<platform::DriveBus> openAtaBus()
{
    return openAtaBus(machineDrivePositions());
}

std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions)
{
    return openAtaBus(
        positions, heldPrivileges(),
        [](const DrivePosition& device) -> std::unique_ptr<PassThroughDevice> {
            return SgDevice::open(device.devNode, device.device);
        },
        [](const DrivePosition& controller) -> std::unique_ptr<NvmeAdminDevice> {
            return NvmeNode::open(controller.devNode, controller.device);
        });
}

std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, bool rawIo,
                                               const NodeOpener& open)
{
    return openAtaBus(positions, Privileges{rawIo, false}, open, nullptr);
}

Privileges neededPrivileges(const std::vector<DrivePosition>& positions)
{
    Privileges needed;
    for (const DrivePosition& p : positions) {
        if (isNvme(p))
            needed.sysAdmin = true;
        else if (takesPassThrough(p))
            needed.rawIo = true;
    }
    return needed;
}

Privileges heldPrivileges()
{
    return {hasRawIoCapability(), hasSysAdminCapability()};
}

std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<DrivePosition>& positions, Privileges held,
                                               const NodeOpener& open, const NvmeOpener& openNvme)
{
    auto bus = std::make_unique<PassThroughBus>();
    if (positions.empty())
        return bus;
    // Without the capability the kernel refuses every command of that kind
    // of drive (even for the disk group): such drives are left out, and with
    // none left the device reports as not loaded rather than as empty.
    std::vector<DrivePosition> usable;
    std::copy_if(positions.begin(), positions.end(), std::back_inserter(usable), [&](const DrivePosition& p) {
        return isNvme(p) ? held.sysAdmin && openNvme : takesPassThrough(p) && held.rawIo;
    });
    // The SMART device opens when one node does; that one is kept, nodes that
    // failed stay out of the bus, the rest open on their first command.
    const std::vector<DrivePosition> order = probeOrder(usable);
    auto next = order.begin();
    for (; next != order.end(); ++next) {
        if (isNvme(*next)) {
            if (auto controller = openNvme(*next)) {
                bus->attachNvme(next->position, std::move(controller));
                break;
            }
        } else if (auto device = open(*next)) {
            bus->attach(next->position, next->kind, std::move(device));
            break;
        }
    }
    if (next == order.end())
        return nullptr;
    for (++next; next != order.end(); ++next) {
        if (isNvme(*next))
            bus->attachNvmeLazily(next->position, [openNvme, controller = *next] { return openNvme(controller); });
        else
            bus->attachLazily(next->position, next->kind, [open, device = *next] { return open(device); });
    }
    for (const DrivePosition& p : usable) {
        bus->nameDrive(p.position, kernelName(p), p.ataDevice);
        bus->numberDrive(p.position, p.device);
        if (p.kind == DriveKind::Usb || p.kind == DriveKind::Scsi || p.kind == DriveKind::ScsiSat)
            bus->describeUsbDrive(p.position, p.scsiVendor, p.scsiModel, p.scsiRev);
        if (!p.transport.empty())
            bus->describeTransport(p.position, p.transport);
    }
    return bus;
}

}  // namespace vantrel::linuxdev
