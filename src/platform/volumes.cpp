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

// The "A" calls speak single-byte text, one byte per character. Linux names
// and labels are UTF-8: characters up to U+00FF become their byte, others
// '?', and bytes that are no UTF-8 stay as they are.
std::string toSingleByte(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= utf8.size();
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(utf8[i++]);
            continue;
        }
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The source's own name of a root the program got from GetLogicalDriveStringsA.
std::string sourceRoot(VolumeSource& volumes, const std::string& root)
{
    if (isAscii(root) && root.find('?') == std::string::npos)
        return root;  // unchanged by the conversion
    for (const std::string& candidate : volumes.roots())
        if (toSingleByte(candidate) == root)
            return candidate;
    return root;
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
            list.append(toSingleByte(root)).push_back('\0');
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
    const std::shared_ptr<VolumeSource> volumes = source();
    const std::optional<VolumeInformation> info = volumes->information(sourceRoot(*volumes, root));
    if (!info)
        return FALSE;
    copyText(toSingleByte(info->label), volumeName, volumeNameSize);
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
    const std::shared_ptr<VolumeSource> volumes = source();
    const std::optional<VolumeSpace> space = volumes->space(sourceRoot(*volumes, directory));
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
    const std::shared_ptr<VolumeSource> volumes = source();
    return volumes->driveType(sourceRoot(*volumes, root));
}
