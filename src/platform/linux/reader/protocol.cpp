#include "platform/linux/reader/protocol.h"

#include <algorithm>

namespace vantrel::reader {
namespace {

using platform::AtaTransfer;
using platform::DriveKind;

bool knownKind(std::uint8_t kind)
{
    return kind >= static_cast<std::uint8_t>(Kind::Open) && kind <= static_cast<std::uint8_t>(Kind::Scsi);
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

std::optional<int> positionFrom(std::uint8_t byte)
{
    if (byte >= platform::kMaxPositions)
        return std::nullopt;
    return byte;
}

bool knownTransfer(std::uint8_t byte)
{
    return byte <= static_cast<std::uint8_t>(AtaTransfer::DataIn);
}

}  // namespace

std::size_t requestBodySize(Kind kind)
{
    switch (kind) {
    case Kind::Ata:
        return kAtaRequestSize;
    case Kind::Nvme:
        return kNvmeRequestSize;
    case Kind::Scsi:
        return kScsiRequestSize;
    default:
        return 0;
    }
}

std::size_t responseBodySize(Kind kind)
{
    switch (kind) {
    case Kind::Open:
    case Kind::Map:
        return kMapBodySize;
    case Kind::Ata:
        return kAtaResponseSize;
    case Kind::Nvme:
        return kNvmeResponseSize;
    case Kind::Scsi:
        return kScsiResponseSize;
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

std::array<std::uint8_t, kMapBodySize> encodeMap(const std::optional<platform::DriveMap>& map)
{
    std::array<std::uint8_t, kMapBodySize> body{};
    if (!map)
        return body;
    body[0] = 1;
    for (int p = 0; p < platform::kMaxPositions; ++p)
        body[1 + static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(map->at(p));
    return body;
}

std::optional<std::optional<platform::DriveMap>> decodeMap(std::span<const std::uint8_t, kMapBodySize> body)
{
    const auto kinds = body.subspan<1>();
    if (body[0] > 1 || std::any_of(kinds.begin(), kinds.end(), [](std::uint8_t k) {
            return k > static_cast<std::uint8_t>(DriveKind::ScsiSat);
        }))
        return std::nullopt;
    if (body[0] == 0) {
        if (std::any_of(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k != 0; }))
            return std::nullopt;
        return std::optional<platform::DriveMap>{};
    }
    platform::DriveMap map;
    for (int p = 0; p < platform::kMaxPositions; ++p)
        map.set(p, static_cast<DriveKind>(kinds[static_cast<std::size_t>(p)]));
    return std::optional<platform::DriveMap>{map};
}

std::array<std::uint8_t, kAtaRequestSize> encodeAta(const AtaRequest& request)
{
    const platform::AtaCommand& c = request.command;
    return {static_cast<std::uint8_t>(request.position),
            c.command,
            c.features,
            c.count,
            c.lbaLow,
            c.lbaMid,
            c.lbaHigh,
            c.device,
            static_cast<std::uint8_t>(c.transfer),
            c.sectors,
            static_cast<std::uint8_t>(c.extended ? 1 : 0)};
}

std::optional<AtaRequest> decodeAta(std::span<const std::uint8_t, kAtaRequestSize> body)
{
    const auto position = positionFrom(body[0]);
    if (!position || !knownTransfer(body[8]) || body[10] > 1)
        return std::nullopt;
    AtaRequest request;
    request.position = *position;
    platform::AtaCommand& c = request.command;
    c.command = body[1];
    c.features = body[2];
    c.count = body[3];
    c.lbaLow = body[4];
    c.lbaMid = body[5];
    c.lbaHigh = body[6];
    c.device = body[7];
    c.transfer = static_cast<AtaTransfer>(body[8]);
    c.sectors = body[9];
    c.extended = body[10] == 1;
    const bool dataIn = c.transfer == AtaTransfer::DataIn;
    if (dataIn ? c.sectors == 0 || c.sectors > kAtaMaxSectors : c.sectors != 0)
        return std::nullopt;
    return request;
}

std::array<std::uint8_t, kNvmeRequestSize> encodeNvme(const NvmeRequest& request)
{
    std::array<std::uint8_t, kNvmeRequestSize> body{};
    body[0] = static_cast<std::uint8_t>(request.position);
    body[1] = request.command.opcode;
    putLe32(body.data() + 2, request.command.nsid);
    putLe32(body.data() + 6, request.command.cdw10);
    putLe32(body.data() + 10, request.command.dataLength);
    return body;
}

std::optional<NvmeRequest> decodeNvme(std::span<const std::uint8_t, kNvmeRequestSize> body)
{
    const auto position = positionFrom(body[0]);
    if (!position)
        return std::nullopt;
    NvmeRequest request;
    request.position = *position;
    request.command.opcode = body[1];
    request.command.nsid = getLe32(body.data() + 2);
    request.command.cdw10 = getLe32(body.data() + 6);
    request.command.dataLength = getLe32(body.data() + 10);
    if (!fitsFrame(request.command))
        return std::nullopt;
    return request;
}

std::array<std::uint8_t, kScsiRequestSize> encodeScsi(const ScsiRequest& request)
{
    std::array<std::uint8_t, kScsiRequestSize> body{};
    body[0] = static_cast<std::uint8_t>(request.position);
    body[1] = request.command.length;
    std::copy_n(request.command.cdb.begin(), std::min<std::size_t>(request.command.length, 16), body.begin() + 2);
    body[18] = static_cast<std::uint8_t>(request.command.dataLength);
    body[19] = static_cast<std::uint8_t>(request.command.dataLength >> 8);
    return body;
}

std::optional<ScsiRequest> decodeScsi(std::span<const std::uint8_t, kScsiRequestSize> body)
{
    const auto position = positionFrom(body[0]);
    if (!position || body[1] < 6 || body[1] > 16)
        return std::nullopt;
    ScsiRequest request;
    request.position = *position;
    request.command.length = body[1];
    std::copy_n(body.begin() + 2, 16, request.command.cdb.begin());
    // Nothing past the block's length: one request, one meaning.
    if (std::any_of(request.command.cdb.begin() + body[1], request.command.cdb.end(), [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    request.command.dataLength = static_cast<std::uint16_t>(body[18] | (body[19] << 8));
    if (!fitsFrame(request.command))
        return std::nullopt;
    return request;
}

bool fitsFrame(const platform::ScsiCommand& command)
{
    return command.dataLength <= kScsiDataSize && command.length >= 6 && command.length <= 16;
}

bool fitsFrame(const platform::AtaCommand& command)
{
    return command.dataSize() <= kAtaDataSize;
}

bool fitsFrame(const platform::NvmeAdminCommand& command)
{
    return command.dataLength <= kNvmeDataSize;
}

void encodeRegisters(const platform::AtaRegisters& r, std::span<std::uint8_t, 7> out)
{
    out[0] = r.error;
    out[1] = r.count;
    out[2] = r.lbaLow;
    out[3] = r.lbaMid;
    out[4] = r.lbaHigh;
    out[5] = r.device;
    out[6] = r.status;
}

platform::AtaRegisters decodeRegisters(std::span<const std::uint8_t, 7> in)
{
    return {in[0], in[1], in[2], in[3], in[4], in[5], in[6]};
}

std::string hexText(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes.substr(0, kMaxSerialBytes)) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::optional<std::string> fromHexText(std::string_view hex)
{
    if (hex.size() % 2 != 0 || hex.size() > 2 * kMaxSerialBytes)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t k = 0; k < hex.size(); k += 2) {
        const int high = digit(hex[k]), low = digit(hex[k + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace vantrel::reader
