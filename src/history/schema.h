#pragma once
// The store's tables and the checks every opening makes: that the file is
// an SQLite database, is a history store, is of a version this program
// knows, and holds exactly the tables and indexes that version has.

#include "history/database.h"

namespace vantrel::history::detail {

// PRAGMA user_version of the stores this program writes. A store of a
// higher version is refused, never changed; a lower one is read as it is and
// upgraded by the next run written into it.
constexpr int kSchemaVersion = 4;
// From this version on, drive_state keeps the verdict's reasons.
constexpr int kReasonsVersion = 2;
// From this version on, SCSI disks and their values are kept.
constexpr int kScsiVersion = 3;
// From this version on, each drive's life used and bytes written are kept.
constexpr int kEnduranceVersion = 4;
// PRAGMA application_id: "VtlH", so that another program's SQLite file
// is not taken for a store.
constexpr std::int64_t kApplicationId = 0x56746c48;

// Refuses a file that is not an SQLite database, another program's database,
// a newer store, or a store whose schema is not, row for row (type, name,
// table and SQL), one that this program or an earlier one made and upgraded:
// no trigger, no view, nothing added or changed. With `create`, an empty
// database gets the tables. Returns the store's version.
std::int64_t checkSchema(Database& db, bool create);

// The version of a store checkSchema has accepted.
std::int64_t storeVersion(Database& db);

// Brings an older store up to kSchemaVersion. Called inside the run's
// transaction, so that a store is upgraded together with the run or not at all.
void upgrade(Database& db);

}  // namespace vantrel::history::detail
