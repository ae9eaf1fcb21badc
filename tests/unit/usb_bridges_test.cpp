#include "platform/usb_bridges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::platform {
namespace {

using Bytes16 = std::array<std::uint8_t, 16>;
using Bytes12 = std::array<std::uint8_t, 12>;

// The two commands Vantrel reads an NVMe drive with.
constexpr NvmeAdminCommand kIdentifyController{0x06, 0, 0x00000001, 4096};
constexpr NvmeAdminCommand kHealthLog{0x02, 0xFFFFFFFF, 0x007F0002, 512};

Bytes16 cdbOf(const ScsiCommand& c)
{
    return c.cdb;
}

Bytes12 cdbOf12(const ScsiCommand& c)
{
    Bytes12 out{};
    std::copy_n(c.cdb.begin(), out.size(), out.begin());
    return out;
}

using OneCdbBuilder = std::function<std::optional<ScsiCommand>(const NvmeAdminCommand&)>;

TEST(UsbBridgeForms, OneCdbFormsByteForByte)
{
    struct Case {
        const char* name;
        OneCdbBuilder build;
        NvmeAdminCommand command;
        Bytes16 cdb;
    };
    const Case cases[] = {
        // ASMedia: opcode in 1, CDW10's low byte (CNS, log ID) in 3, NUMDL in 7.
        {"ASMedia Identify", asmediaCommand, kIdentifyController,
         {0xE6, 0x06, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ASMedia health log", asmediaCommand, kHealthLog,
         {0xE6, 0x02, 0, 0x02, 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Realtek: length little-endian in 1-2, opcode in 3, CDW10's low byte in 4.
        {"Realtek Identify", realtekCommand, kIdentifyController,
         {0xE4, 0x00, 0x10, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Realtek health log", realtekCommand, kHealthLog,
         {0xE4, 0x00, 0x02, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = c.build(c.command);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->length, 16);
        EXPECT_EQ(cdbOf(*built), c.cdb);
        // Identify goes whole: it has no offset to be read in parts.
        EXPECT_EQ(built->dataLength, c.command.dataLength);
    }
}

TEST(UsbBridgeForms, JmicronPhasesByteForByte)
{
    struct Case {
        const char* name;
        NvmeAdminCommand command;
        Bytes12 data;
    };
    // Phase 2 reads the command's own length, big-endian in bytes 3-5.
    const Case cases[] = {
        {"Identify", kIdentifyController, {0xA1, 0x82, 0, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0}},
        {"health log", kHealthLog, {0xA1, 0x82, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}},
    };
    // Phases 0 and 15 always move the 512-byte block.
    const Bytes12 command{0xA1, 0x80, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0};
    const Bytes12 completion{0xA1, 0x8F, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = jmicronExchange(c.command);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->command.cdb, command);
        EXPECT_EQ(cdbOf12(x->data), c.data);
        EXPECT_EQ(x->data.length, 12);
        EXPECT_EQ(x->data.dataLength, c.command.dataLength);
        EXPECT_EQ(cdbOf12(x->completion), completion);
        EXPECT_EQ(x->completion.length, 12);
        EXPECT_EQ(x->completion.dataLength, 512);
        // A 12-byte block leaves the rest of the array zero.
        for (std::size_t k = 12; k < 16; ++k) {
            EXPECT_EQ(x->data.cdb[k], 0);
            EXPECT_EQ(x->completion.cdb[k], 0);
        }
    }
}

TEST(UsbBridgeForms, JmicronSignedBlockHoldsTheCommandAndNothingElse)
{
    const auto x = jmicronExchange(kHealthLog);
    ASSERT_TRUE(x);
    std::array<std::uint8_t, 512> expected{};
    // "NVME", then the submission entry from byte 8.
    expected[0] = 'N';
    expected[1] = 'V';
    expected[2] = 'M';
    expected[3] = 'E';
    expected[8] = 0x02;  // opcode
    expected[12] = expected[13] = expected[14] = expected[15] = 0xFF;  // NSID, the whole controller
    expected[48] = 0x02;  // CDW10: log 02h ...
    expected[50] = 0x7F;  // ... NUMDL 127, 512 bytes
    EXPECT_EQ(x->command.block, expected);
    // Byte 72 is the bridge's control field: anything but 0 powers the
    // drive off or resets the bridge.
    EXPECT_EQ(x->command.block[72], 0);

    const auto identify = jmicronExchange(kIdentifyController);
    ASSERT_TRUE(identify);
    EXPECT_EQ(identify->command.block[8], 0x06);
    EXPECT_EQ(identify->command.block[48], 0x01);
    EXPECT_EQ(identify->command.block[12], 0x00);
}

TEST(UsbBridgeForms, CommandsAFamilyCannotCarryAreRefused)
{
    struct Case {
        const char* name;
        NvmeAdminCommand command;
        bool asmedia, realtek, jmicron;  // carried?
    };
    const Case cases[] = {
        {"Identify Controller", kIdentifyController, true, true, true},
        {"health log", kHealthLog, true, true, true},
        {"health log, namespace 0", {0x02, 0, 0x007F0002, 512}, true, true, true},
        {"Identify Namespace 1", {0x06, 1, 0x00000000, 4096}, true, true, true},
        {"a 4-byte log page", {0x02, 0xFFFFFFFF, 0x00000002, 4}, true, true, true},
        // Past the one-CDB forms' 512 bytes: the JMicron block still holds it.
        {"a 516-byte log page", {0x02, 0xFFFFFFFF, 0x00800002, 516}, false, false, true},
        {"a 4096-byte log page", {0x02, 0xFFFFFFFF, 0x03FF0002, 4096}, false, false, true},
        // Fields that the one-CDB forms would drop.
        {"log page of namespace 1", {0x02, 1, 0x007F0002, 512}, false, false, true},
        {"log page with RAE", {0x02, 0xFFFFFFFF, 0x007F8002, 512}, false, false, true},
        {"Identify CNS 02h", {0x06, 0, 0x00000002, 4096}, false, false, true},
        {"Identify Namespace 2", {0x06, 2, 0x00000000, 4096}, false, false, true},
        // A length the command itself does not ask for.
        {"Identify of 512 bytes", {0x06, 0, 0x00000001, 512}, false, false, false},
        {"log page shorter than NUMDL", {0x02, 0xFFFFFFFF, 0x007F0002, 256}, false, false, false},
        {"log page past the data phase", {0x02, 0xFFFFFFFF, 0x3FFF0002, 65536}, false, false, false},
        // Never another opcode, reading or not.
        {"Get Features", {0x0A, 0, 0x00000002, 0}, false, false, false},
        {"Set Features", {0x09, 0, 0x00000002, 0}, false, false, false},
        {"Device Self-test", {0x14, 0xFFFFFFFF, 0x00000001, 0}, false, false, false},
        {"Format NVM", {0x80, 0xFFFFFFFF, 0, 0}, false, false, false},
        {"vendor read", {0xC2, 0, 0, 512}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asmediaCommand(c.command).has_value(), c.asmedia);
        EXPECT_EQ(realtekCommand(c.command).has_value(), c.realtek);
        EXPECT_EQ(jmicronExchange(c.command).has_value(), c.jmicron);
    }
}

TEST(UsbBridgeForms, OnlyTheJmicronFormUsesAnAtaPassThroughOpcode)
{
    // usb-storage and uas refuse A1h and 85h for NO_ATA_1X enclosures; the
    // one-CDB forms pass, the JMicron form does not.
    for (const auto& command : {kIdentifyController, kHealthLog}) {
        EXPECT_EQ(asmediaCommand(command)->cdb[0], 0xE6);
        EXPECT_EQ(realtekCommand(command)->cdb[0], 0xE4);
        const auto x = jmicronExchange(command);
        for (const std::uint8_t opcode : {x->command.cdb[0], x->data.cdb[0], x->completion.cdb[0]})
            EXPECT_EQ(opcode, 0xA1);
    }
}

// A reply as the bridge returns it: signature, completion dword 0 at 8,
// dword 3 (CID, phase tag, status) at 20.
std::vector<std::uint8_t> reply(std::uint32_t result, std::uint32_t dword3, bool signed_ = true)
{
    std::vector<std::uint8_t> r(512, 0);
    if (signed_) {
        r[0] = 'N';
        r[1] = 'V';
        r[2] = 'M';
        r[3] = 'E';
    }
    for (int i = 0; i < 4; ++i) {
        r[8 + i] = static_cast<std::uint8_t>(result >> (8 * i));
        r[20 + i] = static_cast<std::uint8_t>(dword3 >> (8 * i));
    }
    return r;
}

TEST(UsbBridgeForms, JmicronCompletionDecoding)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::optional<NvmeCompletion> expected;
    };
    const Case cases[] = {
        {"success", reply(0, 0), NvmeCompletion{0, 0}},
        // The phase tag and the command identifier are not status.
        {"success, phase tag and CID set", reply(0x1234, 0x0001ABCD), NvmeCompletion{0x1234, 0}},
        {"Invalid Field in Command", reply(0, 0x0002u << 17), NvmeCompletion{0, 0x0002}},
        {"Invalid Log Page, command specific, do not retry",
         reply(0, (0x4000u | 0x0100u | 0x09u) << 17), NvmeCompletion{0, 0x4109}},
        {"no signature", reply(0, 0, false), std::nullopt},
        {"short", std::vector<std::uint8_t>{'N', 'V', 'M', 'E', 0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = jmicronCompletion(c.reply);
        EXPECT_EQ(decoded, c.expected);
    }
    EXPECT_TRUE(jmicronCompletion(reply(0, 0x00010000))->ok());
    EXPECT_FALSE(jmicronCompletion(reply(0, 0x0002u << 17))->ok());
}

TEST(UsbBridgeTable, FamiliesOfKnownAndUnknownIds)
{
    struct Case {
        std::uint16_t vendor, product;
        BridgeFamily family;
        bool mayHoldSata;
    };
    const Case cases[] = {
        {0x152d, 0xa583, BridgeFamily::JMicron, false},  // JMS583
        {0x152d, 0x0581, BridgeFamily::JMicron, true},   // JMS581: NVMe or SATA
        {0x174c, 0x2362, BridgeFamily::ASMedia, false},  // ASM2362
        {0x174c, 0x2364, BridgeFamily::ASMedia, false},  // ASM2364
        {0x04e8, 0x4001, BridgeFamily::ASMedia, false},  // Samsung T7
        {0x0bda, 0x9210, BridgeFamily::Realtek, false},  // RTL9210
        {0x0bda, 0x9220, BridgeFamily::Realtek, true},   // RTL9220: NVMe or SATA
        {0x2eb9, 0x9211, BridgeFamily::Realtek, true},   // RTL9211: NVMe or SATA
        // JMS583's default ID is also worn by USB-to-SATA adapters, which the
        // JMicron form would reset: only SAT goes there.
        {0x152d, 0x0583, BridgeFamily::None, false},
        {0x152d, 0x0578, BridgeFamily::None, false},  // JMS578, USB to SATA
        {0x174c, 0x55aa, BridgeFamily::None, false},  // ASM1051/1153, USB to SATA
        {0x0000, 0x0000, BridgeFamily::None, false},
        {0xffff, 0xffff, BridgeFamily::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        EXPECT_EQ(bridgeFamily(c.vendor, c.product), c.family);
        EXPECT_EQ(mayHoldSata(c.vendor, c.product), c.mayHoldSata);
    }
}

TEST(UsbBridgeTable, EveryRowIsABridgeAndAnswersForItself)
{
    std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
    ASSERT_FALSE(knownUsbBridges().empty());
    for (const UsbBridgeId& row : knownUsbBridges()) {
        SCOPED_TRACE(testing::Message() << std::hex << row.vendor << ":" << row.product);
        EXPECT_NE(row.family, BridgeFamily::None);
        EXPECT_TRUE(seen.insert({row.vendor, row.product}).second);
        EXPECT_EQ(bridgeFamily(row.vendor, row.product), row.family);
        EXPECT_EQ(mayHoldSata(row.vendor, row.product), row.mayHoldSata);
    }
}

TEST(UsbBridgeTable, FamilyNames)
{
    EXPECT_STREQ(bridgeFamilyName(BridgeFamily::JMicron), "JMicron");
    EXPECT_STREQ(bridgeFamilyName(BridgeFamily::ASMedia), "ASMedia");
    EXPECT_STREQ(bridgeFamilyName(BridgeFamily::Realtek), "Realtek");
    EXPECT_STREQ(bridgeFamilyName(BridgeFamily::None), "");
}

}  // namespace
}  // namespace vantrel::platform
