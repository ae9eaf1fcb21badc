#pragma once
// The drive reader's wire protocol: fixed-size frames over a pipe between the
// program and the privileged reader. Every frame starts with an 8-byte header;
// the body's size follows from the frame's kind alone, so nothing a peer sends
// can make the other side read more than the largest frame. Bodies carry the
// typed requests field by field, integers little-endian.

#include "platform/drive_request.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>

namespace vantrel::reader {

constexpr std::array<std::uint8_t, 4> kMagic{'V', 'T', 'R', 'D'};
// 2: typed ATA and NVMe requests and the drive map, in place of the Win32 blocks.
// 3: SCSI commands to SCSI disks.
// 4: 48-bit ATA commands, and ATA reads of up to eight sectors.
constexpr std::uint8_t kProtocolVersion = 4;
constexpr std::size_t kHeaderSize = 8;

// What a request asks for. A response carries its request's kind.
enum class Kind : std::uint8_t {
    Open = 1,   // open the bus (as CreateFileA does); answers with the drive map
    Map = 2,    // the drive map again
    Ata = 3,    // one ATA command
    Nvme = 4,   // one NVMe admin command
    Close = 5,  // close the bus (as CloseHandle does)
    Scsi = 6,   // one SCSI command to a SCSI disk
};

enum class Status : std::uint8_t { Ok = 0, Failed = 1, Refused = 2 };

// Map: 1 when the bus told its drives (0: it could not), then a kind a position.
constexpr std::size_t kMapBodySize = 1 + platform::kMaxPositions;
// Ata request: position, the seven taskfile registers, transfer, sectors,
// and 1 for a 48-bit command.
constexpr std::size_t kAtaRequestSize = 11;
// Ata response: the seven returned registers, then room for the longest
// read (the Device Statistics log's pages 00h-07h at once).
constexpr std::size_t kAtaMaxSectors = 8;
constexpr std::size_t kAtaDataSize = kAtaMaxSectors * 512;
constexpr std::size_t kAtaResponseSize = 7 + kAtaDataSize;
// Nvme request: position, opcode, then nsid, cdw10 and the data length.
constexpr std::size_t kNvmeRequestSize = 2 + 3 * 4;
// Nvme response: room for the largest admin answer (Identify Controller).
constexpr std::size_t kNvmeDataSize = 4096;
constexpr std::size_t kNvmeResponseSize = kNvmeDataSize;

// Scsi request: position, the block's length, 16 block bytes, data length (LE16).
constexpr std::size_t kScsiRequestSize = 1 + 1 + 16 + 2;
// Scsi response: bytes received (LE16), sense key, ASC, ASCQ, then the data.
constexpr std::size_t kScsiDataSize = 1024;
constexpr std::size_t kScsiResponseSize = 5 + kScsiDataSize;

// Body sizes by kind. Responses to Open carry the drive map, which saves the
// program a round trip per opening; Ata and Nvme responses always carry their
// whole data area (zeros past the command's data, or when it failed).
std::size_t requestBodySize(Kind kind);
std::size_t responseBodySize(Kind kind);

constexpr std::size_t kMaxRequestSize = kHeaderSize + kScsiRequestSize;
constexpr std::size_t kMaxResponseSize = kHeaderSize + kAtaResponseSize;
static_assert(kScsiRequestSize >= kNvmeRequestSize && kNvmeRequestSize >= kAtaRequestSize
              && kAtaResponseSize >= kNvmeResponseSize && kAtaResponseSize >= kScsiResponseSize
              && kAtaResponseSize >= kMapBodySize);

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

// Null stands for a bus that could not tell its drives.
std::array<std::uint8_t, kMapBodySize> encodeMap(const std::optional<platform::DriveMap>& map);
// Null inside for "could not tell"; null outside for a body no reader sends
// (a flag other than 0 or 1, a kind the program does not know, a kind
// without the flag).
std::optional<std::optional<platform::DriveMap>> decodeMap(std::span<const std::uint8_t, kMapBodySize> body);

struct AtaRequest {
    int position = 0;
    platform::AtaCommand command;
    bool operator==(const AtaRequest&) const = default;
};

struct NvmeRequest {
    int position = 0;
    platform::NvmeAdminCommand command;
    bool operator==(const NvmeRequest&) const = default;
};

struct ScsiRequest {
    int position = 0;
    platform::ScsiCommand command;
    bool operator==(const ScsiRequest&) const = default;
};

// Encoding takes what the bus interface allows (the client checks positions
// and sizes first); decoding refuses what the frames cannot mean: a position
// of 32 or more, an unknown transfer, a data-in command of other than one
// sector or a command without data that names sectors, an NVMe data length
// beyond the response's room.
std::array<std::uint8_t, kAtaRequestSize> encodeAta(const AtaRequest& request);
std::optional<AtaRequest> decodeAta(std::span<const std::uint8_t, kAtaRequestSize> body);
std::array<std::uint8_t, kNvmeRequestSize> encodeNvme(const NvmeRequest& request);
std::optional<NvmeRequest> decodeNvme(std::span<const std::uint8_t, kNvmeRequestSize> body);
// A SCSI block of 6 to 16 bytes (bytes past its length zero), data at most
// the response's room.
std::array<std::uint8_t, kScsiRequestSize> encodeScsi(const ScsiRequest& request);
std::optional<ScsiRequest> decodeScsi(std::span<const std::uint8_t, kScsiRequestSize> body);

// Whether a frame can carry an ATA command's data, or an NVMe command's.
bool fitsFrame(const platform::AtaCommand& command);
bool fitsFrame(const platform::NvmeAdminCommand& command);
bool fitsFrame(const platform::ScsiCommand& command);

// The Ata response's registers, ahead of its sector.
// A drive's serial on the self-test reader's command line: two lower-case
// hex digits a byte, so that no byte of it can be taken for anything but
// itself. A serial is at most kMaxSerialBytes long.
constexpr std::size_t kMaxSerialBytes = 64;
std::string hexText(std::string_view bytes);
std::optional<std::string> fromHexText(std::string_view hex);

void encodeRegisters(const platform::AtaRegisters& registers, std::span<std::uint8_t, 7> out);
platform::AtaRegisters decodeRegisters(std::span<const std::uint8_t, 7> in);

}  // namespace vantrel::reader
