#include "reader/server.h"

#include "platform/linux/reader/io.h"
#include "platform/linux/reader/protocol.h"
#include "reader/request_filter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace vantrel::reader {
namespace {

class Session {
public:
    Session(const BusFactory& openBus, const ReaderRole& role) : openBus_(openBus), role_(role) {}

    // Carries out one well-formed request; `body` holds the response body.
    Status handle(Kind kind, std::span<const std::uint8_t> request, std::span<std::uint8_t> body)
    {
        switch (kind) {
        case Kind::Open:
            bus_.reset();  // a second open starts over, as a new handle would
            found_ = GETVERSIONINPARAMS{};
            bus_ = openBus_();
            if (!bus_)
                return Status::Failed;
            body[0] = version(body.subspan(1)) == Status::Ok;
            if (body[0])
                std::memcpy(&found_, body.data() + 1, sizeof found_);
            return Status::Ok;
        case Kind::Version:
            return version(body);
        case Kind::Command:
            return command(decodeCommand(request.first<kCommandBodySize>()), body);
        case Kind::Close:
            bus_.reset();
            return Status::Ok;
        }
        return Status::Refused;
    }

private:
    Status version(std::span<std::uint8_t> body)
    {
        GETVERSIONINPARAMS version{};
        if (!bus_ || !bus_->getVersion(version))
            return Status::Failed;
        std::memcpy(body.data(), &version, sizeof version);
        return Status::Ok;
    }

    Status command(const CommandRequest& request, std::span<std::uint8_t> body)
    {
        // Checked before the bus is even looked at: nothing else reaches a drive.
        if (!isProgramRequest(request, role_))
            return Status::Refused;
        if (!bus_)
            return Status::Failed;
        // Only to a position the reader's own discovery found.
        if (!ata::drivePresent(found_, request.block.bDriveNumber))
            return Status::Refused;
        const std::size_t dataSize = ata::dataSizeFor(request.controlCode, request.block.irDriveRegs);
        if (bus_->sendCommand(request.controlCode, request.block, body.first(dataSize)))
            return Status::Ok;
        std::fill(body.begin(), body.end(), 0);  // a failed read may have left part of a sector
        return Status::Failed;
    }

    const BusFactory& openBus_;
    const ReaderRole role_;
    std::unique_ptr<platform::DriveBus> bus_;
    GETVERSIONINPARAMS found_{};  // the drives the open found
};

// Reads of one frame share a deadline, so a peer that trickles bytes
// cannot stretch it.
class FrameDeadline {
public:
    explicit FrameDeadline(int timeoutMs) : end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    IoResult read(int in, std::span<std::uint8_t> buffer)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return readFull(in, buffer, static_cast<int>(std::max<decltype(left)>(left, 0)));
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point end_;
};

ServeEnd endFor(IoResult cut)
{
    return cut == IoResult::TimedOut ? ServeEnd::FrameTimedOut : ServeEnd::ProtocolFault;
}

}  // namespace

ServeEnd serve(int in, int out, const BusFactory& openBus, int frameTimeoutMs, const ReaderRole& role)
{
    Session session(openBus, role);
    while (true) {
        std::array<std::uint8_t, kHeaderSize> header{};
        const IoResult first = readFull(in, std::span(header).first(1));
        if (first == IoResult::Closed)
            return ServeEnd::InputClosed;
        if (first != IoResult::Done)
            return ServeEnd::ProtocolFault;
        FrameDeadline deadline(frameTimeoutMs);
        const IoResult rest = deadline.read(in, std::span(header).subspan(1));
        if (rest != IoResult::Done)
            return endFor(rest);

        const auto parsed = parseRequestHeader(header);
        std::array<std::uint8_t, kCommandBodySize> request{};
        const std::size_t requestSize = parsed ? requestBodySize(parsed->kind) : 0;
        const IoResult gotBody = parsed ? deadline.read(in, std::span(request).first(requestSize)) : IoResult::Failed;
        const bool whole = gotBody == IoResult::Done;

        std::array<std::uint8_t, kMaxResponseSize> response{};
        Status status = Status::Refused;
        if (parsed) {
            // Every response to a kind has the same size, whatever its status.
            const auto body = std::span(response).subspan(kHeaderSize, responseBodySize(parsed->kind));
            if (whole)
                status = session.handle(parsed->kind, std::span(request).first(requestSize), body);
            const auto head = responseHeader(parsed->kind, status);
            std::copy(head.begin(), head.end(), response.begin());
            if (writeFull(out, std::span(response).first(kHeaderSize + body.size())) != IoResult::Done)
                return ServeEnd::OutputClosed;
        }
        if (!whole)
            return endFor(gotBody);
    }
}

}  // namespace vantrel::reader
