#include "platform/linux/pass_through.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace vantrel::linuxdev {
namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;

// Protocol field (byte 1, bits 4..1).
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;
constexpr std::uint8_t kExtend = 0x01;  // byte 1: a 48-bit command

// Byte 2 flags.
constexpr std::uint8_t kToHost = 0x08;          // T_DIR
constexpr std::uint8_t kLengthInBlocks = 0x04;  // BYT_BLOK
constexpr std::uint8_t kLengthInSectorCount = 0x02;  // T_LENGTH = 2
constexpr std::uint8_t kCheckCondition = 0x20;  // CK_COND: return the registers

constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kScsiCheckCondition = 0x02;
constexpr std::uint16_t kDriverSense = 0x08;  // only says sense data is present

constexpr std::uint8_t kSenseFixedCurrent = 0x70;
constexpr std::uint8_t kSenseFixedDeferred = 0x71;
constexpr std::uint8_t kSenseDescriptorCurrent = 0x72;
constexpr std::uint8_t kSenseDescriptorDeferred = 0x73;
constexpr std::uint8_t kRecoveredError = 0x01;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kAscInvalidOpcode = 0x20;
constexpr std::uint8_t kAscInvalidFieldInCdb = 0x24;
// A card reader's second slot in QEMU's usb-bot answers both forms so,
// though it serves the SCSI commands of a disk.
constexpr std::uint8_t kAscLogicalUnitNotSupported = 0x25;
// ASC/ASCQ 00/1D: ATA PASS-THROUGH INFORMATION AVAILABLE.
constexpr std::uint8_t kAscPassThroughInfo = 0x00;
constexpr std::uint8_t kAscqPassThroughInfo = 0x1D;

constexpr std::uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr std::size_t kAtaStatusReturnLength = 14;  // 2-byte header + 12
constexpr std::size_t kAtaStatusOffset = 13;

constexpr std::size_t kFixedHeader = 8;
constexpr std::size_t kFixedAscOffset = 12;
constexpr std::uint8_t kSenseValid = 0x80;

constexpr std::uint8_t kAtaStatusErr = 0x01;
constexpr std::uint8_t kAtaStatusDf = 0x20;

// What a pass-through completion reports, in either sense format.
struct SenseReport {
    std::uint8_t key;
    std::uint8_t asc;
    std::uint8_t ascq;
    std::optional<std::uint8_t> ataStatus;
};

// The ATA Status Return descriptor of descriptor-format sense data, whole.
std::optional<std::span<const std::uint8_t>> statusReturnDescriptor(std::span<const std::uint8_t> sense)
{
    constexpr std::size_t header = 8;
    const std::size_t end = std::min(sense.size(), header + sense[7]);
    std::size_t at = header;
    while (at + 2 <= end) {
        const std::size_t length = 2 + std::size_t{sense[at + 1]};
        if (sense[at] == kAtaStatusReturnDescriptor)
            return length >= kAtaStatusReturnLength && at + length <= end
                       ? std::optional(sense.subspan(at, kAtaStatusReturnLength))
                       : std::nullopt;
        at += length;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> descriptorAtaStatus(std::span<const std::uint8_t> sense)
{
    const auto descriptor = statusReturnDescriptor(sense);
    return descriptor ? std::optional((*descriptor)[kAtaStatusOffset]) : std::nullopt;
}

bool isDescriptorFormat(std::uint8_t responseCode)
{
    return responseCode == kSenseDescriptorCurrent || responseCode == kSenseDescriptorDeferred;
}

bool isFixedFormat(std::uint8_t responseCode)
{
    return responseCode == kSenseFixedCurrent || responseCode == kSenseFixedDeferred;
}

// The registers in fixed-format sense. SAT puts error, status, device and
// count in INFORMATION (bytes 3-6) and LBA low, mid, high in COMMAND-SPECIFIC
// INFORMATION (bytes 9-11). libata before 6.10 wrote error, status, device,
// count at bytes 8-11 and LBA low, mid, high at 17-19, leaving INFORMATION
// and its VALID bit clear. A completed command's status always has DRDY, so
// where VALID is clear the status byte tells the two layouts apart.
std::optional<platform::AtaRegisters> fixedRegisters(std::span<const std::uint8_t> sense)
{
    constexpr std::uint8_t kDeviceReady = 0x40;
    const bool sat = (sense[0] & kSenseValid) || (sense[4] & kDeviceReady);
    if (sat)
        return platform::AtaRegisters{sense[3], sense[6], sense[9], sense[10], sense[11], sense[5], sense[4]};
    if (sense.size() < 20 || !(sense[9] & kDeviceReady))
        return std::nullopt;
    return platform::AtaRegisters{sense[8], sense[11], sense[17], sense[18], sense[19], sense[10], sense[9]};
}

std::optional<SenseReport> readSense(std::span<const std::uint8_t> sense)
{
    if (sense.size() < 8)
        return std::nullopt;
    switch (sense[0] & 0x7F) {
    case kSenseDescriptorCurrent:
    case kSenseDescriptorDeferred:
        return SenseReport{static_cast<std::uint8_t>(sense[1] & 0x0F), sense[2], sense[3], descriptorAtaStatus(sense)};
    case kSenseFixedCurrent:
    case kSenseFixedDeferred: {
        const std::size_t end = std::min(sense.size(), kFixedHeader + sense[7]);
        if (end < kFixedAscOffset + 2)
            return std::nullopt;
        const auto registers = fixedRegisters(sense);
        return SenseReport{static_cast<std::uint8_t>(sense[2] & 0x0F), sense[kFixedAscOffset],
                           sense[kFixedAscOffset + 1],
                           registers ? std::optional(registers->status) : std::nullopt};
    }
    default:
        return std::nullopt;
    }
}

// RECOVERED ERROR 00/1D, with the drive's own status clean.
bool reportsCleanTaskfile(std::span<const std::uint8_t> sense)
{
    const auto report = readSense(sense);
    return report && report->key == kRecoveredError && report->asc == kAscPassThroughInfo
           && report->ascq == kAscqPassThroughInfo && report->ataStatus
           && (*report->ataStatus & (kAtaStatusErr | kAtaStatusDf)) == 0;
}

// Protocol (byte 1) and flags (byte 2), the same in both forms.
std::pair<std::uint8_t, std::uint8_t> protocolAndFlags(platform::AtaTransfer transfer)
{
    using platform::AtaTransfer;
    // T_LENGTH points at the count register: the sectors to move.
    if (transfer == AtaTransfer::DataIn)
        return {kProtocolPioDataIn << 1, kToHost | kLengthInBlocks | kLengthInSectorCount};
    // Unless its answer is in them, the taskfile is not asked for (no
    // CK_COND): a clean completion is then GOOD, whatever sense format the
    // kernel uses.
    return {kProtocolNonData << 1, transfer == AtaTransfer::RegistersBack ? kCheckCondition : 0};
}

}  // namespace

Cdb16 buildPassThrough16(const platform::AtaCommand& command)
{
    Cdb16 cdb{};
    cdb[0] = kAtaPassThrough16;
    std::tie(cdb[1], cdb[2]) = protocolAndFlags(command.transfer);
    if (command.extended)
        cdb[1] |= kExtend;
    // Odd bytes 3..11 hold the high halves of 48-bit registers: zero here.
    cdb[4] = command.features;
    cdb[6] = command.count;
    cdb[8] = command.lbaLow;
    cdb[10] = command.lbaMid;
    cdb[12] = command.lbaHigh;
    cdb[13] = command.device;
    cdb[14] = command.command;
    return cdb;
}

Cdb12 buildPassThrough12(const platform::AtaCommand& command)
{
    Cdb12 cdb{};
    cdb[0] = kAtaPassThrough12;
    std::tie(cdb[1], cdb[2]) = protocolAndFlags(command.transfer);
    cdb[3] = command.features;
    cdb[4] = command.count;
    cdb[5] = command.lbaLow;
    cdb[6] = command.lbaMid;
    cdb[7] = command.lbaHigh;
    cdb[8] = command.device;
    cdb[9] = command.command;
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

bool passThroughFormRefused(const SgOutcome& outcome)
{
    if (outcome.ioctlResult != 0 || outcome.hostStatus != 0 || (outcome.driverStatus & ~kDriverSense) != 0
        || outcome.scsiStatus != kScsiCheckCondition)
        return false;
    const auto report = readSense(outcome.sense);
    return report && report->key == kIllegalRequest
           && (report->asc == kAscInvalidOpcode || report->asc == kAscInvalidFieldInCdb
               || report->asc == kAscLogicalUnitNotSupported);
}

platform::ScsiOutcome scsiOutcomeOf(const SgOutcome& outcome, std::size_t asked)
{
    platform::ScsiOutcome result;
    if (outcome.ioctlResult != 0 || outcome.hostStatus != 0 || (outcome.driverStatus & ~kDriverSense) != 0)
        return result;
    if (outcome.scsiStatus == kScsiGood) {
        result.ok = true;
        const auto residual = static_cast<std::size_t>(std::max(outcome.residual, 0));
        result.received = asked - std::min(asked, residual);
        return result;
    }
    if (const auto report = readSense(outcome.sense)) {
        result.senseKey = report->key;
        result.asc = report->asc;
        result.ascq = report->ascq;
    }
    return result;
}

bool asksForRegisters(std::span<const std::uint8_t> cdb)
{
    return cdb.size() >= 3 && (cdb[0] == kAtaPassThrough16 || cdb[0] == kAtaPassThrough12)
           && (cdb[2] & kCheckCondition);
}

std::optional<platform::AtaRegisters> returnedRegisters(std::span<const std::uint8_t> sense)
{
    if (sense.size() < 8)
        return std::nullopt;
    const std::uint8_t code = sense[0] & 0x7F;
    if (isDescriptorFormat(code)) {
        const auto d = statusReturnDescriptor(sense);
        if (!d)
            return std::nullopt;
        // Descriptor: 09h, length, extend, error, then each register's high
        // and low byte: count, LBA low, mid, high; device, status.
        return platform::AtaRegisters{(*d)[3], (*d)[5], (*d)[7], (*d)[9], (*d)[11], (*d)[12], (*d)[13]};
    }
    if (isFixedFormat(code) && sense.size() >= kFixedHeader + 4)
        return fixedRegisters(sense);
    return std::nullopt;
}

PassThroughReply replyTo(std::span<const std::uint8_t> cdb, const SgOutcome& outcome)
{
    if (!passThroughSucceeded(outcome))
        return {passThroughFormRefused(outcome) ? Completion::FormRefused : Completion::Failed, {}};
    if (!asksForRegisters(cdb))
        return {Completion::Done, {}};
    // The answer is the registers: without them the command told nothing.
    const auto registers = returnedRegisters(outcome.sense);
    return registers ? PassThroughReply{Completion::Done, *registers} : PassThroughReply{};
}

}  // namespace vantrel::linuxdev
