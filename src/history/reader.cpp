#include "history/reader.h"

#include "history/database.h"
#include "history/schema.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vantrel::history {

using detail::Database;
using detail::Statement;
using detail::StoreError;

namespace {

constexpr const char* kDriveOf = "(SELECT id FROM drive WHERE serial = ?1)";

Verdict verdictFrom(const std::string& name)
{
    return verdictOf(drive::verdictNamed(name));
}

Assessment assessmentFrom(const std::optional<std::string>& name)
{
    if (name == "ok")
        return Assessment::ThresholdsKept;
    if (name == "exceeded")
        return Assessment::ThresholdsExceeded;
    return Assessment::Unknown;
}

std::vector<std::string> reasonsFrom(const std::optional<std::string>& text)
{
    std::vector<std::string> lines;
    if (!text)
        return lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text->find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text->substr(from, end - from));
    lines.push_back(text->substr(from));
    return lines;
}

DriveKind kindFrom(const std::string& name)
{
    return name == "nvme" ? DriveKind::Nvme : name == "scsi" ? DriveKind::Scsi : DriveKind::Ata;
}

AtaPoint ataPoint(const Statement& s)
{
    return {s.integer(0), static_cast<std::uint8_t>(s.integer(1)), static_cast<std::uint8_t>(s.integer(2)),
            static_cast<std::uint8_t>(s.integer(3)), static_cast<std::uint64_t>(s.integer(4))};
}

NvmePoint nvmePoint(const Statement& s)
{
    return {s.integer(0), UInt128{static_cast<std::uint64_t>(s.integer(1)), static_cast<std::uint64_t>(s.integer(2))}};
}

ScsiPoint scsiPoint(const Statement& s) { return {s.integer(0), s.integer(1)}; }

// Bytes written keep their 64 bits in SQLite's signed integer.
EndurancePoint endurancePoint(const Statement& s) { return {s.integer(0), static_cast<std::uint64_t>(s.integer(1))}; }

bool keepsEndurance(Database& db) { return detail::storeVersion(db) >= detail::kEnduranceVersion; }

constexpr const char* kEnduranceOf = "SELECT r.time, v.value FROM endurance_value AS v"
                                     " JOIN run AS r ON r.id = v.run WHERE v.drive = ";

// The last run a drive was in: the newest run while it is present, else the
// last run before it went missing.
std::int64_t lastSeen(const Database& db, const std::string& serial)
{
    Statement s(db.handle(),
                std::string("SELECT CASE WHEN st.present THEN (SELECT max(time) FROM run)"
                            " ELSE (SELECT time FROM run WHERE id < st.run ORDER BY id DESC LIMIT 1) END"
                            " FROM drive_state AS st WHERE st.drive = ")
                    + kDriveOf + " ORDER BY st.run DESC LIMIT 1",
                db.path());
    s.reset().bind(1, serialKey(serial));
    const std::int64_t time = s.step() ? s.integer(0) : 0;
    s.reset();
    return time;
}

// Runs `read` within the read limit and turns a failure into null and `error`.
template <typename Read>
auto guarded(Database& db, std::string& error, Read read) -> std::optional<decltype(read())>
{
    try {
        detail::RunTimeLimit limit(db, detail::kReadLimit);
        return read();
    } catch (const StoreError& e) {
        error = e.what();
        return std::nullopt;
    }
}

template <typename Point, typename Make>
std::vector<Point> collect(Statement& s, Make make)
{
    std::vector<Point> points;
    while (s.step())
        points.push_back(make(s));
    return points;
}

}  // namespace

Reader::Reader(std::unique_ptr<Database> db) : db_(std::move(db)) {}
Reader::~Reader() = default;

std::unique_ptr<Reader> Reader::open(const std::string& path, std::string& error)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        error = errno == ENOENT ? "there is no history store at " + path + " yet"
                                : "the history store " + path + " cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the history store " + path
                + (S_ISLNK(info.st_mode) ? " is a symbolic link, which is not followed" : " is not a regular file");
        return nullptr;
    }
    try {
        // The published copy is replaced whole, never written in place.
        auto db = std::make_unique<Database>(path, SQLITE_OPEN_READONLY, Database::Immutable);
        detail::RunTimeLimit limit(*db, detail::kReadLimit);
        detail::checkSchema(*db, false);
        return std::unique_ptr<Reader>(new Reader(std::move(db)));
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
}

std::optional<std::vector<DriveInfo>> Reader::drives(std::string& error) const
{
    return guarded(*db_, error, [&] {
        // Identity from the drive's last row that found it present.
        Statement s(db_->handle(),
                    "SELECT d.serial, d.kind, st.position, st.device, st.model, st.firmware,"
                    " (SELECT r.time FROM drive_state AS f JOIN run AS r ON r.id = f.run"
                    "   WHERE f.drive = d.id ORDER BY f.run LIMIT 1)"
                    " FROM drive AS d JOIN drive_state AS st ON st.drive = d.id"
                    " AND st.run = (SELECT max(run) FROM drive_state WHERE drive = d.id AND present)"
                    " ORDER BY st.position, d.serial",
                    db_->path());
        std::vector<DriveInfo> drives;
        while (s.step())
            drives.push_back({s.text(0), kindFrom(s.text(1)),
                              static_cast<int>(s.integer(2)), s.text(3), s.text(4), s.text(5), s.integer(6), 0});
        for (DriveInfo& d : drives)
            d.lastSeen = lastSeen(*db_, d.serial);
        return drives;
    });
}

std::optional<Series<AtaPoint>> Reader::ataSeries(const std::string& serial, int id, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT r.time, a.current, a.worst, a.threshold, a.raw FROM ata_value AS a"
                                " JOIN run AS r ON r.id = a.run WHERE a.drive = ")
                        + kDriveOf + " AND a.attribute = ?2 ORDER BY a.run",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, id);
        Series<AtaPoint> series{collect<AtaPoint>(s, ataPoint), 0};
        series.lastSeen = lastSeen(*db_, serial);
        return series;
    });
}

std::optional<Series<NvmePoint>> Reader::nvmeSeries(const std::string& serial, int code, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT r.time, v.low, v.high FROM nvme_value AS v"
                                " JOIN run AS r ON r.id = v.run WHERE v.drive = ")
                        + kDriveOf + " AND v.field = ?2 ORDER BY v.run",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, code);
        Series<NvmePoint> series{collect<NvmePoint>(s, nvmePoint), 0};
        series.lastSeen = lastSeen(*db_, serial);
        return series;
    });
}

std::optional<Series<ScsiPoint>> Reader::scsiSeries(const std::string& serial, int code, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Series<ScsiPoint> series;
        if (detail::storeVersion(*db_) < detail::kScsiVersion)
            return series;
        Statement s(db_->handle(),
                    std::string("SELECT r.time, v.value FROM scsi_value AS v"
                                " JOIN run AS r ON r.id = v.run WHERE v.drive = ")
                        + kDriveOf + " AND v.field = ?2 ORDER BY v.run",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, code);
        series.points = collect<ScsiPoint>(s, scsiPoint);
        series.lastSeen = lastSeen(*db_, serial);
        return series;
    });
}

std::optional<Series<EndurancePoint>> Reader::enduranceSeries(const std::string& serial, EnduranceField field,
                                                              std::string& error) const
{
    return guarded(*db_, error, [&] {
        Series<EndurancePoint> series;
        if (!keepsEndurance(*db_))
            return series;
        Statement s(db_->handle(), std::string(kEnduranceOf) + kDriveOf + " AND v.field = ?2 ORDER BY v.run",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, static_cast<int>(field));
        series.points = collect<EndurancePoint>(s, endurancePoint);
        series.lastSeen = lastSeen(*db_, serial);
        return series;
    });
}

std::optional<std::optional<AtaPoint>> Reader::earliestAta(const std::string& serial, int id,
                                                           std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT r.time, a.current, a.worst, a.threshold, a.raw FROM ata_value AS a"
                                " JOIN run AS r ON r.id = a.run WHERE a.drive = ")
                        + kDriveOf + " AND a.attribute = ?2 ORDER BY a.run LIMIT 1",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, id);
        const std::vector<AtaPoint> first = collect<AtaPoint>(s, ataPoint);
        return first.empty() ? std::optional<AtaPoint>() : first.front();
    });
}

std::optional<std::optional<NvmePoint>> Reader::earliestNvme(const std::string& serial, int code,
                                                             std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT r.time, v.low, v.high FROM nvme_value AS v"
                                " JOIN run AS r ON r.id = v.run WHERE v.drive = ")
                        + kDriveOf + " AND v.field = ?2 ORDER BY v.run LIMIT 1",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, code);
        const std::vector<NvmePoint> first = collect<NvmePoint>(s, nvmePoint);
        return first.empty() ? std::optional<NvmePoint>() : first.front();
    });
}

std::optional<std::optional<ScsiPoint>> Reader::earliestScsi(const std::string& serial, int code,
                                                             std::string& error) const
{
    return guarded(*db_, error, [&] {
        if (detail::storeVersion(*db_) < detail::kScsiVersion)
            return std::optional<ScsiPoint>();
        Statement s(db_->handle(),
                    std::string("SELECT r.time, v.value FROM scsi_value AS v"
                                " JOIN run AS r ON r.id = v.run WHERE v.drive = ")
                        + kDriveOf + " AND v.field = ?2 ORDER BY v.run LIMIT 1",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, code);
        const std::vector<ScsiPoint> first = collect<ScsiPoint>(s, scsiPoint);
        return first.empty() ? std::optional<ScsiPoint>() : first.front();
    });
}

std::optional<std::optional<EndurancePoint>> Reader::earliestEndurance(const std::string& serial,
                                                                       EnduranceField field,
                                                                       std::string& error) const
{
    return guarded(*db_, error, [&] {
        if (!keepsEndurance(*db_))
            return std::optional<EndurancePoint>();
        Statement s(db_->handle(), std::string(kEnduranceOf) + kDriveOf + " AND v.field = ?2 ORDER BY v.run LIMIT 1",
                    db_->path());
        s.reset().bind(1, serialKey(serial)).bind(2, static_cast<int>(field));
        const std::vector<EndurancePoint> first = collect<EndurancePoint>(s, endurancePoint);
        return first.empty() ? std::optional<EndurancePoint>() : first.front();
    });
}

std::optional<std::vector<StatePoint>> Reader::states(const std::string& serial, std::string& error) const
{
    return guarded(*db_, error, [&] {
        const bool keepsReasons = detail::storeVersion(*db_) >= detail::kReasonsVersion;
        Statement s(db_->handle(),
                    std::string("SELECT r.time, st.present, st.asleep, st.verdict, st.assessment, ")
                        + (keepsReasons ? "st.reasons" : "NULL")
                        + " FROM drive_state AS st JOIN run AS r ON r.id = st.run WHERE st.drive = " + kDriveOf
                        + " ORDER BY st.run",
                    db_->path());
        s.reset().bind(1, serialKey(serial));
        return collect<StatePoint>(s, [](const Statement& row) {
            return StatePoint{row.integer(0),
                              row.integer(1) != 0,
                              row.integer(2) != 0,
                              verdictFrom(row.text(3)),
                              assessmentFrom(row.optionalText(4)),
                              reasonsFrom(row.optionalText(5))};
        });
    });
}

std::optional<std::int64_t> Reader::newestRunTime(std::string& error) const
{
    return guarded(*db_, error, [&] { return db_->integer("SELECT coalesce(max(time), 0) FROM run"); });
}

std::optional<std::vector<std::int64_t>> Reader::runTimes(std::int64_t from, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(), "SELECT time FROM run WHERE time >= ?1 ORDER BY time", db_->path());
        s.reset().bind(1, from);
        return collect<std::int64_t>(s, [](const Statement& row) { return row.integer(0); });
    });
}

std::optional<std::vector<AtaValue>> Reader::latestAta(const std::string& serial, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT a.attribute, a.current, a.worst, a.threshold, a.raw FROM ata_value AS a"
                                " WHERE a.drive = ")
                        + kDriveOf
                        + " AND a.run = (SELECT max(run) FROM ata_value WHERE drive = a.drive"
                          " AND attribute = a.attribute) ORDER BY a.attribute",
                    db_->path());
        s.reset().bind(1, serialKey(serial));
        return collect<AtaValue>(s, [](const Statement& row) {
            return AtaValue{static_cast<std::uint8_t>(row.integer(0)), static_cast<std::uint8_t>(row.integer(1)),
                            static_cast<std::uint8_t>(row.integer(2)), static_cast<std::uint8_t>(row.integer(3)),
                            static_cast<std::uint64_t>(row.integer(4))};
        });
    });
}

std::optional<std::vector<NvmeValue>> Reader::latestNvme(const std::string& serial, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Statement s(db_->handle(),
                    std::string("SELECT v.field, v.low, v.high FROM nvme_value AS v WHERE v.drive = ") + kDriveOf
                        + " AND v.run = (SELECT max(run) FROM nvme_value WHERE drive = v.drive"
                          " AND field = v.field) ORDER BY v.field",
                    db_->path());
        s.reset().bind(1, serialKey(serial));
        return collect<NvmeValue>(s, [](const Statement& row) {
            return NvmeValue{static_cast<std::uint8_t>(row.integer(0)),
                             UInt128{static_cast<std::uint64_t>(row.integer(1)),
                                     static_cast<std::uint64_t>(row.integer(2))}};
        });
    });
}

std::optional<std::vector<ScsiValue>> Reader::latestScsi(const std::string& serial, std::string& error) const
{
    return guarded(*db_, error, [&] {
        if (detail::storeVersion(*db_) < detail::kScsiVersion)
            return std::vector<ScsiValue>();
        Statement s(db_->handle(),
                    std::string("SELECT v.field, v.value FROM scsi_value AS v WHERE v.drive = ") + kDriveOf
                        + " AND v.run = (SELECT max(run) FROM scsi_value WHERE drive = v.drive"
                          " AND field = v.field) ORDER BY v.field",
                    db_->path());
        s.reset().bind(1, serialKey(serial));
        return collect<ScsiValue>(s, [](const Statement& row) {
            return ScsiValue{static_cast<std::uint8_t>(row.integer(0)), row.integer(1)};
        });
    });
}

std::optional<Endurance> Reader::latestEndurance(const std::string& serial, std::string& error) const
{
    return guarded(*db_, error, [&] {
        Endurance endurance;
        if (!keepsEndurance(*db_))
            return endurance;
        Statement s(db_->handle(),
                    std::string("SELECT v.field, v.value FROM endurance_value AS v WHERE v.drive = ") + kDriveOf
                        + " AND v.run = (SELECT max(run) FROM endurance_value WHERE drive = v.drive"
                          " AND field = v.field)",
                    db_->path());
        s.reset().bind(1, serialKey(serial));
        while (s.step()) {
            if (s.integer(0) == static_cast<int>(EnduranceField::LifeUsed))
                endurance.lifeUsed = s.integer(1);
            else if (s.integer(0) == static_cast<int>(EnduranceField::BytesWritten))
                endurance.bytesWritten = static_cast<std::uint64_t>(s.integer(1));
        }
        return endurance;
    });
}

}  // namespace vantrel::history
