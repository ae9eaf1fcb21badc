#include "platform/linux/reader/client.h"

#include "platform/linux/reader/io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::reader {

ReaderProcess::ReaderProcess(std::vector<std::string> argv, ReaderTimeouts timeouts)
    : argv_(std::move(argv)), timeouts_(timeouts)
{
}

ReaderProcess::~ReaderProcess()
{
    std::lock_guard lock(mutex_);
    end();
}

bool ReaderProcess::start()
{
    reapEnded();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The reader reads and writes one end as its standard input and output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (std::string& a : argv_)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (failed) {
        ::close(pair[0]);
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    answeredOnce_ = false;
    ++starts_;
    return true;
}

void ReaderProcess::end()
{
    if (pid_ < 0)
        return;
    // Closing its input ends a reader that is waiting for a request. Once the
    // reader runs with privilege the signal may be refused; it then ends by
    // itself after its current drive command.
    ::close(socket_);
    ::kill(pid_, SIGKILL);
    ending_.push_back(pid_);
    pid_ = -1;
    socket_ = -1;
    reapEnded();
}

bool ReaderProcess::exited()
{
    if (pid_ < 0 || ::waitpid(pid_, nullptr, WNOHANG) == 0)
        return false;
    ::close(socket_);
    pid_ = -1;
    socket_ = -1;
    return true;
}

void ReaderProcess::reapEnded()
{
    std::erase_if(ending_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool ReaderProcess::exchange(Kind kind, std::span<const std::uint8_t> requestBody, Status& status,
                             std::span<std::uint8_t> responseBody)
{
    std::lock_guard lock(mutex_);
    if (requestBody.size() != requestBodySize(kind) || responseBody.size() != responseBodySize(kind))
        return false;
    // An open is where a reader that has gone since is replaced.
    if (kind == Kind::Open)
        exited();
    if (pid_ < 0 && (kind != Kind::Open || !start()))
        return false;

    std::array<std::uint8_t, kMaxRequestSize> request{};
    const auto head = requestHeader(kind);
    std::copy(head.begin(), head.end(), request.begin());
    std::copy(requestBody.begin(), requestBody.end(), request.begin() + kHeaderSize);
    const int waitMs = answeredOnce_ ? timeouts_.requestMs : timeouts_.startMs;

    std::array<std::uint8_t, kHeaderSize> answer{};
    bool ok = writeFull(socket_, std::span(request).first(kHeaderSize + requestBody.size())) == IoResult::Done
              && readFull(socket_, answer, waitMs) == IoResult::Done;
    const auto parsed = ok ? parseResponseHeader(answer) : std::nullopt;
    ok = parsed && parsed->kind == kind && readFull(socket_, responseBody, timeouts_.requestMs) == IoResult::Done;
    if (!ok) {
        end();
        return false;
    }
    answeredOnce_ = true;
    status = parsed->status;
    return true;
}

void ReaderProcess::breakOff()
{
    std::lock_guard lock(mutex_);
    end();
}

namespace {

// Closing needs no word to the reader: its next open starts over, and until
// then it only keeps the nodes open.
class ReaderBus final : public platform::DriveBus {
public:
    ReaderBus(ReaderProcess& reader, std::optional<platform::DriveMap> map) : reader_(reader), map_(map) {}

    std::optional<platform::DriveMap> driveMap() override { return map_; }

    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override
    {
        platform::AtaOutcome outcome;
        std::array<std::uint8_t, kAtaResponseSize> body{};
        Status status = Status::Failed;
        // A data area the command does not fill exactly is the caller's mistake: nothing is sent.
        const bool sendable = validPosition(position) && fitsFrame(command) && data.size() == command.dataSize();
        outcome.ok = sendable && reader_.exchange(Kind::Ata, encodeAta({position, command}), status, body)
                     && status == Status::Ok;
        const auto sector = std::span(body).subspan<7>();
        if (outcome.ok) {
            outcome.registers = decodeRegisters(std::span(body).first<7>());
            std::copy_n(sector.begin(), data.size(), data.begin());
        } else {
            std::fill(data.begin(), data.end(), std::uint8_t{0});
        }
        return outcome;
    }

    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        std::array<std::uint8_t, kNvmeResponseSize> body{};
        Status status = Status::Failed;
        const bool sendable = validPosition(position) && fitsFrame(command) && data.size() == command.dataLength;
        const bool ok = sendable && reader_.exchange(Kind::Nvme, encodeNvme({position, command}), status, body)
                        && status == Status::Ok;
        if (ok)
            std::copy_n(body.begin(), data.size(), data.begin());
        else
            std::fill(data.begin(), data.end(), std::uint8_t{0});
        return ok;
    }

    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        std::array<std::uint8_t, kScsiResponseSize> body{};
        Status status = Status::Failed;
        const bool sendable = validPosition(position) && fitsFrame(command) && data.size() == command.dataLength;
        const bool answered = sendable && reader_.exchange(Kind::Scsi, encodeScsi({position, command}), status, body);
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        platform::ScsiOutcome outcome;
        if (!answered)
            return outcome;
        outcome.senseKey = body[2];
        outcome.asc = body[3];
        outcome.ascq = body[4];
        if (status != Status::Ok)
            return outcome;
        outcome.ok = true;
        outcome.received = std::min<std::size_t>(body[0] | (body[1] << 8), data.size());
        std::copy_n(body.begin() + 5, outcome.received, data.begin());
        return outcome;
    }

private:
    static bool validPosition(int position) { return position >= 0 && position < platform::kMaxPositions; }

    ReaderProcess& reader_;
    std::optional<platform::DriveMap> map_;  // as the reader's open found it
};

}  // namespace

std::unique_ptr<platform::DriveBus> openReaderBus(ReaderProcess& reader)
{
    std::array<std::uint8_t, kMapBodySize> body{};
    Status status;
    if (!reader.exchange(Kind::Open, {}, status, body) || status != Status::Ok)
        return nullptr;
    const auto map = decodeMap(body);
    if (!map) {
        reader.breakOff();
        return nullptr;
    }
    return std::make_unique<ReaderBus>(reader, *map);
}

}  // namespace vantrel::reader
