#pragma once
// ATA PASS-THROUGH: the command blocks that carry a typed ATA command to a
// drive through the kernel's SCSI layer, and the reading of what came back.
// Pure functions, no device I/O.

#include "platform/drive_request.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::linuxdev {

using Cdb16 = std::array<std::uint8_t, 16>;
using Cdb12 = std::array<std::uint8_t, 12>;

// ATA PASS-THROUGH(16) for a 28-bit or 48-bit command: no data, the registers asked
// back (CK_COND), or PIO data-in with its length in the count register. The
// device register goes out as given: libata addresses the device of the node
// the block is sent to.
Cdb16 buildPassThrough16(const platform::AtaCommand& command);
// The same as ATA PASS-THROUGH(12) (A1h), for USB bridges that know only that
// form. To an optical drive A1h is BLANK: only ever send it to a disk. It
// has no room for a 48-bit command: never give it one.
Cdb12 buildPassThrough12(const platform::AtaCommand& command);

// Room for descriptor sense with the 14-byte ATA Status Return descriptor.
constexpr std::size_t kSenseBufferSize = 64;

// What one SG_IO call reported.
struct SgOutcome {
    int ioctlResult = 0;
    std::uint8_t scsiStatus = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::span<const std::uint8_t> sense;  // the bytes the kernel wrote
    int residual = 0;                     // data-in bytes asked for that did not come
};

// A SCSI command's outcome as the bus reports it: GOOD with the bytes that
// came in, or the sense key and codes of a CHECK CONDITION.
platform::ScsiOutcome scsiOutcomeOf(const SgOutcome& outcome, std::size_t asked);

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
// COMMAND-SPECIFIC INFORMATION fields): kernels have given either. None when
// the sense holds no registers.
std::optional<platform::AtaRegisters> returnedRegisters(std::span<const std::uint8_t> sense);

// How a pass-through block fared: done, refused by the device as a block it
// does not know (passThroughFormRefused), or failed.
enum class Completion { Done, FormRefused, Failed };

struct PassThroughReply {
    Completion completion = Completion::Failed;
    platform::AtaRegisters registers{};  // for a block that asked for them
};

// The reply to `cdb`: done when the drive accepted it and, if the block asked
// for the registers back, the sense holds them.
PassThroughReply replyTo(std::span<const std::uint8_t> cdb, const SgOutcome& outcome);

// One drive node that carries pass-through blocks; SgDevice on a live system.
class PassThroughDevice {
public:
    virtual ~PassThroughDevice() = default;
    // Sends one block of either form. `dataIn` is the data-in area, empty for
    // a block without data; the kernel writes its sense into `sense`, which
    // the outcome's sense points into.
    virtual SgOutcome send(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                           std::span<std::uint8_t> sense) = 0;
};

}  // namespace vantrel::linuxdev
