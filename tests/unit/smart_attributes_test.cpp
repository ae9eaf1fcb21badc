/*
 * Checks the text and row output of the SMART attribute code against exact expected values. Names,
 * status texts and table cells are compared through tables of cases, blanks included. The decoding
 * tests fill a pair of 512-byte blocks slot by slot, decode them together and look at the rows
 * that come back. Each test builds its own blocks, so no state passes between them.
 */
#include "drive/smart_attributes.h"

#include <gtest/gtest.h>

#include "ata_blocks.h"

#include <array>

namespace vantrel::drive {
namespace {

struct Blocks {
    // Both arrays start zeroed, so a slot that a test never fills has ID 0 and counts as empty.
    std::array<BYTE, 512> data{};
    std::array<BYTE, 512> thresholds{};

    void attribute(std::size_t slot, BYTE id, WORD flags, BYTE current, BYTE worst)
    {
        testing::putAttribute(data, slot, id, flags, current, worst);
    }
    void threshold(std::size_t slot, BYTE id, BYTE value) { testing::putThreshold(thresholds, slot, id, value); }
    std::vector<AttributeReading> decode() const { return decodeAttributes(data, thresholds); }
};

TEST(AttributeNames, ExactTextsWithTheirBlanks)
{
    struct Case {
        BYTE id;
        const char* name;
    };
    const Case cases[] = {
        // IDs 1 to 8: the 24-character table entry as "%-29s".
        {1, "Raw Read Error Rate          "},
        {5, "Reallocated Sector Count     "},
        {8, "Seek Time Performance        "},
        // Overrides stand as they are, no blanks added.
        {9, "Power On Hours Count"},
        {10, "Spin Retry Count"},
        {12, "Power Cycle Count"},
        {197, "Current Pending Sector Count"},
        {198, "Off-line Scan Uncorrectable Sector Count"},
        {199, "CRC Error Count"},
        {200, "Unknown"},
        {201, "Unknown"},
        // Our own names for the IDs drives commonly report.
        {11, "Calibration Retry Count      "},
        {194, "Temperature"},
        {196, "Reallocation Event Count"},
        // IDs nobody names.
        {14, "(Unknown attribute)          "},
        {255, "(Unknown attribute)          "},
    };
    for (const Case& c : cases) {
        // The cast prints the ID as a number, since a BYTE would be streamed as a character. The
        // leading :: selects GoogleTest's namespace even where a nearer one is also called
        // testing.
        SCOPED_TRACE(::testing::Message() << "id " << int(c.id));
        EXPECT_EQ(GetAttributeName(c.id), c.name);
    }
    // The 24-character entry is padded to 29, while the 40 characters for ID 198 show that a
    // longer name is not cut to that width.
    EXPECT_EQ(GetAttributeName(1).size(), 29u);
    EXPECT_EQ(GetAttributeName(198).size(), 40u);
}

TEST(AttributeNames, EveryIdHasSomeName)
{
    // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would never end.
    for (int id = 1; id <= 255; ++id)
        EXPECT_FALSE(GetAttributeName(static_cast<BYTE>(id)).empty()) << id;
}

TEST(StatusText, FlagBitsInOrderBit5BeforeBit4)
{
    struct Case {
        BYTE flags;
        const char* text;
    };
    // Bits 6 and 7 add no text. For 0x30 the bit 5 text comes first, and neighbouring texts meet
    // with two blanks because each brings its own at both ends.
    const Case cases[] = {
        {0x00, ""},
        {0x40, ""},
        {0x80, ""},
        {0xC0, ""},
        {0x01, " Pre failure warranty "},
        {0x03, " Pre failure warranty  Online collection "},
        {0x30, " Self preservning attribute  Event count attribute "},
        {0x0C, " Performance attribute  Error rate attribute "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << int(c.flags));
        EXPECT_EQ(BuildStatusText(c.flags), c.text);
    }
    // All six texts together: 22 + 19 + 23 + 22 + 28 + 23 = 137 characters.
    EXPECT_EQ(BuildStatusText(0x3F).size(), 137u);
}

TEST(AttributeCells, CaptionsAndNumbers)
{
    struct Case {
        AttributeReading reading;
        AttributeCells cells;
    };
    // A reading lists worst before threshold, but the cells list threshold before worst. The last
    // case uses 1, 2 and 3 so that a swap would show. Codes are hexadecimal, filled to two places
    // with a blank, so 0x0C becomes " C".
    const Case cases[] = {
        {{1, 0x0F, 100, 100, 51},
         {" 1", "Raw Read Error Rate          ", "100", "51", "100",
          " Pre failure warranty  Online collection  Performance attribute  Error rate attribute "}},
        {{0x0C, 0x32, 99, 99, 0}, {" C", "Power Cycle Count", "99", "0", "99",
                                   " Online collection  Self preservning attribute  Event count attribute "}},
        {{0xC2, 0x22, 0, 255, 0}, {"C2", "Temperature", "0", "0", "255",
                                   " Online collection  Self preservning attribute "}},
        {{0xFF, 0x00, 1, 2, 3}, {"FF", "(Unknown attribute)          ", "1", "3", "2", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << int(c.reading.id));
        const AttributeCells cells = formatAttribute(c.reading);
        EXPECT_EQ(cells.code, c.cells.code);
        EXPECT_EQ(cells.name, c.cells.name);
        EXPECT_EQ(cells.current, c.cells.current);
        EXPECT_EQ(cells.threshold, c.cells.threshold);
        EXPECT_EQ(cells.worst, c.cells.worst);
        EXPECT_EQ(cells.status, c.cells.status);
    }
}

TEST(DecodeAttributes, EmptyBlockGivesNoRows)
{
    EXPECT_TRUE(Blocks{}.decode().empty());
}

// Empty slots are skipped, yet the next slot still pairs with its own
// threshold slot, whatever ID that threshold slot carries.
TEST(DecodeAttributes, PairsBySlotAcrossGaps)
{
    Blocks b;
    b.attribute(3, 0x05, 0x0033, 100, 100);
    b.attribute(5, 0xC2, 0x0022, 40, 30);
    // The threshold's ID differs from the attribute's on purpose: matching by ID would lose this
    // 36 and give ID 5 the 77 from slot 4.
    b.threshold(3, 0x99, 36);
    b.threshold(4, 0x05, 77);  // belongs to the empty slot 4, not to ID 5
    b.threshold(5, 0x00, 0);
    const auto rows = b.decode();
    // ASSERT ends the test here on a wrong count, before rows[1] could be read out of range.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 0x05);
    EXPECT_EQ(rows[0].threshold, 36);
    EXPECT_EQ(rows[1].id, 0xC2);
    EXPECT_EQ(rows[1].threshold, 0);
    EXPECT_EQ(rows[1].current, 40);
    EXPECT_EQ(rows[1].worst, 30);
}

TEST(DecodeAttributes, ThirtySlotsAndNoMoreHighFlagByteIgnored)
{
    Blocks b;
    // IDs run from 1 to 30 because ID 0 would mark the slot empty. The flags 0xFF00 have a zero
    // low byte, so flagsLow must come out as 0.
    for (std::size_t slot = 0; slot < 30; ++slot)
        b.attribute(slot, static_cast<BYTE>(slot + 1), 0xFF00, 1, 1);
    // Offset 2 + 12 * 30 = 362; the nonzero ID there would yield an extra row if decoding ran past
    // slot 29.
    b.data[2 + 12 * 30] = 0x09;  // where a 31st slot would start
    const auto rows = b.decode();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.back().id, 30);
    EXPECT_EQ(rows.front().flagsLow, 0);
    EXPECT_EQ(BuildStatusText(rows.front().flagsLow), "");
}

// Rows follow slots, not IDs, so a repeated ID is neither merged nor dropped.
TEST(DecodeAttributes, DuplicateIdsGiveTwoRows)
{
    Blocks b;
    b.attribute(0, 0x09, 0x0032, 90, 90);
    b.attribute(1, 0x09, 0x0032, 80, 80);
    EXPECT_EQ(b.decode().size(), 2u);
}

}  // namespace
}  // namespace vantrel::drive
