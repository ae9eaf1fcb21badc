/*
 * Follows a SMART raw value from its slot in the 512-byte data block to the reading shown to a
 * user. The first test checks that decodeAttributes cuts out the right 48 bits; the others hand
 * such values to readRawValue and compare unit, value, text and any minimum and maximum. The
 * tables lean on edge values, where a wrong width, sign or byte order would change the result.
 */
#include "drive/raw_readings.h"

#include <gtest/gtest.h>

#include "ata_blocks.h"
#include "drive/smart_attributes.h"

#include <array>
#include <initializer_list>

namespace vantrel::drive {
namespace {

// Six raw bytes as a drive stores them, byte 0 (least significant) first.
std::uint64_t rawOf(std::initializer_list<unsigned> bytes)
{
    std::uint64_t raw = 0;
    int shift = 0;
    for (unsigned b : bytes) {
        // Widened before the shift, because byte 4 and up move by 32 bits or more. Bytes not given
        // stay zero: {0x2A, 0x01} gives 0x2A + 0x100 = 298.
        raw |= std::uint64_t{b} << shift;
        shift += 8;
    }
    return raw;
}

TEST(RawValue, SixBytesOfTheSlotLeastSignificantFirst)
{
    std::array<BYTE, 512> data{}, thresholds{};
    testing::putAttribute(data, 0, 0x0C, 0x0032, 100, 100);
    testing::putAttribute(data, 1, 0x09, 0x0032, 100, 100);
    testing::putAttribute(data, 29, 0xC5, 0x0032, 100, 100);
    const BYTE counts[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Slots are 12 bytes long and start at byte 2; the raw value fills bytes 5 to 10 of a slot.
    // For slot 29 that is 355 to 360 of the block.
    std::copy(std::begin(counts), std::end(counts), data.begin() + 2 + 12 * 0 + 5);
    std::fill_n(data.begin() + 2 + 12 * 1 + 5, 6, 0xFF);
    data[2 + 12 * 1 + 11] = 0x77;                        // the reserved byte is no part of it
    std::fill_n(data.begin() + 2 + 12 * 29 + 5, 6, 0x00);
    data[2 + 12 * 29 + 10] = 0x80;                       // bit 47 alone
    const auto rows = decodeAttributes(data, thresholds);
    // The slots between 1 and 29 are all zero and give no row, so slot 29 becomes rows[2]. A wrong
    // count must stop the test before the indexing below.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].raw, 0x060504030201u);
    EXPECT_EQ(rows[1].raw, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(rows[2].raw, 0x800000000000u);
}

struct Case {
    BYTE id;
    std::uint64_t raw;
    RawUnit unit;
    std::int64_t value;
    const char* text;
};

void expectReadings(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << std::hex << int(c.id) << " raw 0x" << c.raw);
        const auto reading = readRawValue(c.id, c.raw);
        // Stops the table at the first id without a reading, as the lines below dereference it.
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->unit, c.unit);
        EXPECT_EQ(reading->value, c.value);
        EXPECT_EQ(reading->text, c.text);
        EXPECT_FALSE(reading->minimum || reading->maximum);
    }
}

TEST(RawReadings, CountsTakeTheWhole48Bits)
{
    // A count in byte 4 is 2^32, which 32 bits would lose, and bit 47 alone must stay a positive
    // 2^47.
    expectReadings({
        {0x0C, 0, RawUnit::PowerCycles, 0, "0"},
        {0x0C, rawOf({0x2A, 0x01}), RawUnit::PowerCycles, 298, "298"},
        {0x0C, 0xFFFFFFFFFFFF, RawUnit::PowerCycles, 281474976710655, "281474976710655"},
        {0xC5, 1, RawUnit::Sectors, 1, "1"},
        {0xC5, 0x800000000000, RawUnit::Sectors, 140737488355328, "140737488355328"},
        {0xC6, rawOf({0x08}), RawUnit::Sectors, 8, "8"},
        {0xBB, rawOf({0, 0, 0, 0, 0x01}), RawUnit::Errors, 4294967296, "4294967296"},
        {0xC7, rawOf({0x0D}), RawUnit::Errors, 13, "13"},
    });
}

// 05 and C4 count in the low word; 09 counts hours in the low 24 bits. The
// bytes above are shown after the count, as smartctl shows them.
TEST(RawReadings, CountsInTheLowBitsWithTheRestBeside)
{
    // The rest is listed highest first and left out when zero. For 05 and C4 it is two 16-bit
    // words, so a 2 in byte 4 gives "(2 0)"; for 09 it is three single bytes, so 0x2A, 0x00, 0x01
    // give "(1 0 42)".
    expectReadings({
        {0x05, 0, RawUnit::Sectors, 0, "0"},
        {0x05, rawOf({0x01}), RawUnit::Sectors, 1, "1"},
        {0x05, rawOf({0xFF, 0xFF}), RawUnit::Sectors, 65535, "65535"},
        {0x05, rawOf({0x01, 0, 0, 0, 0x02}), RawUnit::Sectors, 1, "1 (2 0)"},
        {0x05, rawOf({0, 0, 0x01}), RawUnit::Sectors, 0, "0 (0 1)"},
        {0xC4, rawOf({0x03, 0, 0x04, 0, 0x05}), RawUnit::Events, 3, "3 (5 4)"},
        {0x09, rawOf({0x10, 0x27}), RawUnit::Hours, 10000, "10000"},
        {0x09, rawOf({0xFF, 0xFF, 0xFF}), RawUnit::Hours, 16777215, "16777215"},
        {0x09, rawOf({0x10, 0x27, 0, 0x2A, 0x00, 0x01}), RawUnit::Hours, 10000, "10000 (1 0 42)"},
        {0x09, 0xFFFFFFFFFFFF, RawUnit::Hours, 16777215, "16777215 (255 255 255)"},
    });
}

TEST(RawReadings, TemperatureWithMinimumAndMaximumWherePacked)
{
    struct Temp {
        const char* drive;
        BYTE id;
        std::uint64_t raw;
        int value;
        std::optional<int> lo, hi;
        const char* text;
    };
    // The current temperature is in byte 0. Where no pair fits, the text lists bytes 5 down to 1,
    // so 0x0F in byte 4 becomes "(0 15 0 0 0)". Limits are signed bytes: 0xC4 is -60, and 0x79 is
    // 121, one too many.
    const Temp cases[] = {
        // QEMU's emulated disks: 1f 00 1f 1f 00 00.
        {"qemu", 0xBE, rawOf({0x1F, 0x00, 0x1F, 0x1F}), 31, 31, 31, "31 (Min/Max 31/31)"},
        {"alone", 0xC2, rawOf({0x24}), 36, {}, {}, "36"},
        {"below zero, sign-extended", 0xC2, rawOf({0xFE, 0xFF}), -2, {}, {}, "-2"},
        {"min/max in bytes 2 and 3", 0xC2, rawOf({0x28, 0, 0x14, 0x37}), 40, 20, 55, "40 (Min/Max 20/55)"},
        {"min/max in bytes 1 and 2", 0xC2, rawOf({0x25, 0x14, 0x2D}), 37, 20, 45, "37 (Min/Max 20/45)"},
        {"min/max in bytes 2 and 4", 0xC2, rawOf({0x1E, 0, 0x10, 0, 0x2C}), 30, 16, 44, "30 (Min/Max 16/44)"},
        {"over-temperature count above", 0xC2, rawOf({0x2A, 0, 0x19, 0x32, 0x05}), 42, 25, 50,
         "42 (Min/Max 25/50 #5)"},
        // A maximum below 40 with a count above is not trusted.
        {"count with a low maximum", 0xC2, rawOf({0x1E, 0, 0x19, 0x27, 0x05}), 30, {}, {}, "30 (0 5 39 25 0)"},
        // A pair that does not bracket the current temperature explains nothing.
        {"seagate-like", 0xC2, rawOf({0x22, 0, 0, 0, 0x0F}), 34, {}, {}, "34 (0 15 0 0 0)"},
        {"all ones", 0xBE, 0xFFFFFFFFFFFF, 255, {}, {}, "255 (255 255 255 255 255)"},
        // Limits of what a drive lives through: -60 and 120.
        {"lowest plausible", 0xC2, rawOf({0x00, 0, 0xC4, 0x78}), 0, -60, 120, "0 (Min/Max -60/120)"},
        {"too hot to be a maximum", 0xC2, rawOf({0x00, 0, 0xC4, 0x79}), 0, {}, {}, "0 (0 0 121 196 0)"},
    };
    for (const Temp& c : cases) {
        SCOPED_TRACE(c.drive);
        const auto reading = readRawValue(c.id, c.raw);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->unit, RawUnit::Celsius);
        EXPECT_EQ(reading->value, c.value);
        // An empty lo or hi requires the reading to have none, so a wrongly guessed pair fails
        // here as well as in the text.
        EXPECT_EQ(reading->minimum, c.lo);
        EXPECT_EQ(reading->maximum, c.hi);
        EXPECT_EQ(reading->text, c.text);
    }
}

TEST(RawReadings, OtherIdsHaveNone)
{
    // The raw value is not zero, so it is the id alone that leaves these without a reading.
    for (int id : {0x01, 0x03, 0x04, 0x0A, 0xC0, 0xC1, 0xC3, 0xF1, 0xFF})
        EXPECT_FALSE(readRawValue(static_cast<BYTE>(id), 12345)) << id;
}

}  // namespace
}  // namespace vantrel::drive
