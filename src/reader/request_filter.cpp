#include "reader/request_filter.h"

#include "drive/commands.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel::reader {
namespace {

// The reader's own list of what it lets reach a drive. It is not taken from
// the program's table: an entry added there later must not widen what the
// privileged side sends without a change here.
struct Allowed {
    drive::DriveRequest request;  // the program's entry it stands for
    DWORD controlCode;
    DWORD bufferSize;
    BYTE features;
    BYTE sectorCount;
    BYTE sectorNumber;
    BYTE cylLow;
    BYTE cylHigh;
    BYTE command;  // 0: IDENTIFY DEVICE or IDENTIFY PACKET DEVICE
    bool selfTestOnly = false;  // changes what the drive does
};

constexpr std::array<Allowed, 12> kAllowed{{
    {drive::DriveRequest::EnableSmart, SMART_SEND_DRIVE_COMMAND, 0, 0xD8, 1, 1, 0x4F, 0xC2, 0xB0},
    {drive::DriveRequest::Identify, SMART_RCV_DRIVE_DATA, 512, 0x00, 1, 1, 0x00, 0x00, 0x00},
    {drive::DriveRequest::ReadData, SMART_RCV_DRIVE_DATA, 512, 0xD0, 1, 1, 0x4F, 0xC2, 0xB0},
    {drive::DriveRequest::ReadThresholds, SMART_RCV_DRIVE_DATA, 512, 0xD1, 1, 1, 0x4F, 0xC2, 0xB0},
    {drive::DriveRequest::ReturnStatus, SMART_SEND_DRIVE_COMMAND, 0, 0xDA, 1, 1, 0x4F, 0xC2, 0xB0},
    {drive::DriveRequest::CheckPowerMode, SMART_SEND_DRIVE_COMMAND, 0, 0x00, 0, 0, 0x00, 0x00, 0xE5},
    // SMART READ LOG of the summary error log (01h) and the self-test log (06h).
    {drive::DriveRequest::ReadErrorLog, SMART_RCV_DRIVE_DATA, 512, 0xD5, 1, 0x01, 0x4F, 0xC2, 0xB0},
    {drive::DriveRequest::ReadSelfTestLog, SMART_RCV_DRIVE_DATA, 512, 0xD5, 1, 0x06, 0x4F, 0xC2, 0xB0},
    // SMART EXECUTE OFF-LINE IMMEDIATE: short, extended, conveyance, abort.
    // Never a captive test, which holds the drive until it ends.
    {drive::DriveRequest::StartShortSelfTest, SMART_SEND_DRIVE_COMMAND, 0, 0xD4, 0, 0x01, 0x4F, 0xC2, 0xB0, true},
    {drive::DriveRequest::StartExtendedSelfTest, SMART_SEND_DRIVE_COMMAND, 0, 0xD4, 0, 0x02, 0x4F, 0xC2, 0xB0, true},
    {drive::DriveRequest::StartConveyanceSelfTest, SMART_SEND_DRIVE_COMMAND, 0, 0xD4, 0, 0x03, 0x4F, 0xC2, 0xB0, true},
    {drive::DriveRequest::AbortSelfTest, SMART_SEND_DRIVE_COMMAND, 0, 0xD4, 0, 0x7F, 0x4F, 0xC2, 0xB0, true},
}};

constexpr bool sameAsProgram(const Allowed& a)
{
    const drive::RequestSpec& p = drive::requestSpec(a.request);
    return p.request == a.request && p.controlCode == a.controlCode && p.bufferSize == a.bufferSize
           && p.features == a.features && p.sectorCount == a.sectorCount && p.sectorNumber == a.sectorNumber
           && p.cylLow == a.cylLow && p.cylHigh == a.cylHigh && p.command == a.command
           && drive::changesDriveState(a.request) == a.selfTestOnly;
}
// A request the program changes stops here rather than being refused at run time.
static_assert(std::all_of(kAllowed.begin(), kAllowed.end(), sameAsProgram),
              "the reader's allowed requests must be the program's own");

constexpr BYTE kIdentifyCommands[] = {0xEC, 0xA1};  // IDENTIFY DEVICE, IDENTIFY PACKET DEVICE

SENDCMDINPARAMS expectedBlock(const Allowed& a, BYTE drive, BYTE identify)
{
    SENDCMDINPARAMS block{};
    block.cBufferSize = a.bufferSize;
    block.irDriveRegs.bFeaturesReg = a.features;
    block.irDriveRegs.bSectorCountReg = a.sectorCount;
    block.irDriveRegs.bSectorNumberReg = a.sectorNumber;
    block.irDriveRegs.bCylLowReg = a.cylLow;
    block.irDriveRegs.bCylHighReg = a.cylHigh;
    block.irDriveRegs.bDriveHeadReg = (drive & 1) ? 0xB0 : 0xA0;  // slave or master
    block.irDriveRegs.bCommandReg = a.command ? a.command : identify;
    block.bDriveNumber = drive;
    return block;
}

// A position as the program writes it: decimal, no sign, no leading zero.
std::optional<BYTE> positionFrom(std::string_view text)
{
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0'))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value >= ata::MAX_DRIVE_POSITIONS)
        return std::nullopt;
    return static_cast<BYTE>(value);
}

}  // namespace

std::optional<ReaderRole> roleFromArguments(std::span<const std::string_view> arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--read")
        return ReaderRole{};
    if (arguments.size() == 2 && arguments[0] == "--self-test")
        if (const auto position = positionFrom(arguments[1]))
            return ReaderRole{true, *position};
    return std::nullopt;
}

bool isProgramRequest(const CommandRequest& request, const ReaderRole& role)
{
    for (const Allowed& allowed : kAllowed) {
        if (allowed.controlCode != request.controlCode)
            continue;
        if (allowed.selfTestOnly && !role.selfTest)
            continue;
        for (BYTE drive = 0; drive < ata::MAX_DRIVE_POSITIONS; ++drive) {
            if (allowed.selfTestOnly && drive != role.position)
                continue;
            for (BYTE identify : kIdentifyCommands) {
                const SENDCMDINPARAMS expected = expectedBlock(allowed, drive, identify);
                if (std::memcmp(&expected, &request.block, ata::COMMAND_BLOCK_SIZE) == 0)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace vantrel::reader
