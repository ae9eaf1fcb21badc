#pragma once
// The machine's real drives: read directly when the process may send ATA
// pass-through commands, else through the privileged drive reader when it is
// installed.

#include "platform/drive_bus.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vantrel::linuxata {

std::unique_ptr<platform::DriveBus> openMachineBus();

// Why the machine's drives could not be listed, as lines for a user who sees
// none; empty when nothing is known to be in the way.
std::string noDriveReason();
std::string noDriveReason(std::size_t ataDevices, bool rawIo, bool haveReader);

}  // namespace vantrel::linuxata
