#pragma once
// What stands behind the volume calls: the machine's mounted volumes, or a
// fake a test installs. GetLogicalDriveStringsA, GetVolumeInformationA,
// GetDiskFreeSpaceExA and GetDriveTypeA ask the installed source.
//
// A source is called from the scan's worker while the window's thread may call
// it too, so every implementation must be safe to call from several threads.

#include "platform/win32.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

struct VolumeInformation {
    std::string label;
    DWORD serialNumber = 0;
    DWORD maximumComponentLength = 255;
    DWORD fileSystemFlags = 0;
    std::string fileSystemName;
};

struct VolumeSpace {
    ULONGLONG freeBytesAvailable = 0;  // to the calling user
    ULONGLONG totalBytes = 0;
    ULONGLONG totalFreeBytes = 0;      // the whole volume's
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The roots of the volumes, in the order the program lists them.
    virtual std::vector<std::string> roots() = 0;
    // Empty when the root has no volume to ask (no medium, gone).
    virtual std::optional<VolumeInformation> information(const std::string& root) = 0;
    virtual std::optional<VolumeSpace> space(const std::string& root) = 0;
    virtual UINT driveType(const std::string& root) = 0;
};

// The machine's own volumes (linux/mounted_volumes.cpp).
std::shared_ptr<VolumeSource> defaultVolumeSource();

// Null puts the machine's volumes back.
void installVolumeSource(std::shared_ptr<VolumeSource> source);

// Installs a volume source for one scope.
class ScopedVolumeSource {
public:
    explicit ScopedVolumeSource(std::shared_ptr<VolumeSource> source);
    ~ScopedVolumeSource();
    ScopedVolumeSource(const ScopedVolumeSource&) = delete;
    ScopedVolumeSource& operator=(const ScopedVolumeSource&) = delete;
};

}  // namespace vantrel::platform
