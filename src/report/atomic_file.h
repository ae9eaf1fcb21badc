#pragma once
// Replaces a file whole or not at all: the bytes go to a temporary file in
// the same folder, which is then renamed over the target. A reader (node
// exporter's textfile collector) sees the old file or the new one, never a
// part, and a failure leaves the old file as it was. The folder is reached as
// platform::openFolderOf does: another user's link on the way refuses the
// write. A link at the name itself is replaced, never followed.

#include <string>
#include <string_view>

namespace vantrel::report {

// The temporary file's name never ends in the target's extension, so a
// collector that reads "*.prom" never picks it up. The new file is readable
// by everyone (mode 0644): the collector runs as another user.
bool replaceFileAtomically(const std::string& path, std::string_view content, std::string& error);

}  // namespace vantrel::report
