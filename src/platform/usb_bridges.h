#pragma once
// NVMe drives behind USB bridges: which enclosures speak which bridge
// family's own NVMe form, picked from the enclosure's USB IDs, and the exact
// command blocks of each form for the admin commands Vantrel reads with.
// Pure functions: nothing here touches a device. docs/usb-bridges.md gives
// every layout byte by byte and the public source of every USB ID.
//
// A JMicron NVMe bridge's command is A1h, the opcode of SAT's ATA
// PASS-THROUGH(12). The two must never be crossed: a known JMicron NVMe
// bridge never gets SAT's 12-byte form, and an enclosure that is not one
// never gets the JMicron form. A SAT bridge reads the JMicron phase 0 block
// as ATA PASS-THROUGH(12) with protocol 0, which SAT defines as an ATA
// hardware reset.

#include "platform/drive_request.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::platform {

enum class BridgeFamily : std::uint8_t { None, JMicron, ASMedia, Realtek };

// One row of the table of known enclosures. `mayHoldSata`: the same IDs
// also carry a SATA drive (dual bridges); the caller tries the family's
// NVMe form first and SAT when the bridge refuses it.
struct UsbBridgeId {
    std::uint16_t vendor;
    std::uint16_t product;
    BridgeFamily family;
    bool mayHoldSata;
};

// The one table, in vendor then product order.
std::span<const UsbBridgeId> knownUsbBridges();

BridgeFamily bridgeFamily(std::uint16_t vendor, std::uint16_t product);
bool mayHoldSata(std::uint16_t vendor, std::uint16_t product);
// "JMicron", "ASMedia", "Realtek"; "" for None.
const char* bridgeFamilyName(BridgeFamily family);

// ASMedia and Realtek read at most this much of a log page: ASMedia bridges
// time out on more, Realtek ones return stale data past it. Identify, which
// has no offset to read it in parts, goes whole (4096 bytes).
constexpr std::uint32_t kBridgeLogPageLimit = 512;
constexpr std::uint32_t kNvmeIdentifySize = 4096;

// ASMedia (ASM2362, ASM2364 and kin): one 16-byte E6h data-in command.
constexpr std::uint8_t kAsmediaOpcode = 0xE6;
std::optional<ScsiCommand> asmediaCommand(const NvmeAdminCommand& command);

// Realtek (RTL9210, RTL9211 and kin): one 16-byte E4h data-in command.
constexpr std::uint8_t kRealtekOpcode = 0xE4;
std::optional<ScsiCommand> realtekCommand(const NvmeAdminCommand& command);

// JMicron (JMS583, JMS581 and kin): three 12-byte A1h commands in turn,
// each with the admin bit (80h) and a protocol in byte 1.
constexpr std::uint8_t kJmicronOpcode = 0xA1;
constexpr std::uint8_t kJmicronAdmin = 0x80;
constexpr std::uint8_t kJmicronProtocolCommand = 0x0;      // the block out
constexpr std::uint8_t kJmicronProtocolDataIn = 0x2;       // the command's data in
constexpr std::uint8_t kJmicronProtocolCompletion = 0xF;   // the reply in
constexpr std::size_t kJmicronCdbSize = 12;
constexpr std::size_t kJmicronBlockSize = 512;
// "NVME" as the block's and the reply's first four bytes.
constexpr std::array<std::uint8_t, 4> kJmicronSignature{'N', 'V', 'M', 'E'};
// The command's data in one data phase: the bridges take up to 64 KiB, a
// ScsiCommand reads up to 0xFFFF bytes.
constexpr std::uint32_t kJmicronDataLimit = 0xFFFF;

// A command block that writes its data to the device.
struct JmicronBlockOut {
    std::array<std::uint8_t, kJmicronCdbSize> cdb{};
    std::array<std::uint8_t, kJmicronBlockSize> block{};
    bool operator==(const JmicronBlockOut&) const = default;
};

// The three phases of one admin command, sent in this order.
struct JmicronExchange {
    JmicronBlockOut command;  // protocol 0: the NVMe command in the signed block
    ScsiCommand data;         // protocol 2: the command's data
    ScsiCommand completion;   // protocol 15: the reply, kJmicronBlockSize bytes
    bool operator==(const JmicronExchange&) const = default;
};
std::optional<JmicronExchange> jmicronExchange(const NvmeAdminCommand& command);

// The completion entry the reply carries: command-specific dword 0 and the
// 15-bit status field (0: success).
struct NvmeCompletion {
    std::uint32_t result = 0;
    std::uint16_t status = 0;
    bool ok() const { return status == 0; }
    bool operator==(const NvmeCompletion&) const = default;
};
// None when the reply is short or lacks the signature: the bridge did not
// answer in its form, and the command's outcome is unknown.
std::optional<NvmeCompletion> jmicronCompletion(std::span<const std::uint8_t> reply);

}  // namespace vantrel::platform
