#pragma once
// The agent's record of what it has told, per drive (serial and position),
// so that nothing is told again after a restart. One line per drive in a
// small text file, replaced whole on every change: a kill at any moment
// leaves the old file or the new one. The serial is the drive's own text and
// may hold any byte: it is percent-encoded, so that none splits a line or a
// field.

#include "notify/decision.h"

#include <map>
#include <optional>
#include <string>

namespace vantrel::notify {

using ToldState = std::map<DriveKey, Told>;

// $XDG_STATE_HOME/vantrel/notify-told, or ~/.local/state/vantrel/notify-told.
std::string toldStatePath();

// A missing file is an empty state. A damaged line is skipped and named in
// `warning`: that drive counts as not told. So is, in a file of the first
// format (serials raw), the line after a damaged one, which may be the rest
// of a serial's line. No more than 1 MiB and 4096 drives are read.
ToldState loadToldState(const std::string& path, std::string& warning);
// Creates the folder when missing. False with `error` set when the file
// could not be replaced; the old one is then left as it was.
bool saveToldState(const std::string& path, const ToldState& state, std::string& error);

}  // namespace vantrel::notify
