// The machine's volumes: the mount table through libmount, label and UUID from
// the udev database or libblkid, sizes through statvfs, media kinds from sysfs.
// Each call reads the mount table afresh, so a volume that has gone since the
// list of roots was read fails its queries.

#include "platform/linux/sysfs_files.h"
#include "platform/linux/volume_rules.h"
#include "platform/volume_source.h"

#include <blkid/blkid.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <memory>

namespace vantrel::platform {
namespace {

namespace sysfs = linuxdev::sysfs;
using linuxvol::BlockFacts;
using linuxvol::MountEntry;

struct TableFree {
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterFree {
    void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};
struct ProbeFree {
    void operator()(blkid_probe p) const { blkid_free_probe(p); }
};

std::string text(const char* s)
{
    return s ? s : "";
}

std::vector<MountEntry> readMountTable()
{
    std::vector<MountEntry> mounts;
    std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
    std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iter || mnt_table_parse_mtab(table.get(), nullptr) != 0)
        return mounts;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
        MountEntry m;
        m.target = text(mnt_fs_get_target(fs));
        m.root = text(mnt_fs_get_root(fs));
        m.fsType = text(mnt_fs_get_fstype(fs));
        m.source = text(mnt_fs_get_source(fs));
        m.options = text(mnt_fs_get_vfs_options(fs)) + "," + text(mnt_fs_get_fs_options(fs));
        m.device = mnt_fs_get_devno(fs);
        m.pseudo = mnt_fs_is_pseudofs(fs) != 0;
        m.network = mnt_fs_is_netfs(fs) != 0;
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// The visible mount at `root`, if `root` is still a volume's mount point.
std::optional<MountEntry> mountAt(const std::string& root)
{
    for (MountEntry& m : linuxvol::selectVolumes(readMountTable()))
        if (m.target == root)
            return std::move(m);
    return std::nullopt;
}

// The device number of a node in /dev; nothing there can hang.
std::optional<dev_t> blockDevice(const MountEntry& m)
{
    struct stat st {};
    if (!m.source.starts_with("/dev/") || ::stat(m.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

BlockFacts blockFacts(const MountEntry& m)
{
    BlockFacts facts;
    const std::optional<dev_t> device = blockDevice(m);
    if (!device)
        return facts;
    facts.isBlockDevice = true;
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(*device)) + ":" + std::to_string(minor(*device));
    const std::optional<std::string> node = sysfs::resolve(link);
    if (!node)
        return facts;
    // Media properties belong to the whole disk, not to its partitions.
    const std::string disk =
        sysfs::readAttribute(sysfs::join(*node, "partition")).empty() ? *node : std::string(sysfs::parentOf(*node));
    const std::string_view name = sysfs::baseName(disk);
    const std::string deviceType = sysfs::readAttribute(sysfs::join(disk, "device/type"));
    facts.zram = name.starts_with("zram");
    facts.ram = facts.zram || name.starts_with("ram");
    // SCSI peripheral type 5 is a CD/DVD drive.
    facts.optical = name.starts_with("sr") || deviceType == "5";
    // Card readers report fixed media, yet their cards come and go.
    facts.removable = sysfs::readAttribute(sysfs::join(disk, "removable")) == "1" || deviceType == "SD";
    return facts;
}

struct Identity {
    std::string label;
    std::string uuid;
    std::string type;
};

// "\x20" escapes as udev writes them in its *_ENC values.
std::string decodeUdev(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(std::string(value.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// The udev database needs no access to the device, so it serves users too.
std::optional<Identity> udevIdentity(dev_t device)
{
    std::ifstream in("/run/udev/data/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    if (!in)
        return std::nullopt;
    Identity id;
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        auto take = [&](std::string_view key, std::string& field, bool encoded) {
            if (!line.starts_with(key))
                return;
            const std::string_view value = std::string_view(line).substr(key.size());
            field = encoded ? decodeUdev(value) : std::string(value);
            any = true;
        };
        take("E:ID_FS_LABEL_ENC=", id.label, true);
        take("E:ID_FS_UUID=", id.uuid, false);
        take("E:ID_FS_TYPE=", id.type, false);
    }
    return any ? std::optional(id) : std::nullopt;
}

// Reads the superblock itself; needs read access to the device node.
std::optional<Identity> probedIdentity(const std::string& node)
{
    std::unique_ptr<blkid_struct_probe, ProbeFree> probe(blkid_new_probe_from_filename(node.c_str()));
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return std::nullopt;
    Identity id;
    auto value = [&](const char* name) {
        const char* data = nullptr;
        return blkid_probe_lookup_value(probe.get(), name, &data, nullptr) == 0 ? text(data) : std::string();
    };
    id.label = value("LABEL");
    id.uuid = value("UUID");
    id.type = value("TYPE");
    return id;
}

class MountedVolumes : public VolumeSource {
public:
    std::vector<std::string> roots() override
    {
        std::vector<std::string> roots;
        for (const MountEntry& m : linuxvol::selectVolumes(readMountTable()))
            roots.push_back(m.target);
        return roots;
    }

    std::optional<VolumeInformation> information(const std::string& root) override
    {
        const std::optional<MountEntry> m = mountAt(root);
        if (!m)
            return std::nullopt;
        Identity id;
        if (const std::optional<dev_t> device = blockDevice(*m)) {
            if (auto found = udevIdentity(*device))
                id = *found;
            else if (auto probed = probedIdentity(m->source))
                id = *probed;
        }
        VolumeInformation info;
        info.label = id.label;
        info.serialNumber = linuxvol::serialFromUuid(id.type, id.uuid);
        // fuseblk says only that a helper serves the device.
        info.fileSystemName = m->fsType == "fuseblk" && !id.type.empty() ? id.type : m->fsType;
        if (linuxvol::isCompressed(*m, blockFacts(*m)))
            info.fileSystemFlags |= FS_VOL_IS_COMPRESSED;
        if (linuxvol::hasOption(m->options, "ro"))
            info.fileSystemFlags |= FILE_READ_ONLY_VOLUME;
        return info;
    }

    std::optional<VolumeSpace> space(const std::string& root) override
    {
        // A mount point that is no longer one would report its parent's volume.
        if (!mountAt(root))
            return std::nullopt;
        struct statvfs st {};
        if (::statvfs(root.c_str(), &st) != 0)
            return std::nullopt;
        const ULONGLONG unit = st.f_frsize ? st.f_frsize : st.f_bsize;
        VolumeSpace space;
        space.totalBytes = static_cast<ULONGLONG>(st.f_blocks) * unit;
        space.totalFreeBytes = static_cast<ULONGLONG>(st.f_bfree) * unit;
        space.freeBytesAvailable = static_cast<ULONGLONG>(st.f_bavail) * unit;
        return space;
    }

    UINT driveType(const std::string& root) override
    {
        const std::optional<MountEntry> m = mountAt(root);
        if (!m)
            return DRIVE_NO_ROOT_DIR;
        return linuxvol::driveTypeOf(*m, blockFacts(*m));
    }
};

}  // namespace

std::shared_ptr<VolumeSource> defaultVolumeSource()
{
    return std::make_shared<MountedVolumes>();
}

}  // namespace vantrel::platform
