#pragma once
// What the reader carries out: the program's own drive requests, nothing else.

#include "platform/linux/reader/protocol.h"

namespace vantrel::reader {

// True only for a request the program itself sends: SMART ENABLE, IDENTIFY,
// IDENTIFY PACKET, SMART READ DATA, SMART READ THRESHOLDS, SMART RETURN
// STATUS or CHECK POWER MODE for a drive at 0..31 (the server also checks
// that its own discovery found a drive there),
// with the control code and every byte of the block exactly as the program's
// drive core builds them. The list is the reader's own, checked against the
// program's table when it is compiled; a request the program adds later is
// refused until it is added here.
bool isProgramRequest(const CommandRequest& request);

}  // namespace vantrel::reader
