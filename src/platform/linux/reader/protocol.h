#pragma once
// The drive reader's wire protocol: fixed-size frames over a pipe between the
// program and the privileged reader. Every frame starts with an 8-byte header;
// the body's size follows from the frame's kind alone, so nothing a peer sends
// can make the other side read more than the largest frame.

#include "platform/ata.h"
#include "platform/win32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::reader {

constexpr std::array<std::uint8_t, 4> kMagic{'V', 'T', 'R', 'D'};
constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::size_t kHeaderSize = 8;

// What a request asks for. A response carries its request's kind.
enum class Kind : std::uint8_t {
    Open = 1,     // open the bus (as CreateFileA does); answers with GET VERSION
    Version = 2,  // GET VERSION
    Command = 3,  // one drive command
    Close = 4,    // close the bus (as CloseHandle does)
};

enum class Status : std::uint8_t { Ok = 0, Failed = 1, Refused = 2 };

constexpr std::size_t kCommandBodySize = 4 + ata::COMMAND_BLOCK_SIZE;  // control code, command block
constexpr std::size_t kVersionBodySize = sizeof(GETVERSIONINPARAMS);
// An open's answer: 1 when GET VERSION succeeded (0 when it failed), then its block.
constexpr std::size_t kOpenBodySize = 1 + kVersionBodySize;
constexpr std::size_t kSectorBodySize = ata::SECTOR_SIZE;

// Body sizes by kind. Responses to Open carry the bus's GET VERSION result,
// which saves the program a round trip per opening; responses to Command
// always carry a full sector (zeros when the command had no data or failed).
std::size_t requestBodySize(Kind kind);
std::size_t responseBodySize(Kind kind);

constexpr std::size_t kMaxRequestSize = kHeaderSize + kCommandBodySize;
constexpr std::size_t kMaxResponseSize = kHeaderSize + kSectorBodySize;

// Header: magic, version, kind, then two bytes: zero in requests, status and
// zero in responses.
struct Header {
    Kind kind = Kind::Open;
    Status status = Status::Ok;
};

// Null unless the header has our magic, our version, a known kind and zeros
// where the frame's direction wants them.
std::optional<Header> parseRequestHeader(std::span<const std::uint8_t, kHeaderSize> bytes);
std::optional<Header> parseResponseHeader(std::span<const std::uint8_t, kHeaderSize> bytes);

std::array<std::uint8_t, kHeaderSize> requestHeader(Kind kind);
std::array<std::uint8_t, kHeaderSize> responseHeader(Kind kind, Status status);

struct CommandRequest {
    DWORD controlCode = 0;
    SENDCMDINPARAMS block{};  // the 32 bytes sent; bBuffer unused
};

std::array<std::uint8_t, kCommandBodySize> encodeCommand(const CommandRequest& request);
CommandRequest decodeCommand(std::span<const std::uint8_t, kCommandBodySize> body);

}  // namespace vantrel::reader
