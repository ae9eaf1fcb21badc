#pragma once
// The store's tables and the checks every opening makes: that the file is
// an SQLite database, is a history store, and is of a version this program
// knows.

#include "history/database.h"

namespace vantrel::history::detail {

// PRAGMA user_version of the stores this program writes. A store of a
// higher version is refused, never changed.
constexpr int kSchemaVersion = 1;
// PRAGMA application_id: "VtlH", so that another program's SQLite file
// is not taken for a store.
constexpr std::int64_t kApplicationId = 0x56746c48;

// Refuses a file that is not an SQLite database, another program's database
// or a newer store. With `create`, an empty database gets the tables.
void checkSchema(Database& db, bool create);

}  // namespace vantrel::history::detail
