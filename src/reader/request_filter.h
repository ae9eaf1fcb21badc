#pragma once
// What the reader carries out: the program's own drive requests, nothing else.

#include "platform/linux/reader/protocol.h"

#include <optional>
#include <span>
#include <string_view>

namespace vantrel::reader {

// What the reader was started for, from its arguments: `--read` reads the
// drives' health data; `--self-test <position>` may also start or abort a
// self-test on that one drive. Each is its own polkit action, told apart by
// the first argument, so the reader refuses to start with anything else.
struct ReaderRole {
    bool selfTest = false;
    BYTE position = 0;  // the one drive a self-test reader may send a test to
};
// Nullopt for any other argument list; `arguments` excludes the program name.
std::optional<ReaderRole> roleFromArguments(std::span<const std::string_view> arguments);

// True only for a request the program itself sends: SMART ENABLE, IDENTIFY,
// IDENTIFY PACKET, SMART READ DATA, SMART READ THRESHOLDS, SMART RETURN
// STATUS, CHECK POWER MODE or SMART READ LOG of the error or self-test log for
// a drive at 0..31 (the server also checks that its own discovery found a
// drive there), and for a self-test reader SMART EXECUTE OFF-LINE IMMEDIATE
// of a short, extended or conveyance test or the abort, to its drive only;
// with the control code and every byte of the block exactly as the program's
// drive core builds them. The list is the reader's own, checked against the
// program's table when it is compiled; a request the program adds later is
// refused until it is added here.
bool isProgramRequest(const CommandRequest& request, const ReaderRole& role = {});

}  // namespace vantrel::reader
