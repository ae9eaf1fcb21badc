#include "platform/linux/volume_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace vantrel::linuxvol {
namespace {

using namespace std::string_view_literals;

// Counted as pseudo by libmount, yet users of df see them as volumes.
constexpr std::array kKeptPseudo{"tmpfs"sv, "ramfs"sv, "overlay"sv};

constexpr std::array kNetwork{"nfs"sv,   "nfs4"sv, "cifs"sv,  "smb3"sv,      "smbfs"sv,      "ncpfs"sv,
                              "afs"sv,   "ceph"sv, "9p"sv,    "glusterfs"sv, "fuse.sshfs"sv, "fuse.rclone"sv,
                              "davfs"sv, "fuse.s3fs"sv, "fuse.glusterfs"sv};

constexpr std::array kRamFileSystems{"tmpfs"sv, "ramfs"sv};
constexpr std::array kOpticalFileSystems{"iso9660"sv, "udf"sv};
constexpr std::array kCompressedImages{"squashfs"sv, "cramfs"sv, "erofs"sv};

// Plumbing of the system and of package and container managers, whatever is
// mounted there.
constexpr std::array kHiddenTrees{"/proc"sv, "/sys"sv, "/dev"sv, "/run"sv, "/snap"sv,
                                  "/var/lib/snapd"sv, "/var/lib/docker"sv, "/var/lib/containers"sv};
// Where desktops mount removable media, below a hidden tree.
constexpr std::array kShownTrees{"/run/media"sv};

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// `path` is `tree` or lies below it.
bool within(std::string_view path, std::string_view tree)
{
    if (tree == "/")
        return true;
    return path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/');
}

template <std::size_t N>
bool withinAny(std::string_view path, const std::array<std::string_view, N>& trees)
{
    return std::any_of(trees.begin(), trees.end(), [&](std::string_view tree) { return within(path, tree); });
}

bool isVolumeFileSystem(const MountEntry& m)
{
    if (m.pseudo && !isOneOf(m.fsType, kKeptPseudo))
        return false;
    if (m.fsType.empty() || m.target.empty() || m.target[0] != '/')
        return false;
    return !withinAny(m.target, kHiddenTrees) || withinAny(m.target, kShownTrees);
}

}  // namespace

bool hasOption(std::string_view options, std::string_view name)
{
    while (!options.empty()) {
        const std::size_t comma = std::min(options.find(','), options.size());
        std::string_view option = options.substr(0, comma);
        options.remove_prefix(std::min(options.size(), comma + 1));
        option = option.substr(0, option.find('='));
        if (option == name)
            return true;
    }
    return false;
}

std::vector<MountEntry> selectVolumes(const std::vector<MountEntry>& mounts)
{
    // A mount point mounted over again shows only its last mount.
    std::map<std::string, const MountEntry*> visible;
    for (const MountEntry& m : mounts)
        visible[m.target] = &m;

    std::vector<const MountEntry*> candidates;
    for (const MountEntry& m : mounts)
        if (visible[m.target] == &m && isVolumeFileSystem(m))
            candidates.push_back(&m);

    // A bind mount shows part of a volume that is listed already: it is left
    // out when another mount of the same file system shows its folder or one
    // above it. Of two mounts of the same folder the first stays.
    std::vector<MountEntry> volumes;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const MountEntry& m = *candidates[i];
        bool view = false;
        for (std::size_t j = 0; j < candidates.size() && !view; ++j) {
            const MountEntry& other = *candidates[j];
            if (j == i || other.device != m.device || other.fsType != m.fsType || other.source != m.source)
                continue;
            if (other.root == m.root)
                view = j < i;
            else
                view = within(m.root, other.root);
        }
        if (!view)
            volumes.push_back(m);
    }
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const MountEntry& a, const MountEntry& b) { return a.target < b.target; });
    return volumes;
}

bool isNetworkFileSystem(const MountEntry& m)
{
    return m.network || isOneOf(m.fsType, kNetwork);
}

UINT driveTypeOf(const MountEntry& m, const BlockFacts& block)
{
    if (isNetworkFileSystem(m))
        return DRIVE_REMOTE;
    if (isOneOf(m.fsType, kRamFileSystems) || block.ram)
        return DRIVE_RAMDISK;
    if (isOneOf(m.fsType, kOpticalFileSystems) || block.optical)
        return DRIVE_CDROM;
    if (block.isBlockDevice)
        return block.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    // Local file systems that span devices or layers of other volumes.
    if (m.fsType == "overlay" || m.fsType == "zfs" || m.fsType == "btrfs")
        return DRIVE_FIXED;
    return DRIVE_UNKNOWN;
}

DWORD serialFromUuid(std::string_view probedType, std::string_view uuid)
{
    std::string digits;
    for (char c : uuid)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
        else if (c != '-')
            return 0;
    if (digits.empty())
        return 0;
    const bool lowHalf = probedType == "ntfs" && digits.size() > 8;
    const std::string eight = lowHalf ? digits.substr(digits.size() - 8) : digits.substr(0, 8);
    return static_cast<DWORD>(std::stoul(eight, nullptr, 16));
}

bool isCompressed(const MountEntry& m, const BlockFacts& block)
{
    if (isOneOf(m.fsType, kCompressedImages))
        return true;
    if (m.fsType == "btrfs")
        return hasOption(m.options, "compress") || hasOption(m.options, "compress-force");
    if (m.fsType == "f2fs")
        return hasOption(m.options, "compress_algorithm");
    return block.zram;
}

}  // namespace vantrel::linuxvol
