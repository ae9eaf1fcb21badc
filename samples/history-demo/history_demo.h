#pragma once
// A demo history store: four months of a worn sample disk going bad, one
// report run every six hours, ending with the values the sample bus holds
// now. The reallocated count grows in steps, its current value falls past
// the threshold, power-on hours climb. For the README's pictures, the
// window's display tests and anyone who wants to see the history dialog.

#include <cstdint>
#include <string>

namespace vantrel::demo {

// The day the demo's last run is on: 2026-11-20, 12:00 UTC.
constexpr std::int64_t kDemoEnd = 1795176000;

// Writes the demo into a new store at `path` from the sample bus in
// `busDirectory` (samples/worn-disk). False with `error` set on failure.
bool writeHistoryDemo(const std::string& busDirectory, const std::string& path, std::string& error);

}  // namespace vantrel::demo
