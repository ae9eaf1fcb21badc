#pragma once
// A whole drive's health in words, as the disk table's hover text and the
// notification agent both give it: the verdict and why, line by line.

#include "drive/drive_health.h"

#include <string>

namespace vantrel::drive {

// "Failing: <row> (<why>); ..." then "Warning: ...", one line each; empty
// for a fine drive.
std::string healthReasonsText(const DriveHealth& health);

// The reasons ("Fine" when there are none), then the temperature and
// power-on hours where the drive has them.
std::string diskHint(const DriveHealth& health);

extern const char* const kUnreadableHint;

}  // namespace vantrel::drive
