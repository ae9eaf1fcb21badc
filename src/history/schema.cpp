#include "history/schema.h"

#include <iterator>
#include <string>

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

// What takes a store of the version before each to that version; the tables
// above are the sum of them all.
constexpr const char* kUpgrades[] = {
    nullptr,                                             // to 1: the tables made
    "ALTER TABLE drive_state ADD COLUMN reasons TEXT",  // to 2: a state's reasons
};
static_assert(std::size(kUpgrades) == kSchemaVersion);

void setVersion(Database& db, std::int64_t version)
{
    db.exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

}  // namespace

std::int64_t storeVersion(Database& db) { return db.integer("PRAGMA user_version"); }

std::int64_t checkSchema(Database& db, bool create)
{
    // The first read of the file: SQLite says here if it is no database.
    const std::int64_t version = db.integer("PRAGMA user_version");
    const std::int64_t application = db.integer("PRAGMA application_id");
    const std::string store = "the history store " + db.path();
    if (application != kApplicationId) {
        if (version != 0 || application != 0 || db.integer("SELECT count(*) FROM sqlite_schema") != 0)
            throw StoreError(db.path() + " is an SQLite database but not a Vantrel history store; it is left as it is");
        if (!create)
            throw StoreError(store + " is empty: no report has written it yet");
        Transaction transaction(db);
        if (db.integer("PRAGMA application_id") == kApplicationId)
            return checkSchema(db, false);  // another writer made it meanwhile
        db.exec(kTables);
        db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        setVersion(db, kSchemaVersion);
        transaction.commit();
        return kSchemaVersion;
    }
    if (version > kSchemaVersion)
        throw StoreError(store + " was written by a newer Vantrel (store version " + std::to_string(version)
                         + ", this one knows up to " + std::to_string(kSchemaVersion) + "); it is left as it is");
    if (version < 1)
        throw StoreError(store + " has no valid store version (" + std::to_string(version) + ")");
    return version;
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
