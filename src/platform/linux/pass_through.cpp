#include "platform/linux/pass_through.h"

#include <algorithm>
#include <optional>

namespace vantrel::linuxata {
namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;

// Protocol field (byte 1, bits 4..1).
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;

// Byte 2 flags.
constexpr std::uint8_t kCheckCondition = 0x20;  // CK_COND: return the taskfile even on success
constexpr std::uint8_t kToHost = 0x08;          // T_DIR
constexpr std::uint8_t kLengthInBlocks = 0x04;  // BYT_BLOK
constexpr std::uint8_t kLengthInSectorCount = 0x02;  // T_LENGTH = 2

constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kScsiCheckCondition = 0x02;
constexpr std::uint16_t kDriverSense = 0x08;  // only says sense data is present

constexpr std::uint8_t kSenseDescriptorCurrent = 0x72;
constexpr std::uint8_t kSenseDescriptorDeferred = 0x73;
constexpr std::uint8_t kRecoveredError = 0x01;
// ASC/ASCQ 00/1D: ATA PASS-THROUGH INFORMATION AVAILABLE.
constexpr std::uint8_t kAscPassThroughInfo = 0x00;
constexpr std::uint8_t kAscqPassThroughInfo = 0x1D;

constexpr std::uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr std::size_t kAtaStatusReturnLength = 14;  // 2-byte header + 12
constexpr std::size_t kAtaStatusOffset = 13;

constexpr std::uint8_t kAtaStatusErr = 0x01;
constexpr std::uint8_t kAtaStatusDf = 0x20;

// The ATA status register from the ATA Status Return descriptor of
// descriptor-format sense data.
std::optional<std::uint8_t> returnedAtaStatus(std::span<const std::uint8_t> sense)
{
    constexpr std::size_t header = 8;
    const std::size_t end = std::min(sense.size(), header + sense[7]);
    std::size_t at = header;
    while (at + 2 <= end) {
        const std::size_t length = 2 + std::size_t{sense[at + 1]};
        if (sense[at] == kAtaStatusReturnDescriptor)
            return length >= kAtaStatusReturnLength && at + length <= end
                       ? std::optional(sense[at + kAtaStatusOffset])
                       : std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// CK_COND success: RECOVERED ERROR 00/1D, with the drive's own status clean.
bool reportsCleanTaskfile(std::span<const std::uint8_t> sense)
{
    if (sense.size() < 8)
        return false;
    const std::uint8_t format = sense[0] & 0x7F;
    if (format != kSenseDescriptorCurrent && format != kSenseDescriptorDeferred)
        return false;
    if ((sense[1] & 0x0F) != kRecoveredError || sense[2] != kAscPassThroughInfo
        || sense[3] != kAscqPassThroughInfo)
        return false;
    const auto status = returnedAtaStatus(sense);
    return status && (*status & (kAtaStatusErr | kAtaStatusDf)) == 0;
}

}  // namespace

Cdb16 buildPassThrough16(const IDEREGS& regs, Transfer transfer)
{
    Cdb16 cdb{};
    cdb[0] = kAtaPassThrough16;
    if (transfer == Transfer::PioDataIn) {
        cdb[1] = kProtocolPioDataIn << 1;
        cdb[2] = kToHost | kLengthInBlocks | kLengthInSectorCount;
    } else {
        cdb[1] = kProtocolNonData << 1;
        cdb[2] = kCheckCondition;
    }
    // Odd bytes 3..11 hold the high halves of 48-bit registers: zero here.
    cdb[4] = regs.bFeaturesReg;
    cdb[6] = regs.bSectorCountReg;
    cdb[8] = regs.bSectorNumberReg;  // LBA low
    cdb[10] = regs.bCylLowReg;       // LBA mid
    cdb[12] = regs.bCylHighReg;      // LBA high
    cdb[13] = regs.bDriveHeadReg;
    cdb[14] = regs.bCommandReg;
    return cdb;
}

bool passThroughSucceeded(const SgOutcome& outcome)
{
    if (outcome.ioctlResult != 0 || outcome.hostStatus != 0 || (outcome.driverStatus & ~kDriverSense) != 0)
        return false;
    if (outcome.scsiStatus == kScsiGood)
        return true;
    // Any other sense (a CD's depends on its tray) says nothing about SMART.
    return outcome.scsiStatus == kScsiCheckCondition && reportsCleanTaskfile(outcome.sense);
}

}  // namespace vantrel::linuxata
