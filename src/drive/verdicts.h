#pragma once
// Which rows of a SMART table are bad, and why. ATA rows by their threshold
// and by the raw counts of damaged sectors; NVMe rows (coded 01 to 0F in the
// order of the health log) by the health log's own limits. Values only: the
// window and the report present them each their own way.

#include "drive/nvme_health.h"
#include "drive/smart_attributes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::drive {

enum class Verdict { Fine, Warning, Failing };

// "fine", "warning" or "failing": the one spelling of the report, the history
// store and the agent.
const char* verdictName(Verdict verdict);
std::optional<Verdict> verdictNamed(std::string_view name);

enum class VerdictReason {
    None,
    AtOrBelowThreshold,      // ATA: current value at or below a non-zero threshold
    DamagedSectors,          // ATA: 05, C5, C6 or BB counts above zero
    CriticalWarning,         // NVMe: a critical warning bit set
    SpareBelowThreshold,     // NVMe: available spare below its threshold
    MediaErrors,             // NVMe: media and data integrity errors above zero
    LifeUsed,                // NVMe: percentage used at 100 or more
    TemperatureAtWarning,    // NVMe: composite temperature at or above WCTEMP
};

// Counts of sectors a drive has already lost or may lose next, the ATA
// counts a drive is watched by.
inline constexpr std::array<BYTE, 4> kDamageCounts{0x05, 0xC5, 0xC6, 0xBB};
// The NVMe health-log rows a drive is watched by: available spare (03h) and
// media and data integrity errors (0Eh).
inline constexpr std::array<BYTE, 2> kWatchedNvmeRows{0x03, 0x0E};

struct RowVerdict {
    Verdict verdict = Verdict::Fine;
    VerdictReason reason = VerdictReason::None;
    // One plain sentence fragment naming the values ("current value 5 is at
    // or below the threshold 10"); empty for a fine row. A warning's never
    // speaks of failure.
    std::string because;
};

RowVerdict judgeAttribute(const AttributeReading& reading);

// `code` is the row's code, 01 (Critical Warning) to 0F (Error Information
// Log Entries); other codes are fine.
RowVerdict judgeNvmeRow(BYTE code, const NvmeHealth& health, const NvmeTemperatureThresholds& thresholds);

}  // namespace vantrel::drive
