#pragma once
// A whole copy of an open store, renamed into place: whoever has the old file
// open keeps the old file, and whoever opens the name finds a complete store.

#include "history/database.h"

#include <string>
#include <sys/types.h>

namespace vantrel::history::detail {

// Copies the store open in `db` (as of its last commit) to `target`, with
// exactly `mode`, through a temporary file in the target's folder. Throws
// StoreError; `target` is then as it was.
void writeCopy(Database& db, const std::string& target, mode_t mode);

}  // namespace vantrel::history::detail
