#include "platform/linux/drive_discovery.h"

#include "drive_texts.h"
#include "fake_sysfs.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;

// "0 ata /dev/sda; 1 usb /dev/sdc": reads well in a failure message.
std::string positionsIn(const FakeSysfs& sysfs)
{
    return test::describe(findDrivePositions(sysfs.root(), "/dev"));
}

// Topology order is numeric, port by port from the root hub out (1-1.4
// before 1-2, 1-2 before 1-10), then by LUN; the order sysfs lists the block
// nodes in plays no part.
TEST(UsbPositions, TopologyOrderThroughHubsThenLun)
{
    FakeSysfs sysfs;
    sysfs.addUsbScsi("2-1", 0, "sda");
    sysfs.addUsbScsi("1-10", 0, "sdb");
    sysfs.addUsbScsi("1-2", 0, "sdc", "uas");
    sysfs.addUsbScsi("1-1.4", 1, "sdd");  // a card reader's second slot
    sysfs.addUsbScsi("1-1.4", 0, "sde");
    sysfs.addUsbScsi("1-1.4.2", 0, "sdf");  // behind a second hub
    EXPECT_EQ(positionsIn(sysfs),
              "0 usb /dev/sde; 1 usb /dev/sdd; 2 usb /dev/sdf; 3 usb /dev/sdc; 4 usb /dev/sdb; 5 usb /dev/sda");
}

TEST(UsbPositions, TakeTheLowestPositionsLeftByInternalDrives)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 1, "ata", "sdb");  // position 3: 1 and 2 stay free
    sysfs.addNvme("0000:00:04.0", "nvme0", 1);
    sysfs.addUsbScsi("1-1", 0, "sdc");
    sysfs.addUsbScsi("1-2", 0, "sdd");
    sysfs.addUsbScsi("1-3", 0, "sde");
    EXPECT_EQ(positionsIn(sysfs),
              "0 ata /dev/sda; 1 nvme /dev/nvme0; 2 usb /dev/sdc; 3 ata /dev/sdb; 4 usb /dev/sdd; 5 usb /dev/sde");
}

TEST(UsbPositions, PluggingADiskInMovesNoInternalDrive)
{
    FakeSysfs sysfs;
    sysfs.addAhci("0000:00:1f.2", 1, 2);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 0, "atapi", "sr0");
    const std::string before = positionsIn(sysfs);
    sysfs.addUsbScsi("1-1", 0, "sdb");
    EXPECT_EQ(positionsIn(sysfs), before + "; 2 usb /dev/sdb");
}

// Only disks (type 0) on an interface bound to usb-storage or uas.
TEST(UsbPositions, OnlyDisksOfUsbStorageDrivers)
{
    FakeSysfs sysfs;
    sysfs.addUsbScsi("1-1", 0, "sr0", "usb-storage", "5");  // a USB CD: A1h would be BLANK to it
    sysfs.addUsbScsi("1-2", 0, "sdb", "usbfs");             // claimed by a program, not a storage driver
    sysfs.addUsbScsi("1-3", 0, "");                         // no block node (yet)
    sysfs.addUsbScsi("1-4", 0, "sdc", "uas", "0");
    sysfs.addUsbScsi("1-5", 0, "sdd");
    sysfs.write("block/sdd/dev", "8\n");  // an odd number
    EXPECT_EQ(positionsIn(sysfs), "0 usb /dev/sdc");
}

TEST(UsbPositions, CarryTheEnclosureTextsAndNumber)
{
    FakeSysfs sysfs;
    sysfs.addUsbScsi("3-2", 0, "sda", "uas", "0", "Kestrel", "SATA Bridge     ", "0508");
    const auto disks = findUsbDisks(sysfs.root(), "/dev");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].topology, (std::vector<unsigned>{3, 2}));
    EXPECT_EQ(disks[0].vendor, "Kestrel");
    EXPECT_EQ(disks[0].model, "SATA Bridge");  // sysfs pads with blanks
    EXPECT_EQ(disks[0].rev, "0508");
    EXPECT_EQ(disks[0].device, makedev(8, 0));
}

TEST(UsbPositions, ThoseBeyondTheLastPositionAreCounted)
{
    FakeSysfs sysfs;
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS + 2; ++k)
        sysfs.addUsbScsi("1-" + std::to_string(k + 1), 0, "sd" + std::string(1, static_cast<char>('a' + k % 26)) +
                                                               (k >= 26 ? "a" : ""));
    int leftOut = 0;
    const auto positions = findDrivePositions(sysfs.root(), "/dev", &leftOut);
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(ata::MAX_DRIVE_POSITIONS));
    EXPECT_EQ(leftOut, 2);
}

}  // namespace
}  // namespace vantrel::linuxdev
