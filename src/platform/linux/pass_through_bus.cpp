#include "platform/linux/pass_through_bus.h"

#include "platform/ata.h"
#include "platform/linux/ata_bus.h"
#include "platform/nvme.h"

#include <algorithm>
#include <optional>

namespace vantrel::linuxdev {
namespace {

// The transfer a control code asks for, when `data` fits it.
std::optional<Transfer> transferFor(DWORD controlCode, const IDEREGS& regs, std::size_t dataSize)
{
    if (dataSize != ata::dataSizeFor(controlCode, regs))
        return std::nullopt;
    if (controlCode == SMART_RCV_DRIVE_DATA)
        return Transfer::PioDataIn;
    if (controlCode == SMART_SEND_DRIVE_COMMAND)
        return dataSize == 0 ? Transfer::None : Transfer::NoneRegistersBack;
    return std::nullopt;
}

}  // namespace

PassThroughDevice::Completion PassThroughDevice::run(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn)
{
    Cdb16 sixteen{};
    if (cdb.size() != sixteen.size())
        return Completion::FormRefused;
    std::copy(cdb.begin(), cdb.end(), sixteen.begin());
    return execute(sixteen, dataIn) ? Completion::Done : Completion::Failed;
}

void PassThroughBus::attach(int position, bool atapi, std::unique_ptr<PassThroughDevice> device)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->device = std::move(device);
        slot->atapi = atapi;
    }
}

void PassThroughBus::attachLazily(int position, bool atapi, Opener open)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->open = std::move(open);
        slot->atapi = atapi;
    }
}

void PassThroughBus::attachUsb(int position, std::unique_ptr<PassThroughDevice> device)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->device = std::move(device);
        slot->usb = true;
        slot->form = Form::Untried;
    }
}

void PassThroughBus::attachUsbLazily(int position, Opener open)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->open = std::move(open);
        slot->usb = true;
        slot->form = Form::Untried;
    }
}

void PassThroughBus::attachNvme(int position, std::unique_ptr<NvmeAdminDevice> device)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->nvme = std::move(device);
    }
}

void PassThroughBus::attachNvmeLazily(int position, NvmeOpener open)
{
    if (Slot* slot = slotAt(position)) {
        *slot = Slot{};
        slot->openNvme = std::move(open);
    }
}

void PassThroughBus::nameDrive(int position, std::string device, std::string ataDevice, std::string sysfsRoot)
{
    if (!slotAt(position))
        return;
    Name& name = names_[static_cast<std::size_t>(position)];
    name.device = std::move(device);
    name.ataDevice = std::move(ataDevice);
    name.sysfsRoot = std::move(sysfsRoot);
}

void PassThroughBus::describeUsbDrive(int position, std::string vendor, std::string model, std::string rev)
{
    if (!slotAt(position))
        return;
    Name& name = names_[static_cast<std::size_t>(position)];
    name.scsiVendor = std::move(vendor);
    name.scsiModel = std::move(model);
    name.scsiRev = std::move(rev);
}

platform::KernelDrive PassThroughBus::kernelDrive(BYTE position)
{
    const Slot* slot = slotAt(position);
    if (!slot || !slot->present())
        return {};
    const Name& name = names_[position];
    platform::KernelDrive known;
    known.device = name.device;
    if (!slot->isNvme() && !slot->usb)
        known.identify = readCachedIdentify(name.ataDevice, name.sysfsRoot);
    if (slot->usb) {
        known.usb = true;
        known.scsiVendor = name.scsiVendor;
        known.scsiModel = name.scsiModel;
        known.scsiRev = name.scsiRev;
        if (slot->form != Form::Untried)
            known.passesAtaCommands = slot->form != Form::Neither;
    }
    return known;
}

PassThroughBus::Slot* PassThroughBus::slotAt(int position)
{
    if (position < 0 || position >= ata::MAX_DRIVE_POSITIONS)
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
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        if (!slot.present())
            continue;
        ata::markDrive(version, static_cast<BYTE>(k), slot.atapi);
        if (slot.usb)
            ata::markUsb(version, static_cast<BYTE>(k));
        if (slot.isNvme())
            nvme::markNvmePosition(version, static_cast<BYTE>(k));
    }
    return true;
}

bool PassThroughBus::sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    if (Slot* slot = slotAt(command.bDriveNumber); slot && slot->isNvme())
        return answerNvme(*slot, controlCode, command, data);
    const auto transfer = transferFor(controlCode, command.irDriveRegs, data.size());
    if (!transfer)
        return false;
    if (Slot* slot = slotAt(command.bDriveNumber); slot && slot->usb)
        return executeOnUsb(*slot, command.irDriveRegs, *transfer, data);
    PassThroughDevice* device = deviceAt(command.bDriveNumber);
    if (!device)
        return false;
    return device->execute(buildPassThrough16(command.irDriveRegs, *transfer), data);
}

// Only a refusal of the block itself moves a disk to the other form: any
// other failure (the drive's own error, a bridge that timed out) says nothing
// about what the bridge translates, so the form is tried again next time. A
// USB slot is always a disk: A1h would be BLANK to an optical drive.
bool PassThroughBus::executeOnUsb(Slot& slot, const IDEREGS& regs, Transfer transfer, std::span<BYTE> data)
{
    using Completion = PassThroughDevice::Completion;
    if (slot.form == Form::Neither || slot.atapi)
        return false;
    PassThroughDevice* device = deviceAt(static_cast<int>(&slot - slots_.data()));
    if (!device)
        return false;
    if (slot.form == Form::Twelve)
        return device->run(buildPassThrough12(regs, transfer), data) == Completion::Done;
    const Completion sixteen = device->run(buildPassThrough16(regs, transfer), data);
    if (sixteen == Completion::Done && slot.form == Form::Untried)
        slot.form = Form::Sixteen;
    if (sixteen != Completion::FormRefused || slot.form != Form::Untried)
        return sixteen == Completion::Done;
    const Completion twelve = device->run(buildPassThrough12(regs, transfer), data);
    if (twelve == Completion::Done)
        slot.form = Form::Twelve;
    else if (twelve == Completion::FormRefused)
        slot.form = Form::Neither;
    return twelve == Completion::Done;
}

// The four requests by the translation of platform/nvme.h; a request of any
// other shape reaches no controller. A failed command leaves `data` alone.
bool PassThroughBus::answerNvme(Slot& slot, DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data)
{
    const auto request = nvme::requestOf(controlCode, command.irDriveRegs, data.size());
    if (!request)
        return false;
    if (slot.openNvme) {
        slot.nvme = slot.openNvme();
        slot.openNvme = nullptr;
    }
    if (!slot.nvme)
        return false;
    if (*request == nvme::Request::Enable)
        return true;
    // Every other request is a data request: requestOf checked its 512 bytes.
    const std::span<BYTE, ata::SECTOR_SIZE> sector(data.data(), ata::SECTOR_SIZE);
    if (*request == nvme::Request::ReadData) {
        std::array<BYTE, nvme::HEALTH_LOG_SIZE> log{};
        if (!slot.nvme->readHealthLog(log))
            return false;
        std::copy(log.begin(), log.end(), sector.begin());
        return true;
    }
    if (!slot.controller) {
        std::array<BYTE, nvme::IDENTIFY_SIZE> controller{};
        if (!slot.nvme->identifyController(controller))
            return false;
        slot.controller = controller;
    }
    if (*request == nvme::Request::Identify)
        nvme::ataIdentifyFromController(*slot.controller, sector);
    else
        nvme::thresholdsFromController(*slot.controller, sector);
    return true;
}

}  // namespace vantrel::linuxdev
