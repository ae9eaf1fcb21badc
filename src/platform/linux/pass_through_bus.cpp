#include "platform/linux/pass_through_bus.h"

#include <algorithm>
#include <optional>

namespace vantrel::linuxata {
namespace {

constexpr std::size_t kSectorSize = 512;

// fCapabilities: the bus takes IDENTIFY, IDENTIFY PACKET and SMART commands.
constexpr DWORD kCapAtaId = 0x01;
constexpr DWORD kCapAtapiId = 0x02;
constexpr DWORD kCapSmart = 0x04;

// The transfer a control code asks for, when `data` fits it.
std::optional<Transfer> transferFor(DWORD controlCode, std::size_t dataSize)
{
    if (controlCode == SMART_RCV_DRIVE_DATA && dataSize == kSectorSize)
        return Transfer::PioDataIn;
    if (controlCode == SMART_SEND_DRIVE_COMMAND && dataSize == 0)
        return Transfer::None;
    return std::nullopt;
}

}  // namespace

void PassThroughBus::attach(int position, bool atapi, std::unique_ptr<PassThroughDevice> device)
{
    if (position < 0 || position >= kPositions)
        return;
    slots_[static_cast<std::size_t>(position)] = Slot{std::move(device), atapi};
}

bool PassThroughBus::empty() const
{
    return std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.device != nullptr; });
}

bool PassThroughBus::getVersion(GETVERSIONINPARAMS& version)
{
    version = GETVERSIONINPARAMS{};
    version.bVersion = 1;
    version.bRevision = 1;
    version.fCapabilities = kCapAtaId | kCapAtapiId | kCapSmart;
    for (int k = 0; k < kPositions; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        if (!slot.device)
            continue;
        version.bIDEDeviceMap |= static_cast<BYTE>(1u << k);
        if (slot.atapi)
            version.bIDEDeviceMap |= static_cast<BYTE>(1u << (k + 4));
    }
    return true;
}

bool PassThroughBus::sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    if (command.bDriveNumber >= kPositions)
        return false;
    PassThroughDevice* device = slots_[command.bDriveNumber].device.get();
    const auto transfer = transferFor(controlCode, data.size());
    if (!device || !transfer)
        return false;
    return device->execute(buildPassThrough16(command.irDriveRegs, *transfer), data);
}

}  // namespace vantrel::linuxata
