#include "ata_drive.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vantrel::scsi_target {

namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::size_t kPageBytes = 512;

// CDB byte 1: PROTOCOL in bits 4:1, EXTEND in bit 0 (16-byte form only).
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;
constexpr std::uint8_t kExtend = 0x01;
// CDB byte 2.
constexpr std::uint8_t kCheckConditionBit = 0x20;  // CK_COND: return the registers
constexpr std::uint8_t kToHost = 0x08;             // T_DIR
constexpr std::uint8_t kLengthField = 0x03;        // T_LENGTH: 0 means no data

constexpr std::uint8_t kReadLogExt = 0x2F;
constexpr std::uint8_t kSmart = 0xB0;
constexpr std::uint8_t kCheckPowerMode = 0xE5;
constexpr std::uint8_t kIdentifyDevice = 0xEC;
// SMART subcommands, in the features register.
constexpr std::uint8_t kSmartReadData = 0xD0;
constexpr std::uint8_t kSmartReadThresholds = 0xD1;
constexpr std::uint8_t kSmartReadLog = 0xD5;
constexpr std::uint8_t kSmartEnable = 0xD8;
constexpr std::uint8_t kSmartReturnStatus = 0xDA;

// SMART commands carry C24Fh in LBA 23:8; RETURN STATUS turns it into
// 2CF4h when an attribute has crossed its threshold.
constexpr std::uint64_t kSmartSignatureBits = 0xFFFF00;
constexpr std::uint64_t kSmartSignature = 0xC24F00;
constexpr std::uint64_t kSmartThresholdExceeded = 0x2CF400;

constexpr std::uint8_t kLogDirectory = 0x00;
constexpr std::uint8_t kDeviceStatisticsLog = 0x04;

constexpr std::uint8_t kStatusReady = 0x50;    // DRDY, DSC
constexpr std::uint8_t kStatusError = 0x51;    // and ERR
constexpr std::uint8_t kErrorAbort = 0x04;     // ABRT
constexpr std::uint8_t kPowerModeActive = 0xFF;

constexpr std::uint8_t kStatusReturnDescriptor = 0x09;
constexpr SenseCode kPassThroughInformation{kSenseRecoveredError, 0x00, 0x1D};
// As libata reports an ATA abort: the sense key says aborted, nothing more.
constexpr SenseCode kAbortedByTheDrive{kSenseAbortedCommand, 0x00, 0x00};
constexpr SenseCode kInvalidFieldInCdb{kSenseIllegalRequest, 0x24, 0x00};
constexpr int kProtocolByte = 1;

enum class Transfer { NonData, DataIn };

struct PassThrough {
    std::uint8_t protocol = 0;
    bool extend = false;
    bool checkCondition = false;
    bool hasData = false;
    bool toHost = false;
    AtaInputs inputs;
};

PassThrough decode(std::span<const std::uint8_t> cdb) {
    PassThrough request;
    request.protocol = (cdb[1] >> 1) & 0x0F;
    request.checkCondition = cdb[2] & kCheckConditionBit;
    request.hasData = cdb[2] & kLengthField;
    request.toHost = cdb[2] & kToHost;
    AtaInputs& in = request.inputs;
    const auto at = [&](std::size_t index) { return std::uint64_t{cdb[index]}; };
    if (cdb[0] == kAtaPassThrough16) {
        request.extend = cdb[1] & kExtend;
        // Bytes 3, 5, 7, 9 and 11 are the registers' previous contents, the
        // high halves of 48-bit values; without EXTEND they are ignored.
        const auto high = [&](std::size_t index) { return request.extend ? at(index) : 0; };
        in.features = static_cast<std::uint16_t>(high(3) << 8 | at(4));
        in.count = static_cast<std::uint16_t>(high(5) << 8 | at(6));
        in.lba = high(11) << 40 | high(9) << 32 | high(7) << 24 | at(12) << 16 | at(10) << 8 | at(8);
        in.device = cdb[13];
        in.command = cdb[14];
    } else {
        in.features = cdb[3];
        in.count = cdb[4];
        in.lba = at(7) << 16 | at(6) << 8 | at(5);
        in.device = cdb[8];
        in.command = cdb[9];
    }
    return request;
}

// How the command moves data; none for a command this drive aborts.
std::optional<Transfer> transferOf(const AtaInputs& in) {
    switch (in.command) {
    case kIdentifyDevice:
    case kReadLogExt: return Transfer::DataIn;
    case kCheckPowerMode: return Transfer::NonData;
    case kSmart:
        switch (in.features & 0xFF) {
        case kSmartReadData:
        case kSmartReadThresholds:
        case kSmartReadLog: return Transfer::DataIn;
        case kSmartEnable:
        case kSmartReturnStatus: return Transfer::NonData;
        default: break;
        }
        break;
    default: break;
    }
    return std::nullopt;
}

bool protocolFits(const PassThrough& request, Transfer transfer) {
    if (transfer == Transfer::DataIn)
        return request.protocol == kProtocolPioDataIn && request.hasData && request.toHost;
    return request.protocol == kProtocolNonData && !request.hasData;
}

// Descriptor sense: the code, then the ATA Status Return descriptor.
std::vector<std::uint8_t> statusReturnSense(SenseCode code, const AtaOutputs& out, bool extend) {
    const auto byte = [](std::uint64_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
    return {0x72, code.key, code.asc, code.ascq, 0, 0, 0, 14,
            kStatusReturnDescriptor, 12, static_cast<std::uint8_t>(extend ? 1 : 0), out.error,
            byte(out.count, 8), byte(out.count, 0),
            byte(out.lba, 24), byte(out.lba, 0), byte(out.lba, 32), byte(out.lba, 8), byte(out.lba, 40), byte(out.lba, 16),
            out.device, out.status};
}

void putWord(EmulatedAtaDrive::Block& block, std::size_t word, std::uint64_t value) {
    block[2 * word] = static_cast<std::uint8_t>(value);
    block[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// ATA strings hold two characters a word, the first in the high byte.
void putString(EmulatedAtaDrive::Block& block, std::size_t word, std::size_t words, const std::string& text) {
    for (std::size_t i = 0; i < 2 * words; ++i)
        block[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

void putLittleEndian(std::span<std::uint8_t> out, std::uint64_t value) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The last byte makes all 512 sum to zero.
void putChecksum(EmulatedAtaDrive::Block& block) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < block.size(); ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
    block.back() = static_cast<std::uint8_t>(-sum);
}

EmulatedAtaDrive::Block identifyDevice(const Scenario& scenario, const AtaDrive& drive) {
    constexpr std::uint64_t kLba28Limit = 0x0FFFFFFF;
    const std::uint16_t gpl = drive.gpl ? 0x0020 : 0;
    EmulatedAtaDrive::Block block{};
    putWord(block, 0, 0x0040);  // a fixed device
    // The old geometry readers still print: 16 heads of 63 sectors.
    putWord(block, 1, std::min<std::uint64_t>(16383, scenario.blocks / (16 * 63)));
    putWord(block, 3, 16);
    putWord(block, 6, 63);
    putString(block, 10, 10, drive.serial);
    putString(block, 23, 4, drive.firmware);
    putString(block, 27, 20, drive.model);
    putWord(block, 47, 0x8010);  // READ/WRITE MULTIPLE: 16 sectors
    putWord(block, 49, 0x0300);  // LBA, DMA
    putWord(block, 53, 0x0006);  // words 64-70 and 88 are valid
    putWord(block, 60, std::min(scenario.blocks, kLba28Limit));
    putWord(block, 61, std::min(scenario.blocks, kLba28Limit) >> 16);
    putWord(block, 63, 0x0007);  // multiword DMA 0-2
    putWord(block, 64, 0x0003);  // PIO 3 and 4
    putWord(block, 75, 31);      // queue depth 32
    putWord(block, 76, 0x010E);  // NCQ; 1.5, 3.0 and 6.0 Gb/s
    putWord(block, 77, 0x0006);  // running at 6.0 Gb/s
    putWord(block, 80, 0x0FE0);  // ATA/ATAPI-5 to ACS-4
    // SMART, power management, write cache, read look-ahead, NOP: supported
    // (82) and enabled (85). No SMART self-test or error log (84, 87 bits
    // 1:0): this drive keeps neither.
    putWord(block, 82, 0x4069);
    putWord(block, 83, 0x7400);  // FLUSH CACHE (EXT), 48-bit addresses
    putWord(block, 84, 0x4000 | gpl);
    putWord(block, 85, 0x4069);
    putWord(block, 86, 0x3400);
    putWord(block, 87, 0x4000 | gpl);
    putWord(block, 88, 0x407F);  // UDMA 0-6, 6 selected
    for (std::size_t i = 0; i < 4; ++i) putWord(block, 100 + i, scenario.blocks >> (16 * i));
    // Logical sectors longer than 256 words give their size in words 117-118.
    const bool longSectors = scenario.blockSize > kPageBytes;
    putWord(block, 106, 0x4000 | (longSectors ? 0x1000 : 0));
    if (longSectors) {
        putWord(block, 117, scenario.blockSize / 2);
        putWord(block, 118, (scenario.blockSize / 2) >> 16);
    }
    putWord(block, 168, scenario.formFactor);
    putWord(block, 217, scenario.rotationRate);  // 1: not rotating
    putWord(block, 222, 0x10FF);                 // Serial ATA up to 3.2
    block[510] = 0xA5;                           // the checksum's signature
    putChecksum(block);
    return block;
}

EmulatedAtaDrive::Block smartData(const AtaDrive& drive) {
    EmulatedAtaDrive::Block block{};
    putWord(block, 0, 0x0010);
    for (std::size_t i = 0; i < drive.attributes.size(); ++i) {
        const AtaAttribute& attribute = drive.attributes[i];
        const std::span entry = std::span(block).subspan(2 + 12 * i, 12);
        entry[0] = attribute.id;
        putLittleEndian(entry.subspan(1, 2), attribute.flags);
        entry[3] = attribute.value;
        entry[4] = attribute.worst;
        putLittleEndian(entry.subspan(5, 6), attribute.raw);
    }
    // Off-line collection, self-test and error logging capabilities stay
    // zero (none kept); SMART capability: saves data before power saving,
    // autosave timer.
    block[368] = 0x03;
    putChecksum(block);
    return block;
}

// One entry per attribute in the same order, threshold 0 where none is given.
EmulatedAtaDrive::Block smartThresholds(const AtaDrive& drive) {
    EmulatedAtaDrive::Block block{};
    putWord(block, 0, 0x0010);
    for (std::size_t i = 0; i < drive.attributes.size(); ++i) {
        const std::uint8_t id = drive.attributes[i].id;
        block[2 + 12 * i] = id;
        for (const AtaThreshold& threshold : drive.thresholds)
            if (threshold.id == id) block[2 + 12 * i + 1] = threshold.value;
    }
    putChecksum(block);
    return block;
}

// Version 0001h, then at each log's address its number of pages.
EmulatedAtaDrive::Block logDirectory(std::size_t statisticsPages) {
    EmulatedAtaDrive::Block block{};
    putWord(block, 0, 0x0001);
    putWord(block, kDeviceStatisticsLog, statisticsPages);
    return block;
}

// Every page opens with its revision (0001h) and number in qword 0, whose
// other bits are reserved. Page 00h lists the pages there are, itself first;
// pages between them that the drive lacks read as zeros.
std::vector<std::uint8_t> statisticsLog(const AtaDrive& drive) {
    if (drive.statistics.empty()) return {};
    std::vector<std::uint8_t> pages{0x00};
    for (const AtaStatistic& statistic : drive.statistics)
        if (pages.back() != statistic.page) pages.push_back(statistic.page);
    std::vector<std::uint8_t> log((pages.back() + 1) * kPageBytes, 0);
    for (const std::uint8_t page : pages) {
        log[page * kPageBytes] = 0x01;
        log[page * kPageBytes + 2] = page;
    }
    log[8] = static_cast<std::uint8_t>(pages.size());
    std::copy(pages.begin(), pages.end(), log.begin() + 9);
    for (const AtaStatistic& statistic : drive.statistics) {
        const auto qword = std::span(log).subspan(statistic.page * kPageBytes + statistic.offset, 8);
        putLittleEndian(qword.first(7), statistic.value);
        qword[7] = statistic.flags;
    }
    return log;
}

AtaOutputs unchanged(const AtaInputs& in) {
    return {0, in.count, in.lba, in.device, kStatusReady};
}

}  // namespace

EmulatedAtaDrive::EmulatedAtaDrive(const Scenario& scenario) {
    if (!scenario.ataDrive) throw std::invalid_argument("the scenario has no ata-drive");
    drive_ = *scenario.ataDrive;
    identify_ = identifyDevice(scenario, drive_);
    smartData_ = smartData(drive_);
    thresholds_ = smartThresholds(drive_);
    statistics_ = statisticsLog(drive_);
    const std::size_t statisticsPages = statistics_.size() / kPageBytes;
    gplDirectory_ = logDirectory(statisticsPages);
    smartLogDirectory_ = logDirectory(drive_.smartLogStatistics ? statisticsPages : 0);
}

Reply EmulatedAtaDrive::forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t>, std::size_t) {
    const PassThrough request = decode(cdb);
    const std::optional<Transfer> transfer = transferOf(request.inputs);
    // A command the CDB would move the wrong way never reaches the drive.
    if (transfer && !protocolFits(request, *transfer))
        return {kStatusCheckCondition, fixedSense(kInvalidFieldInCdb, kProtocolByte), {}};
    Completion done = transfer ? run(request.inputs) : Completion{true, {}, {}};
    if (done.aborted) {
        AtaOutputs out = unchanged(request.inputs);
        out.error = kErrorAbort;
        out.status = kStatusError;
        return {kStatusCheckCondition, statusReturnSense(kAbortedByTheDrive, out, request.extend), {}};
    }
    Reply reply;
    reply.data = std::move(done.data);
    // The registers come back only when asked for: a clean completion is
    // otherwise GOOD, as readers expect.
    if (request.checkCondition) {
        reply.status = kStatusCheckCondition;
        reply.sense = statusReturnSense(kPassThroughInformation, done.outputs, request.extend);
    }
    return reply;
}

EmulatedAtaDrive::Completion EmulatedAtaDrive::run(const AtaInputs& in) const {
    Completion done{false, {}, unchanged(in)};
    switch (in.command) {
    case kIdentifyDevice: done.data.assign(identify_.begin(), identify_.end()); return done;
    case kCheckPowerMode: done.outputs.count = kPowerModeActive; return done;
    case kReadLogExt: return readLogExt(in);
    case kSmart: return smart(in);
    default: return {true, {}, {}};
    }
}

namespace {

// count pages from first, or an abort when the log is not served or holds fewer.
std::optional<std::vector<std::uint8_t>> pagesOf(std::span<const std::uint8_t> log, std::size_t first, std::size_t count) {
    const std::size_t pages = log.size() / kPageBytes;
    if (count == 0 || first >= pages || count > pages - first) return std::nullopt;
    const auto part = log.subspan(first * kPageBytes, count * kPageBytes);
    return std::vector<std::uint8_t>(part.begin(), part.end());
}

}  // namespace

EmulatedAtaDrive::Completion EmulatedAtaDrive::smart(const AtaInputs& in) const {
    Completion done{false, {}, unchanged(in)};
    if ((in.lba & kSmartSignatureBits) != kSmartSignature) return {true, {}, {}};
    switch (in.features & 0xFF) {
    case kSmartReadData: done.data.assign(smartData_.begin(), smartData_.end()); break;
    case kSmartReadThresholds: done.data.assign(thresholds_.begin(), thresholds_.end()); break;
    case kSmartEnable: break;
    case kSmartReturnStatus:
        if (drive_.failing) done.outputs.lba = (in.lba & ~kSmartSignatureBits) | kSmartThresholdExceeded;
        break;
    case kSmartReadLog: {
        // No page offset here: a log is read from its first page on.
        auto pages = pagesOf(servedLog(static_cast<std::uint8_t>(in.lba), false), 0, in.count & 0xFF);
        if (!pages) return {true, {}, {}};
        done.data = std::move(*pages);
        break;
    }
    default: return {true, {}, {}};
    }
    return done;
}

// LBA 7:0 the log address, 15:8 and 47:40 the first page's number.
EmulatedAtaDrive::Completion EmulatedAtaDrive::readLogExt(const AtaInputs& in) const {
    if (!drive_.gpl) return {true, {}, {}};
    const std::size_t page = (in.lba >> 8 & 0xFF) | (in.lba >> 40 & 0xFF) << 8;
    auto pages = pagesOf(servedLog(static_cast<std::uint8_t>(in.lba), true), page, in.count);
    if (!pages) return {true, {}, {}};
    return {false, std::move(*pages), unchanged(in)};
}

std::span<const std::uint8_t> EmulatedAtaDrive::servedLog(std::uint8_t address, bool generalPurpose) const {
    if (address == kLogDirectory) return generalPurpose ? gplDirectory_ : smartLogDirectory_;
    if (address == kDeviceStatisticsLog && (generalPurpose || drive_.smartLogStatistics)) return statistics_;
    return {};
}

}  // namespace vantrel::scsi_target
