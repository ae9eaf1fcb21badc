// Our own implementation of the few Win32 calls the program makes. The SMART
// device paths open a drive bus; every other path fails as it would on a
// machine without the driver. This is the one place the program's SMART
// blocks become typed requests, and the one place an NVMe controller's
// answers are dressed as the ATA sectors the program's four requests expect.

#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/drive_map.h"
#include "platform/nvme.h"
#include "platform/scsi.h"
#include "platform/power_gate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace vantrel::platform {
namespace {

constexpr const char* kNtSmartPath = "\\\\.\\PhysicalDrive0";
constexpr const char* k9xSmartPath = "\\\\.\\SMARTVSD";

// The two ways the program opens the SMART device, one per platform family.
bool isKnownSmartOpen(const DeviceOpenRequest& r)
{
    if (r.path == kNtSmartPath)
        return r.desiredAccess == (GENERIC_READ | GENERIC_WRITE)
               && r.shareMode == (FILE_SHARE_READ | FILE_SHARE_WRITE) && r.creationDisposition == OPEN_EXISTING;
    if (r.path == k9xSmartPath)
        return r.desiredAccess == 0 && r.shareMode == 0 && r.creationDisposition == CREATE_NEW;
    return false;
}

// The version block's driver version and what it takes, as SMART drivers report them.
constexpr BYTE kDriverVersion = 1;
constexpr BYTE kDriverRevision = 1;

// A bus behind a handle. Shared, so a request in flight keeps it alive when
// another thread closes the handle; its own lock keeps requests on one handle
// from interleaving.
struct OpenBus {
    std::mutex mutex;
    std::unique_ptr<DriveBus> bus;
    std::optional<DriveMap> map;
    // Identify Controller, read once per handle: IDENTIFY and READ
    // THRESHOLDS of an NVMe position both come from it.
    std::array<std::optional<std::array<BYTE, nvme::IDENTIFY_SIZE>>, kMaxPositions> controllers;

    // Null when the controller does not answer.
    const std::array<BYTE, nvme::IDENTIFY_SIZE>* controllerAt(int position)
    {
        auto& controller = controllers[static_cast<std::size_t>(position)];
        if (!controller) {
            std::array<BYTE, nvme::IDENTIFY_SIZE> block{};
            if (!bus->nvmeAdmin(position, nvme::identifyController(), block))
                return nullptr;
            controller = block;
        }
        return &*controller;
    }

    DriveKind kindAt(int position)
    {
        if (!map)
            map = bus->driveMap();
        return map ? map->at(position) : DriveKind::None;
    }
};

struct State {
    std::mutex mutex;
    BusOpener opener;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    std::map<HANDLE, std::shared_ptr<OpenBus>> handles;
    std::uintptr_t nextHandle = 0x100;
};

// Never destroyed, like the volume state: a worker may outlive main().
State& state()
{
    static auto* s = new State;
    return *s;
}

std::shared_ptr<OpenBus> busFor(HANDLE handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? nullptr : it->second;
}

BOOL getVersion(OpenBus& open, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (!out || outSize < sizeof(GETVERSIONINPARAMS))
        return FALSE;
    open.map = open.bus->driveMap();
    if (!open.map)
        return FALSE;
    GETVERSIONINPARAMS version{};
    version.bVersion = kDriverVersion;
    version.bRevision = kDriverRevision;
    version.fCapabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
    writeDriveMap(*open.map, version);
    std::memcpy(out, &version, sizeof version);
    if (returned)
        *returned = sizeof version;
    return TRUE;
}

// The taskfile of a SMART block; the registers-back and data-in forms follow
// from the control code, as ata::dataSizeFor has them.
AtaCommand ataCommandOf(DWORD controlCode, const IDEREGS& regs)
{
    AtaCommand command{regs.bCommandReg, regs.bFeaturesReg, regs.bSectorCountReg, regs.bSectorNumberReg,
                       regs.bCylLowReg,  regs.bCylHighReg,
                       static_cast<BYTE>(regs.bDriveHeadReg & ~ata::DRIVE_HEAD_SLAVE_BIT)};
    const DWORD dataSize = ata::dataSizeFor(controlCode, regs);
    command.transfer = dataSize == ata::SECTOR_SIZE           ? AtaTransfer::DataIn
                       : dataSize == ata::RETURNED_REGISTERS_SIZE ? AtaTransfer::RegistersBack
                                                                  : AtaTransfer::None;
    command.sectors = command.transfer == AtaTransfer::DataIn ? 1 : 0;
    return command;
}

// A SMART driver returns the error register in the features register's
// place and the status in the command register's.
IDEREGS registersOf(const AtaRegisters& r)
{
    return IDEREGS{r.error, r.count, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.status, 0};
}

bool answerAta(OpenBus& open, int position, DWORD controlCode, const IDEREGS& regs, std::span<BYTE> data)
{
    const AtaCommand command = ataCommandOf(controlCode, regs);
    const std::span<BYTE> dataIn = command.transfer == AtaTransfer::DataIn ? data : std::span<BYTE>{};
    const AtaOutcome outcome = open.bus->ataCommand(position, command, dataIn);
    if (outcome.ok && command.transfer == AtaTransfer::RegistersBack) {
        const IDEREGS returned = registersOf(outcome.registers);
        std::memcpy(data.data(), &returned, sizeof returned);
    }
    return outcome.ok;
}

// The program's four requests for an NVMe position, by the translation of
// platform/nvme.h; a request of any other shape reaches no controller. A
// failed command leaves `data` alone.
bool answerNvme(OpenBus& open, int position, DWORD controlCode, const IDEREGS& regs, std::span<BYTE> data)
{
    const auto request = nvme::requestOf(controlCode, regs, data.size());
    if (!request)
        return false;
    if (*request == nvme::Request::Enable)
        return true;  // NVMe has no SMART switch
    // Every other request is a data request: requestOf checked its 512 bytes.
    const std::span<BYTE, ata::SECTOR_SIZE> sector(data.data(), ata::SECTOR_SIZE);
    if (*request == nvme::Request::ReadData) {
        std::array<BYTE, nvme::HEALTH_LOG_SIZE> log{};
        if (!open.bus->nvmeAdmin(position, nvme::healthLog(), log))
            return false;
        std::copy(log.begin(), log.end(), sector.begin());
        return true;
    }
    const auto* controller = open.controllerAt(position);
    if (!controller)
        return false;
    if (*request == nvme::Request::Identify)
        nvme::ataIdentifyFromController(*controller, sector);
    else
        nvme::thresholdsFromController(*controller, sector);
    return true;
}

// An ATA text field from `text`: blanks after it, two characters a word,
// the first in the high byte.
void putAtaText(std::span<BYTE, ata::SECTOR_SIZE> block, std::size_t offset, std::size_t length, const std::string& text)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        block[offset + (i ^ 1)] = static_cast<BYTE>(c);
    }
}

// The program's requests for a SCSI disk: SMART ENABLE succeeds when its
// informational exceptions are enabled (mode page 1Ch, DEXCPT clear);
// IDENTIFY is its INQUIRY texts and VPD 80h serial in an ATA block, with no
// geometry. Its health is read through typed requests, so READ DATA and
// READ THRESHOLDS fail.
bool answerScsi(OpenBus& open, int position, DWORD controlCode, const IDEREGS& regs, std::span<BYTE> data)
{
    const auto request = nvme::requestOf(controlCode, regs, data.size());
    if (request == nvme::Request::Enable) {
        std::array<BYTE, scsi::MODE_PAGE_SIZE> mode{};
        const ScsiOutcome sensed =
            open.bus->scsiCommand(position, scsi::modeSense6(scsi::MODE_INFORMATIONAL_EXCEPTIONS), mode);
        const std::size_t page = 4 + std::size_t{mode[3]};
        return sensed.ok && sensed.received >= page + 4 && (mode[page] & 0x3F) == scsi::MODE_INFORMATIONAL_EXCEPTIONS
               && !(mode[page + 2] & 0x08);
    }
    if (request != nvme::Request::Identify)
        return false;
    std::array<BYTE, scsi::INQUIRY_SIZE> inquiry{};
    const ScsiOutcome answered = open.bus->scsiCommand(position, scsi::inquiry(), inquiry);
    if (!answered.ok || answered.received < scsi::INQUIRY_SIZE)
        return false;
    std::array<BYTE, scsi::VPD_SIZE> vpd{};
    const ScsiOutcome serialRead =
        open.bus->scsiCommand(position, scsi::inquiryVpd(scsi::VPD_UNIT_SERIAL_NUMBER), vpd);
    const std::string serial =
        serialRead.ok
            ? scsi::unitSerial(std::span<const BYTE>(vpd).first(std::min(serialRead.received, vpd.size()))).value_or("")
            : "";
    const std::string vendor = scsi::trimmedText(std::span<const BYTE>(inquiry).subspan(8, 8));
    const std::string product = scsi::trimmedText(std::span<const BYTE>(inquiry).subspan(16, 16));
    const std::span<BYTE, ata::SECTOR_SIZE> block(data.data(), ata::SECTOR_SIZE);
    std::fill(block.begin(), block.end(), BYTE{0});
    putAtaText(block, nvme::ATA_SERIAL_OFFSET, 20, serial);
    putAtaText(block, nvme::ATA_FIRMWARE_OFFSET, 8, scsi::trimmedText(std::span<const BYTE>(inquiry).subspan(32, 4)));
    putAtaText(block, nvme::ATA_MODEL_OFFSET, 40, vendor + (vendor.empty() || product.empty() ? "" : " ") + product);
    return true;
}

BOOL driveCommand(OpenBus& open, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (!in || inSize < ata::COMMAND_BLOCK_SIZE || !out || outSize < ata::RESULT_HEADER_SIZE)
        return FALSE;
    SENDCMDINPARAMS command{};
    std::memcpy(&command, in, ata::COMMAND_BLOCK_SIZE);

    // SEND_DRIVE_COMMAND carries no data, but returns the registers for the
    // commands answered in them; RCV_DRIVE_DATA reads one sector.
    const DWORD dataSize = ata::dataSizeFor(code, command.irDriveRegs);
    const DWORD sent = code == SMART_RCV_DRIVE_DATA ? ata::SECTOR_SIZE : 0;
    if (command.cBufferSize != sent || outSize < ata::RESULT_HEADER_SIZE + dataSize)
        return FALSE;
    const int position = command.bDriveNumber;
    if (position >= kMaxPositions)
        return FALSE;

    auto* result = static_cast<BYTE*>(out);
    const std::span<BYTE> data(result + ata::RESULT_HEADER_SIZE, dataSize);
    const DriveKind kind = open.kindAt(position);
    const bool ok = kind == DriveKind::Nvme   ? answerNvme(open, position, code, command.irDriveRegs, data)
                    : kind == DriveKind::Scsi ? answerScsi(open, position, code, command.irDriveRegs, data)
                                              : answerAta(open, position, code, command.irDriveRegs, data);
    if (!ok)
        return FALSE;
    SENDCMDOUTPARAMS header{};
    header.cBufferSize = dataSize;
    std::memcpy(result, &header, ata::RESULT_HEADER_SIZE);
    if (returned)
        *returned = ata::RESULT_HEADER_SIZE + dataSize;
    return TRUE;
}

// Typed requests beside the handle's own, under the handle's lock.
class HandleBus final : public DriveBus {
public:
    explicit HandleBus(std::shared_ptr<OpenBus> open) : open_(std::move(open)) {}
    std::optional<DriveMap> driveMap() override
    {
        std::lock_guard lock(open_->mutex);
        return open_->bus->driveMap();
    }
    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(open_->mutex);
        return open_->bus->ataCommand(position, command, data);
    }
    // Identify Controller comes from the handle's copy when the program's
    // own IDENTIFY already read it.
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(open_->mutex);
        if (command != nvme::identifyController() || position < 0 || position >= kMaxPositions)
            return open_->bus->nvmeAdmin(position, command, data);
        const auto* controller = open_->controllerAt(position);
        if (!controller || data.size() != controller->size())
            return false;
        std::copy(controller->begin(), controller->end(), data.begin());
        return true;
    }
    ScsiOutcome scsiCommand(int position, const ScsiCommand& command, std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(open_->mutex);
        return open_->bus->scsiCommand(position, command, data);
    }
    KernelDrive kernelDrive(int position) override
    {
        std::lock_guard lock(open_->mutex);
        return open_->bus->kernelDrive(position);
    }

private:
    std::shared_ptr<OpenBus> open_;
};

}  // namespace

void installBusOpener(BusOpener opener)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.opener = std::move(opener);
}

bool busOpenerInstalled()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<bool>(s.opener);
}

BusOpener installedBusOpener()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.opener;
}

void installPlatformId(DWORD platformId)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.platformId = platformId;
}

KernelDrive kernelDriveAt(HANDLE device, int position)
{
    const std::shared_ptr<OpenBus> open = busFor(device);
    if (!open || position < 0 || position >= kMaxPositions)
        return {};
    std::lock_guard lock(open->mutex);
    return open->bus->kernelDrive(position);
}

std::shared_ptr<DriveBus> typedBusOf(HANDLE device)
{
    std::shared_ptr<OpenBus> open = busFor(device);
    return open ? std::make_shared<HandleBus>(std::move(open)) : nullptr;
}

ScopedPlatform::ScopedPlatform(BusOpener opener, DWORD platformId)
{
    installBusOpener(std::move(opener));
    installPlatformId(platformId);
}

ScopedPlatform::~ScopedPlatform()
{
    installBusOpener(nullptr);
    installPlatformId(VER_PLATFORM_WIN32_NT);
}

}  // namespace vantrel::platform

using namespace vantrel::platform;

namespace vantrel::platform {

std::unique_ptr<DriveBus> openDriveBus()
{
    BusOpener opener = installedBusOpener();
    if (!opener)
        opener = defaultBusOpener();
    std::unique_ptr<DriveBus> bus = opener({kNtSmartPath, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING});
    return bus ? std::make_unique<PowerGate>(std::move(bus)) : nullptr;
}

}  // namespace vantrel::platform

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPVOID, DWORD creationDisposition, DWORD,
                   HANDLE)
{
    if (!fileName)
        return INVALID_HANDLE_VALUE;
    const DeviceOpenRequest request{fileName, desiredAccess, shareMode, creationDisposition};
    if (!isKnownSmartOpen(request))
        return INVALID_HANDLE_VALUE;

    BusOpener opener;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        opener = s.opener;
    }
    if (!opener)
        opener = defaultBusOpener();
    std::unique_ptr<DriveBus> bus = opener(request);
    if (!bus)
        return INVALID_HANDLE_VALUE;

    State& s = state();
    std::lock_guard lock(s.mutex);
    auto handle = reinterpret_cast<HANDLE>(s.nextHandle++);
    auto open = std::make_shared<OpenBus>();
    open->bus = std::make_unique<PowerGate>(std::move(bus));
    s.handles.emplace(handle, std::move(open));
    return handle;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPVOID)
{
    const std::shared_ptr<OpenBus> open = busFor(device);
    if (!open)
        return FALSE;
    if (returned)
        *returned = 0;
    std::lock_guard lock(open->mutex);
    switch (code) {
    case SMART_GET_VERSION:
        return getVersion(*open, out, outSize, returned);
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
        return driveCommand(*open, code, in, inSize, out, outSize, returned);
    default:
        return FALSE;
    }
}

BOOL CloseHandle(HANDLE object)
{
    // Released after the lock: the last request on it may still be running,
    // and a bus closes its device when it goes.
    std::shared_ptr<OpenBus> open;
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(object);
    if (it == s.handles.end())
        return FALSE;
    open = std::move(it->second);
    s.handles.erase(it);
    return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, sizeof(OSVERSIONINFOA) - sizeof(DWORD));
    info->dwPlatformId = s.platformId;
    // The NT family as a 5.1 system; the 9x family as 4.10.
    info->dwMajorVersion = s.platformId == VER_PLATFORM_WIN32_NT ? 5 : 4;
    info->dwMinorVersion = s.platformId == VER_PLATFORM_WIN32_NT ? 1 : 10;
    return TRUE;
}
