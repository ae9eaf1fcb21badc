#include "platform/linux/pass_through_bus.h"

#include "platform/linux/drive_discovery.h"
#include "platform/request_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vantrel::linuxdev {
namespace {

using platform::AtaCommand;
using platform::AtaOutcome;
using platform::AtaTransfer;
using platform::DriveKind;

// Whether `data` is the data area `command` moves. SAT takes a data-in
// command's length from its count register (T_LENGTH), so the count must
// name the sectors the area holds.
bool fits(const AtaCommand& command, std::span<const std::uint8_t> data)
{
    if (data.size() != command.dataSize())
        return false;
    return command.transfer != AtaTransfer::DataIn || (command.sectors > 0 && command.count == command.sectors);
}

PassThroughReply sendBlock(PassThroughDevice& device, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data)
{
    std::array<std::uint8_t, kSenseBufferSize> sense{};
    return replyTo(cdb, device.send(cdb, data, sense));
}

AtaOutcome outcomeOf(const PassThroughReply& reply)
{
    return {reply.completion == Completion::Done, reply.registers};
}

}  // namespace

PassThroughBus::PassThroughBus()
{
    if (const char* path = std::getenv("VANTREL_DRIVE_TRACE"))
        tracePath_ = path;
}

void PassThroughBus::attach(int position, DriveKind kind, std::unique_ptr<PassThroughDevice> device)
{
    place(position, kind, Lazy<PassThroughDevice>(std::move(device)));
}

void PassThroughBus::attachLazily(int position, DriveKind kind, Opener open)
{
    place(position, kind, Lazy<PassThroughDevice>(std::move(open)));
}

void PassThroughBus::place(int position, DriveKind kind, Lazy<PassThroughDevice> node)
{
    Slot* slot = slotAt(position);
    if (!slot)
        return;
    if (kind == DriveKind::Ata || kind == DriveKind::Atapi || kind == DriveKind::ScsiSat)
        *slot = AtaSlot{std::move(node), kind == DriveKind::Atapi, kind == DriveKind::ScsiSat};
    else if (kind == DriveKind::Usb)
        *slot = UsbSlot{std::move(node)};
    else if (kind == DriveKind::Scsi)
        *slot = ScsiSlot{std::move(node)};
}

void PassThroughBus::attachNvme(int position, std::unique_ptr<NvmeAdminDevice> controller)
{
    if (Slot* slot = slotAt(position))
        *slot = NvmeSlot{Lazy<NvmeAdminDevice>(std::move(controller))};
}

void PassThroughBus::attachNvmeLazily(int position, NvmeOpener open)
{
    if (Slot* slot = slotAt(position))
        *slot = NvmeSlot{Lazy<NvmeAdminDevice>(std::move(open))};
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

void PassThroughBus::numberDrive(int position, std::uint64_t deviceNumber)
{
    if (slotAt(position))
        names_[static_cast<std::size_t>(position)].deviceNumber = deviceNumber;
}

void PassThroughBus::describeTransport(int position, std::string transport)
{
    if (slotAt(position))
        names_[static_cast<std::size_t>(position)].transport = std::move(transport);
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

PassThroughBus::Slot* PassThroughBus::slotAt(int position)
{
    if (position < 0 || position >= ata::MAX_DRIVE_POSITIONS)
        return nullptr;
    return &slots_[static_cast<std::size_t>(position)];
}

// A node not opened yet counts as present: opening every node for the map
// would cost a CD its medium check. One that failed to open is gone.
DriveKind PassThroughBus::kindOf(const Slot& slot)
{
    if (const auto* ata = std::get_if<AtaSlot>(&slot))
        return ata->node.failed() ? DriveKind::None
               : ata->atapi       ? DriveKind::Atapi
               : ata->sat         ? DriveKind::ScsiSat
                                  : DriveKind::Ata;
    if (const auto* usb = std::get_if<UsbSlot>(&slot))
        return usb->node.failed() ? DriveKind::None : DriveKind::Usb;
    if (const auto* nvme = std::get_if<NvmeSlot>(&slot))
        return nvme->controller.failed() ? DriveKind::None : DriveKind::Nvme;
    if (const auto* scsi = std::get_if<ScsiSlot>(&slot))
        return scsi->node.failed() ? DriveKind::None : DriveKind::Scsi;
    return DriveKind::None;
}

// A SATA disk behind an HBA that refuses ATA PASS-THROUGH is read as the
// SCSI disk the HBA makes of it. Asked once, with CHECK POWER MODE, which
// wakes no disk, before the map tells anyone its kind.
void PassThroughBus::trySat(int position, Slot& slot)
{
    auto* ata = std::get_if<AtaSlot>(&slot);
    if (!ata || !ata->sat || ata->satTried)
        return;
    ata->satTried = true;
    PassThroughDevice* node = ata->node.get();
    if (!node)
        return;
    trace(position, platform::requestName(ata::checkPowerMode()));
    const PassThroughReply reply = sendBlock(*node, buildPassThrough16(ata::checkPowerMode()), {});
    if (reply.completion == Completion::FormRefused)
        slot = ScsiSlot{std::move(ata->node)};
}

std::optional<platform::DriveMap> PassThroughBus::driveMap()
{
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS; ++k)
        trySat(k, slots_[static_cast<std::size_t>(k)]);
    platform::DriveMap map;
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS; ++k)
        map.set(k, kindOf(slots_[static_cast<std::size_t>(k)]));
    return map;
}

platform::KernelDrive PassThroughBus::kernelDrive(int position)
{
    const Slot* slot = slotAt(position);
    const DriveKind kind = slot ? kindOf(*slot) : DriveKind::None;
    if (kind == DriveKind::None)
        return {};
    const Name& name = names_[static_cast<std::size_t>(position)];
    platform::KernelDrive known;
    known.device = name.device;
    known.deviceNumber = name.deviceNumber;
    if (kind == DriveKind::Ata || kind == DriveKind::Atapi)
        known.identify = readCachedIdentify(name.ataDevice, name.sysfsRoot);
    if (std::holds_alternative<ScsiSlot>(*slot)) {
        known.scsiVendor = name.scsiVendor;
        known.scsiModel = name.scsiModel;
        known.scsiRev = name.scsiRev;
        known.transport = name.transport;
    }
    if (const auto* usb = std::get_if<UsbSlot>(slot)) {
        known.usb = true;
        known.scsiVendor = name.scsiVendor;
        known.scsiModel = name.scsiModel;
        known.scsiRev = name.scsiRev;
        if (usb->form != Form::Untried)
            known.passesAtaCommands = usb->form != Form::Neither;
    }
    return known;
}

AtaOutcome PassThroughBus::ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data)
{
    Slot* slot = slotAt(position);
    if (!slot || !fits(command, data))
        return {};
    if (auto* usb = std::get_if<UsbSlot>(slot))
        return sendToUsb(position, *usb, command, data);
    auto* ata = std::get_if<AtaSlot>(slot);
    PassThroughDevice* node = ata ? ata->node.get() : nullptr;
    if (!node)
        return {};
    trace(position, platform::requestName(command));
    return outcomeOf(sendBlock(*node, buildPassThrough16(command), data));
}

// Only a refusal of the block itself moves a disk to the other form: any
// other failure (the drive's own error, a bridge that timed out) says nothing
// about what the bridge translates, so the form is tried again next time.
// Only a USB slot ever gets the 12-byte form: A1h would be BLANK to an
// optical drive, and discovery puts only disks there.
AtaOutcome PassThroughBus::sendToUsb(int position, UsbSlot& usb, const AtaCommand& command,
                                     std::span<std::uint8_t> data)
{
    if (usb.form == Form::Neither)
        return {};
    PassThroughDevice* node = usb.node.get();
    if (!node)
        return {};
    // The 12-byte form has no room for a 48-bit command, and a refusal of
    // one says nothing about the 28-bit commands the bridge carries.
    if (command.extended && usb.form != Form::Sixteen)
        return {};
    trace(position, platform::requestName(command));
    if (usb.form == Form::Twelve)
        return outcomeOf(sendBlock(*node, buildPassThrough12(command), data));
    const PassThroughReply sixteen = sendBlock(*node, buildPassThrough16(command), data);
    if (sixteen.completion == Completion::Done && usb.form == Form::Untried)
        usb.form = Form::Sixteen;
    if (sixteen.completion != Completion::FormRefused || usb.form != Form::Untried)
        return outcomeOf(sixteen);
    const PassThroughReply twelve = sendBlock(*node, buildPassThrough12(command), data);
    if (twelve.completion == Completion::Done)
        usb.form = Form::Twelve;
    else if (twelve.completion == Completion::FormRefused)
        usb.form = Form::Neither;
    return outcomeOf(twelve);
}

// The controller's own bytes, as it returned them. A failed command leaves
// `data` alone: the kernel may have written part of it.
bool PassThroughBus::nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data)
{
    Slot* slot = slotAt(position);
    auto* nvme = slot ? std::get_if<NvmeSlot>(slot) : nullptr;
    if (!nvme || data.size() != command.dataLength)
        return false;
    NvmeAdminDevice* controller = nvme->controller.get();
    if (!controller)
        return false;
    trace(position, platform::requestName(command));
    std::vector<std::uint8_t> answer(data.size());
    if (!controller->admin(command, answer))
        return false;
    std::copy(answer.begin(), answer.end(), data.begin());
    return true;
}

// The disk's answer as it came; on CHECK CONDITION its sense key and codes.
platform::ScsiOutcome PassThroughBus::scsiCommand(int position, const platform::ScsiCommand& command,
                                                  std::span<std::uint8_t> data)
{
    Slot* slot = slotAt(position);
    auto* scsi = slot ? std::get_if<ScsiSlot>(slot) : nullptr;
    if (!scsi || data.size() != command.dataLength || command.length < 6 || command.length > command.cdb.size())
        return {};
    PassThroughDevice* node = scsi->node.get();
    if (!node)
        return {};
    trace(position, platform::requestName(command));
    std::array<std::uint8_t, kSenseBufferSize> sense{};
    const SgOutcome sent = node->send(std::span(command.cdb).first(command.length), data, sense);
    return scsiOutcomeOf(sent, data.size());
}

// One line a request, written whole by one write() so that lines of several
// processes (the program and its reader) never mix. A debugging aid: a file
// that cannot be written costs the request nothing.
void PassThroughBus::trace(int position, const std::string& request) const
{
    if (tracePath_.empty())
        return;
    const int fd = ::open(tracePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string line = std::to_string(position) + " " + request + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace vantrel::linuxdev
