#include "history/schema.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel::history::detail {
namespace {

// Values are stored only when they differ from the drive's previous stored
// value; a value holds from its run until the drive's next stored value.
// Rows are keyed by drive first, so that one drive's series is one range of
// its table. NVMe fields are 128 bits wide: `low` holds the low 64 bits (as
// SQLite's signed integer), `high` the rest; never a floating-point column.
constexpr const char* kTables = R"sql(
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
-- How far a drive has worn, whichever place its class keeps it: life used
-- (field 1, percent, may exceed 100) and bytes written (2, its 64 bits as
-- SQLite's signed integer).
CREATE TABLE endurance_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  value INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
-- The last day (days since the epoch, UTC) whose values are thinned to one.
CREATE TABLE thinned(day INTEGER NOT NULL);
)sql";

// The tables exactly as version 1 made them. Kept byte for byte: SQLite keeps
// each CREATE statement's text, and a store is checked against it.
constexpr const char* kVersion1Tables = R"sql(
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
)sql";

// The tables exactly as version 2 made them.
constexpr const char* kVersion2Tables = R"sql(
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
-- The last day (days since the epoch, UTC) whose values are thinned to one.
CREATE TABLE thinned(day INTEGER NOT NULL);
)sql";

// The tables exactly as version 3 made them.
constexpr const char* kVersion3Tables = R"sql(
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
)sql";

// A CHECK cannot be altered: the drive table is made again with SCSI among
// its kinds, keeping every id, which the value tables refer to.
constexpr const char* kScsiUpgrade = R"sql(
CREATE TABLE drive_v3(
  id INTEGER PRIMARY KEY,
  serial TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK(kind IN ('ata', 'nvme', 'scsi'))
);
INSERT INTO drive_v3(id, serial, kind) SELECT id, serial, kind FROM drive;
DROP TABLE drive;
ALTER TABLE drive_v3 RENAME TO drive;
CREATE TABLE scsi_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  value INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
)sql";

// Drives' wear in a table of its own, for every drive class.
constexpr const char* kEnduranceUpgrade = R"sql(
CREATE TABLE endurance_value(
  drive INTEGER NOT NULL REFERENCES drive(id),
  field INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES run(id),
  value INTEGER NOT NULL,
  PRIMARY KEY(drive, field, run)
) WITHOUT ROWID;
)sql";

// What takes a store of the version before each to that version; kTables are
// the sum of them all.
constexpr const char* kUpgrades[] = {
    nullptr,                                             // to 1: the tables made
    "ALTER TABLE drive_state ADD COLUMN reasons TEXT",  // to 2: a state's reasons
    kScsiUpgrade,                                        // to 3: SCSI disks
    kEnduranceUpgrade,                                   // to 4: life used, bytes written
};
static_assert(std::size(kUpgrades) == kSchemaVersion);

// The tables each version made in a new store.
constexpr const char* kMadeTables[] = {kVersion1Tables, kVersion2Tables, kVersion3Tables, kTables};
static_assert(std::size(kMadeTables) == kSchemaVersion);

// One row of sqlite_schema. An index SQLite makes for a UNIQUE column has no SQL.
struct SchemaRow {
    std::string type, name, table;
    std::optional<std::string> sql;
    friend auto operator<=>(const SchemaRow&, const SchemaRow&) = default;
};
using Schema = std::vector<SchemaRow>;

Schema schemaOf(Database& db)
{
    Statement s(db.handle(), "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name", db.path());
    Schema rows;
    while (s.step())
        rows.push_back({s.text(0), s.text(1), s.text(2), s.optionalText(3)});
    return rows;
}

// What a store of `version` holds when it was made at version `made` and
// upgraded since: made the same way in memory, so that SQLite's own rewriting
// of an altered table's SQL is what is compared.
Schema schemaMade(std::int64_t made, std::int64_t version)
{
    Database db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(kMadeTables[made - 1]);
    for (std::int64_t next = made + 1; next <= version; ++next)
        db.exec(kUpgrades[next - 1]);
    return schemaOf(db);
}

// Every schema a store of each version may have, by version from 1.
const std::vector<std::vector<Schema>>& knownSchemas()
{
    static const std::vector<std::vector<Schema>> known = [] {
        std::vector<std::vector<Schema>> byVersion(kSchemaVersion);
        for (std::int64_t version = 1; version <= kSchemaVersion; ++version)
            // The schema made at this very version first: differences are told against it.
            for (std::int64_t made = version; made >= 1; --made)
                byVersion[version - 1].push_back(schemaMade(made, version));
        return byVersion;
    }();
    return known;
}

// "table \"drive\"": the name as the file has it, but short and printable,
// as it goes into a message.
std::string named(const SchemaRow& row)
{
    constexpr std::size_t kLongest = 64;
    std::string name;
    for (const char c : row.name.substr(0, kLongest))
        name += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (row.name.size() > kLongest)
        name += "...";
    const bool known = row.type == "table" || row.type == "index" || row.type == "view" || row.type == "trigger";
    return (known ? row.type : std::string("object")) + " \"" + name + "\"";
}

// The first difference from what the store should hold, for people.
std::string differenceOf(const Schema& found, const Schema& expected)
{
    const auto byName = [](const SchemaRow& a, const SchemaRow& b) {
        return std::tie(a.type, a.name) < std::tie(b.type, b.name);
    };
    for (const SchemaRow& row : found)
        if (!std::binary_search(expected.begin(), expected.end(), row, byName))
            return "it holds " + named(row) + ", which no Vantrel store has";
    for (const SchemaRow& row : expected)
        if (!std::binary_search(found.begin(), found.end(), row, byName))
            return "it lacks " + named(row);
    for (const SchemaRow& row : found)
        if (!std::binary_search(expected.begin(), expected.end(), row))
            return "its " + named(row) + " is not as Vantrel makes it";
    return "it is not as Vantrel makes it";
}

void checkObjects(Database& db, std::int64_t version)
{
    const Schema found = schemaOf(db);
    const std::vector<Schema>& known = knownSchemas()[version - 1];
    if (std::find(known.begin(), known.end(), found) == known.end())
        throw StoreError("the history store " + db.path() + " is refused: " + differenceOf(found, known.front())
                         + "; it is left as it is");
}

void setVersion(Database& db, std::int64_t version)
{
    db.exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

}  // namespace

std::int64_t storeVersion(Database& db) { return db.integer("PRAGMA user_version"); }

std::int64_t checkSchema(Database& db, bool create)
{
    {
        // One state of the file: a report may upgrade it meanwhile.
        Transaction read(db, Transaction::Read);
        // The first read of the file: SQLite says here if it is no database.
        const std::int64_t version = db.integer("PRAGMA user_version");
        const std::int64_t application = db.integer("PRAGMA application_id");
        const std::string store = "the history store " + db.path();
        if (application == kApplicationId) {
            if (version > kSchemaVersion)
                throw StoreError(store + " was written by a newer Vantrel (store version " + std::to_string(version)
                                 + ", this one knows up to " + std::to_string(kSchemaVersion)
                                 + "); it is left as it is");
            if (version < 1)
                throw StoreError(store + " has no valid store version (" + std::to_string(version) + ")");
            checkObjects(db, version);
            return version;
        }
        if (version != 0 || application != 0 || db.integer("SELECT count(*) FROM sqlite_schema") != 0)
            throw StoreError(db.path() + " is an SQLite database but not a Vantrel history store; it is left as it is");
        if (!create)
            throw StoreError(store + " is empty: no report has written it yet");
    }
    {
        Transaction transaction(db);
        if (db.integer("PRAGMA application_id") == 0 && db.integer("SELECT count(*) FROM sqlite_schema") == 0) {
            db.exec(kTables);
            db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
            setVersion(db, kSchemaVersion);
            transaction.commit();
            return kSchemaVersion;
        }
    }
    return checkSchema(db, false);  // another writer got there first
}

void upgrade(Database& db)
{
    // Read again under the run's lock: another report may have upgraded it.
    const std::int64_t version = storeVersion(db);
    if (version >= kSchemaVersion)
        return;
    for (std::int64_t next = version + 1; next <= kSchemaVersion; ++next)
        db.exec(kUpgrades[next - 1]);
    setVersion(db, kSchemaVersion);
}

}  // namespace vantrel::history::detail
