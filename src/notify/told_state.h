#pragma once
// The agent's record of what it has told, per drive (serial and position),
// so that nothing is told again after a restart. One line per drive in a
// small text file, replaced whole on every change: a kill at any moment
// leaves the old file or the new one.

#include "notify/decision.h"

#include <map>
#include <optional>
#include <string>

namespace vantrel::notify {

using ToldState = std::map<DriveKey, Told>;

// $XDG_STATE_HOME/vantrel/notify-told, or ~/.local/state/vantrel/notify-told.
std::string toldStatePath();

// A missing file is an empty state. A damaged line is skipped and named in
// `warning`: that drive counts as not told.
ToldState loadToldState(const std::string& path, std::string& warning);
// Creates the folder when missing. False with `error` set when the file
// could not be replaced; the old one is then left as it was.
bool saveToldState(const std::string& path, const ToldState& state, std::string& error);

}  // namespace vantrel::notify
