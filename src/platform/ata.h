#pragma once
// What the SMART device-control requests carry, in one place for the drive
// core that builds them and for the buses that serve them: the ATA opcodes
// and SMART sub-commands, the sizes of the sector and of the blocks around
// it, and the drive positions. Header only, like win32.h beside it; the drive
// core includes the two, the platform never includes the drive core.

#include "platform/win32.h"

namespace vantrel::ata {

constexpr BYTE IDENTIFY_DEVICE = 0xEC;
constexpr BYTE IDENTIFY_PACKET_DEVICE = 0xA1;
constexpr BYTE SMART = 0xB0;

// SMART sub-commands go in the features register.
constexpr BYTE SMART_READ_DATA = 0xD0;
constexpr BYTE SMART_READ_THRESHOLDS = 0xD1;
constexpr BYTE SMART_ENABLE_OPERATIONS = 0xD8;

// Every SMART command carries this signature in cylinder low / high.
constexpr BYTE SMART_CYL_LOW = 0x4F;
constexpr BYTE SMART_CYL_HIGH = 0xC2;

// Drive/head: bits 7 and 5 always set, bit 4 selects the slave.
constexpr BYTE DRIVE_HEAD_MASTER = 0xA0;
constexpr BYTE DRIVE_HEAD_SLAVE_BIT = 0x10;

constexpr unsigned SECTOR_SIZE = 512;

// IDE drive positions: primary master and slave, secondary master and slave.
// The device map holds a presence bit for each, and an ATAPI bit four above.
constexpr int DRIVE_POSITIONS = 4;

// The command block as sent, without its one-byte data placeholder, and the
// result block's header (cBufferSize and DRIVERSTATUS) before the data.
constexpr DWORD COMMAND_BLOCK_SIZE = sizeof(SENDCMDINPARAMS) - 1;
constexpr DWORD RESULT_HEADER_SIZE = sizeof(SENDCMDOUTPARAMS) - 1;
static_assert(COMMAND_BLOCK_SIZE == 32 && RESULT_HEADER_SIZE == 16);

}  // namespace vantrel::ata
