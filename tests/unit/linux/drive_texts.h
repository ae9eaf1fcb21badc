#pragma once
// Drive positions and maps as short texts ("0 ata /dev/sda; 2 atapi
// /dev/sr0"), which read well in a failure message.

#include "platform/drive_request.h"
#include "platform/linux/drive_discovery.h"

#include <string>
#include <vector>

namespace vantrel::linuxdev::test {

inline std::string kindText(platform::DriveKind kind)
{
    switch (kind) {
    case platform::DriveKind::None: return "none";
    case platform::DriveKind::Ata: return "ata";
    case platform::DriveKind::Atapi: return "atapi";
    case platform::DriveKind::Nvme: return "nvme";
    case platform::DriveKind::Usb: return "usb";
    case platform::DriveKind::UsbBridge: return "usb-bridge";
    case platform::DriveKind::Scsi: return "scsi";
    case platform::DriveKind::ScsiSat: return "scsi-sat";
    }
    return "?";
}

inline std::string describe(const std::vector<DrivePosition>& positions)
{
    std::string text;
    for (const DrivePosition& p : positions) {
        if (!text.empty())
            text += "; ";
        text += std::to_string(p.position) + " " + kindText(p.kind) + " " + p.devNode;
    }
    return text;
}

// The positions that hold a drive, "0 ata; 2 atapi".
inline std::string describe(const platform::DriveMap& map)
{
    std::string text;
    for (int k = 0; k < platform::kMaxPositions; ++k) {
        if (!map.present(k))
            continue;
        if (!text.empty())
            text += "; ";
        text += std::to_string(k) + " " + kindText(map.at(k));
    }
    return text;
}

}  // namespace vantrel::linuxdev::test
