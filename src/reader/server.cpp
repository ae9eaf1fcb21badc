#include "reader/server.h"

#include "platform/linux/reader/io.h"
#include "platform/linux/reader/protocol.h"
#include "reader/request_filter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace vantrel::reader {
namespace {

class Session {
public:
    Session(const BusFactory& openBus, const ReaderRole& role) : openBus_(openBus), role_(role) {}

    // Carries out one well-formed request; `body` holds the response body,
    // all zeros on entry.
    Status handle(Kind kind, std::span<const std::uint8_t> request, std::span<std::uint8_t> body)
    {
        switch (kind) {
        case Kind::Open:
            close();  // a second open starts over, as a new handle would
            bus_ = openBus_();
            if (!bus_)
                return Status::Failed;
            found_ = bus_->driveMap();
            writeMap(found_, body);
            return Status::Ok;
        case Kind::Map:
            if (!bus_)
                return Status::Failed;
            writeMap(bus_->driveMap(), body);
            return Status::Ok;
        case Kind::Ata:
            return ata(request.first<kAtaRequestSize>(), body.first<kAtaResponseSize>());
        case Kind::Nvme:
            return nvme(request.first<kNvmeRequestSize>(), body.first<kNvmeResponseSize>());
        case Kind::Scsi:
            return scsi(request.first<kScsiRequestSize>(), body.first<kScsiResponseSize>());
        case Kind::Close:
            close();
            return Status::Ok;
        }
        return Status::Refused;
    }

private:
    static void writeMap(const std::optional<platform::DriveMap>& map, std::span<std::uint8_t> body)
    {
        const auto bytes = encodeMap(map);
        std::copy(bytes.begin(), bytes.end(), body.begin());
    }

    void close()
    {
        bus_.reset();
        found_.reset();
    }

    // Both checked before the bus is even looked at: nothing else reaches a
    // drive, and only a position of the kind the reader's own discovery found.
    Status ata(std::span<const std::uint8_t, kAtaRequestSize> bytes, std::span<std::uint8_t, kAtaResponseSize> body)
    {
        const auto request = decodeAta(bytes);
        if (!request || !isProgramRequest(*request, found_.value_or(platform::DriveMap{}), role_))
            return Status::Refused;
        if (!bus_)
            return Status::Failed;
        if (platform::isSelfTestCommand(request->command) && !chosenDriveThere())
            return Status::Refused;
        const auto data = body.subspan<7>().first(request->command.dataSize());
        const platform::AtaOutcome outcome = bus_->ataCommand(request->position, request->command, data);
        if (!outcome.ok) {
            std::fill(body.begin(), body.end(), 0);  // a failed read may have left part of a sector
            return Status::Failed;
        }
        encodeRegisters(outcome.registers, body.first<7>());
        return Status::Ok;
    }

    Status nvme(std::span<const std::uint8_t, kNvmeRequestSize> bytes, std::span<std::uint8_t, kNvmeResponseSize> body)
    {
        const auto request = decodeNvme(bytes);
        if (!request || !isProgramRequest(*request, found_.value_or(platform::DriveMap{})))
            return Status::Refused;
        if (!bus_)
            return Status::Failed;
        if (bus_->nvmeAdmin(request->position, request->command, body.first(request->command.dataLength)))
            return Status::Ok;
        std::fill(body.begin(), body.end(), 0);
        return Status::Failed;
    }

    // The answer's length and sense, then the data: on a failure too, as the
    // sense says why.
    Status scsi(std::span<const std::uint8_t, kScsiRequestSize> bytes, std::span<std::uint8_t, kScsiResponseSize> body)
    {
        const auto request = decodeScsi(bytes);
        if (!request || !isProgramRequest(*request, found_.value_or(platform::DriveMap{}), role_))
            return Status::Refused;
        if (!bus_)
            return Status::Failed;
        if (platform::isSelfTestCommand(request->command) && !chosenDriveThere())
            return Status::Refused;
        const auto data = body.subspan<5>().first(request->command.dataLength);
        const platform::ScsiOutcome outcome = bus_->scsiCommand(request->position, request->command, data);
        const std::size_t received = outcome.ok ? std::min(outcome.received, data.size()) : 0;
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(received), data.end(), 0);
        body[0] = static_cast<std::uint8_t>(received);
        body[1] = static_cast<std::uint8_t>(received >> 8);
        body[2] = outcome.senseKey;
        body[3] = outcome.asc;
        body[4] = outcome.ascq;
        return outcome.ok ? Status::Ok : Status::Failed;
    }

    // Positions move when a drive comes or goes: a self-test must reach the
    // drive the user chose, or none.
    bool chosenDriveThere()
    {
        const std::string why = platform::notTheChosenDrive(*bus_, role_.drive);
        if (!why.empty())
            std::fprintf(stderr, "vantrel-drive-reader: no self-test command sent: %s\n", why.c_str());
        return why.empty();
    }

    const BusFactory& openBus_;
    const ReaderRole role_;
    std::unique_ptr<platform::DriveBus> bus_;
    std::optional<platform::DriveMap> found_;  // the drives the open found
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
        std::array<std::uint8_t, kMaxRequestSize - kHeaderSize> request{};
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
