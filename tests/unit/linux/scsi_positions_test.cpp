#include "platform/linux/drive_discovery.h"

#include "drive_texts.h"
#include "fake_sysfs.h"

#include <gtest/gtest.h>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;

std::string positionsIn(const FakeSysfs& sysfs)
{
    return test::describe(findDrivePositions(sysfs.root(), "/dev"));
}

// After libata's devices and the NVMe controllers, before USB disks; by the
// HBA's address, then channel, target and LUN, whatever the host numbers
// (which probing order hands out) and the block names say.
TEST(ScsiPositions, AfterInternalDrivesByHbaThenAddressBeforeUsb)
{
    FakeSysfs sysfs;
    sysfs.addAhci("0000:00:1f.2", 1, 2);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addNvme("0000:00:04.0", "nvme0", 1);
    sysfs.addHbaScsi("0000:03:00.0", 7, 0, 1, 0, "sdb");
    sysfs.addHbaScsi("0000:03:00.0", 7, 0, 0, 1, "sdc");
    sysfs.addHbaScsi("0000:02:00.0", 9, 0, 4, 0, "sdd", "SEAGATE", true);
    sysfs.addHbaScsi("0000:03:00.0", 7, 0, 0, 0, "sde");
    sysfs.addUsbScsi("1-1", 0, "sdf");
    EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda; 1 nvme /dev/nvme0; 2 scsi /dev/sdd; 3 scsi /dev/sde; "
                                  "4 scsi /dev/sdc; 5 scsi /dev/sdb; 6 usb /dev/sdf");
}

TEST(ScsiPositions, DisksOnlyATAVendorIsSatAndTheTransportIsTold)
{
    FakeSysfs sysfs;
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 0, 0, "sda", "ATA", true);
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 1, 0, "sr0", "QEMU", false, "5");  // a CD
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 2, 0, "sdb", "HGST", false, "20");  // host-managed zoned
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 3, 0, "sdc", "SEAGATE", true);
    const auto positions = findDrivePositions(sysfs.root(), "/dev");
    EXPECT_EQ(test::describe(positions), "0 scsi-sat /dev/sda; 1 scsi /dev/sdb; 2 scsi /dev/sdc");
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[1].transport, "SCSI");
    EXPECT_EQ(positions[2].transport, "SAS");
    EXPECT_EQ(positions[2].scsiVendor, "SEAGATE");
}

// Two paths to one disk (two HBAs, or two ports of one) give the same VPD
// 83h identifier: one position, the path that sorts first. Disks without an
// identifier are never taken for one another.
TEST(ScsiPositions, APathToADiskAlreadyListedIsLeftOut)
{
    FakeSysfs sysfs;
    sysfs.addHbaScsi("0000:04:00.0", 3, 0, 0, 0, "sda", "SEAGATE", true, "0", "naa.5000c500a1b2c3d4");
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 5, 0, "sdb", "SEAGATE", true, "0", "naa.5000c500a1b2c3d4");
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 6, 0, "sdc", "SEAGATE", true, "0", "naa.5000c500ffffffff");
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 7, 0, "sdd");
    sysfs.addHbaScsi("0000:03:00.0", 2, 0, 8, 0, "sde");
    EXPECT_EQ(positionsIn(sysfs), "0 scsi /dev/sdb; 1 scsi /dev/sdc; 2 scsi /dev/sdd; 3 scsi /dev/sde");
}

}  // namespace
}  // namespace vantrel::linuxdev
