#include "platform/linux/pass_through_bus.h"

#include "platform/ata.h"

#include <optional>

namespace vantrel::linuxata {
namespace {

// The transfer a control code asks for, when `data` fits it.
std::optional<Transfer> transferFor(DWORD controlCode, std::size_t dataSize)
{
    if (controlCode == SMART_RCV_DRIVE_DATA && dataSize == ata::SECTOR_SIZE)
        return Transfer::PioDataIn;
    if (controlCode == SMART_SEND_DRIVE_COMMAND && dataSize == 0)
        return Transfer::None;
    return std::nullopt;
}

}  // namespace

void PassThroughBus::attach(int position, bool atapi, std::unique_ptr<PassThroughDevice> device)
{
    if (Slot* slot = slotAt(position))
        *slot = Slot{std::move(device), nullptr, atapi};
}

void PassThroughBus::attachLazily(int position, bool atapi, Opener open)
{
    if (Slot* slot = slotAt(position))
        *slot = Slot{nullptr, std::move(open), atapi};
}

PassThroughBus::Slot* PassThroughBus::slotAt(int position)
{
    if (position < 0 || position >= ata::DRIVE_POSITIONS)
        return nullptr;
    return &slots_[static_cast<std::size_t>(position)];
}

// A device that fails to open is not tried again: the bus lives for one
// CreateFileA..CloseHandle, and a retry per command would only repeat the
// failure. Its commands fail like those of a drive that does not answer.
PassThroughDevice* PassThroughBus::deviceAt(int position)
{
    Slot* slot = slotAt(position);
    if (!slot)
        return nullptr;
    if (slot->open) {
        slot->device = slot->open();
        slot->open = nullptr;
    }
    return slot->device.get();
}

bool PassThroughBus::getVersion(GETVERSIONINPARAMS& version)
{
    version = GETVERSIONINPARAMS{};
    version.bVersion = 1;
    version.bRevision = 1;
    version.fCapabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
    // A device not opened yet counts as present: opening every node for the
    // map would cost a CD its medium check. One that failed to open is gone.
    for (int k = 0; k < ata::DRIVE_POSITIONS; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        if (!slot.present())
            continue;
        version.bIDEDeviceMap |= static_cast<BYTE>(1u << k);
        if (slot.atapi)
            version.bIDEDeviceMap |= static_cast<BYTE>(1u << (k + 4));
    }
    return true;
}

bool PassThroughBus::sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    const auto transfer = transferFor(controlCode, data.size());
    if (!transfer)
        return false;
    PassThroughDevice* device = deviceAt(command.bDriveNumber);
    if (!device)
        return false;
    return device->execute(buildPassThrough16(command.irDriveRegs, *transfer), data);
}

}  // namespace vantrel::linuxata
