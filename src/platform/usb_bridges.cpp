#include "platform/usb_bridges.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace vantrel::platform {
namespace {

constexpr std::uint8_t kGetLogPage = 0x02;
constexpr std::uint8_t kIdentify = 0x06;
constexpr std::uint32_t kCnsNamespace = 0x00;
constexpr std::uint32_t kCnsController = 0x01;
constexpr std::uint32_t kNsidAll = 0xFFFFFFFF;

constexpr auto J = BridgeFamily::JMicron;
constexpr auto A = BridgeFamily::ASMedia;
constexpr auto R = BridgeFamily::Realtek;

// Each row's public source is in docs/usb-bridges.md. Left out on purpose:
// 152d:0583, JMS583's default ID, which USB-to-SATA adapters reuse (the
// JMicron form would reset their drive), and IDs no source has tested.
constexpr UsbBridgeId kBridges[] = {
    {0x0411, 0x039d, A, false},  // Buffalo SSD-PSTA/N
    {0x04e8, 0x4001, A, false},  // Samsung T7
    {0x04e8, 0x61fb, A, false},  // Samsung T7 Shield
    {0x04e8, 0x61fd, A, false},  // Samsung T9
    {0x0781, 0x55ae, A, false},  // SanDisk Extreme
    {0x0781, 0x55af, A, false},  // SanDisk Extreme Pro
    {0x0781, 0x55bb, A, false},  // SanDisk Portable
    {0x0b05, 0x1932, A, false},  // Asus ROG Strix Arion
    {0x0bc2, 0xaa1a, A, false},  // Seagate FireCuda Gaming SSD
    {0x0bda, 0x9210, R, false},  // RTL9210
    {0x0bda, 0x9220, R, true},   // RTL9220, NVMe or SATA
    {0x0dd8, 0x9210, R, false},  // Netac WH51, RTL9210
    {0x1058, 0x266e, A, false},  // WD Elements SE SSD
    {0x152d, 0x0581, J, true},   // JMS581, NVMe or SATA
    {0x152d, 0xa581, J, true},   // JMS581
    {0x152d, 0xa583, J, false},  // JMS583
    {0x152d, 0xb581, J, true},   // JMS581
    {0x174c, 0x2362, A, false},  // ASM2362
    {0x174c, 0x2364, A, false},  // ASM2364
    {0x174c, 0x2463, A, false},  // ASM2464PD
    {0x1de1, 0xe101, R, false},  // Actions AM8180, a relabelled RTL9210
    {0x1e91, 0xde79, A, false},  // OWC Express 1M2, ASM2464PD
    {0x2174, 0x7010, R, false},  // Transcend TS-CM10G
    {0x21c4, 0x0003, J, false},  // Lexar ES3
    {0x21c4, 0xb06a, J, false},  // Lexar E6
    {0x21c4, 0xb083, R, false},  // Lexar E300
    {0x2eb9, 0x9211, R, true},   // Sabrent EC-WPTF, RTL9211, NVMe or SATA
    {0x30de, 0x1000, J, false},  // KIOXIA EXCERIA PLUS
};

constexpr bool sorted()
{
    for (std::size_t i = 1; i < std::size(kBridges); ++i) {
        const auto& a = kBridges[i - 1];
        const auto& b = kBridges[i];
        if (a.vendor > b.vendor || (a.vendor == b.vendor && a.product >= b.product))
            return false;
    }
    return true;
}
static_assert(sorted(), "one row per ID, in vendor then product order");

const UsbBridgeId* find(std::uint16_t vendor, std::uint16_t product)
{
    const auto* row = std::find_if(std::begin(kBridges), std::end(kBridges), [&](const UsbBridgeId& r) {
        return r.vendor == vendor && r.product == product;
    });
    return row == std::end(kBridges) ? nullptr : row;
}

std::uint32_t logPageLength(std::uint32_t cdw10)
{
    // NUMDL, dwords minus one, in bits 16-31; NUMDU (CDW11) is never set here.
    return ((cdw10 >> 16) + 1) * 4;
}

bool isGetLogPage(const NvmeAdminCommand& c)
{
    return c.opcode == kGetLogPage && c.dataLength == logPageLength(c.cdw10);
}

bool isIdentify(const NvmeAdminCommand& c)
{
    return c.opcode == kIdentify && c.dataLength == kNvmeIdentifySize;
}

// What the one-CDB forms can carry: they hold CDW10's low byte only and no
// namespace, so Identify Controller, Identify Namespace 1 (the one namespace
// such enclosures show), and a log page of the whole controller without
// LSP or RAE, up to the bridges' limit.
bool fitsOneCdbForm(const NvmeAdminCommand& c)
{
    if (isIdentify(c))
        return (c.cdw10 == kCnsController && c.nsid == 0) || (c.cdw10 == kCnsNamespace && c.nsid == 1);
    if (isGetLogPage(c))
        return (c.nsid == 0 || c.nsid == kNsidAll) && (c.cdw10 & 0xFF00) == 0
               && c.dataLength <= kBridgeLogPageLimit;
    return false;
}

ScsiCommand dataIn(std::initializer_list<std::uint8_t> head, std::uint8_t length, std::uint32_t dataLength)
{
    ScsiCommand c;
    std::copy(head.begin(), head.end(), c.cdb.begin());
    c.length = length;
    c.dataLength = static_cast<std::uint16_t>(dataLength);
    return c;
}

// Bytes 3-5: the length of the phase's data, big-endian.
void putJmicronLength(std::span<std::uint8_t> cdb, std::uint32_t length)
{
    cdb[3] = static_cast<std::uint8_t>(length >> 16);
    cdb[4] = static_cast<std::uint8_t>(length >> 8);
    cdb[5] = static_cast<std::uint8_t>(length);
}

void putLe32(std::span<std::uint8_t> at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t le32(std::span<const std::uint8_t> at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16
           | std::uint32_t{at[3]} << 24;
}

ScsiCommand jmicronDataIn(std::uint8_t protocol, std::uint32_t length)
{
    ScsiCommand c = dataIn({kJmicronOpcode, static_cast<std::uint8_t>(kJmicronAdmin | protocol)},
                           kJmicronCdbSize, length);
    putJmicronLength(c.cdb, length);
    return c;
}

// The signed block: eight bytes of header, then the 64-byte submission
// entry from byte 8 (CDW0 at 8, NSID at 12, CDW10 at 48). Byte 72, the
// bridge's own control field, stays 0 ("send this command"); other values
// power the drive off or reset the bridge.
constexpr std::size_t kBlockOpcode = 8;
constexpr std::size_t kBlockNsid = 12;
constexpr std::size_t kBlockCdw10 = 48;
// The reply: the signature, then the completion entry's dwords 0 to 3 from byte 8.
constexpr std::size_t kReplyResult = 8;
constexpr std::size_t kReplyStatusDword = 20;

}  // namespace

std::span<const UsbBridgeId> knownUsbBridges()
{
    return kBridges;
}

BridgeFamily bridgeFamily(std::uint16_t vendor, std::uint16_t product)
{
    const UsbBridgeId* row = find(vendor, product);
    return row ? row->family : BridgeFamily::None;
}

bool mayHoldSata(std::uint16_t vendor, std::uint16_t product)
{
    const UsbBridgeId* row = find(vendor, product);
    return row && row->mayHoldSata;
}

const char* bridgeFamilyName(BridgeFamily family)
{
    switch (family) {
    case BridgeFamily::JMicron: return "JMicron";
    case BridgeFamily::ASMedia: return "ASMedia";
    case BridgeFamily::Realtek: return "Realtek";
    case BridgeFamily::None: break;
    }
    return "";
}

std::optional<ScsiCommand> asmediaCommand(const NvmeAdminCommand& command)
{
    if (!fitsOneCdbForm(command))
        return std::nullopt;
    // No length field: the bridge knows it from the opcode, and from NUMDL
    // (byte 7, whose high byte would go in byte 6 and is 0 up to 512 bytes).
    ScsiCommand c = dataIn({kAsmediaOpcode, command.opcode, 0, static_cast<std::uint8_t>(command.cdw10)}, 16,
                           command.dataLength);
    if (command.opcode == kGetLogPage)
        c.cdb[7] = static_cast<std::uint8_t>(command.cdw10 >> 16);
    return c;
}

std::optional<ScsiCommand> realtekCommand(const NvmeAdminCommand& command)
{
    if (!fitsOneCdbForm(command))
        return std::nullopt;
    const auto length = command.dataLength;
    return dataIn({kRealtekOpcode, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                   command.opcode, static_cast<std::uint8_t>(command.cdw10)},
                  16, length);
}

std::optional<JmicronExchange> jmicronExchange(const NvmeAdminCommand& command)
{
    // The block carries the whole command, so any Identify or log page the
    // data phase can hold; never another opcode.
    if (!(isIdentify(command) || isGetLogPage(command)) || command.dataLength > kJmicronDataLimit)
        return std::nullopt;
    JmicronExchange x;
    x.command.cdb[0] = kJmicronOpcode;
    x.command.cdb[1] = kJmicronAdmin | kJmicronProtocolCommand;
    putJmicronLength(x.command.cdb, kJmicronBlockSize);
    std::copy(kJmicronSignature.begin(), kJmicronSignature.end(), x.command.block.begin());
    x.command.block[kBlockOpcode] = command.opcode;
    putLe32(std::span(x.command.block).subspan(kBlockNsid), command.nsid);
    putLe32(std::span(x.command.block).subspan(kBlockCdw10), command.cdw10);
    x.data = jmicronDataIn(kJmicronProtocolDataIn, command.dataLength);
    x.completion = jmicronDataIn(kJmicronProtocolCompletion, kJmicronBlockSize);
    return x;
}

std::optional<NvmeCompletion> jmicronCompletion(std::span<const std::uint8_t> reply)
{
    if (reply.size() < kReplyStatusDword + 4
        || !std::equal(kJmicronSignature.begin(), kJmicronSignature.end(), reply.begin()))
        return std::nullopt;
    // Dword 3: command identifier in bits 0-15, phase tag in 16, status above.
    const std::uint32_t dword3 = le32(reply.subspan(kReplyStatusDword));
    return NvmeCompletion{le32(reply.subspan(kReplyResult)), static_cast<std::uint16_t>(dword3 >> 17)};
}

}  // namespace vantrel::platform
