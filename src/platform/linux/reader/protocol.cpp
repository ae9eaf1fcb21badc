#include "platform/linux/reader/protocol.h"

#include <algorithm>
#include <cstring>

namespace vantrel::reader {
namespace {

bool knownKind(std::uint8_t kind)
{
    return kind >= static_cast<std::uint8_t>(Kind::Open) && kind <= static_cast<std::uint8_t>(Kind::Close);
}

bool headerStart(std::span<const std::uint8_t, kHeaderSize> bytes)
{
    return std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) && bytes[4] == kProtocolVersion
           && knownKind(bytes[5]);
}

void putLe32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLe32(const std::uint8_t* in)
{
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16
           | std::uint32_t{in[3]} << 24;
}

}  // namespace

std::size_t requestBodySize(Kind kind)
{
    return kind == Kind::Command ? kCommandBodySize : 0;
}

std::size_t responseBodySize(Kind kind)
{
    switch (kind) {
    case Kind::Open:
        return kOpenBodySize;
    case Kind::Version:
        return kVersionBodySize;
    case Kind::Command:
        return kSectorBodySize;
    default:
        return 0;
    }
}

std::optional<Header> parseRequestHeader(std::span<const std::uint8_t, kHeaderSize> bytes)
{
    if (!headerStart(bytes) || bytes[6] != 0 || bytes[7] != 0)
        return std::nullopt;
    return Header{static_cast<Kind>(bytes[5]), Status::Ok};
}

std::optional<Header> parseResponseHeader(std::span<const std::uint8_t, kHeaderSize> bytes)
{
    if (!headerStart(bytes) || bytes[6] > static_cast<std::uint8_t>(Status::Refused) || bytes[7] != 0)
        return std::nullopt;
    return Header{static_cast<Kind>(bytes[5]), static_cast<Status>(bytes[6])};
}

std::array<std::uint8_t, kHeaderSize> requestHeader(Kind kind)
{
    return {kMagic[0], kMagic[1], kMagic[2], kMagic[3], kProtocolVersion, static_cast<std::uint8_t>(kind), 0, 0};
}

std::array<std::uint8_t, kHeaderSize> responseHeader(Kind kind, Status status)
{
    return {kMagic[0],        kMagic[1], kMagic[2], kMagic[3], kProtocolVersion, static_cast<std::uint8_t>(kind),
            static_cast<std::uint8_t>(status), 0};
}

std::array<std::uint8_t, kCommandBodySize> encodeCommand(const CommandRequest& request)
{
    std::array<std::uint8_t, kCommandBodySize> body{};
    putLe32(body.data(), request.controlCode);
    std::memcpy(body.data() + 4, &request.block, ata::COMMAND_BLOCK_SIZE);
    return body;
}

CommandRequest decodeCommand(std::span<const std::uint8_t, kCommandBodySize> body)
{
    CommandRequest request;
    request.controlCode = getLe32(body.data());
    std::memcpy(&request.block, body.data() + 4, ata::COMMAND_BLOCK_SIZE);
    return request;
}

}  // namespace vantrel::reader
