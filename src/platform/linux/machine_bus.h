#pragma once
// The machine's real drives: read directly when the process may send ATA
// pass-through commands, else through the privileged drive reader when it is
// installed.

#include "platform/drive_bus.h"

#include <memory>

namespace vantrel::linuxata {

std::unique_ptr<platform::DriveBus> openMachineBus();

}  // namespace vantrel::linuxata
