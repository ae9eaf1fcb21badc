#include "platform/linux/reader_bus_with_names.h"

#include <utility>

namespace vantrel::linuxdev {

ReaderBusWithNames::ReaderBusWithNames(std::unique_ptr<platform::DriveBus> reader, Walk walk, std::string sysfsRoot)
    : reader_(std::move(reader)), walk_(std::move(walk)), sysfsRoot_(std::move(sysfsRoot))
{
}

std::optional<platform::DriveMap> ReaderBusWithNames::driveMap()
{
    return reader_->driveMap();
}

platform::AtaOutcome ReaderBusWithNames::ataCommand(int position, const platform::AtaCommand& command,
                                                    std::span<std::uint8_t> data)
{
    return reader_->ataCommand(position, command, data);
}

bool ReaderBusWithNames::nvmeAdmin(int position, const platform::NvmeAdminCommand& command,
                                   std::span<std::uint8_t> data)
{
    return reader_->nvmeAdmin(position, command, data);
}

platform::KernelDrive ReaderBusWithNames::kernelDrive(int position)
{
    const auto map = reader_->driveMap();
    const platform::DriveKind kind = map ? map->at(position) : platform::DriveKind::None;
    if (kind == platform::DriveKind::None)
        return {};
    for (const DrivePosition& p : walk_()) {
        if (p.position != position || p.kind != kind)
            continue;
        platform::KernelDrive known;
        known.device = kernelName(p);
        known.deviceNumber = p.device;
        known.usb = kind == platform::DriveKind::Usb;
        known.scsiVendor = p.scsiVendor;
        known.scsiModel = p.scsiModel;
        known.scsiRev = p.scsiRev;
        known.transport = p.transport;
        if (kind == platform::DriveKind::Ata || kind == platform::DriveKind::Atapi)
            known.identify = readCachedIdentify(p.ataDevice, sysfsRoot_);
        return known;
    }
    return {};
}

}  // namespace vantrel::linuxdev
