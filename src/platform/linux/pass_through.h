#pragma once
// ATA PASS-THROUGH(16): the command block that carries a taskfile to a drive
// through the kernel's SCSI layer, and the reading of what came back. Pure
// functions, no device I/O.

#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <span>

namespace vantrel::linuxdev {

using Cdb16 = std::array<std::uint8_t, 16>;
using Cdb12 = std::array<std::uint8_t, 12>;

enum class Transfer {
    None,       // no data phase (SMART ENABLE OPERATIONS)
    PioDataIn,  // one 512-byte sector to the host (IDENTIFY, SMART READ ...)
    // No data phase, and the registers asked back (CK_COND): the answer of
    // SMART RETURN STATUS and CHECK POWER MODE is in them.
    NoneRegistersBack,
};

// The 16-byte CDB for a 28-bit taskfile. The device register goes out as
// given: libata sets the master/slave bit itself from the node it was sent to.
Cdb16 buildPassThrough16(const IDEREGS& regs, Transfer transfer);
// The same as ATA PASS-THROUGH(12) (A1h), for USB bridges that know only that
// form. To an optical drive A1h is BLANK: only ever send it to a disk.
Cdb12 buildPassThrough12(const IDEREGS& regs, Transfer transfer);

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

// True when the device refused the command block itself: ILLEGAL REQUEST
// with INVALID COMMAND OPERATION CODE (20h), INVALID FIELD IN CDB (24h) or
// LOGICAL UNIT NOT SUPPORTED (25h), as a USB bridge answers a pass-through
// form it does not translate for the disk, and as the kernel's usb-storage
// and uas drivers answer for a NO_ATA_1X enclosure.
bool passThroughFormRefused(const SgOutcome& outcome);

// Whether the command block (either form) asks for the registers back.
bool asksForRegisters(std::span<const std::uint8_t> cdb);

// The registers the drive returned, from descriptor-format sense (the ATA
// Status Return descriptor) or fixed-format sense (SAT's INFORMATION and
// COMMAND-SPECIFIC INFORMATION fields): kernels have given either. The error
// register goes in bFeaturesReg and the status in bCommandReg, as a SMART
// driver returns them. False when the sense holds no registers.
bool returnedRegisters(std::span<const std::uint8_t> sense, IDEREGS& registers);

}  // namespace vantrel::linuxdev
