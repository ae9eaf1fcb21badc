/*
 * Pins down the rules that turn a mount table into the volumes a user sees, and that give each
 * volume a drive type, a serial number and a compressed flag. Mount entries and block-device facts
 * are made up in the tests instead of being taken from the machine, so each case states the full
 * input to a rule. One helper builds the entries and another cuts a selection down to its mount
 * points. The rules are checked apart from each other: a test of types or compression passes an
 * entry straight in, without selecting it first.
 */
#include "platform/linux/volume_rules.h"

#include <gtest/gtest.h>

namespace vantrel::linuxvol {
namespace {

// The defaults describe an ordinary mount: the whole file system (root "/") and not a pseudo one.
// A root such as "/alice" or "/@home" stands for a folder or subvolume mounted by itself. The
// network flag and the options are not parameters; tests that need them set them on the entry
// returned.
MountEntry mount(std::string target, std::string fsType, std::string source, unsigned long device,
                 std::string root = "/", bool pseudo = false)
{
    MountEntry m;
    m.target = std::move(target);
    m.fsType = std::move(fsType);
    m.source = std::move(source);
    m.device = device;
    m.root = std::move(root);
    m.pseudo = pseudo;
    return m;
}

// Keeps the order it is given, so comparing the result checks the sorting of the volumes as well
// as their choice.
std::vector<std::string> targets(const std::vector<MountEntry>& mounts)
{
    std::vector<std::string> out;
    for (const MountEntry& m : mounts)
        out.push_back(m.target);
    return out;
}

TEST(VolumeRules, WhichMountsAreVolumes)
{
    // Several entries come in pairs that one property alone could not tell apart. /tmp and /run
    // are both pseudo tmpfs, /mnt/images and /snap/core/1 are both squashfs, /container and the
    // docker mount are both overlay, yet the first of each pair is listed and the second is not.
    // /srv/data shares device 0x811 with /home and shows a folder of it, so it goes; the two btrfs
    // mounts share device 42, but neither root contains the other, so both stay.
    const std::vector<MountEntry> table{
        mount("/", "ext4", "/dev/sda2", 0x802),
        mount("/proc", "proc", "proc", 20, "/", true),
        mount("/sys", "sysfs", "sysfs", 21, "/", true),
        mount("/sys/fs/cgroup", "cgroup2", "cgroup2", 22, "/", true),
        mount("/dev", "devtmpfs", "udev", 5, "/", true),
        mount("/dev/shm", "tmpfs", "tmpfs", 23, "/", true),       // system plumbing
        mount("/run", "tmpfs", "tmpfs", 24, "/", true),
        mount("/run/user/1000", "tmpfs", "tmpfs", 25, "/", true),
        mount("/tmp", "tmpfs", "tmpfs", 26, "/", true),           // a RAM disk users see
        mount("/boot/efi", "vfat", "/dev/sda1", 0x801),
        mount("/home", "autofs", "systemd-1", 27, "/", true),     // automount trap...
        mount("/home", "ext4", "/dev/sdb1", 0x811),               // ...under the real one
        mount("/srv/data", "ext4", "/dev/sdb1", 0x811, "/alice"),  // bind of a folder listed already
        mount("/media/usb", "vfat", "/dev/sdc1", 0x821),
        mount("/media/usb", "vfat", "/dev/sdc1", 0x821),          // mounted again over itself
        mount("/run/media/alice/CARD", "exfat", "/dev/mmcblk0p1", 0xb301),
        mount("/mnt/share", "nfs4", "server:/export", 40),
        mount("/snap/core/1", "squashfs", "/dev/loop0", 0x700),
        mount("/var/lib/docker/overlay2/x/merged", "overlay", "overlay", 41, "/", true),
        mount("/mnt/images", "squashfs", "/dev/loop1", 0x701),
        mount("/mnt/btrfs", "btrfs", "/dev/sdd1", 42, "/@"),
        mount("/mnt/btrfs-home", "btrfs", "/dev/sdd1", 42, "/@home"),  // another subvolume
        mount("/container", "overlay", "overlay", 43, "/", true),
    };
    // The result is sorted by mount point, not in table order: /tmp stands before /boot/efi in the
    // table and comes last here.
    EXPECT_EQ(targets(selectVolumes(table)),
              (std::vector<std::string>{"/", "/boot/efi", "/container", "/home", "/media/usb", "/mnt/btrfs",
                                        "/mnt/btrfs-home", "/mnt/images", "/mnt/share", "/run/media/alice/CARD",
                                        "/tmp"}));
}

TEST(VolumeRules, OnlyTheLastMountOfATargetIsSeen)
{
    // The devices differ (1 and 2), so it is the shared target that drops the ext4 entry, not a
    // match by device.
    const std::vector<MountEntry> table{mount("/mnt", "ext4", "/dev/sda1", 1), mount("/mnt", "vfat", "/dev/sdb1", 2)};
    const std::vector<MountEntry> volumes = selectVolumes(table);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].fsType, "vfat");
}

TEST(VolumeRules, DriveTypes)
{
    // For mounts with no block device behind them; the type must then come from the mount entry
    // alone.
    const BlockFacts none;
    const BlockFacts disk{.isBlockDevice = true};
    const BlockFacts stick{.isBlockDevice = true, .removable = true};
    const BlockFacts optical{.isBlockDevice = true, .removable = true, .optical = true};
    const BlockFacts zram{.isBlockDevice = true, .ram = true, .zram = true};
    // A type name that says nothing by itself: the flag makes it remote, whereas fuse.portal
    // below, without the flag, stays unknown.
    MountEntry networkFlagged = mount("/x", "fuse.unknownnet", "x", 1);
    networkFlagged.network = true;
    struct Case {
        MountEntry mount;
        BlockFacts block;
        UINT type;
    };
    // The file system can outweigh the device: iso9660 on a plain disk is still a CD-ROM.
    // Otherwise the device decides, so ext4 is fixed on a disk but a RAM disk on zram.
    const Case cases[] = {
        {mount("/", "ext4", "/dev/sda2", 1), disk, DRIVE_FIXED},
        {mount("/m", "vfat", "/dev/sdb1", 1), stick, DRIVE_REMOVABLE},
        {mount("/cd", "iso9660", "/dev/sr0", 1), optical, DRIVE_CDROM},
        {mount("/iso", "iso9660", "/dev/loop0", 1), disk, DRIVE_CDROM},  // a loop-mounted image
        {mount("/n", "nfs4", "h:/e", 1), none, DRIVE_REMOTE},
        {mount("/s", "cifs", "//h/s", 1), none, DRIVE_REMOTE},
        {mount("/f", "fuse.sshfs", "u@h:", 1), none, DRIVE_REMOTE},
        {networkFlagged, none, DRIVE_REMOTE},
        {mount("/t", "tmpfs", "tmpfs", 1), none, DRIVE_RAMDISK},
        {mount("/z", "ext4", "/dev/zram1", 1), zram, DRIVE_RAMDISK},
        {mount("/", "overlay", "overlay", 1), none, DRIVE_FIXED},
        {mount("/g", "fuse.portal", "portal", 1), none, DRIVE_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount.fsType + " " + c.mount.source);
        EXPECT_EQ(driveTypeOf(c.mount, c.block), c.type);
    }
}

TEST(VolumeRules, SerialsAUserFindsInBlkid)
{
    struct Case {
        const char* type;
        const char* uuid;
        DWORD serial;
    };
    // The digits are read as hexadecimal with the dashes left out, even where they spell a date:
    // 2024-03-01 becomes 0x20240301. Text that is no UUID gives 0 instead of a partial number.
    const Case cases[] = {
        {"vfat", "C0DE-0001", 0xC0DE0001u},                           // the FAT volume serial itself
        {"exfat", "1A2B-3C4D", 0x1A2B3C4Du},
        {"ntfs", "0A1B2C3D4E5F6071", 0x4E5F6071u},                    // the low half, as Windows shows it
        {"ext4", "5e7a3c1f-9b2d-4c8e-a1f0-123456789abc", 0x5e7a3c1fu}, // the first eight digits
        {"iso9660", "2024-03-01-12-30-00-00", 0x20240301u},
        {"ext4", "", 0},
        {"ext4", "not a uuid", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        EXPECT_EQ(serialFromUuid(c.type, c.uuid), c.serial);
    }
}

TEST(VolumeRules, CompressedVolumes)
{
    const BlockFacts disk{.isBlockDevice = true};
    const BlockFacts zram{.isBlockDevice = true, .ram = true, .zram = true};
    // Takes the entry by value, so a mount() result can be wrapped in place within the table.
    auto withOptions = [](MountEntry m, std::string options) {
        m.options = std::move(options);
        return m;
    };
    struct Case {
        MountEntry mount;
        BlockFacts block;
        bool compressed;
    };
    // Three things make a volume compressed: a file system such as squashfs or erofs, a compress
    // option, or a zram device. The last case guards against a loose text search, since
    // "nocompress" contains "compress" and must still give false.
    const Case cases[] = {
        {mount("/a", "squashfs", "/dev/loop0", 1), disk, true},
        {mount("/b", "erofs", "/dev/loop1", 1), disk, true},
        {withOptions(mount("/c", "btrfs", "/dev/sda1", 1), "rw,relatime,compress=zstd:3,space_cache=v2"), disk, true},
        {withOptions(mount("/d", "btrfs", "/dev/sda1", 1), "rw,compress-force=lzo"), disk, true},
        {withOptions(mount("/e", "btrfs", "/dev/sda1", 1), "rw,relatime,space_cache=v2"), disk, false},
        {withOptions(mount("/f", "f2fs", "/dev/sda1", 1), "rw,compress_algorithm=lz4"), disk, true},
        {mount("/g", "ext4", "/dev/zram1", 1), zram, true},
        {mount("/h", "ext4", "/dev/sda1", 1), disk, false},
        {withOptions(mount("/i", "ext4", "/dev/sda1", 1), "rw,nocompress"), disk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount.target);
        EXPECT_EQ(isCompressed(c.mount, c.block), c.compressed);
    }
}

}  // namespace
}  // namespace vantrel::linuxvol
