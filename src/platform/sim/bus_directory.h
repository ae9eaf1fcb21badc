#pragma once
// Reading a simulated bus from its directory of text files. The format is
// described in docs/simulated-bus.md; every fault is reported as
// "<file>:<line>: <what is wrong>" with the file named as the caller gave it.

#include "platform/sim/sim_bus.h"

#include <optional>
#include <string>

namespace vantrel::sim {

std::optional<SimBusModel> readBusDirectory(const std::string& directory, std::string& error);

}  // namespace vantrel::sim
