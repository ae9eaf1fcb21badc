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

struct State {
    std::mutex mutex;
    BusOpener opener;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    std::map<HANDLE, std::unique_ptr<DriveBus>> handles;
    std::uintptr_t nextHandle = 0x100;
};

State& state()
{
    static State s;
    return s;
}

DriveBus* busFor(HANDLE handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? nullptr : it->second.get();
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

    // SEND_DRIVE_COMMAND carries no data; RCV_DRIVE_DATA reads one sector.
    const DWORD dataSize = code == SMART_RCV_DRIVE_DATA ? ata::SECTOR_SIZE : 0;
    if (command.cBufferSize != dataSize || outSize < ata::RESULT_HEADER_SIZE + dataSize)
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

void installPlatformId(DWORD platformId)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.platformId = platformId;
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
    s.handles.emplace(handle, std::move(bus));
    return handle;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPVOID)
{
    DriveBus* bus = busFor(device);
    if (!bus)
        return FALSE;
    if (returned)
        *returned = 0;
    switch (code) {
    case SMART_GET_VERSION:
        return getVersion(*bus, out, outSize, returned);
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
        return driveCommand(*bus, code, in, inSize, out, outSize, returned);
    default:
        return FALSE;
    }
}

BOOL CloseHandle(HANDLE object)
{
    std::unique_ptr<DriveBus> bus;
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(object);
    if (it == s.handles.end())
        return FALSE;
    bus = std::move(it->second);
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
