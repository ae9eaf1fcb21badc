#pragma once
// Dropping capabilities for good, for the drive reader and the report.

#include <cstdint>
#include <string>

namespace vantrel::linuxdev {

// Sets no_new_privs, empties the ambient set and, when the process may
// change it (CAP_SETPCAP, as root has it), takes every other capability out of
// the bounding set, so that no program it starts gets them back; then makes
// `capabilities` (bit n for capability n) the permitted and effective sets,
// the inheritable set empty. Empty when done, else what failed.
std::string keepOnlyCapabilities(std::uint64_t capabilities);

}  // namespace vantrel::linuxdev
