#pragma once
// The machine's real drives: read directly when the process holds the
// capabilities its drives need (ATA pass-through, NVMe admin commands), else
// through the privileged drive reader when it is installed.

#include "platform/drive_bus.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vantrel::linuxdev {

std::unique_ptr<platform::DriveBus> openMachineBus();

// A bus that may start or abort a self-test on the drive at `position`: the
// drives directly when the process may, else a reader started for that drive
// alone through the self-test polkit action. Null when that was refused.
std::unique_ptr<platform::DriveBus> openSelfTestBus(const platform::ChosenDrive& chosen);

// Why the machine's drives could not be listed, as lines for a user who sees
// none; empty when nothing is known to be in the way.
std::string noDriveReason();
// `privileged`: the process holds every capability its drives need; `kind`
// and `capabilities` name the drives and what reading them needs.
std::string noDriveReason(std::size_t drives, bool privileged, bool haveReader, const std::string& kind = "ATA",
                          const std::string& capabilities = "CAP_SYS_RAWIO");

}  // namespace vantrel::linuxdev
