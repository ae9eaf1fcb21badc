#pragma once
// A drive's condition as the history store last found it: the report's
// verdict and reasons as stored, never judged again here, and the stored
// counts whose rise is worth telling even when the verdict stays the same.

#include "drive/verdicts.h"
#include "history/reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::notify {

// Readable drives are Fine, Warning or Failing; Unreadable is a drive that
// was there, awake, and could not be read. Asleep and Missing change nothing.
enum class Level { Fine, Warning, Failing, Unreadable, Asleep, Missing };

struct WatchedCounts {
    std::array<std::uint64_t, drive::kDamageCounts.size()> sectors{};  // by drive::kDamageCounts
    std::uint64_t mediaErrors = 0;  // saturated at 2^64-1
    std::uint8_t criticalWarning = 0;
    bool lifeUsedUp = false;  // percentage used at 100 or more
    // SCSI disks: grown defects, uncorrected errors of every direction, non-medium errors.
    std::uint64_t grownDefects = 0, uncorrectedErrors = 0, nonMediumErrors = 0;
    friend bool operator==(const WatchedCounts&, const WatchedCounts&) = default;
};

struct DriveKey {
    std::string serial;
    int position = 0;
    friend auto operator<=>(const DriveKey&, const DriveKey&) = default;
};

struct DriveCondition {
    DriveKey key;
    std::string model, device;
    Level level = Level::Fine;
    WatchedCounts counts;
    // The stored reasons one under the other, as the disk table's hover text
    // gives them; the verdict's word alone when the store kept none.
    std::string reasons;
    // Percent of its rated endurance, as last stored; none when never stored.
    std::optional<std::int64_t> lifeUsed = std::nullopt;
};

// From the drive's last state and its newest stored values.
DriveCondition conditionOf(const history::DriveInfo& drive, const history::StatePoint& state,
                           const std::vector<history::AtaValue>& ata, const std::vector<history::NvmeValue>& nvme,
                           const std::vector<history::ScsiValue>& scsi = {}, const history::Endurance& endurance = {});

// Every drive in the store; null with `error` set when it cannot be read.
std::optional<std::vector<DriveCondition>> readConditions(const history::Reader& store, std::string& error);

const char* levelName(Level level);
std::optional<Level> levelFrom(const std::string& name);

}  // namespace vantrel::notify
