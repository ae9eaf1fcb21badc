#include "platform/linux/machine_bus.h"

#include <gtest/gtest.h>

namespace vantrel::linuxdev {
namespace {

// What a user who sees no disk is told: nothing to read on this machine, or
// drives that need privilege, with the way to it.
TEST(NoDriveReason, TellsWhatIsInTheWay)
{
    struct Case {
        std::size_t ataDevices;
        bool rawIo, haveReader;
        std::string reason;
    };
    const Case cases[] = {
        {0, false, false,
         "no ATA, NVMe or SCSI drive was found on this machine (virtio block disks are none of these)\n"},
        {0, true, true,
         "no ATA, NVMe or SCSI drive was found on this machine (virtio block disks are none of these)\n"},
        {2, false, false,
         "2 ATA drives were found, but reading them needs root, CAP_SYS_RAWIO or the drive reader\n"
         "install the drive reader once (README, \"Real drives\"): "
         "sudo apt-get install pkexec polkitd && sudo cmake --install build\n"},
        {1, false, true,
         "1 ATA drive was found, but reading it needs root, CAP_SYS_RAWIO or the drive reader\n"
         "the drive reader reads them once the desktop's authentication dialog allows it; the Disks button asks "
         "again\n"},
        // Privileged: what was found was listed; nothing more is known.
        {1, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(noDriveReason(c.ataDevices, c.rawIo, c.haveReader), c.reason);
    }
    // NVMe controllers need another capability, and say so.
    EXPECT_EQ(noDriveReason(2, false, true, "NVMe", "CAP_SYS_ADMIN"),
              "2 NVMe drives were found, but reading them needs root, CAP_SYS_ADMIN or the drive reader\n"
              "the drive reader reads them once the desktop's authentication dialog allows it; the Disks button asks "
              "again\n");
}

}  // namespace
}  // namespace vantrel::linuxdev
