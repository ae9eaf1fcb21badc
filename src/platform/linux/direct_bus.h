#pragma once
// The machine's drives for a program that reads them itself and never asks
// for privilege: no reader, no prompt.

#include "platform/drive_bus.h"

#include <memory>
#include <string>
#include <vector>

namespace vantrel::linuxdev {

// Null when drives exist that the process may not or cannot open.
std::unique_ptr<platform::DriveBus> openDirectBus();

// The capabilities the drives present need and the process lacks.
std::vector<std::string> missingDriveCapabilities();

// keepOnlyCapabilities with those of missingDriveCapabilities' kinds that the
// process holds.
std::string keepOnlyNeededCapabilities();

}  // namespace vantrel::linuxdev
