#include "disk.h"

#include <algorithm>

namespace vantrel::scsi_target {

namespace {

constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kModeSense6 = 0x1A;
constexpr std::uint8_t kSendDiagnostic = 0x1D;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kSynchronizeCache10 = 0x35;
constexpr std::uint8_t kReadDefectData10 = 0x37;
constexpr std::uint8_t kLogSense = 0x4D;
constexpr std::uint8_t kModeSense10 = 0x5A;
constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kRead16 = 0x88;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReportLuns = 0xA0;
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kReadDefectData12 = 0xB7;

constexpr std::uint8_t kReadCapacity16 = 0x10;  // SERVICE ACTION IN(16)

constexpr std::uint8_t kSelfTestPage = 0x10;
constexpr std::uint8_t kBackgroundScanPage = 0x15;
constexpr std::uint8_t kAllModePages = 0x3F;
constexpr std::uint8_t kAllSubpages = 0xFF;

// SEND DIAGNOSTIC's self-test codes and page 10h's result values.
constexpr std::uint8_t kBackgroundShort = 1;
constexpr std::uint8_t kBackgroundExtended = 2;
constexpr std::uint8_t kAbortBackground = 4;
constexpr std::uint8_t kForegroundShort = 5;
constexpr std::uint8_t kForegroundExtended = 6;
constexpr std::uint8_t kResultCompleted = 0x0;
constexpr std::uint8_t kResultAborted = 0x1;
constexpr std::uint8_t kResultInProgress = 0xF;

constexpr SenseCode kInvalidOpcode{kSenseIllegalRequest, 0x20, 0x00};
constexpr SenseCode kInvalidFieldInCdb{kSenseIllegalRequest, 0x24, 0x00};
constexpr SenseCode kLbaOutOfRange{kSenseIllegalRequest, 0x21, 0x00};
constexpr SenseCode kSelfTestInProgress{kSenseNotReady, 0x04, 0x09};

constexpr std::size_t kStandardInquirySize = 96;
constexpr std::size_t kVpdLimitsSize = 64;  // B0h, B1h and 86h: page length 3Ch

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}

std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint64_t>(be32(b, at)) << 32 | be32(b, at + 4);
}

void putBe(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[at + bytes - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendBe(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
    out.resize(out.size() + bytes);
    putBe(out, out.size() - bytes, value, bytes);
}

void putText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

Reply checkCondition(SenseCode code, int fieldPointer = -1) {
    return {kStatusCheckCondition, fixedSense(code, fieldPointer), {}};
}

Reply good(std::vector<std::uint8_t> data, std::size_t allocationLength) {
    if (data.size() > allocationLength) data.resize(allocationLength);
    return {kStatusGood, {}, std::move(data)};
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
    return hash;
}

std::uint8_t protocolIdentifier(Transport transport) {
    switch (transport) {
    case Transport::Fc: return 0x0;
    case Transport::Spi: return 0x1;
    case Transport::Sas: return 0x6;
    case Transport::None: break;
    }
    return 0xF;
}

// A grown defect's descriptor in the drive's format, each defect a different place.
void appendDefect(std::vector<std::uint8_t>& out, std::uint8_t format, std::uint32_t index) {
    const std::uint32_t cylinder = 1200 + 37 * index;
    const std::uint8_t head = static_cast<std::uint8_t>(index % 8);
    switch (format) {
    case 3: appendBe(out, 0x20000 + 4099ULL * index, 4); break;
    case 6: appendBe(out, 0x20000 + 4099ULL * index, 8); break;
    case 4:
        appendBe(out, cylinder, 3);
        out.push_back(head);
        appendBe(out, 0x3000 + 512ULL * index, 4);
        break;
    default:  // 5, physical sector
        appendBe(out, cylinder, 3);
        out.push_back(head);
        appendBe(out, 40 + index, 4);
        break;
    }
}

}  // namespace

std::size_t cdbLength(std::uint8_t opcode) {
    switch (opcode >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 0;
    }
}

std::vector<std::uint8_t> fixedSense(SenseCode code, int fieldPointer) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = code.key;
    sense[7] = 10;
    sense[12] = code.asc;
    sense[13] = code.ascq;
    if (fieldPointer >= 0) {
        sense[15] = 0xC0;  // SKSV, the field is in the CDB
        putBe(sense, 16, static_cast<std::uint16_t>(fieldPointer), 2);
    }
    return sense;
}

Disk::Disk(Scenario scenario, AtaForwarder* forwarder, Clock clock)
    : scenario_(std::move(scenario)), forwarder_(forwarder), clock_(std::move(clock)) {
    if (scenario_.naa == 0) scenario_.naa = 0x5000000000000000ULL | (fnv1a(scenario_.serial) & 0x0FFFFFFFFFFFFFFFULL);
}

Reply Disk::execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut, std::size_t transferLength) {
    finishSelfTest();
    if (cdb.empty()) return checkCondition(kInvalidOpcode, 0);
    const std::size_t length = cdbLength(cdb[0]);
    if (length == 0 || cdb.size() < length || scenario_.refused.count(cdb[0])) return checkCondition(kInvalidOpcode, 0);
    Reply reply = dispatch(cdb.first(length), dataOut, transferLength);
    if (reply.data.size() > transferLength) reply.data.resize(transferLength);
    return reply;
}

Reply Disk::dispatch(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut, std::size_t transferLength) {
    switch (cdb[0]) {
    case kTestUnitReady:
    case kSynchronizeCache10: return {};
    case kRequestSense: return requestSense(cdb);
    case kInquiry: return inquiry(cdb);
    case kModeSense6:
    case kModeSense10: return modeSense(cdb);
    case kSendDiagnostic: return sendDiagnostic(cdb);
    case kReadCapacity10: return readCapacity10();
    case kServiceActionIn16: return serviceActionIn(cdb);
    case kRead10: return read(be32(cdb, 2), be16(cdb, 7), transferLength);
    case kRead16: return read(be64(cdb, 2), be32(cdb, 10), transferLength);
    case kReadDefectData10:
    case kReadDefectData12: return readDefectData(cdb);
    case kLogSense: return logSense(cdb);
    case kReportLuns: return reportLuns();
    case kAtaPassThrough16:
    case kAtaPassThrough12:
        if (forwarder_) return forwarder_->forward(cdb, dataOut, transferLength);
        break;
    default: break;
    }
    return checkCondition(kInvalidOpcode, 0);
}

Reply Disk::inquiry(std::span<const std::uint8_t> cdb) const {
    const bool evpd = cdb[1] & 0x01;
    const std::uint16_t allocation = be16(cdb, 3);
    if (cdb[1] & 0x02) return checkCondition(kInvalidFieldInCdb, 1);  // CmdDt is obsolete
    if (!evpd) {
        if (cdb[2] != 0) return checkCondition(kInvalidFieldInCdb, 2);
        return good(standardInquiry(), allocation);
    }
    std::vector<std::uint8_t> page;
    if (!vpdPage(cdb[2], page)) return checkCondition(kInvalidFieldInCdb, 2);
    return good(std::move(page), allocation);
}

std::vector<std::uint8_t> Disk::standardInquiry() const {
    std::vector<std::uint8_t> data(kStandardInquirySize, 0);
    data[0] = 0x00;  // connected, direct access block device
    data[2] = 0x06;  // SPC-4
    data[3] = 0x12;  // HISUP, response data format 2
    data[4] = static_cast<std::uint8_t>(kStandardInquirySize - 5);
    data[6] = scenario_.transport == Transport::Sas ? 0x10 : 0x00;  // MULTIP: SAS disks have two ports
    data[7] = 0x02;  // CMDQUE
    putText(data, 8, scenario_.vendor, 8);
    putText(data, 16, scenario_.product, 16);
    putText(data, 32, scenario_.revision, 4);
    return data;
}

bool Disk::vpdPage(std::uint8_t page, std::vector<std::uint8_t>& out) const {
    std::vector<std::uint8_t> body;
    switch (page) {
    case 0x00: body = {0x00, 0x80, 0x83, 0x86, 0xB0, 0xB1}; break;
    case 0x80: body.assign(scenario_.serial.begin(), scenario_.serial.end()); break;
    case 0x83: body = deviceIdentification(); break;
    case 0x86:
        body.assign(kVpdLimitsSize - 4, 0);
        body[1] = 0x07;  // HEADSUP, ORDSUP, SIMPSUP
        body[2] = 0x01;  // V_SUP: a volatile cache
        break;
    case 0xB0: body.assign(kVpdLimitsSize - 4, 0); break;
    case 0xB1:
        body.assign(kVpdLimitsSize - 4, 0);
        putBe(body, 0, scenario_.rotationRate, 2);
        body[3] = scenario_.formFactor;
        break;
    default: return false;
    }
    out = {0x00, page};
    appendBe(out, body.size(), 2);
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

// The logical unit's NAA name; with a transport also the target port's
// (for SAS its address), its relative port and the target device's name.
std::vector<std::uint8_t> Disk::deviceIdentification() const {
    std::vector<std::uint8_t> out{0x01, 0x03, 0x00, 0x08};
    appendBe(out, scenario_.naa, 8);
    if (scenario_.transport == Transport::None) return out;
    const auto binary = static_cast<std::uint8_t>(protocolIdentifier(scenario_.transport) << 4 | 0x01);
    out.insert(out.end(), {binary, 0x93, 0x00, 0x08});
    appendBe(out, scenario_.naa + 1, 8);
    out.insert(out.end(), {binary, 0x94, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01});
    out.insert(out.end(), {binary, 0xA3, 0x00, 0x08});
    appendBe(out, scenario_.naa + 3, 8);
    return out;
}

Reply Disk::readCapacity10() const {
    std::vector<std::uint8_t> data(8, 0);
    putBe(data, 0, std::min<std::uint64_t>(scenario_.blocks - 1, 0xFFFFFFFF), 4);
    putBe(data, 4, scenario_.blockSize, 4);
    return good(std::move(data), 8);
}

Reply Disk::serviceActionIn(std::span<const std::uint8_t> cdb) const {
    if ((cdb[1] & 0x1F) != kReadCapacity16) return checkCondition(kInvalidFieldInCdb, 1);
    std::vector<std::uint8_t> data(32, 0);
    putBe(data, 0, scenario_.blocks - 1, 8);
    putBe(data, 8, scenario_.blockSize, 4);
    return good(std::move(data), be32(cdb, 10));
}

Reply Disk::modeSense(std::span<const std::uint8_t> cdb) const {
    const bool ten = cdb[0] == kModeSense10;
    const bool dbd = cdb[1] & 0x08;
    const bool longLba = ten && (cdb[1] & 0x10);
    const std::uint8_t control = cdb[2] >> 6;
    const std::uint8_t page = cdb[2] & 0x3F;
    const std::uint8_t subpage = cdb[3];
    const std::size_t allocation = ten ? be16(cdb, 7) : cdb[4];
    // Only subpage 0 exists here; FFh asks for the page with all its subpages.
    if (subpage != 0 && subpage != kAllSubpages) return checkCondition(kInvalidFieldInCdb, 3);
    std::vector<const ModePage*> pages;
    if (page == kAllModePages) {
        for (const ModePage& candidate : scenario_.modePages) pages.push_back(&candidate);
    } else if (const ModePage* found = scenario_.modePage(page)) {
        pages.push_back(found);
    } else {
        return checkCondition(kInvalidFieldInCdb, 2);
    }

    std::vector<std::uint8_t> data(ten ? 8 : 4, 0);
    const std::size_t header = data.size();
    if (!dbd) {
        if (longLba) {
            appendBe(data, scenario_.blocks, 8);
            appendBe(data, 0, 4);
        } else {
            appendBe(data, std::min<std::uint64_t>(scenario_.blocks, 0xFFFFFFFF), 4);
            data.push_back(0);  // density code
        }
        appendBe(data, scenario_.blockSize, longLba ? 4 : 3);
    }
    const std::size_t descriptors = data.size() - header;
    for (const ModePage* modePage : pages) {
        data.push_back(static_cast<std::uint8_t>(0x80 | modePage->page));  // PS: savable
        data.push_back(static_cast<std::uint8_t>(modePage->content.size()));
        // Changeable values (PC 01b): nothing can be changed here.
        if (control == 1) data.insert(data.end(), modePage->content.size(), 0);
        else data.insert(data.end(), modePage->content.begin(), modePage->content.end());
    }
    if (ten) {
        putBe(data, 0, std::min<std::size_t>(data.size() - 2, 0xFFFF), 2);
        data[3] = 0x10;  // DPOFUA
        data[4] = longLba ? 0x01 : 0x00;
        putBe(data, 6, descriptors, 2);
    } else {
        data[0] = static_cast<std::uint8_t>(std::min<std::size_t>(data.size() - 1, 0xFF));
        data[2] = 0x10;
        data[3] = static_cast<std::uint8_t>(descriptors);
    }
    return good(std::move(data), allocation);
}

Reply Disk::logSense(std::span<const std::uint8_t> cdb) {
    const std::uint8_t control = cdb[2] >> 6;
    const std::uint8_t page = cdb[2] & 0x3F;
    const std::uint8_t subpage = cdb[3];
    const std::uint16_t pointer = be16(cdb, 5);
    const std::uint16_t allocation = be16(cdb, 7);
    if (cdb[1] & 0x01) return checkCondition(kInvalidFieldInCdb, 1);  // SP: nothing is saved
    // Cumulative values only: the drive keeps no thresholds or defaults.
    if (control != 1) return checkCondition(kInvalidFieldInCdb, 2);
    if (page == 0) {
        if (subpage != 0 && subpage != kAllSubpages) return checkCondition(kInvalidFieldInCdb, 3);
        return good(supportedLogPages(subpage == kAllSubpages), allocation);
    }
    const LogPage* logPage = scenario_.logPage(page, subpage);
    if (!logPage) return checkCondition(kInvalidFieldInCdb, subpage ? 3 : 2);
    if (!logPage->parameters.empty() && pointer > logPage->parameters.back().code)
        return checkCondition(kInvalidFieldInCdb, 5);

    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(page | (subpage ? 0x40 : 0)), subpage, 0, 0};
    for (const LogParameter& parameter : logPage->parameters) {
        if (parameter.code < pointer) continue;
        appendBe(data, parameter.code, 2);
        data.push_back(parameter.control);
        data.push_back(static_cast<std::uint8_t>(parameter.value.size()));
        data.insert(data.end(), parameter.value.begin(), parameter.value.end());
    }
    putBe(data, 2, data.size() - 4, 2);
    return good(std::move(data), allocation);
}

std::vector<std::uint8_t> Disk::supportedLogPages(bool withSubpages) const {
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(withSubpages ? 0x40 : 0x00), withSubpages ? kAllSubpages : std::uint8_t{0}, 0, 0};
    if (withSubpages) data.insert(data.end(), {0x00, 0x00, 0x00, kAllSubpages});
    else data.push_back(0x00);
    for (const LogPage& page : scenario_.logPages) {
        if (withSubpages) {
            data.push_back(page.page);
            data.push_back(page.subpage);
        } else if (page.subpage == 0) {
            data.push_back(page.page);
        }
    }
    putBe(data, 2, data.size() - 4, 2);
    return data;
}

Reply Disk::requestSense(std::span<const std::uint8_t> cdb) const {
    const SenseCode& code = scenario_.requestSense;
    std::vector<std::uint8_t> data;
    if (cdb[1] & 0x01) data = {0x72, code.key, code.asc, code.ascq, 0, 0, 0, 0};
    else data = fixedSense(code);
    return good(std::move(data), cdb[4]);
}

Reply Disk::readDefectData(std::span<const std::uint8_t> cdb) const {
    const bool twelve = cdb[0] == kReadDefectData12;
    const std::uint8_t request = twelve ? cdb[1] : cdb[2];
    const bool primary = request & 0x10;
    const bool grown = request & 0x08;
    const std::uint32_t first = twelve ? be32(cdb, 2) : 0;
    const std::size_t allocation = twelve ? be32(cdb, 6) : be16(cdb, 7);
    const std::uint8_t format = scenario_.defectFormat;
    const std::size_t descriptorSize = format == 3 ? 4 : 8;
    // The primary list is empty: only grown defects are counted.
    const std::uint32_t count = grown ? scenario_.grownDefects : 0;

    std::vector<std::uint8_t> data(twelve ? 8 : 4, 0);
    data[1] = static_cast<std::uint8_t>((primary ? 0x10 : 0) | (grown ? 0x08 : 0) | format);
    const std::uint32_t returned = first < count ? count - first : 0;
    if (twelve) putBe(data, 4, static_cast<std::uint64_t>(returned) * descriptorSize, 4);
    else putBe(data, 2, static_cast<std::uint64_t>(returned) * descriptorSize, 2);
    for (std::uint32_t index = first; index < count && data.size() < allocation; ++index)
        appendDefect(data, format, index);
    return good(std::move(data), allocation);
}

Reply Disk::sendDiagnostic(std::span<const std::uint8_t> cdb) {
    const std::uint8_t code = cdb[1] >> 5;
    const bool selfTest = cdb[1] & 0x04;
    if (selfTest && code != 0) return checkCondition(kInvalidFieldInCdb, 1);
    if (be16(cdb, 3) != 0) return checkCondition(kInvalidFieldInCdb, 3);  // no diagnostic pages
    if (selfTest || code == 0) return {};  // the default self-test passes and is not logged
    if (code == kAbortBackground) {
        if (selfTestRunning_) {
            selfTestRunning_ = false;
            LogPage* page = scenario_.logPage(kSelfTestPage, 0);
            page->parameters.front().value[0] = static_cast<std::uint8_t>(kBackgroundExtended << 5 | kResultAborted);
        }
        return {};
    }
    if (code != kBackgroundShort && code != kBackgroundExtended && code != kForegroundShort &&
        code != kForegroundExtended)
        return checkCondition(kInvalidFieldInCdb, 1);
    if (!scenario_.logPage(kSelfTestPage, 0)) return checkCondition(kInvalidFieldInCdb, 1);
    if (selfTestRunning_) return checkCondition(kSelfTestInProgress);
    if (code == kBackgroundExtended && scenario_.extendedTestSeconds > 0) {
        logSelfTest(code, kResultInProgress);
        selfTestRunning_ = true;
        selfTestEnds_ = clock_() + std::chrono::seconds(scenario_.extendedTestSeconds);
    } else {
        logSelfTest(code, kResultCompleted);
    }
    return {};
}

void Disk::finishSelfTest() {
    if (!selfTestRunning_ || clock_() < selfTestEnds_) return;
    selfTestRunning_ = false;
    scenario_.logPage(kSelfTestPage, 0)->parameters.front().value[0] =
        static_cast<std::uint8_t>(kBackgroundExtended << 5 | kResultCompleted);
}

// The newest result is parameter 1; the oldest of twenty falls off the end.
void Disk::logSelfTest(std::uint8_t code, std::uint8_t result) {
    LogPage& page = *scenario_.logPage(kSelfTestPage, 0);
    LogParameter newest{1, 0x03, std::vector<std::uint8_t>(16, 0)};
    newest.value[0] = static_cast<std::uint8_t>(code << 5 | result);
    putBe(newest.value, 2, powerOnHours(), 2);
    putBe(newest.value, 4, ~std::uint64_t{0}, 8);  // no failing LBA
    page.parameters.pop_back();
    page.parameters.insert(page.parameters.begin(), std::move(newest));
    for (std::size_t i = 0; i < page.parameters.size(); ++i)
        page.parameters[i].code = static_cast<std::uint16_t>(i + 1);
}

std::uint16_t Disk::powerOnHours() const {
    const LogPage* scan = scenario_.logPage(kBackgroundScanPage, 0);
    if (!scan || scan->parameters.empty() || scan->parameters.front().code != 0 ||
        scan->parameters.front().value.size() < 4)
        return 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(be32(scan->parameters.front().value, 0) / 60, 0xFFFF));
}

Reply Disk::read(std::uint64_t lba, std::uint32_t blocks, std::size_t transferLength) const {
    if (lba > scenario_.blocks || blocks > scenario_.blocks - lba) return checkCondition(kLbaOutOfRange, 2);
    const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(blocks) * scenario_.blockSize, transferLength);
    return {kStatusGood, {}, std::vector<std::uint8_t>(bytes, 0)};
}

Reply Disk::reportLuns() const {
    std::vector<std::uint8_t> data(16, 0);
    data[3] = 8;  // one LUN, LUN 0
    return {kStatusGood, {}, std::move(data)};
}

}  // namespace vantrel::scsi_target
