#pragma once
// The four drive requests as one table, and the builder of their command blocks.

#include "platform/ata.h"
#include "platform/win32.h"

#include <array>

namespace vantrel::drive {

enum class DriveRequest { EnableSmart, Identify, ReadData, ReadThresholds, ReturnStatus, CheckPowerMode };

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

inline constexpr std::array<RequestSpec, 6> kRequestTable{{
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
}};

constexpr const RequestSpec& requestSpec(DriveRequest request)
{
    return kRequestTable[static_cast<std::size_t>(request)];
}

// Masters (even positions) get 0xA0, slaves (odd ones) 0xB0.
constexpr BYTE driveHeadFor(BYTE drive)
{
    return static_cast<BYTE>(ata::DRIVE_HEAD_MASTER | ((drive & 1) ? ata::DRIVE_HEAD_SLAVE_BIT : 0));
}

// Device map of GET VERSION: bit k present, bit k+4 ATAPI.
constexpr bool drivePresent(BYTE deviceMap, BYTE drive) { return drive < 4 && (deviceMap & (1u << drive)); }
constexpr bool driveIsAtapi(BYTE deviceMap, BYTE drive) { return drive < 4 && (deviceMap & (1u << (drive + 4))); }
constexpr BYTE identifyCommandFor(BYTE deviceMap, BYTE drive)
{
    return driveIsAtapi(deviceMap, drive) ? ata::IDENTIFY_PACKET_DEVICE : ata::IDENTIFY_DEVICE;
}

// Any of the 32 positions, from the whole version block (platform/ata.h).
using ata::drivePresent;
using ata::driveIsAtapi;
constexpr BYTE identifyCommandFor(const GETVERSIONINPARAMS& version, BYTE drive)
{
    return driveIsAtapi(version, drive) ? ata::IDENTIFY_PACKET_DEVICE : ata::IDENTIFY_DEVICE;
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
