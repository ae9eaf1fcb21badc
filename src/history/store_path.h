#pragma once
// Where the history store is. Root's report writes a private store and, after
// each run, publishes a read-only copy of it beside it; the window and the
// agent read that copy, so that no reader can hold a lock the writer waits for.

#include <string>

namespace vantrel::history {

// The installed service's private store (systemd's StateDirectory=vantrel).
constexpr const char* kServiceStorePath = "/var/lib/vantrel/history.sqlite3";

// The published copy of the store at `store`: in the same folder, the file
// name with ".public" put before its last extension, or after the name when
// it has none ("history.sqlite3" -> "history.public.sqlite3", "runs" ->
// "runs.public").
std::string publishedPath(const std::string& store);

// What the window and the agent read: VANTREL_HISTORY when it is set and not
// empty (tests, demos), else the installed service's published copy.
std::string storePath();

}  // namespace vantrel::history
