#pragma once
// A SCSI disk's health as its log pages, its informational exceptions mode
// page and its grown defect list give it: decoded values, the SMART view's
// rows and the verdict's reasons. Bytes in, values out; no platform.

#include "drive/drive_health.h"
#include "drive/smart_attributes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::drive {

// Error counter pages (02h write, 03h read, 05h verify).
struct ScsiErrorCounter {
    std::optional<std::uint64_t> corrected;     // parameter 0003h: total errors corrected
    std::optional<std::uint64_t> uncorrected;   // 0006h: total uncorrected errors
    std::optional<std::uint64_t> bytesProcessed;  // 0005h
    bool present() const { return corrected || uncorrected || bytesProcessed; }
};

// Informational exceptions control (mode page 1Ch).
struct ScsiIeControl {
    bool dexcpt = false;  // exceptions disabled
    bool test = false;    // the test mode: a false prediction at the MRIE's pace
    std::uint8_t mrie = 0;
};

// Page 10h's result of a test still running.
constexpr std::uint8_t kScsiSelfTestInProgress = 15;

struct ScsiSelfTest {
    std::uint8_t code = 0;    // 1 background short, 2 background extended, ...
    std::uint8_t result = 0;  // 0 passed, 1-2 aborted, 3-7 failed, 15 in progress
    std::uint8_t entry = 0;    // the parameter code, 1 (newest) to 20, as smartctl numbers them
    std::uint8_t segment = 0;  // the segment that failed; 0 when none did
    std::uint16_t powerOnHours = 0;
    std::optional<std::uint64_t> firstFailure;  // LBA; none when all ones
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
};

struct ScsiHealth {
    std::vector<std::uint8_t> pages;  // the log pages the disk lists (page 00h)
    std::optional<int> temperature, tripTemperature;  // Celsius; 255 (none) left out
    std::optional<std::uint32_t> startStopCycles, specifiedStartStopCycles;
    std::optional<std::uint64_t> grownDefects;
    ScsiErrorCounter read, write, verify;
    std::optional<std::uint64_t> nonMediumErrors;
    std::optional<int> percentageUsed;
    std::optional<std::uint64_t> powerOnMinutes;  // background scan page
    // The latest informational exception (page 2Fh, or REQUEST SENSE).
    std::optional<std::uint8_t> ieAsc, ieAscq;
    std::optional<ScsiIeControl> ieControl;
    std::vector<ScsiSelfTest> selfTests;  // newest first

    // Whether the disk gave any of its health at all.
    bool any() const;
};

// Log page 00h: the codes it lists.
std::vector<std::uint8_t> decodeScsiPageList(std::span<const std::uint8_t> page);
// Takes one log page into `health` by its page code; a page too short for a
// parameter leaves that value out.
void takeScsiLogPage(ScsiHealth& health, std::span<const std::uint8_t> page);
// MODE SENSE's answer (6- or 10-byte header, block descriptors skipped).
std::optional<ScsiIeControl> decodeScsiIeControl(std::span<const std::uint8_t> answer, bool tenByteHeader);
// REQUEST SENSE's data, fixed or descriptor format: its ASC and ASCQ.
std::optional<std::pair<std::uint8_t, std::uint8_t>> decodeSenseCodes(std::span<const std::uint8_t> sense);
// READ DEFECT DATA's header (12- or 10-byte form): the grown defects,
// counted by the descriptor size of the format the disk answered in.
std::optional<std::uint64_t> decodeGrownDefects(std::span<const std::uint8_t> header, bool twelveByteForm);

// The self-test's kind in words ("Background short", ...).
std::string scsiSelfTestCodeText(std::uint8_t code);
// The self-test result in words ("Completed", "Failed in segment 2", ...).
std::string scsiSelfTestResultText(std::uint8_t result);
bool scsiSelfTestFailed(std::uint8_t result);

// The SMART view's row codes; the history store keys a SCSI disk's values
// by them, so they never change meaning.
constexpr std::uint8_t kScsiRowException = 0x01;
constexpr std::uint8_t kScsiRowTemperature = 0x02;
constexpr std::uint8_t kScsiRowStartStopCycles = 0x04;
constexpr std::uint8_t kScsiRowGrownDefects = 0x05;
// Each error counter: corrected at its code, uncorrected at the next.
constexpr std::uint8_t kScsiRowReadErrors = 0x06;
constexpr std::uint8_t kScsiRowWriteErrors = 0x08;
constexpr std::uint8_t kScsiRowVerifyErrors = 0x0A;
constexpr std::uint8_t kScsiRowNonMediumErrors = 0x0C;
constexpr std::uint8_t kScsiRowPercentageUsed = 0x0D;
constexpr std::uint8_t kScsiRowPowerOn = 0x0E;
constexpr std::uint8_t kScsiRowSelfTest = 0x0F;

// The row's name in the SMART view ("Grown Defects"); empty for no row.
std::string scsiRowName(std::uint8_t code);
// The values whose rise tells of damage: grown defects, each direction's
// uncorrected errors, non-medium errors.
inline constexpr std::uint8_t kWatchedScsiRows[] = {kScsiRowGrownDefects, kScsiRowReadErrors + 1,
                                                    kScsiRowWriteErrors + 1, kScsiRowVerifyErrors + 1,
                                                    kScsiRowNonMediumErrors};

// Each row's value as a plain number, for the history: the exception as
// ASC << 8 | ASCQ, the temperature in Celsius, power-on time in minutes, the
// newest self-test's result code, counts as counted.
struct ScsiRowValue {
    std::uint8_t code = 0;
    std::int64_t value = 0;
    friend bool operator==(const ScsiRowValue&, const ScsiRowValue&) = default;
};
std::vector<ScsiRowValue> scsiRowValues(const ScsiHealth& health);

// The SMART view's rows, as NVMe rows are made: one per value the disk
// gave, with its verdict and a hover text of its figures and meaning.
struct ScsiRow {
    std::uint8_t code = 0;
    AttributeCells cells;
    HealthReason verdict;  // Fine with an empty `because` for a fine row
    std::string hint;
};
std::vector<ScsiRow> scsiHealthRows(const ScsiHealth& health);

// The reasons against the drive, failing first: a predicted failure, a
// failed self-test no newer extended one passed; then any other exception,
// grown defects, uncorrected errors, the trip temperature reached, the
// rated endurance used up.
std::vector<HealthReason> scsiReasons(const ScsiHealth& health);

}  // namespace vantrel::drive
