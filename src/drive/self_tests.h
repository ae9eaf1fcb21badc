#pragma once
// Self-tests as the drive describes them: what SMART READ DATA says it can
// run and how long each test takes, the state of the test it runs now, and
// the SMART self-test log (log address 06h). Values only; the window and the
// report word them.

#include "drive/commands.h"
#include "platform/ata.h"
#include "platform/win32.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::drive {

// LBA low of SMART EXECUTE OFF-LINE IMMEDIATE: the off-line (background)
// self-tests and the abort. The captive forms (81h-84h) are never sent.
enum class SelfTestKind : BYTE {
    Short = ata::SELF_TEST_SHORT,
    Extended = ata::SELF_TEST_EXTENDED,
    Conveyance = ata::SELF_TEST_CONVEYANCE,
    Abort = ata::SELF_TEST_ABORT,
};

constexpr DriveRequest selfTestRequest(SelfTestKind kind)
{
    switch (kind) {
    case SelfTestKind::Short: return DriveRequest::StartShortSelfTest;
    case SelfTestKind::Extended: return DriveRequest::StartExtendedSelfTest;
    case SelfTestKind::Conveyance: return DriveRequest::StartConveyanceSelfTest;
    case SelfTestKind::Abort: break;
    }
    return DriveRequest::AbortSelfTest;
}

struct SelfTestCapabilities {
    bool executeOffline = false;  // byte 367 bit 0
    bool selfTests = false;       // byte 367 bit 4
    bool conveyance = false;      // byte 367 bit 5
    bool errorLogging = false;    // byte 370 bit 0
    // Polling times in minutes; the extended one from the word at 375 when
    // byte 373 holds FFh, as drives whose test outlasts a byte report it.
    unsigned shortMinutes = 0;
    unsigned extendedMinutes = 0;
    unsigned conveyanceMinutes = 0;

    bool canRun(SelfTestKind kind) const;
    std::optional<unsigned> minutesFor(SelfTestKind kind) const;
};
SelfTestCapabilities decodeSelfTestCapabilities(std::span<const BYTE, 512> smartData);

// A self-test execution status byte (READ DATA byte 363, and each log
// entry's): the status in bits 7-4, the part left in tenths in bits 3-0.
struct SelfTestStatus {
    BYTE status = 0;
    BYTE remainingTenths = 0;

    static SelfTestStatus from(BYTE byte) { return {static_cast<BYTE>(byte >> 4), static_cast<BYTE>(byte & 0x0F)}; }
    bool running() const { return status == kInProgress; }
    // 3 (fatal) to 8 (handling damage): the test found a fault.
    bool failed() const { return status >= 3 && status <= 8; }
    unsigned remainingPercent() const { return remainingTenths * 10u; }

    static constexpr BYTE kCompleted = 0;
    static constexpr BYTE kAbortedByHost = 1;
    static constexpr BYTE kInterrupted = 2;
    static constexpr BYTE kInProgress = 15;
};
SelfTestStatus decodeExecutionStatus(std::span<const BYTE, 512> smartData);

// As smartctl -l selftest words them, so the two read alike side by side.
std::string selfTestStatusText(BYTE status);
// The failure alone, for a sentence ("read failure"); empty unless failed.
std::string selfTestFailureText(BYTE status);
// The LBA-low value the test was started with: "Short offline", "Extended
// captive", "Vendor (0x40)", ...
std::string selfTestTypeText(BYTE type);

struct SelfTestEntry {
    BYTE type = 0;  // the LBA low the test was started with
    SelfTestStatus status;
    unsigned powerOnHours = 0;
    std::uint32_t firstErrorLba = 0;  // meaningful only when the test failed

    bool extended() const { return (type & 0x7F) == 0x02; }
    // A failed test's first error, unless the drive left it unset (all ones).
    std::optional<std::uint32_t> errorLba() const;
};

// Newest first. The log is a ring of 21 entries; byte 508 names the newest
// (1 to 21), 0 that nothing was logged. Empty entries are skipped.
struct SelfTestLog {
    std::vector<SelfTestEntry> entries;
};
SelfTestLog decodeSelfTestLog(std::span<const BYTE, 512> log);

// One row of the self-test log as smartctl -l selftest prints it: "1",
// "Short offline", "Completed: read failure", "30%", "1234", "123456" (or
// "-" where the test found no error). LBAs in decimal, without grouping.
struct SelfTestCells {
    std::string number, test, status, remaining, hours, lba;
};
SelfTestCells formatSelfTest(const SelfTestEntry& entry, std::size_t number);

// The test that counts for the drive's health: the newest entry that ran to
// an end (not aborted, interrupted or still running), as long as no newer
// extended test completed without error; a newer short test clears nothing.
// Empty when no failure counts.
std::optional<SelfTestEntry> countingSelfTestFailure(const SelfTestLog& log);
// The newest entry that ran to an end, failed or not.
std::optional<SelfTestEntry> lastSelfTest(const SelfTestLog& log);

}  // namespace vantrel::drive
