#include "platform/linux/ata_bus.h"

#include "platform/linux/pass_through_bus.h"
#include "platform/linux/nvme_device.h"
#include "platform/linux/sg_device.h"

#include "platform/ata.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace vantrel::linuxdev {
namespace {

// Disks (ATA and NVMe) before CDs: the sr driver checks the medium when its
// node opens and closes, which costs tens of milliseconds each time.
std::vector<DrivePosition> probeOrder(std::vector<DrivePosition> positions)
{
    std::stable_partition(positions.begin(), positions.end(), [](const DrivePosition& p) { return !p.atapi; });
    return positions;
}

}  // namespace

std::vector<DrivePosition> machineDrivePositions()
{
    static std::mutex mutex;
    static std::string seqnum;
    static std::vector<DrivePosition> positions;
    std::lock_guard lock(mutex);
    std::string now;
    std::ifstream("/sys/kernel/uevent_seqnum") >> now;
    // Without a sequence number nothing tells a change: walk every time.
    if (now.empty() || now != seqnum) {
        int leftOut = 0;
        positions = findDrivePositions("/sys", "/dev", &leftOut);
        seqnum = now;
        if (leftOut > 0)
            std::fprintf(stderr, "vantrel: %d drive%s past the last of the %d drive positions left out\n", leftOut,
                         leftOut == 1 ? "" : "s", ata::MAX_DRIVE_POSITIONS);
    }
    return positions;
}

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
    for (const DrivePosition& p : positions)
        (p.nvme ? needed.sysAdmin : needed.rawIo) = true;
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
        return p.nvme ? held.sysAdmin && openNvme : held.rawIo;
    });
    // The SMART device opens when one node does; that one is kept, nodes that
    // failed stay out of the bus, the rest open on their first command.
    const std::vector<DrivePosition> order = probeOrder(usable);
    auto next = order.begin();
    for (; next != order.end(); ++next) {
        if (next->nvme) {
            if (auto device = openNvme(*next)) {
                bus->attachNvme(next->position, std::move(device));
                break;
            }
        } else if (auto device = open(*next)) {
            if (next->usb)
                bus->attachUsb(next->position, std::move(device));
            else
                bus->attach(next->position, next->atapi, std::move(device));
            break;
        }
    }
    if (next == order.end())
        return nullptr;
    for (++next; next != order.end(); ++next) {
        if (next->nvme)
            bus->attachNvmeLazily(next->position, [openNvme, controller = *next] { return openNvme(controller); });
        else if (next->usb)
            bus->attachUsbLazily(next->position, [open, device = *next] { return open(device); });
        else
            bus->attachLazily(next->position, next->atapi, [open, device = *next] { return open(device); });
    }
    // The kernel's name is its node's: /dev/sda is sda, /dev/nvme0 nvme0.
    for (const DrivePosition& p : usable) {
        const std::size_t slash = p.devNode.rfind('/');
        bus->nameDrive(p.position, slash == std::string::npos ? p.devNode : p.devNode.substr(slash + 1), p.ataDevice);
        if (p.usb)
            bus->describeUsbDrive(p.position, p.scsiVendor, p.scsiModel, p.scsiRev);
    }
    return bus;
}

}  // namespace vantrel::linuxdev
