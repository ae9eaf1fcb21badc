#pragma once
// GET VERSION's block and the drives it names: the one place that reads and
// writes its device map and reserved words. Positions 0-3 keep the original
// map (a presence bit each, an ATAPI bit four above); the four reserved
// double words hold every position's kind, four bits each, position k in
// word k / 8 at bit 4 * (k % 8). They are zero on the original platform, so
// there only the map's four positions exist, as ATA or ATAPI.

#include "platform/drive_request.h"
#include "platform/win32.h"

namespace vantrel::platform {

DriveMap driveMapFrom(const GETVERSIONINPARAMS& version);
// Sets the device map and the reserved words; the rest of the block is left alone.
void writeDriveMap(const DriveMap& map, GETVERSIONINPARAMS& version);

}  // namespace vantrel::platform
