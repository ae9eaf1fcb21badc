#pragma once
// The capabilities the drive reader keeps: CAP_SYS_RAWIO for ATA
// pass-through, always; CAP_SYS_ADMIN, which NVMe admin commands need, only
// when NVMe controllers are present as it starts.

#include <cstdint>

namespace vantrel::reader {

// Bit n stands for capability n.
std::uint64_t keptCapabilities(bool nvmeControllersPresent);

// Sets no_new_privs, then makes `capabilities` the effective and permitted
// sets, the inheritable and ambient sets empty, the bounding set no wider
// (see linuxdev::keepOnlyCapabilities). False when any of it fails.
bool keepOnly(std::uint64_t capabilities);

}  // namespace vantrel::reader
