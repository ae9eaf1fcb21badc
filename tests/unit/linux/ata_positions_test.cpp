/*
 * Checks which drive position findAtaPositions gives each ATA device it finds in a sysfs tree.
 * Each test builds a small fake tree, controllers first and then the devices on their ports, and
 * compares the result as one string of position, kind and node path. Devices on legacy IDE
 * controllers have fixed positions derived from channel and device number; those on other
 * controllers fill free positions in port order. Entries that cannot be resolved are left out
 * without disturbing the rest.
 */
#include "platform/linux/drive_discovery.h"

#include "drive_texts.h"
#include "fake_sysfs.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/sysmacros.h>

namespace vantrel::linuxdev {
namespace {

using test::describe;
using test::FakeSysfs;

std::string positionsIn(const FakeSysfs& sysfs)
{
    return describe(findAtaPositions(sysfs.root(), "/dev"));
}

TEST(AtaPositions, LegacyIdeIsTwiceChannelPlusDevice)
{
    FakeSysfs sysfs;
    // The last argument is the controller's first port, so ports 1 and 2 are channels 0 and 1. The
    // disk at port 2, device 1 gets 2 * 1 + 1 = 3, and the unknown device leaves position 1 as a
    // gap.
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(1, 1, "unknown");
    sysfs.addDevice(2, 0, "atapi", "sr0");
    sysfs.addDevice(2, 1, "ata", "sdb");
    // The second argument is only a prefix for the node paths; no such folder has to exist.
    EXPECT_EQ(describe(findAtaPositions(sysfs.root(), "/fake/dev")),
              "0 ata /fake/dev/sda; 2 atapi /fake/dev/sr0; 3 ata /fake/dev/sdb");
}

TEST(AtaPositions, AhciGivesPopulatedPortsConsecutivePositions)
{
    FakeSysfs sysfs;
    sysfs.addAhci("0000:00:1f.2", 1, 6);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 0, "ata", "sdb");
    sysfs.addDevice(3, 0, "atapi", "sr0");
    // An unpopulated port uses up no position, so the disk on port 6 follows the CD at 3 instead
    // of landing on 5.
    sysfs.addDevice(4, 0, "unknown");
    sysfs.addDevice(6, 0, "zac", "sdc");  // a zoned disk is an ATA device too
    for (unsigned port = 1; port <= 6; ++port)
        sysfs.addDevice(port, 1, "unknown");  // SATA has no slave
    EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda; 1 ata /dev/sdb; 2 atapi /dev/sr0; 3 ata /dev/sdc");
}

TEST(AtaPositions, LegacyKeepsItsPlacesAndAhciFillsTheRest)
{
    // The AHCI controller was probed first, yet the legacy CD keeps position 2.
    FakeSysfs sysfs;
    sysfs.addAhci("0000:00:1f.2", 1, 4);
    // Port 6 is this controller's second channel, so its CD claims 2 * 1 + 0 = 2. The AHCI disks
    // must flow around it to 0, 1, 3 and 4, which means legacy places are settled before any
    // others are handed out.
    sysfs.addLegacyIde("0000:00:1f.5", 5);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 0, "ata", "sdb");
    sysfs.addDevice(3, 0, "ata", "sdc");
    sysfs.addDevice(4, 0, "ata", "sdd");  // none of 0..3 left: the first past them
    sysfs.addDevice(6, 0, "atapi", "sr0");
    EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda; 1 ata /dev/sdb; 2 atapi /dev/sr0; 3 ata /dev/sdc; 4 ata /dev/sdd");
}

TEST(AtaPositions, SecondLegacyControllerTakesFreePositionsWhenItsOwnAreTaken)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:1f.2", 1);
    // Channels count from each controller's own first port: port 3 is channel 0 here and wants
    // position 0, while port 4, device 1 wants 3.
    sysfs.addLegacyIde("0000:00:1f.5", 3);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(3, 0, "ata", "sdb");  // 0 is taken: first free is 1
    sysfs.addDevice(4, 1, "ata", "sdc");  // 3 is free: keeps it
    EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda; 1 ata /dev/sdb; 3 ata /dev/sdc");
}

TEST(AtaPositions, ControllerKindFromPciClassElseDriver)
{
    // The position reveals how the controller was classified: a legacy one puts this disk at 2 * 1
    // + 0 = 2, any other puts it at 0 as the first populated port.
    struct Case {
        const char* pciClass;
        const char* driver;
        const char* expected;  // one disk at the secondary master
    };
    const Case cases[] = {
        {"0x01018f", "", "2 ata /dev/sda"},
        {"0x010601", "", "0 ata /dev/sda"},
        {"0x010400", "", "0 ata /dev/sda"},          // RAID mode: not legacy
        {"0x010601", "ata_piix", "0 ata /dev/sda"},  // the class wins
        {"", "ata_piix", "2 ata /dev/sda"},
        {"", "pata_platform", "2 ata /dev/sda"},
        {"", "ahci", "0 ata /dev/sda"},
        {"garbage", "ahci", "0 ata /dev/sda"},
        {"", "", ""},  // neither: cannot be placed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("class '") + c.pciClass + "' driver '" + c.driver + "'");
        FakeSysfs sysfs;
        sysfs.addController("0000:00:01.1", c.pciClass, c.driver);
        // Both ports are added by hand so that the tree has the same shape whatever the class and
        // driver say.
        sysfs.addPort("0000:00:01.1", 1, 1);
        sysfs.addPort("0000:00:01.1", 2, 2);
        sysfs.addDevice(2, 0, "ata", "sda");
        EXPECT_EQ(positionsIn(sysfs), c.expected);
    }
}

// A healthy legacy pair, sda at 0 and sdb at 2; each damage hits only sdb.
TEST(AtaPositions, DamagedEntriesSkipOnlyTheirDevice)
{
    const std::string sdbDevice = "class/ata_device/dev2.0/class";
    const std::string sdbPort = "class/ata_port/ata2";
    struct Case {
        const char* what;
        std::function<void(FakeSysfs&)> damage;
    };
    const Case cases[] = {
        {"device class missing", [&](FakeSysfs& s) { s.remove(sdbDevice); }},
        {"device class empty", [&](FakeSysfs& s) { s.write(sdbDevice, ""); }},
        {"device class odd", [&](FakeSysfs& s) { s.write(sdbDevice, "tape\n"); }},
        {"device class is a folder", [&](FakeSysfs& s) {
             // The file has to go first, since the next write needs a folder of the same name.
             s.remove(sdbDevice);
             s.write(sdbDevice + "/x", "");
         }},
        {"port_no missing", [&](FakeSysfs& s) { s.remove(sdbPort + "/port_no"); }},
        {"port_no zero", [&](FakeSysfs& s) { s.write(sdbPort + "/port_no", "0\n"); }},
        {"port_no not a number", [&](FakeSysfs& s) { s.write(sdbPort + "/port_no", "two\n"); }},
        {"port_no negative", [&](FakeSysfs& s) { s.write(sdbPort + "/port_no", "-1\n"); }},
        {"port link dangling", [&](FakeSysfs& s) { s.link(sdbPort, "../../devices/nowhere/ata2/ata_port/ata2"); }},
        {"port not under a controller", [&](FakeSysfs& s) {
             // Replaces the link with a real folder holding a valid port_no, so the port is
             // readable but its path leads through no controller.
             s.remove(sdbPort);
             s.write(sdbPort + "/port_no", "2");
         }},
        {"block node has no device", [](FakeSysfs& s) { s.remove("block/sdb/device"); }},
        {"block node has no number", [](FakeSysfs& s) { s.remove("block/sdb/dev"); }},
        {"block node's number odd", [](FakeSysfs& s) { s.write("block/sdb/dev", "8\n"); }},
        {"block node gone", [](FakeSysfs& s) { s.remove("block/sdb"); }},
        {"device link dangling", [](FakeSysfs& s) { s.link("block/sdb/device", "../../../9:0:0:0"); }},
        {"device is a second LUN", [](FakeSysfs& s) {
             // The target exists, so the link is not dangling; the final 1 in 1:0:0:1 is the LUN,
             // and only LUN 0 counts as the port's device.
             s.write("devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:1/x", "");
             s.link("block/sdb/device", "../../../1:0:0:1");
         }},
        {"device not on an ATA port", [](FakeSysfs& s) {
             s.write("devices/pci0000:00/0000:00:10.0/host7/target7:0:0/7:0:0:0/x", "");
             s.link("block/sdb", "../devices/pci0000:00/0000:00:10.0/host7/target7:0:0/7:0:0:0");
             // "." makes the device link resolve to the folder that block/sdb now points to.
             s.link("block/sdb/device", ".");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damage is permanent, so every case gets a new tree. The check before the damage proves
        // that sdb was found until then, and the one after it that sda keeps its position.
        FakeSysfs sysfs;
        sysfs.addLegacyIde("0000:00:01.1", 1);
        sysfs.addDevice(1, 0, "ata", "sda");
        sysfs.addDevice(2, 0, "ata", "sdb");
        ASSERT_EQ(positionsIn(sysfs), "0 ata /dev/sda; 2 ata /dev/sdb");
        c.damage(sysfs);
        EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda");
    }
}

// The number each node must have when it is opened, from the block device.
TEST(AtaPositions, KeepsEachDevicesNumber)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 0, "atapi", "sr0");
    // Overrides the number in major:minor form, so the test can tell that it is read from this
    // entry and not derived from the kind or position.
    sysfs.write("block/sr0/dev", "11:0\n");
    const auto positions = findAtaPositions(sysfs.root(), "/dev");
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].device, makedev(8, 0));
    EXPECT_EQ(positions[1].device, makedev(11, 0));
}

// The odd entries carry the readable class "ata", so their class gives no reason to skip them.
// None may claim a position or push sda from 0.
TEST(AtaPositions, OddNamesAreIgnored)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    // Behind a port multiplier, a third device, no numbers, no prefix.
    for (const char* name : {"dev1.0.0", "dev1.2", "devX.0", "dev1.", "dev", "1.1", "dev-1.1"})
        sysfs.write(std::string("class/ata_device/") + name + "/class", "ata\n");
    // A block entry without a device link, as for a loop device, must be passed over as well.
    sysfs.write("block/loop0/size", "0\n");
    EXPECT_EQ(positionsIn(sysfs), "0 ata /dev/sda");
}

// Links are read once and walked by name; a root reached through a link and
// a block entry that is a folder of its own (no link) must not upset that.
TEST(AtaPositions, RootThroughALinkAndBlockEntryAsAFolder)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.addDevice(2, 0, "ata", "sdb");
    // With the link gone, the next calls create block/sdb as a real folder. Its device link
    // therefore climbs only two levels, from block/sdb to the root.
    sysfs.remove("block/sdb");
    sysfs.link("block/sdb/device", "../../devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0");
    // The new folder needs its own number, because a block node without one is skipped.
    sysfs.write("block/sdb/dev", "8:16\n");
    // self points back at the root, so the same tree is reached under a longer path that contains
    // a link.
    sysfs.link("self", ".");
    EXPECT_EQ(describe(findAtaPositions(sysfs.root() + "/self", "/dev")), "0 ata /dev/sda; 2 ata /dev/sdb");
}

// A tree with nothing added, a missing root and a root that is a regular file all give an empty
// result, not an exception.
TEST(AtaPositions, NoTreeGivesNoPositions)
{
    FakeSysfs sysfs;
    EXPECT_EQ(positionsIn(sysfs), "");
    EXPECT_EQ(describe(findAtaPositions(sysfs.root() + "/missing", "/dev")), "");
    sysfs.write("file", "x");
    EXPECT_EQ(describe(findAtaPositions(sysfs.root() + "/file", "/dev")), "");
}

}  // namespace
}  // namespace vantrel::linuxdev
