#pragma once
// Reads the history store's published copy for the window and the agent.
// Opens the file read-only and immutable: it takes no lock, so it can keep
// no one waiting, and it needs no write access. The report replaces the copy
// whole; an open reader goes on reading the copy it opened. Each call returns
// null with `error` set when the store cannot be read.

#include "history/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::history {

namespace detail { class Database; }

struct DriveInfo {
    std::string serial;
    DriveKind kind = DriveKind::Ata;
    // As last seen present.
    int position = 0;
    std::string device, model, firmware;
    std::int64_t firstSeen = 0, lastSeen = 0;  // run times
};

struct AtaPoint {
    std::int64_t time = 0;
    std::uint8_t current = 0, worst = 0, threshold = 0;
    std::uint64_t raw = 0;
};

struct NvmePoint {
    std::int64_t time = 0;
    UInt128 value;
};

struct ScsiPoint {
    std::int64_t time = 0;
    std::int64_t value = 0;
};

// Life used in percent, or bytes written.
struct EndurancePoint {
    std::int64_t time = 0;
    std::uint64_t value = 0;
};

// The stored values in time order: each holds from its time until the next
// point's. `lastSeen` is the time of the drive's last run (the series ends
// there), zero when the drive is unknown.
template <typename Point>
struct Series {
    std::vector<Point> points;
    std::int64_t lastSeen = 0;
};

// The drive as one run found it, whenever that changed.
struct StatePoint {
    std::int64_t time = 0;
    bool present = false;  // false: missing from the runs from here on
    bool asleep = false;
    Verdict verdict = Verdict::Unknown;
    Assessment assessment = Assessment::Unknown;
    // The verdict's reasons as the report stored them, one line each; none
    // in a store older than version 2, which kept no reasons.
    std::vector<std::string> reasons;
};

class Reader {
public:
    // Refuses a missing file, one that is not SQLite or not a history store,
    // or a store of a newer version, with `error` saying which.
    static std::unique_ptr<Reader> open(const std::string& path, std::string& error);
    ~Reader();

    // Every drive ever stored, by position as last seen, then serial.
    std::optional<std::vector<DriveInfo>> drives(std::string& error) const;
    std::optional<Series<AtaPoint>> ataSeries(const std::string& serial, int id, std::string& error) const;
    std::optional<Series<NvmePoint>> nvmeSeries(const std::string& serial, int code, std::string& error) const;
    std::optional<Series<ScsiPoint>> scsiSeries(const std::string& serial, int code, std::string& error) const;
    // A store older than version 4 holds no endurance value: none inside.
    std::optional<Series<EndurancePoint>> enduranceSeries(const std::string& serial, EnduranceField field,
                                                          std::string& error) const;
    // The earliest value the store holds; an empty optional inside when none.
    std::optional<std::optional<AtaPoint>> earliestAta(const std::string& serial, int id, std::string& error) const;
    std::optional<std::optional<NvmePoint>> earliestNvme(const std::string& serial, int code,
                                                         std::string& error) const;
    // A store older than version 3 holds no SCSI disk: none inside.
    std::optional<std::optional<ScsiPoint>> earliestScsi(const std::string& serial, int code,
                                                         std::string& error) const;
    std::optional<std::optional<EndurancePoint>> earliestEndurance(const std::string& serial, EnduranceField field,
                                                                   std::string& error) const;
    std::optional<std::vector<StatePoint>> states(const std::string& serial, std::string& error) const;
    // The time of the newest stored run; zero when none is stored.
    std::optional<std::int64_t> newestRunTime(std::string& error) const;
    // The times of the stored runs from `from` on, oldest first.
    std::optional<std::vector<std::int64_t>> runTimes(std::int64_t from, std::string& error) const;
    // The newest stored value of each of the drive's attributes (ATA) or
    // health-log fields (NVMe) or values (SCSI), by ID or code.
    std::optional<std::vector<AtaValue>> latestAta(const std::string& serial, std::string& error) const;
    std::optional<std::vector<NvmeValue>> latestNvme(const std::string& serial, std::string& error) const;
    std::optional<std::vector<ScsiValue>> latestScsi(const std::string& serial, std::string& error) const;
    // The newest stored life used and bytes written; each none when none is stored.
    std::optional<Endurance> latestEndurance(const std::string& serial, std::string& error) const;

private:
    explicit Reader(std::unique_ptr<detail::Database> db);
    std::unique_ptr<detail::Database> db_;
};

}  // namespace vantrel::history
