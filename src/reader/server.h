#pragma once
// The reader's side of the protocol: carries out the program's drive requests
// on a bus it opens itself, and refuses everything else.

#include "platform/drive_bus.h"
#include "reader/request_filter.h"

#include <functional>
#include <memory>

namespace vantrel::reader {

using BusFactory = std::function<std::unique_ptr<platform::DriveBus>()>;

enum class ServeEnd { InputClosed, ProtocolFault, FrameTimedOut, OutputClosed };

// How long the rest of a frame may take once its first byte has come.
constexpr int kFrameTimeoutMs = 5000;

// Answers requests read from `in` on `out` until the input closes. A frame
// that breaks the protocol (wrong magic or version, unknown kind, a frame cut
// short or not whole within `frameTimeoutMs` of its first byte) is answered
// with Refused where its kind is known, and ends serving: after it nothing in
// the stream can be trusted. A whole frame whose body means nothing the
// program sends (a position past 31, an unknown transfer) is only refused:
// the stream is still in step. Between frames the wait has no bound.
// `role` decides which requests pass (request_filter.h).
ServeEnd serve(int in, int out, const BusFactory& openBus, int frameTimeoutMs = kFrameTimeoutMs,
               const ReaderRole& role = {});

}  // namespace vantrel::reader
