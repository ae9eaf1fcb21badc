// The four volume calls, answered by the installed volume source.

#include "platform/volume_source.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vantrel::platform {
namespace {

// Never destroyed: a scan's worker still blocked in a query at program end
// must not find the lock gone.
struct Volumes {
    std::mutex mutex;
    std::shared_ptr<VolumeSource> installed;
};

Volumes& volumes()
{
    static auto* v = new Volumes;
    return *v;
}

// A copy, so a query runs outside the lock: a slow or hanging volume holds up
// no other caller, and replacing the source mid-query frees nothing in use.
std::shared_ptr<VolumeSource> source()
{
    Volumes& v = volumes();
    std::lock_guard lock(v.mutex);
    if (!v.installed)
        v.installed = defaultVolumeSource();
    return v.installed;
}

// Copies `text` with its NUL into a buffer of `size` characters, cut to fit.
void copyText(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

void installVolumeSource(std::shared_ptr<VolumeSource> source)
{
    Volumes& v = volumes();
    std::lock_guard lock(v.mutex);
    v.installed = std::move(source);
}

ScopedVolumeSource::ScopedVolumeSource(std::shared_ptr<VolumeSource> source)
{
    installVolumeSource(std::move(source));
}

ScopedVolumeSource::~ScopedVolumeSource()
{
    installVolumeSource(nullptr);
}

}  // namespace vantrel::platform

using namespace vantrel::platform;

DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer)
{
    std::string list;
    for (const std::string& root : source()->roots())
        if (!root.empty() && root.find('\0') == std::string::npos)
            list.append(root).push_back('\0');
    if (list.empty())
        return 0;
    // As on Windows: a buffer too small gets nothing, and the answer is the
    // size it would need, final NUL included.
    if (!buffer || list.size() + 1 > bufferLength)
        return static_cast<DWORD>(list.size() + 1);
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize)
{
    if (!root)
        return FALSE;
    const std::optional<VolumeInformation> info = source()->information(root);
    if (!info)
        return FALSE;
    copyText(info->label, volumeName, volumeNameSize);
    copyText(info->fileSystemName, fileSystemName, fileSystemNameSize);
    if (serialNumber)
        *serialNumber = info->serialNumber;
    if (maximumComponentLength)
        *maximumComponentLength = info->maximumComponentLength;
    if (fileSystemFlags)
        *fileSystemFlags = info->fileSystemFlags;
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULARGE_INTEGER* freeBytesAvailable, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFreeBytes)
{
    if (!directory)
        return FALSE;
    const std::optional<VolumeSpace> space = source()->space(directory);
    if (!space)
        return FALSE;
    if (freeBytesAvailable)
        freeBytesAvailable->QuadPart = space->freeBytesAvailable;
    if (totalBytes)
        totalBytes->QuadPart = space->totalBytes;
    if (totalFreeBytes)
        totalFreeBytes->QuadPart = space->totalFreeBytes;
    return TRUE;
}

UINT GetDriveTypeA(LPCSTR root)
{
    if (!root)
        return DRIVE_NO_ROOT_DIR;
    return source()->driveType(root);
}
