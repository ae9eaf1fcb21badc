/*
 * Builds small drive snapshots whose figures the caller chooses, writes stores in older table
 * layouts, and reads single values back with plain SQL. The snapshot builders derive a drive's
 * state from those figures, so a test that raises a defect count changes the stored state as well
 * as the value. makeOldStore turns whole runs into one SQL script and hands it to SQLite, so an
 * old store does not depend on the program's writer. Each query helper opens a connection of its
 * own and closes it again, and so sees what is committed in the file. Failures come back as values
 * for the test to compare: -1, or a message.
 */
#pragma once
// Small runs for the store's tests, and a look at the store's tables
// through SQLite itself.

#include "history/run.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantrel::testing {

// The reallocated count decides the verdict and the reasons together: 0 gives Fine and no reasons,
// 8 gives Warning and one reason with the 8 in its text. Going from 8 to 16 therefore changes the
// reasons although the verdict stays. The position is left at the snapshot's default, unlike in
// the NVMe and SCSI builders.
inline history::DriveSnapshot ataDrive(const std::string& serial, std::uint64_t reallocated, std::uint64_t hours)
{
    history::DriveSnapshot d;
    d.serial = serial;
    d.kind = history::DriveKind::Ata;
    d.device = "sda";
    d.model = "VANTREL TEST DISK";
    d.firmware = "1.0";
    d.verdict = reallocated ? history::Verdict::Warning : history::Verdict::Fine;
    d.assessment = history::Assessment::ThresholdsKept;
    // In order: ID, current, worst, threshold, raw. Just the raw values of 0x05 and 0x09 follow
    // the arguments, so tests can count changed rows exactly: a new hour figure changes one row,
    // and 0xC2 stays the same between calls.
    d.attributes = {{0x05, 100, 100, 36, reallocated}, {0x09, 99, 99, 0, hours}, {0xC2, 35, 20, 0, 35}};
    if (reallocated)
        d.reasons = {"Warning: Reallocated Sectors Count (damaged sectors above zero: " + std::to_string(reallocated)
                     + ")"};
    return d;
}

// The verdict is Fine whatever the counter, so a counter that moves changes one value and not the
// drive's state. The counter is given low half first: {1000, 0} is 1000 and {0, 1} is 2^64.
inline history::DriveSnapshot nvmeDrive(const std::string& serial, history::UInt128 written)
{
    history::DriveSnapshot d;
    d.serial = serial;
    d.kind = history::DriveKind::Nvme;
    d.position = 1;
    d.device = "nvme0";
    d.model = "VANTREL NVME";
    d.firmware = "2.0";
    d.verdict = history::Verdict::Fine;
    d.nvme = {{0x03, {100, 0}}, {0x07, written}};
    return d;
}

// A SAS disk with `defects` grown defects and a temperature of `celsius`.
inline history::DriveSnapshot scsiDrive(const std::string& serial, std::int64_t defects, std::int64_t celsius)
{
    // Going from 0 to 3 defects changes one of the three values, and also the state: the verdict
    // turns to Warning and a reason naming the 3 appears. The 0x07 row is a constant zero, there
    // so that a stored zero can be told from a value that was not read.
    history::DriveSnapshot d;
    d.serial = serial;
    d.kind = history::DriveKind::Scsi;
    d.position = 2;
    d.device = "sdb";
    d.model = "VTSCSI SAS DISK";
    d.firmware = "S1";
    d.verdict = defects ? history::Verdict::Warning : history::Verdict::Fine;
    d.scsi = {{0x02, celsius}, {0x05, defects}, {0x07, 0}};
    if (defects)
        d.reasons = {"Warning: Grown Defects (grown defects above zero: " + std::to_string(defects) + ")"};
    return d;
}

// The drive with its life used (percent) and bytes written.
inline history::DriveSnapshot worn(history::DriveSnapshot d, std::int64_t lifeUsed, std::uint64_t written)
{
    // The snapshot came in by value, so a call can be wrapped round a builder and the caller's own
    // drive stays as it was. A drive that does not pass through here keeps the default Endurance,
    // which the store tests use for figures that were not read.
    d.endurance = {lifeUsed, written};
    return d;
}

// The first column of the first row, opened read-only; -1 when the query fails.
inline std::int64_t queryInteger(const std::string& path, const std::string& sql)
{
    // -1 also stands for a query without a row, while a NULL, such as max(time) over an empty
    // table, reads as 0. After a killed run queryText has to open the file first: a read-only
    // connection cannot roll back a hot journal, so the query would fail.
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        // When preparing failed the statement is still null, and finalizing null does nothing.
        sqlite3_finalize(s);
    }
    // SQLite hands out a connection even when opening fails, so it is closed on both paths. The
    // statement must be finalized before this, or sqlite3_close refuses and the connection stays
    // open.
    sqlite3_close(db);
    return value;
}

// Runs SQL read-write (rolling back a hot journal first); returns the first
// column of the first row as text, or SQLite's message.
inline std::string queryText(const std::string& path, const std::string& sql)
{
    // One step of the first statement in `sql` is all that runs, so two statements need two calls.
    // A statement that gives no row, or a null in the first column, returns an empty string; that
    // is how a successful ALTER TABLE or a foreign_key_check without findings looks.
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            value = sqlite3_errmsg(db);
        else if (const int code = sqlite3_step(s); code == SQLITE_ROW && sqlite3_column_text(s, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else if (code != SQLITE_ROW && code != SQLITE_DONE)
            value = sqlite3_errmsg(db);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// The tables exactly as version 1 of the store made them, before a drive's
// state kept its verdict's reasons: readers and the writer compare a store's
// schema with it to the byte, comments and all.
inline constexpr const char* kVersion1Tables = R"sql(
CREATE TABLE run(
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL               -- seconds since the epoch
);
CREATE INDEX run_time ON run(time);
CREATE TABLE drive(
  id INTEGER PRIMARY KEY,
  serial TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK(kind IN ('ata', 'nvme'))
);
-- present 0: the drive was missing from the run (the other columns null).
CREATE TABLE drive_state(
  drive INTEGER NOT NULL REFERENCES drive(id),
  run INTEGER NOT NULL REFERENCES run(id),
  present INTEGER NOT NULL,
  position INTEGER,
  device TEXT,
  model TEXT,
  firmware TEXT,
  asleep INTEGER,
  verdict TEXT CHECK(verdict IN ('fine', 'warning', 'failing', 'unknown')),
  assessment TEXT CHECK(assessment IN ('ok', 'exceeded')),  -- null: unknown
  PRIMARY KEY(drive, run)
) WITHOUT ROWID;
CREATE TABLE ata_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  attribute INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  current INTEGER NOT NULL,
  worst INTEGER NOT NULL,
  threshold INTEGER NOT NULL,
  raw INTEGER NOT NULL,
  PRIMARY KEY(drive, attribute, run)
) WITHOUT ROWID;
CREATE TABLE nvme_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,             -- the health log's row code, 1 to 15
  run INTEGER NOT NULL REFERENCES run(id),
  low INTEGER NOT NULL,
  high INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
-- The last day (days since the epoch, UTC) whose values are thinned to one.
CREATE TABLE thinned(day INTEGER NOT NULL);
PRAGMA application_id = 1450470472;  -- "VtlH"
PRAGMA user_version = 1;
)sql";

// The tables exactly as version 3 of the store made them, before a drive's
// life used and bytes written were kept.
inline constexpr const char* kVersion3Tables = R"sql(
CREATE TABLE run(
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL               -- seconds since the epoch
);
CREATE INDEX run_time ON run(time);
CREATE TABLE drive(
  id INTEGER PRIMARY KEY,
  serial TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK(kind IN ('ata', 'nvme', 'scsi'))
);
-- present 0: the drive was missing from the run (the other columns null).
CREATE TABLE drive_state(
  drive INTEGER NOT NULL REFERENCES drive(id),
  run INTEGER NOT NULL REFERENCES run(id),
  present INTEGER NOT NULL,
  position INTEGER,
  device TEXT,
  model TEXT,
  firmware TEXT,
  asleep INTEGER,
  verdict TEXT CHECK(verdict IN ('fine', 'warning', 'failing', 'unknown')),
  assessment TEXT CHECK(assessment IN ('ok', 'exceeded')),  -- null: unknown
  reasons TEXT,                       -- the verdict's reasons, one a line; null: none
  PRIMARY KEY(drive, run)
) WITHOUT ROWID;
CREATE TABLE ata_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  attribute INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  current INTEGER NOT NULL,
  worst INTEGER NOT NULL,
  threshold INTEGER NOT NULL,
  raw INTEGER NOT NULL,
  PRIMARY KEY(drive, attribute, run)
) WITHOUT ROWID;
CREATE TABLE nvme_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,             -- the health log's row code, 1 to 15
  run INTEGER NOT NULL REFERENCES run(id),
  low INTEGER NOT NULL,
  high INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
-- A SCSI disk's values by the SMART view's row code, 1 to 15: plain integers
-- (the exception as ASC * 256 + ASCQ, Celsius, minutes, counts).
CREATE TABLE scsi_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  value INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
-- The last day (days since the epoch, UTC) whose values are thinned to one.
CREATE TABLE thinned(day INTEGER NOT NULL);
PRAGMA application_id = 1450470472;  -- "VtlH"
PRAGMA user_version = 3;
)sql";

// Makes a quoted SQL literal, with quotes inside doubled: it's becomes 'it''s'. Empty text becomes
// '' and not NULL, so a caller that wants NULL has to write it itself. The buffer belongs to
// SQLite's allocator, hence the copy before sqlite3_free.
inline std::string sqlText(const std::string& text)
{
    char* quoted = sqlite3_mprintf("%Q", text.c_str());
    std::string sql = quoted;
    sqlite3_free(quoted);
    return sql;
}

// A store as a report of `version` (1 or 3) left it, holding `runs`: each
// drive's state and values stored at every run it is in (a report stored
// changes only; the values read the same, the states once a run). What that
// version did not keep is dropped: reasons and SCSI disks before version 2
// and 3, life used and bytes written before 4. Returns SQLite's message,
// empty when made.
inline std::string makeOldStore(const std::string& path, const std::vector<history::Run>& runs, int version)
{
    // Any number but 3 gets the version 1 tables. The script opens with them, and all rows are
    // appended behind, in an order where a run and a drive stand before the rows that refer to
    // them.
    const bool v3 = version == 3;
    std::string sql = v3 ? kVersion3Tables : kVersion1Tables;
    std::map<std::string, std::size_t> drives;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Runs are numbered from 1 in the order given: runs[0] gets id 1.
        const std::string run = std::to_string(r + 1);
        sql += "INSERT INTO run VALUES(" + run + ", " + std::to_string(runs[r].time) + ");\n";
        for (const history::DriveSnapshot& d : runs[r].drives) {
            // Version 1 has no scsi_value table, and its kind column accepts just 'ata' and
            // 'nvme', so such a drive would make the script fail. It is left out before it takes a
            // drive id.
            if (d.kind == history::DriveKind::Scsi && !v3)
                continue;
            // Ids go up from 1 by first appearance. For a known serial emplace changes nothing and
            // returns the entry already there: A, N, A gives 1, 2, 1, and the third time `added`
            // is false, so no second drive row is written.
            const auto [known, added] = drives.emplace(history::serialKey(d.serial), drives.size() + 1);
            const std::string drive = std::to_string(known->second);
            const char* kind = d.kind == history::DriveKind::Nvme   ? "nvme"
                               : d.kind == history::DriveKind::Scsi ? "scsi"
                                                                    : "ata";
            if (added)
                sql += "INSERT INTO drive VALUES(" + drive + ", " + sqlText(known->first) + ", '" + kind + "');\n";
            // The quotes are part of the two known words, so that the third case can stand in the
            // script as a real NULL, which the table takes as unknown.
            const char* assessment = d.assessment == history::Assessment::ThresholdsKept       ? "'ok'"
                                     : d.assessment == history::Assessment::ThresholdsExceeded ? "'exceeded'"
                                                                                               : "NULL";
            // Line feeds go between the reasons and not after the last. No reasons leave this
            // empty, which is written as NULL below.
            std::string reasons;
            for (const std::string& line : d.reasons)
                reasons += (reasons.empty() ? "" : "\n") + line;
            // The columns are named because reasons exists just in version 3; the same condition
            // must add both the name and the value, or the two lists differ in length. present is
            // always 1 here: a drive absent from a run simply gets no row.
            sql += std::string("INSERT INTO drive_state(drive, run, present, position, device, model, firmware, asleep,"
                               " verdict, assessment") + (v3 ? ", reasons" : "") + ") VALUES(" + drive + ", " + run
                   + ", 1, " + std::to_string(d.position) + ", " + sqlText(d.device) + ", " + sqlText(d.model) + ", "
                   + sqlText(d.firmware) + ", " + (d.asleep ? "1" : "0") + ", '" + history::verdictName(d.verdict)
                   + "', " + assessment + (v3 ? ", " + (reasons.empty() ? "NULL" : sqlText(reasons)) : "") + ");\n";
            // SQLite's integers are signed, so the unsigned raw value is cast to keep its bits: a
            // value with all 64 bits set is written as -1.
            for (const history::AtaValue& v : d.attributes)
                sql += "INSERT INTO ata_value VALUES(" + drive + ", " + std::to_string(v.id) + ", " + run + ", "
                       + std::to_string(v.current) + ", " + std::to_string(v.worst) + ", "
                       + std::to_string(v.threshold) + ", " + std::to_string(static_cast<std::int64_t>(v.raw))
                       + ");\n";
            for (const history::NvmeValue& v : d.nvme)
                sql += "INSERT INTO nvme_value VALUES(" + drive + ", " + std::to_string(v.code) + ", " + run + ", "
                       + std::to_string(static_cast<std::int64_t>(v.value.low)) + ", "
                       + std::to_string(static_cast<std::int64_t>(v.value.high)) + ");\n";
            // For version 1 this adds nothing as long as ATA and NVMe snapshots carry no SCSI
            // values, since the SCSI drives were skipped above.
            for (const history::ScsiValue& v : d.scsi)
                sql += "INSERT INTO scsi_value VALUES(" + drive + ", " + std::to_string(v.code) + ", " + run + ", "
                       + std::to_string(v.value) + ");\n";
        }
    }
    sqlite3* db = nullptr;
    std::string error;
    // A failed open skips the script. The message is fetched before the close because it belongs
    // to the connection. The path should be new: on an existing store the first CREATE TABLE fails
    // and its message is returned.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK
        || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
}

// Shares its signature with makeVersion3Store, so that tests can loop over pointers to the makers.
inline std::string makeVersion1Store(const std::string& path, const std::vector<history::Run>& runs)
{
    return makeOldStore(path, runs, 1);
}

inline std::string makeVersion3Store(const std::string& path, const std::vector<history::Run>& runs)
{
    return makeOldStore(path, runs, 3);
}

}  // namespace vantrel::testing
