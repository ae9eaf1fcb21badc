#pragma once
// What the SMART device-control requests carry, in one place for the drive
// core that builds them and for the buses that serve them: the ATA opcodes
// and SMART sub-commands, the sizes of the sector and of the blocks around
// it, and the drive positions. Header only, like win32.h beside it; the drive
// core includes the two, the platform never includes the drive core.

#include "platform/drive_request.h"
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
// Log 00h is the directory of the logs (SMART READ LOG's or READ LOG EXT's);
// log 04h the Device Statistics, readable either way.
constexpr BYTE LOG_DIRECTORY = 0x00;
constexpr BYTE LOG_DEVICE_STATISTICS = 0x04;
// SMART READ LOG has no page offset: a log's pages 0 to N come as N+1 sectors.
constexpr BYTE LOG_DEVICE_STATISTICS_MAX_SECTORS = 8;  // pages 00h-07h

// READ LOG EXT (48-bit): the log address in LBA 7:0, the page in LBA 15:8,
// the count of pages in the count register.
constexpr BYTE READ_LOG_EXT = 0x2F;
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
// Positions beyond those four, for machines with more drives (drive_map.h).
constexpr int MAX_DRIVE_POSITIONS = platform::kMaxPositions;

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

// The ATA commands Vantrel sends, as typed requests: the same register
// values as the program's SMART blocks (drive/commands.h), so that a request
// reads the same whichever way it came.
using platform::AtaCommand;
using platform::AtaTransfer;

constexpr AtaCommand smartCommand(BYTE subcommand, BYTE count, BYTE lbaLow, AtaTransfer transfer)
{
    return {SMART, subcommand, count, lbaLow, SMART_CYL_LOW, SMART_CYL_HIGH, DRIVE_HEAD_MASTER, transfer,
            static_cast<BYTE>(transfer == AtaTransfer::DataIn ? 1 : 0)};
}
constexpr AtaCommand identifyDevice(bool packet = false)
{
    return {packet ? IDENTIFY_PACKET_DEVICE : IDENTIFY_DEVICE, 0, 1, 1, 0, 0, DRIVE_HEAD_MASTER, AtaTransfer::DataIn, 1};
}
constexpr AtaCommand smartEnable() { return smartCommand(SMART_ENABLE_OPERATIONS, 1, 1, AtaTransfer::None); }
constexpr AtaCommand smartReadData() { return smartCommand(SMART_READ_DATA, 1, 1, AtaTransfer::DataIn); }
constexpr AtaCommand smartReadThresholds() { return smartCommand(SMART_READ_THRESHOLDS, 1, 1, AtaTransfer::DataIn); }
constexpr AtaCommand smartReturnStatus() { return smartCommand(SMART_RETURN_STATUS, 1, 1, AtaTransfer::RegistersBack); }
constexpr AtaCommand smartReadLog(BYTE address, BYTE sectors = 1)
{
    return {SMART, SMART_READ_LOG, sectors, address, SMART_CYL_LOW, SMART_CYL_HIGH, DRIVE_HEAD_MASTER,
            AtaTransfer::DataIn, sectors};
}
// One page of a log; the pages Vantrel reads are all below 256.
constexpr AtaCommand readLogExt(BYTE address, BYTE page)
{
    return {READ_LOG_EXT, 0, 1, address, page, 0, DRIVE_HEAD_MASTER, AtaTransfer::DataIn, 1, true};
}
// The test (or the abort) goes in LBA low; the drive runs it in the background.
constexpr AtaCommand smartExecuteOffline(BYTE test) { return smartCommand(SMART_EXECUTE_OFFLINE_IMMEDIATE, 0, test, AtaTransfer::None); }
constexpr AtaCommand checkPowerMode()
{
    return {CHECK_POWER_MODE, 0, 0, 0, 0, 0, DRIVE_HEAD_MASTER, AtaTransfer::RegistersBack, 0};
}

// CHECK POWER MODE's count: 00h and 01h are standby (asleep); idle (80h-83h),
// active (FFh) and anything else count as awake.
constexpr bool asleep(const platform::AtaRegisters& answer) { return answer.count == 0x00 || answer.count == 0x01; }

}  // namespace vantrel::ata
