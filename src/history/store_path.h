#pragma once
// Where the history store is.

#include <string>

namespace vantrel::history {

// The installed service's store (systemd's StateDirectory=vantrel).
constexpr const char* kDefaultStorePath = "/var/lib/vantrel/history.sqlite3";

// VANTREL_HISTORY when it is set and not empty (tests, demos), else the
// installed service's store.
std::string storePath();

}  // namespace vantrel::history
