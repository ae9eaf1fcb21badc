#include "drive/self_tests.h"

#include <cstdio>

namespace vantrel::drive {
namespace {

// SMART READ DATA offsets.
constexpr std::size_t kExecutionStatus = 363;
constexpr std::size_t kOfflineCapabilities = 367;
constexpr std::size_t kErrorLoggingCapability = 370;
constexpr std::size_t kShortPolling = 372;
constexpr std::size_t kExtendedPolling = 373;
constexpr std::size_t kConveyancePolling = 374;
constexpr std::size_t kExtendedPollingWord = 375;
constexpr BYTE kPollingInWord = 0xFF;

constexpr BYTE kCanExecuteOffline = 0x01;
constexpr BYTE kCanSelfTest = 0x10;
constexpr BYTE kCanConveyance = 0x20;

// Self-test log: 21 entries of 24 bytes from byte 2, the newest's number at 508.
constexpr std::size_t kLogEntries = 21;
constexpr std::size_t kEntrySize = 24;
constexpr std::size_t kFirstEntry = 2;
constexpr std::size_t kLogIndex = 508;

constexpr std::uint32_t kNoLba = 0xFFFFFFFF;

unsigned word(std::span<const BYTE> bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8u); }

std::uint32_t dword(std::span<const BYTE> bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8u) | (bytes[at + 2] << 16u) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24u);
}

bool allZero(std::span<const BYTE> bytes)
{
    for (BYTE b : bytes)
        if (b != 0)
            return false;
    return true;
}

std::string hexByte(const char* format, BYTE value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A status that tells nothing of the surface: the test did not run to an end.
bool endedUnfinished(const SelfTestStatus& status)
{
    return status.status == SelfTestStatus::kAbortedByHost || status.status == SelfTestStatus::kInterrupted ||
           status.running();
}

}  // namespace

bool SelfTestCapabilities::canRun(SelfTestKind kind) const
{
    if (!executeOffline || !selfTests)
        return false;
    return kind != SelfTestKind::Conveyance || conveyance;
}

std::optional<unsigned> SelfTestCapabilities::minutesFor(SelfTestKind kind) const
{
    switch (kind) {
    case SelfTestKind::Short:
        return shortMinutes;
    case SelfTestKind::Extended:
        return extendedMinutes;
    case SelfTestKind::Conveyance:
        return conveyanceMinutes;
    case SelfTestKind::Abort:
        break;
    }
    return std::nullopt;
}

SelfTestCapabilities decodeSelfTestCapabilities(std::span<const BYTE, 512> data)
{
    SelfTestCapabilities caps;
    const BYTE offline = data[kOfflineCapabilities];
    caps.executeOffline = offline & kCanExecuteOffline;
    caps.selfTests = offline & kCanSelfTest;
    caps.conveyance = offline & kCanConveyance;
    caps.errorLogging = data[kErrorLoggingCapability] & 0x01;
    caps.shortMinutes = data[kShortPolling];
    caps.extendedMinutes =
        data[kExtendedPolling] == kPollingInWord ? word(data, kExtendedPollingWord) : data[kExtendedPolling];
    caps.conveyanceMinutes = data[kConveyancePolling];
    return caps;
}

SelfTestStatus decodeExecutionStatus(std::span<const BYTE, 512> data)
{
    return SelfTestStatus::from(data[kExecutionStatus]);
}

std::string selfTestStatusText(BYTE status)
{
    switch (status) {
    case 0x0: return "Completed without error";
    case 0x1: return "Aborted by host";
    case 0x2: return "Interrupted (host reset)";
    case 0x3: return "Fatal or unknown error";
    case 0x4: return "Completed: unknown failure";
    case 0x5: return "Completed: electrical failure";
    case 0x6: return "Completed: servo/seek failure";
    case 0x7: return "Completed: read failure";
    case 0x8: return "Completed: handling damage??";
    case 0xF: return "Self-test routine in progress";
    default: return hexByte("Unknown status (0x%01x)", status);
    }
}

std::string selfTestFailureText(BYTE status)
{
    switch (status) {
    case 0x3: return "fatal or unknown error";
    case 0x4: return "unknown failure";
    case 0x5: return "electrical failure";
    case 0x6: return "servo/seek failure";
    case 0x7: return "read failure";
    case 0x8: return "handling damage";
    default: return {};
    }
}

std::string selfTestTypeText(BYTE type)
{
    switch (type) {
    case 0x00: return "Offline";
    case 0x01: return "Short offline";
    case 0x02: return "Extended offline";
    case 0x03: return "Conveyance offline";
    case 0x04: return "Selective offline";
    case 0x7F: return "Abort offline test";
    case 0x81: return "Short captive";
    case 0x82: return "Extended captive";
    case 0x83: return "Conveyance captive";
    case 0x84: return "Selective captive";
    default: break;
    }
    // ATA leaves these two ranges to the vendor and reserves the rest.
    const bool vendor = (type >= 0x40 && type <= 0x7E) || type >= 0x90;
    return hexByte(vendor ? "Vendor (0x%02x)" : "Reserved (0x%02x)", type);
}

std::optional<std::uint32_t> SelfTestEntry::errorLba() const
{
    if (!status.failed() || firstErrorLba == kNoLba)
        return std::nullopt;
    return firstErrorLba;
}

SelfTestLog decodeSelfTestLog(std::span<const BYTE, 512> log)
{
    SelfTestLog decoded;
    const std::size_t newest = log[kLogIndex];
    if (newest == 0 || newest > kLogEntries)
        return decoded;
    for (std::size_t back = 0; back < kLogEntries; ++back) {
        const std::size_t slot = (newest - 1 + kLogEntries - back) % kLogEntries;
        const auto entry = log.subspan(kFirstEntry + slot * kEntrySize, kEntrySize);
        if (allZero(entry))
            continue;
        decoded.entries.push_back({entry[0], SelfTestStatus::from(entry[1]), word(entry, 2), dword(entry, 5)});
    }
    return decoded;
}

SelfTestCells formatSelfTest(const SelfTestEntry& entry, std::size_t number)
{
    const auto lba = entry.errorLba();
    return {std::to_string(number),
            selfTestTypeText(entry.type),
            selfTestStatusText(entry.status.status),
            std::to_string(entry.status.remainingPercent()) + "%",
            std::to_string(entry.powerOnHours),
            lba ? std::to_string(*lba) : "-"};
}

std::optional<SelfTestEntry> lastSelfTest(const SelfTestLog& log)
{
    for (const SelfTestEntry& entry : log.entries)
        if (!endedUnfinished(entry.status))
            return entry;
    return std::nullopt;
}

std::optional<SelfTestEntry> countingSelfTestFailure(const SelfTestLog& log)
{
    for (const SelfTestEntry& entry : log.entries) {
        if (endedUnfinished(entry.status))
            continue;
        if (entry.status.failed())
            return entry;
        if (entry.extended() && entry.status.status == SelfTestStatus::kCompleted)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vantrel::drive
