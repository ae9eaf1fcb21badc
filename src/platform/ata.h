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
constexpr BYTE SMART_RETURN_STATUS = 0xDA;
constexpr BYTE SMART_EXECUTE_OFFLINE_IMMEDIATE = 0xD4;
constexpr BYTE SMART_READ_LOG = 0xD5;

// SMART READ LOG takes the log address in LBA low (the sector number).
constexpr BYTE SMART_LOG_SUMMARY_ERROR = 0x01;
constexpr BYTE SMART_LOG_SELF_TEST = 0x06;
// SMART EXECUTE OFF-LINE IMMEDIATE takes the test in LBA low: the off-line
// (background) self-tests and the abort; never a captive one (81h-84h).
constexpr BYTE SELF_TEST_SHORT = 0x01;
constexpr BYTE SELF_TEST_EXTENDED = 0x02;
constexpr BYTE SELF_TEST_CONVEYANCE = 0x03;
constexpr BYTE SELF_TEST_ABORT = 0x7F;

// CHECK POWER MODE: no data; the drive's state comes back in the sector count.
constexpr BYTE CHECK_POWER_MODE = 0xE5;

// Every SMART command carries this signature in cylinder low / high.
constexpr BYTE SMART_CYL_LOW = 0x4F;
constexpr BYTE SMART_CYL_HIGH = 0xC2;
// SMART RETURN STATUS answers with the signature when the thresholds hold,
// and with these two when one is exceeded.
constexpr BYTE SMART_EXCEEDED_CYL_LOW = 0xF4;
constexpr BYTE SMART_EXCEEDED_CYL_HIGH = 0x2C;

// Drive/head: bits 7 and 5 always set, bit 4 selects the slave.
constexpr BYTE DRIVE_HEAD_MASTER = 0xA0;
constexpr BYTE DRIVE_HEAD_SLAVE_BIT = 0x10;

constexpr unsigned SECTOR_SIZE = 512;

// IDE drive positions: primary master and slave, secondary master and slave.
// The device map holds a presence bit for each, and an ATAPI bit four above.
constexpr int DRIVE_POSITIONS = 4;
// Positions beyond those four, for machines with more drives: GET VERSION's
// reserved double words carry one bit per position (see drive/commands.h).
constexpr int MAX_DRIVE_POSITIONS = 32;

// A non-data command whose answer is in the registers (SMART RETURN STATUS,
// CHECK POWER MODE) returns them as an IDEREGS block after the result header.
constexpr DWORD RETURNED_REGISTERS_SIZE = sizeof(IDEREGS);

// The command block as sent, without its one-byte data placeholder, and the
// result block's header (cBufferSize and DRIVERSTATUS) before the data.
constexpr DWORD COMMAND_BLOCK_SIZE = sizeof(SENDCMDINPARAMS) - 1;
constexpr DWORD RESULT_HEADER_SIZE = sizeof(SENDCMDOUTPARAMS) - 1;
static_assert(COMMAND_BLOCK_SIZE == 32 && RESULT_HEADER_SIZE == 16);

// The data area a command needs on the bus: a sector for data-in requests,
// the returned registers for the commands answered in them, else nothing.
constexpr DWORD dataSizeFor(DWORD controlCode, const IDEREGS& regs)
{
    if (controlCode == SMART_RCV_DRIVE_DATA)
        return SECTOR_SIZE;
    if (controlCode != SMART_SEND_DRIVE_COMMAND)
        return 0;
    const bool returnStatus = regs.bCommandReg == SMART && regs.bFeaturesReg == SMART_RETURN_STATUS;
    return returnStatus || regs.bCommandReg == CHECK_POWER_MODE ? RETURNED_REGISTERS_SIZE : 0;
}

// Positions beyond the device map's four: GET VERSION's second reserved
// double word has bit k for a drive at position k (0 to 31), the third bit k
// for an ATAPI one; the first marks NVMe positions (platform/nvme.h). Zero on
// the original platform, so there only the map's four positions exist. A
// bus fills both, so the first four read the same either way.
constexpr std::size_t kPresentWord = 1;
constexpr std::size_t kAtapiWord = 2;
// The fourth has bit k for a disk reached over USB: its enclosure may carry
// ATA commands to it (SAT) or pass nothing through.
constexpr std::size_t kUsbWord = 3;

constexpr bool drivePresent(const GETVERSIONINPARAMS& version, BYTE drive)
{
    if (drive < DRIVE_POSITIONS)
        return (version.bIDEDeviceMap >> drive) & 1u;
    return drive < MAX_DRIVE_POSITIONS && ((version.dwReserved[kPresentWord] >> drive) & 1u);
}
constexpr bool driveIsAtapi(const GETVERSIONINPARAMS& version, BYTE drive)
{
    if (drive < DRIVE_POSITIONS)
        return (version.bIDEDeviceMap >> (drive + 4)) & 1u;
    return drive < MAX_DRIVE_POSITIONS && ((version.dwReserved[kAtapiWord] >> drive) & 1u);
}
constexpr bool driveIsUsb(const GETVERSIONINPARAMS& version, BYTE drive)
{
    return drive < MAX_DRIVE_POSITIONS && ((version.dwReserved[kUsbWord] >> drive) & 1u);
}
constexpr void markUsb(GETVERSIONINPARAMS& version, BYTE drive)
{
    if (drive < MAX_DRIVE_POSITIONS)
        version.dwReserved[kUsbWord] |= 1u << drive;
}
// What a bus sets for a drive at `drive` (0 to 31).
constexpr void markDrive(GETVERSIONINPARAMS& version, BYTE drive, bool atapi)
{
    if (drive >= MAX_DRIVE_POSITIONS)
        return;
    if (drive < DRIVE_POSITIONS)
        version.bIDEDeviceMap |= static_cast<BYTE>((1u << drive) | (atapi ? 1u << (drive + 4) : 0u));
    version.dwReserved[kPresentWord] |= 1u << drive;
    if (atapi)
        version.dwReserved[kAtapiWord] |= 1u << drive;
}

}  // namespace vantrel::ata
