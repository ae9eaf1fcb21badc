#pragma once
// Real drives: the kernel's ATA PASS-THROUGH(16) through SG_IO on the block
// devices of libata's ports.

#include "platform/drive_bus.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::linuxata {

class PassThroughDevice;

// A device found on an ATA port, at its drive position.
struct AtaPosition {
    int position = 0;     // 0..3
    bool atapi = false;
    std::string devNode;  // e.g. /dev/sda or /dev/sr0
    dev_t device = 0;     // its number as sysfs gave it; the node must still be this device
};

// Walks sysfs (rooted at `sysfsRoot`, "/sys" on a live system) and gives the
// devices at positions 0..3 by the rule documented in docs/drive-positions.md.
std::vector<AtaPosition> findAtaPositions(const std::string& sysfsRoot = "/sys",
                                          const std::string& devRoot = "/dev");

// Opens the ATA bus. Null when ATA devices exist but none can be used for
// pass-through (no privilege, or no node opens); an empty bus when there is
// no ATA device at all. Nodes open as their first command arrives.
std::unique_ptr<platform::DriveBus> openAtaBus();

// Opens a device's node for pass-through; null when it cannot be opened.
using NodeOpener = std::function<std::unique_ptr<PassThroughDevice>(const AtaPosition& device)>;

// openAtaBus over the given devices: `rawIo` tells whether the process may
// send pass-through commands, `open` opens a node.
std::unique_ptr<platform::DriveBus> openAtaBus(const std::vector<AtaPosition>& positions, bool rawIo,
                                               const NodeOpener& open);

}  // namespace vantrel::linuxata
