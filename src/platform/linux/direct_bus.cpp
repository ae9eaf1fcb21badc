#include "platform/linux/direct_bus.h"

#include "platform/linux/ata_bus.h"
#include "platform/linux/sg_device.h"

namespace vantrel::linuxata {

std::unique_ptr<platform::DriveBus> openDirectBus()
{
    return openAtaBus();
}

std::vector<std::string> missingDriveCapabilities()
{
    std::vector<std::string> missing;
    // libata refuses ATA PASS-THROUGH without it, even to the disk group.
    if (!hasRawIoCapability() && !findAtaPositions().empty())
        missing.push_back("CAP_SYS_RAWIO");
    return missing;
}

}  // namespace vantrel::linuxata
