#pragma once
// What one report run found, as the history store takes it: plain values,
// each drive keyed by its serial number.

#include "drive/drive_health.h"
#include "drive/nvme_health.h"
#include "drive/scsi_health.h"
#include "drive/verdicts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::history {

using drive::Assessment;
using drive::UInt128;

enum class DriveKind { Ata, Nvme, Scsi };
// Unknown: the drive could not be judged (asleep, or not all of it read).
enum class Verdict { Unknown, Fine, Warning, Failing };

struct AtaValue {
    std::uint8_t id = 0;
    std::uint8_t current = 0, worst = 0, threshold = 0;
    std::uint64_t raw = 0;  // six bytes at most
    friend bool operator==(const AtaValue&, const AtaValue&) = default;
};

// One field of the NVMe health log, by its row code 01..0F, as the log holds
// it (kelvin for the temperature).
struct NvmeValue {
    std::uint8_t code = 0;
    UInt128 value;
    friend bool operator==(const NvmeValue&, const NvmeValue&) = default;
};

// One of a SCSI disk's values, by the SMART view's row code (01..0F).
using ScsiValue = drive::ScsiRowValue;

// How far a drive has worn, from whichever place its class keeps it (an
// ATA disk's Device Statistics, an NVMe health log, a SCSI disk's pages);
// each is none where the drive does not say.
struct Endurance {
    std::optional<std::int64_t> lifeUsed;  // percent of the rated endurance; may exceed 100
    std::optional<std::uint64_t> bytesWritten;
    friend bool operator==(const Endurance&, const Endurance&) = default;
};

// The store's codes of a drive's endurance values.
enum class EnduranceField : std::uint8_t { LifeUsed = 1, BytesWritten = 2 };

struct DriveSnapshot {
    std::string serial;
    DriveKind kind = DriveKind::Ata;
    int position = 0;
    std::string device, model, firmware;
    // An asleep drive was asked nothing: its values are not in the snapshot
    // and stay as last stored.
    bool asleep = false;
    Verdict verdict = Verdict::Unknown;
    Assessment assessment = Assessment::Unknown;
    std::vector<AtaValue> attributes;
    std::vector<NvmeValue> nvme;
    std::vector<ScsiValue> scsi;
    Endurance endurance;
    // Why the verdict is what it is, one line each, worded by the report
    // ("Failing: ..."); a line holds no line break.
    std::vector<std::string> reasons;
};

struct Run {
    std::int64_t time = 0;  // seconds since the epoch
    std::vector<DriveSnapshot> drives;
};

// A drive's verdict as the store keeps it: unknown where there is none.
Verdict verdictOf(const std::optional<drive::Verdict>& verdict);
const char* verdictName(Verdict verdict);  // the drive core's names, and "unknown"

// A drive's key: its serial without the spaces IDENTIFY pads it with. The
// writer and the reader both apply it, so callers may pass either.
std::string serialKey(std::string_view serial);

}  // namespace vantrel::history
