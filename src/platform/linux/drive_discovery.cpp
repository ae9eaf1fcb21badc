// The machine's drives in position order: libata's devices by their rule,
// then the NVMe controllers and the USB disks on the positions left free.

#include "platform/linux/drive_discovery.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace vantrel::linuxdev {

std::vector<DrivePosition> findDrivePositions(const std::string& sysfsRoot, const std::string& devRoot, int* leftOut)
{
    auto internal = addNvmePositions(findAtaPositions(sysfsRoot, devRoot, leftOut),
                                     findNvmeControllers(sysfsRoot, devRoot), leftOut);
    internal = addScsiPositions(std::move(internal), findScsiDisks(sysfsRoot, devRoot), leftOut);
    return addUsbPositions(std::move(internal), findUsbDisks(sysfsRoot, devRoot), leftOut);
}

std::vector<DrivePosition> addOnFreePositions(std::vector<DrivePosition> held, const std::vector<DrivePosition>& added,
                                              int* leftOut)
{
    std::array<bool, ata::MAX_DRIVE_POSITIONS> taken{};
    for (const DrivePosition& p : held)
        if (p.position >= 0 && p.position < ata::MAX_DRIVE_POSITIONS)
            taken[static_cast<std::size_t>(p.position)] = true;
    auto next = added.begin();
    for (int k = 0; k < ata::MAX_DRIVE_POSITIONS && next != added.end(); ++k) {
        if (taken[static_cast<std::size_t>(k)])
            continue;
        held.push_back(*next++);
        held.back().position = k;
    }
    if (leftOut)
        *leftOut += static_cast<int>(added.end() - next);
    std::sort(held.begin(), held.end(),
              [](const DrivePosition& a, const DrivePosition& b) { return a.position < b.position; });
    return held;
}

std::vector<DrivePosition> machineDrivePositions()
{
    static std::mutex mutex;
    static std::string seqnum;
    static std::vector<DrivePosition> positions;
    std::lock_guard lock(mutex);
    std::string now;
    std::ifstream("/sys/kernel/uevent_seqnum") >> now;
    // Without a sequence number nothing tells a change: walk every time.
    if (now.empty() || now != seqnum) {
        int leftOut = 0;
        positions = findDrivePositions("/sys", "/dev", &leftOut);
        seqnum = now;
        if (leftOut > 0)
            std::fprintf(stderr, "vantrel: %d drive%s past the last of the %d drive positions left out\n", leftOut,
                         leftOut == 1 ? "" : "s", ata::MAX_DRIVE_POSITIONS);
    }
    return positions;
}

std::string kernelName(const DrivePosition& drive)
{
    const std::size_t slash = drive.devNode.rfind('/');
    return slash == std::string::npos ? drive.devNode : drive.devNode.substr(slash + 1);
}

}  // namespace vantrel::linuxdev
