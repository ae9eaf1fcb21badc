#pragma once
// Confines the drive reader before it reads a frame, so that a fault in it
// cannot use its root's ownership: a Landlock ruleset lets it only read below
// the trees listed here (nothing written, nothing run, anywhere), and a
// seccomp filter lets it make only the system calls it needs, its ioctls only
// those listed here. Both hold for the rest of the process.

#include <cstdint>
#include <linux/ioctl.h>  // _IOWR, which nvme_ioctl.h uses without including it
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <span>
#include <string>

namespace vantrel::reader {

enum class Reading {
    Folders,  // files and folders below
    Nodes,    // device nodes below, opened by name for ioctls, never listed
    File,     // this file
};

struct ReadablePath {
    const char* path;
    Reading reading;
};

// Everything the reader reads. New kinds of drive nodes and their sysfs
// classes (/dev/nvmeN, /sys/class/nvme) lie below these already.
inline constexpr ReadablePath kReaderPaths[] = {
    {"/sys/class", Reading::Folders},    // ata_device, ata_port
    {"/sys/block", Reading::Folders},    // block devices and their numbers
    {"/sys/devices", Reading::Folders},  // where the class and block entries lead
    {"/sys/kernel/uevent_seqnum", Reading::File},
    {"/dev", Reading::Nodes},
};

// The only ioctl requests the reader makes.
inline constexpr unsigned long kReaderIoctls[] = {
    SG_IO,                 // ATA PASS-THROUGH on sd and sr nodes
    NVME_IOCTL_ADMIN_CMD,  // Identify Controller and the health log on nvmeN nodes
};

struct LandlockOutcome {
    enum class State { Applied, Unavailable, Failed } state = State::Failed;
    int abi = 0;       // the ABI used
    std::string note;  // what is missing, when less than on Debian 12's kernel (ABI 2)
};

// Only reading `paths` (nodes also take ioctls where the ABI controls them:
// 5 and later), every other file-system access refused. Uses every right of
// the kernel's Landlock ABI, up to the newest known here.
LandlockOutcome restrictFileSystem(std::span<const ReadablePath> paths);

// Only the reader's system calls, ioctls only `ioctls`; any other call ends
// the process. False when the filter could not be loaded.
bool restrictSystemCalls(std::span<const unsigned long> ioctls);

// Why the reader must not talk on `in` and `out`, empty when it may: both
// pipes, or both a connected stream socket, whose peer is the only one its
// answers can reach.
std::string readerChannelFault(int in, int out);

// Both with the reader's lists; a kernel without Landlock is said on stderr
// and the filter goes on alone. False when the reader must not go on.
bool confineReader();

}  // namespace vantrel::reader
