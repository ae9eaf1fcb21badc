#include "platform/linux/direct_bus.h"

#include "platform/linux/drive_discovery.h"
#include "platform/linux/drive_opening.h"
#include "platform/linux/capabilities.h"

#include <cstdint>
#include <linux/capability.h>

namespace vantrel::linuxdev {

std::unique_ptr<platform::DriveBus> openDirectBus()
{
    return openAtaBus();
}

std::vector<std::string> missingDriveCapabilities()
{
    // libata refuses ATA PASS-THROUGH without CAP_SYS_RAWIO, even to the disk
    // group; the NVMe admin commands need CAP_SYS_ADMIN.
    const Privileges needed = neededPrivileges(machineDrivePositions());
    const Privileges held = heldPrivileges();
    std::vector<std::string> missing;
    if (needed.rawIo && !held.rawIo)
        missing.push_back("CAP_SYS_RAWIO");
    if (needed.sysAdmin && !held.sysAdmin)
        missing.push_back("CAP_SYS_ADMIN");
    return missing;
}

std::string keepOnlyNeededCapabilities()
{
    const Privileges needed = neededPrivileges(findDrivePositions());
    const Privileges held = heldPrivileges();
    std::uint64_t kept = 0;
    if (needed.rawIo && held.rawIo)
        kept |= 1ull << CAP_SYS_RAWIO;
    if (needed.sysAdmin && held.sysAdmin)
        kept |= 1ull << CAP_SYS_ADMIN;
    return keepOnlyCapabilities(kept);
}

}  // namespace vantrel::linuxdev
