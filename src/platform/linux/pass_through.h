#pragma once
// ATA PASS-THROUGH(16): the command block that carries a taskfile to a drive
// through the kernel's SCSI layer, and the reading of what came back. Pure
// functions, no device I/O.

#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <span>

namespace vantrel::linuxata {

using Cdb16 = std::array<std::uint8_t, 16>;

enum class Transfer {
    None,       // no data phase (SMART ENABLE OPERATIONS)
    PioDataIn,  // one 512-byte sector to the host (IDENTIFY, SMART READ ...)
};

// The 16-byte CDB for a 28-bit taskfile. The device register goes out as
// given: libata sets the master/slave bit itself from the node it was sent to.
Cdb16 buildPassThrough16(const IDEREGS& regs, Transfer transfer);

// What one SG_IO call reported.
struct SgOutcome {
    int ioctlResult = 0;
    std::uint8_t scsiStatus = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::span<const std::uint8_t> sense;  // the bytes the kernel wrote
};

// True only when the drive accepted the command without error.
bool passThroughSucceeded(const SgOutcome& outcome);

}  // namespace vantrel::linuxata
