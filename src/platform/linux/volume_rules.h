#pragma once
// Which mounts are volumes and what the volume calls say about them; the rules
// of docs/volumes.md, on plain values so they are tested without a machine.

#include "platform/win32.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::linuxvol {

// One line of the mount table, as libmount reads it.
struct MountEntry {
    std::string target;       // mount point
    std::string root;         // the folder of the file system shown there
    std::string fsType;
    std::string source;       // device node, share or name
    std::string options;      // mount and file-system options, comma-separated
    unsigned long device = 0; // the file system's device number, as the table gives it
    bool pseudo = false;      // libmount's own judgement
    bool network = false;     // likewise
};

// What sysfs says of the block device behind a mount.
struct BlockFacts {
    bool isBlockDevice = false;
    bool removable = false;
    bool optical = false;
    bool ram = false;   // zram, brd
    bool zram = false;  // keeps its blocks compressed in memory
};

// The volumes among `mounts`, sorted by mount point: see docs/volumes.md.
std::vector<MountEntry> selectVolumes(const std::vector<MountEntry>& mounts);

bool isNetworkFileSystem(const MountEntry& mount);
UINT driveTypeOf(const MountEntry& mount, const BlockFacts& block);

// The 32-bit serial a user finds again in `blkid`'s UUID: the volume serial
// of FAT and exFAT (all eight digits), the low half of NTFS's 64-bit one (the
// last eight), and the first eight hex digits of any other UUID. 0 without one.
DWORD serialFromUuid(std::string_view probedType, std::string_view uuid);

bool isCompressed(const MountEntry& mount, const BlockFacts& block);

// The option's presence in a comma-separated list, with or without "=value".
bool hasOption(std::string_view options, std::string_view name);

}  // namespace vantrel::linuxvol
