/*
 * Checks the command blocks built for the drive's SMART and identify requests against bytes laid
 * out by hand. Each table row builds a block, compares its sent bytes as one vector, and then
 * checks the control code and output size that requestSpec gives for the same request. A last test
 * builds twice into one block to show that the second request does not depend on what the block
 * held.
 */
#include "drive/commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantrel::drive {
namespace {

// Copies the sent part of the block only; the data placeholder bBuffer follows it and is left out.
std::vector<BYTE> sentBytes(const SENDCMDINPARAMS& block)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&block);
    return {bytes, bytes + ata::COMMAND_BLOCK_SIZE};
}

// The 32 bytes each request sends, laid out by hand from the register table.
std::vector<BYTE> expectedBlock(DWORD bufferSize, BYTE features, BYTE cylLow, BYTE cylHigh, BYTE driveHead,
                                BYTE command, BYTE drive)
{
    // Bytes not set below must go out as zero. The size is stored low byte first: 512 is 0x200, so
    // b[0] is 0 and b[1] is 2.
    std::vector<BYTE> b(32, 0);
    b[0] = bufferSize & 0xFF;
    b[1] = (bufferSize >> 8) & 0xFF;
    b[4] = features;
    b[5] = 1;  // sector count
    b[6] = 1;  // sector number
    b[7] = cylLow;
    b[8] = cylHigh;
    b[9] = driveHead;
    b[10] = command;
    b[12] = drive;
    return b;
}

TEST(CommandBlocks, EveryRequestByteForByte)
{
    struct Case {
        DriveRequest request;
        BYTE drive;
        BYTE identifyCommand;
        std::vector<BYTE> expected;
        DWORD controlCode;
        DWORD outputSize;
    };
    // The drive number shows up twice: whole in byte 12, and its lowest bit in the drive/head
    // byte, 0xA0 for even and 0xB0 for odd. Drive 3 so gives 0xB0 and 3. An answer with data takes
    // 16 + 512 = 528 bytes.
    const Case cases[] = {
        {DriveRequest::EnableSmart, 0, 0, expectedBlock(0, 0xD8, 0x4F, 0xC2, 0xA0, 0xB0, 0), SMART_SEND_DRIVE_COMMAND,
         16},
        {DriveRequest::EnableSmart, 3, 0, expectedBlock(0, 0xD8, 0x4F, 0xC2, 0xB0, 0xB0, 3), SMART_SEND_DRIVE_COMMAND,
         16},
        {DriveRequest::Identify, 1, 0xEC, expectedBlock(512, 0, 0, 0, 0xB0, 0xEC, 1), SMART_RCV_DRIVE_DATA, 528},
        {DriveRequest::Identify, 2, 0xA1, expectedBlock(512, 0, 0, 0, 0xA0, 0xA1, 2), SMART_RCV_DRIVE_DATA, 528},
        {DriveRequest::ReadData, 2, 0, expectedBlock(512, 0xD0, 0x4F, 0xC2, 0xA0, 0xB0, 2), SMART_RCV_DRIVE_DATA,
         528},
        {DriveRequest::ReadThresholds, 1, 0, expectedBlock(512, 0xD1, 0x4F, 0xC2, 0xB0, 0xB0, 1),
         SMART_RCV_DRIVE_DATA, 528},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "request " << static_cast<int>(c.request) << " drive " << int(c.drive));
        SENDCMDINPARAMS block{};
        buildCommandBlock(block, c.request, c.drive, c.identifyCommand);
        EXPECT_EQ(sentBytes(block), c.expected);
        EXPECT_EQ(requestSpec(c.request).controlCode, c.controlCode);
        EXPECT_EQ(requestSpec(c.request).outputSize, c.outputSize);
    }
}

// SMART READ LOG and EXECUTE OFF-LINE IMMEDIATE carry their log address or
// test in LBA low (byte 6); READ LOG reads one sector, EXECUTE none.
TEST(CommandBlocks, LogAndSelfTestRequests)
{
    struct Case {
        DriveRequest request;
        BYTE features, sectorCount, lbaLow;
        DWORD controlCode, bufferSize, outputSize;
    };
    const Case cases[] = {
        {DriveRequest::ReadErrorLog, 0xD5, 1, 0x01, SMART_RCV_DRIVE_DATA, 512, 528},
        {DriveRequest::ReadSelfTestLog, 0xD5, 1, 0x06, SMART_RCV_DRIVE_DATA, 512, 528},
        {DriveRequest::StartShortSelfTest, 0xD4, 0, 0x01, SMART_SEND_DRIVE_COMMAND, 0, 16},
        {DriveRequest::StartExtendedSelfTest, 0xD4, 0, 0x02, SMART_SEND_DRIVE_COMMAND, 0, 16},
        {DriveRequest::StartConveyanceSelfTest, 0xD4, 0, 0x03, SMART_SEND_DRIVE_COMMAND, 0, 16},
        {DriveRequest::AbortSelfTest, 0xD4, 0, 0x7F, SMART_SEND_DRIVE_COMMAND, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "request " << static_cast<int>(c.request));
        for (BYTE drive : {BYTE{0}, BYTE{5}}) {
            std::vector<BYTE> expected = expectedBlock(c.bufferSize, c.features, 0x4F, 0xC2,
                                                       drive & 1 ? 0xB0 : 0xA0, 0xB0, drive);
            // expectedBlock puts 1 in both registers, which the self-test rows must override: they
            // send a sector count of 0.
            expected[5] = c.sectorCount;
            expected[6] = c.lbaLow;
            SENDCMDINPARAMS block{};
            buildCommandBlock(block, c.request, drive);
            EXPECT_EQ(sentBytes(block), expected);
        }
        EXPECT_EQ(requestSpec(c.request).controlCode, c.controlCode);
        EXPECT_EQ(requestSpec(c.request).outputSize, c.outputSize);
        SENDCMDINPARAMS block{};
        buildCommandBlock(block, c.request, 0);
        EXPECT_EQ(ata::dataSizeFor(c.controlCode, block.irDriveRegs), c.bufferSize)
            << "EXECUTE asks for no registers back";
        // Only the 0xD4 rows, which start or abort a test, count as changing the drive; reading a
        // log does not.
        EXPECT_EQ(changesDriveState(c.request), c.features == 0xD4);
    }
}

// One block serves several requests in a row: nothing of an earlier request
// may linger in the reserved bytes or the registers a later one leaves unset.
TEST(CommandBlocks, ReusedBlockKeepsReservedBytesZero)
{
    SENDCMDINPARAMS block;
    // With 0xFF everywhere, a byte that buildCommandBlock forgets to write shows up in the
    // comparison.
    std::memset(&block, 0xFF, sizeof block);
    buildCommandBlock(block, DriveRequest::ReadData, 3);
    // ReadData set 0xD0, 0x4F and 0xC2 in registers where Identify needs zeros.
    buildCommandBlock(block, DriveRequest::Identify, 0, 0xEC);
    EXPECT_EQ(sentBytes(block), expectedBlock(512, 0, 0, 0, 0xA0, 0xEC, 0));
    EXPECT_EQ(block.bBuffer[0], 0xFF) << "the data placeholder is not sent and not touched";
}

}  // namespace
}  // namespace vantrel::drive
