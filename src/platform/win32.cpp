// Our own implementation of the few Win32 calls the program makes. The SMART
// device paths open a drive bus; every other path fails as it would on a
// machine without the driver.

#include "platform/ata.h"
#include "platform/drive_bus.h"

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

// A bus behind a handle. Shared, so a request in flight keeps it alive when
// another thread closes the handle; its own lock keeps requests on one handle
// from interleaving.
struct OpenBus {
    std::mutex mutex;
    std::unique_ptr<DriveBus> bus;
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

BOOL getVersion(DriveBus& bus, LPVOID out, DWORD outSize, LPDWORD returned)
{
    if (!out || outSize < sizeof(GETVERSIONINPARAMS))
        return FALSE;
    GETVERSIONINPARAMS version{};
    if (!bus.getVersion(version))
        return FALSE;
    std::memcpy(out, &version, sizeof version);
    if (returned)
        *returned = sizeof version;
    return TRUE;
}

BOOL driveCommand(DriveBus& bus, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned)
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

    auto* result = static_cast<BYTE*>(out);
    const bool ok = bus.sendCommand(code, command, std::span<BYTE>(result + ata::RESULT_HEADER_SIZE, dataSize));
    if (!ok)
        return FALSE;
    SENDCMDOUTPARAMS header{};
    header.cBufferSize = dataSize;
    std::memcpy(result, &header, ata::RESULT_HEADER_SIZE);
    if (returned)
        *returned = ata::RESULT_HEADER_SIZE + dataSize;
    return TRUE;
}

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

void installPlatformId(DWORD platformId)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.platformId = platformId;
}

KernelDrive kernelDriveAt(HANDLE device, BYTE position)
{
    const std::shared_ptr<OpenBus> open = busFor(device);
    if (!open || position >= ata::MAX_DRIVE_POSITIONS)
        return {};
    std::lock_guard lock(open->mutex);
    return open->bus->kernelDrive(position);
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
    open->bus = std::move(bus);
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
        return getVersion(*open->bus, out, outSize, returned);
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
        return driveCommand(*open->bus, code, in, inSize, out, outSize, returned);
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
