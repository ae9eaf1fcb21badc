#pragma once
// The drive requests as one table, and the builder of their command blocks.

#include "platform/ata.h"
#include "platform/win32.h"

#include <array>

namespace vantrel::drive {

enum class DriveRequest {
    EnableSmart,
    Identify,
    ReadData,
    ReadThresholds,
    ReturnStatus,
    CheckPowerMode,
    ReadErrorLog,
    ReadSelfTestLog,
    StartShortSelfTest,
    StartExtendedSelfTest,
    StartConveyanceSelfTest,
    AbortSelfTest,
};

struct RequestSpec {
    DriveRequest request;
    DWORD controlCode;
    DWORD bufferSize;  // data bytes sent to the host
    BYTE features;
    BYTE sectorCount;
    BYTE sectorNumber;
    BYTE cylLow;
    BYTE cylHigh;
    BYTE command;      // 0: the caller's IDENTIFY command
    DWORD outputSize;  // result header plus data
};

inline constexpr std::array<RequestSpec, 12> kRequestTable{{
    {DriveRequest::EnableSmart, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_ENABLE_OPERATIONS, 1, 1,
     ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE},
    {DriveRequest::Identify, SMART_RCV_DRIVE_DATA, ata::SECTOR_SIZE, 0, 1, 1, 0, 0, 0,
     ata::RESULT_HEADER_SIZE + ata::SECTOR_SIZE},
    {DriveRequest::ReadData, SMART_RCV_DRIVE_DATA, ata::SECTOR_SIZE, ata::SMART_READ_DATA, 1, 1, ata::SMART_CYL_LOW,
     ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE + ata::SECTOR_SIZE},
    {DriveRequest::ReadThresholds, SMART_RCV_DRIVE_DATA, ata::SECTOR_SIZE, ata::SMART_READ_THRESHOLDS, 1, 1,
     ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE + ata::SECTOR_SIZE},
    // Non-data commands whose answer comes back in the registers.
    {DriveRequest::ReturnStatus, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_RETURN_STATUS, 1, 1, ata::SMART_CYL_LOW,
     ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE + ata::RETURNED_REGISTERS_SIZE},
    {DriveRequest::CheckPowerMode, SMART_SEND_DRIVE_COMMAND, 0, 0, 0, 0, 0, 0, ata::CHECK_POWER_MODE,
     ata::RESULT_HEADER_SIZE + ata::RETURNED_REGISTERS_SIZE},
    // SMART READ LOG: one sector of the log whose address is in LBA low.
    {DriveRequest::ReadErrorLog, SMART_RCV_DRIVE_DATA, ata::SECTOR_SIZE, ata::SMART_READ_LOG, 1,
     ata::SMART_LOG_SUMMARY_ERROR, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART,
     ata::RESULT_HEADER_SIZE + ata::SECTOR_SIZE},
    {DriveRequest::ReadSelfTestLog, SMART_RCV_DRIVE_DATA, ata::SECTOR_SIZE, ata::SMART_READ_LOG, 1,
     ata::SMART_LOG_SELF_TEST, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART,
     ata::RESULT_HEADER_SIZE + ata::SECTOR_SIZE},
    // SMART EXECUTE OFF-LINE IMMEDIATE, the test in LBA low: non-data, and the
    // drive runs the test in the background.
    {DriveRequest::StartShortSelfTest, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, 0,
     ata::SELF_TEST_SHORT, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE},
    {DriveRequest::StartExtendedSelfTest, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, 0,
     ata::SELF_TEST_EXTENDED, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE},
    {DriveRequest::StartConveyanceSelfTest, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, 0,
     ata::SELF_TEST_CONVEYANCE, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE},
    {DriveRequest::AbortSelfTest, SMART_SEND_DRIVE_COMMAND, 0, ata::SMART_EXECUTE_OFFLINE_IMMEDIATE, 0,
     ata::SELF_TEST_ABORT, ata::SMART_CYL_LOW, ata::SMART_CYL_HIGH, ata::SMART, ata::RESULT_HEADER_SIZE},
}};

// Each row sits at its request's place, so requestSpec() is an index.
static_assert([] {
    for (std::size_t i = 0; i < kRequestTable.size(); ++i)
        if (static_cast<std::size_t>(kRequestTable[i].request) != i)
            return false;
    return true;
}());

// The requests that change what a drive does (they start or stop a test);
// only the reader started for a self-test sends them.
constexpr bool changesDriveState(DriveRequest request)
{
    return request >= DriveRequest::StartShortSelfTest && request <= DriveRequest::AbortSelfTest;
}

constexpr const RequestSpec& requestSpec(DriveRequest request)
{
    return kRequestTable[static_cast<std::size_t>(request)];
}

// Masters (even positions) get 0xA0, slaves (odd ones) 0xB0.
constexpr BYTE driveHeadFor(BYTE drive)
{
    return static_cast<BYTE>(ata::DRIVE_HEAD_MASTER | ((drive & 1) ? ata::DRIVE_HEAD_SLAVE_BIT : 0));
}

// Clears the 32 bytes that are sent and sets the request's fields; the
// one-byte data placeholder is left alone.
void buildCommandBlock(SENDCMDINPARAMS& block, DriveRequest request, BYTE drive, BYTE identifyCommand = 0);

#pragma pack(push, 1)
// A result block that carries one sector: 16-byte header, then the data.
struct SectorResultBlock {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    BYTE bBuffer[ata::SECTOR_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(SectorResultBlock) == 528);

}  // namespace vantrel::drive
