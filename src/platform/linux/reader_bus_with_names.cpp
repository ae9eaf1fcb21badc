#include "platform/linux/reader_bus_with_names.h"

#include <utility>

namespace vantrel::linuxdev {

ReaderBusWithNames::ReaderBusWithNames(std::unique_ptr<platform::DriveBus> reader, Walk walk, std::string sysfsRoot)
    : reader_(std::move(reader)), walk_(std::move(walk)), sysfsRoot_(std::move(sysfsRoot))
{
}

bool ReaderBusWithNames::getVersion(GETVERSIONINPARAMS& version)
{
    return reader_->getVersion(version);
}

bool ReaderBusWithNames::sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    return reader_->sendCommand(controlCode, command, data);
}

platform::KernelDrive ReaderBusWithNames::kernelDrive(BYTE position)
{
    GETVERSIONINPARAMS version{};
    if (!reader_->getVersion(version) || !ata::drivePresent(version, position))
        return {};
    for (const DrivePosition& p : walk_()) {
        if (p.position != position || p.usb != ata::driveIsUsb(version, position)
            || p.atapi != ata::driveIsAtapi(version, position))
            continue;
        platform::KernelDrive known;
        known.device = p.devNode.substr(p.devNode.rfind('/') + 1);
        known.usb = p.usb;
        known.scsiVendor = p.scsiVendor;
        known.scsiModel = p.scsiModel;
        known.scsiRev = p.scsiRev;
        if (!p.usb && !p.nvme)
            known.identify = readCachedIdentify(p.ataDevice, sysfsRoot_);
        return known;
    }
    return {};
}

}  // namespace vantrel::linuxdev
