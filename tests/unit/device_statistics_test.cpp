/*
 * Feeds hand-built pages to the device statistics decoder and checks what it keeps. A page starts
 * from its header, gets statistics written at chosen offsets, and is decoded into a status, a page
 * number and a list of statistics. Later tests look entries up in that list or turn it into byte
 * totals with the help of an identify block, which supplies the sector size. The last test checks
 * the texts made from such figures.
 */
#include "drive/device_statistics.h"

#include "ata_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace drive = vantrel::drive;
using vantrel::testing::Block;
using vantrel::testing::putWord;

// A page as drives fill it: revision 1, the page number in byte 2.
Block statisticsPage(std::uint8_t number)
{
    Block page{};
    page[0] = 0x01;
    page[2] = number;
    return page;
}

// One qword: the value's bytes low first, the flags in the top byte.
void putStatistic(Block& page, std::uint16_t offset, std::uint8_t flags, std::uint64_t raw)
{
    // Seven bytes hold 56 bits, so higher bits of raw are dropped and cannot reach the flags byte.
    for (int i = 0; i < 7; ++i)
        page[offset + i] = static_cast<std::uint8_t>(raw >> (8 * i));
    page[offset + 7] = flags;
}

constexpr std::uint8_t kSupportedValid = drive::kStatFlagSupported | drive::kStatFlagValid;

// The list is an 8-byte header, a count and then that many page numbers. A list that can't be
// taken whole gives nothing at all, so a caller does not mistake a cut-off answer for a drive with
// fewer pages.
TEST(DeviceStatistics, PageListTakesTheListedPagesOrNone)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::vector<std::uint8_t>> pages;
    };
    const std::vector<std::uint8_t> header = {0x01, 0x00, 0x00, 0, 0, 0, 0, 0};
    // Puts the page number in byte 2 and appends the count and entries: with(0x00, {1, 0x01})
    // gives 10 bytes, the shortest valid list here.
    auto with = [&](std::uint8_t pageNumber, std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> bytes = header;
        bytes[2] = pageNumber;
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    const Case cases[] = {
        {"a solid state drive's list", with(0x00, {5, 0x00, 0x01, 0x05, 0x06, 0x07}),
         std::vector<std::uint8_t>{0x00, 0x01, 0x05, 0x06, 0x07}},
        {"the list filling the bytes given exactly", with(0x00, {1, 0x01}), std::vector<std::uint8_t>{0x01}},
        {"the header names page 01h", with(0x01, {2, 0x00, 0x01}), std::nullopt},
        {"no entries", with(0x00, {0}), std::nullopt},
        // The count runs past the end: a short answer, not a longer list.
        {"count past the end", with(0x00, {5, 0x00, 0x01}), std::nullopt},
        {"shorter than the header and count", header, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drive::decodeStatisticsPageList(c.bytes), c.pages);
    }
}

// Each row puts a single statistic on an otherwise empty page, so the decoder must pick the width,
// sign, unit and name from page and offset alone.
TEST(DeviceStatistics, EachStatisticAtItsOwnWidthAndSign)
{
    struct Case {
        std::uint8_t page;
        std::uint16_t offset;
        std::uint64_t raw;  // the qword's low 56 bits as stored
        const char* name;
        drive::StatisticUnit unit;
        std::int64_t value;
    };
    using U = drive::StatisticUnit;
    // The value is cut to the statistic's own width before its sign is applied. 0xAB'0000'2A4F at
    // a 4-byte counter leaves 0x2A4F, 10831; 0xFB in a signed byte is 251 - 256 = -5; 0x0107 in a
    // one-byte percentage leaves 7.
    const Case cases[] = {
        {0x01, 0x08, 1735, "Lifetime Power-On Resets", U::Count, 1735},
        // Bytes above the width are reserved: a drive's junk there is not part of the value.
        {0x01, 0x10, 0xAB'0000'2A4F, "Power-On Hours", U::Hours, 0x2A4F},
        // 6-byte counters at their top bit, and at all ones.
        {0x01, 0x18, 0x8000'0000'0000, "Logical Sectors Written", U::LogicalSectors, 0x8000'0000'0000},
        {0x01, 0x20, 0x7F'FFFF'FFFF'FFFF, "Number of Write Commands", U::Count, 0xFFFF'FFFF'FFFF},
        {0x01, 0x28, 996946554, "Logical Sectors Read", U::LogicalSectors, 996946554},
        {0x01, 0x30, 968072443, "Number of Read Commands", U::Count, 968072443},
        {0x01, 0x38, 3600000, "Date and Time Timestamp", U::Milliseconds, 3600000},
        {0x01, 0x40, 3, "Pending Error Count", U::Count, 3},
        // Temperatures are signed bytes, the minutes beside them four unsigned bytes.
        {0x05, 0x08, 0xFB, "Current Temperature", U::Celsius, -5},
        {0x05, 0x10, 0x1E, "Average Short Term Temperature", U::Celsius, 30},
        {0x05, 0x18, 0x1C, "Average Long Term Temperature", U::Celsius, 28},
        {0x05, 0x20, 0x7F, "Highest Temperature", U::Celsius, 127},
        {0x05, 0x28, 0x80, "Lowest Temperature", U::Celsius, -128},
        {0x05, 0x30, 0x2A, "Highest Average Short Term Temperature", U::Celsius, 42},
        {0x05, 0x38, 0x14, "Lowest Average Short Term Temperature", U::Celsius, 20},
        {0x05, 0x40, 0x23, "Highest Average Long Term Temperature", U::Celsius, 35},
        {0x05, 0x48, 0x16, "Lowest Average Long Term Temperature", U::Celsius, 22},
        {0x05, 0x50, 0xFFFF'FFFF, "Time in Over-Temperature", U::Minutes, 0xFFFF'FFFF},
        {0x05, 0x58, 0x46, "Specified Maximum Operating Temperature", U::Celsius, 70},
        {0x05, 0x60, 12, "Time in Under-Temperature", U::Minutes, 12},
        {0x05, 0x68, 0xFB, "Specified Minimum Operating Temperature", U::Celsius, -5},
        {0x06, 0x08, 4, "Number of Hardware Resets", U::Count, 4},
        {0x06, 0x10, 0, "Number of ASR Events", U::Count, 0},
        {0x06, 0x18, 0x0001'0002, "Number of Interface CRC Errors", U::Count, 0x0001'0002},
        {0x07, 0x08, 0x0107, "Percentage Used Endurance Indicator", U::Percent, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block page = statisticsPage(c.page);
        putStatistic(page, c.offset, kSupportedValid, c.raw);
        const auto decoded = drive::decodeStatisticsPage(page, c.page);
        ASSERT_EQ(decoded.status, drive::StatisticsPageStatus::Decoded);
        // The other known offsets of the page hold zero flags, so they are dropped and one entry
        // remains. The assert also guards the index below.
        ASSERT_EQ(decoded.statistics.size(), 1u);
        const drive::DeviceStatistic& s = decoded.statistics[0];
        EXPECT_EQ(s.page, c.page);
        EXPECT_EQ(s.offset, c.offset);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.flags, (drive::StatisticFlags{true, false, false, false}));
    }
}

TEST(DeviceStatistics, FlagsDecideWhatIsKeptAndHowItCounts)
{
    struct Case {
        const char* what;
        std::uint8_t flags;
        bool kept;
        drive::StatisticFlags decoded;
        std::int64_t value;
    };
    // The decoded flags are, in order, valid, normalized, notification supported and condition
    // met. 0xE0 is 0xC0 plus 0x20, so it adds normalized; 0x10 adds the notification and 0x08 the
    // met condition. The supported bit decides about keeping, the valid bit about the value, which
    // reads 0 without it.
    const Case cases[] = {
        {"supported and valid", 0xC0, true, {true, false, false, false}, 41},
        // Kept, so the dialog can say so, but its bytes are not a value.
        {"supported, not valid", 0x80, true, {false, false, false, false}, 0},
        {"valid without supported", 0x40, false, {}, 0},
        {"unsupported", 0x00, false, {}, 0},
        {"normalized", 0xE0, true, {true, true, false, false}, 41},
        {"notification supported", 0xD0, true, {true, false, true, false}, 41},
        {"monitored condition met", 0xC8, true, {true, false, false, true}, 41},
        // Bits 58-56 mean nothing here.
        {"all flags", 0xFF, true, {true, true, true, true}, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block page = statisticsPage(drive::kStatsTemperature);
        putStatistic(page, drive::kStatCurrentTemperature, c.flags, 41);
        const auto decoded = drive::decodeStatisticsPage(page);
        const auto* s = drive::findStatistic(decoded.statistics, drive::kStatsTemperature,
                                             drive::kStatCurrentTemperature);
        ASSERT_EQ(s != nullptr, c.kept);
        // A dropped statistic has no flags or value to compare, so the last two columns of its row
        // play no part.
        if (!s)
            continue;
        EXPECT_EQ(s->flags, c.decoded);
        EXPECT_EQ(s->value, c.value);
    }
}

TEST(DeviceStatistics, UnknownOffsetsOfAKnownPageAreLeftOut)
{
    Block page = statisticsPage(drive::kStatsGeneral);
    putStatistic(page, drive::kStatPowerOnHours, kSupportedValid, 5);
    putStatistic(page, 0x50, kSupportedValid, 0x1234);   // a later revision's statistic
    putStatistic(page, 0x1F8, kSupportedValid, 0x5678);  // the page's last qword
    const auto decoded = drive::decodeStatisticsPage(page, drive::kStatsGeneral);
    ASSERT_EQ(decoded.statistics.size(), 1u);
    EXPECT_EQ(decoded.statistics[0].offset, drive::kStatPowerOnHours);
    EXPECT_EQ(decoded.revision, 1);
}

// The checks have an order, which these rows pin down. A page of zeros is NotFilled even though
// its number 0 also differs from the 1 asked for; a wrong number is OtherPage; UnknownPage is left
// for a page that matches the request, or had none to match, but has no decoder. The number read
// is reported in each case.
TEST(DeviceStatistics, APageThatIsNotTheOneAskedForGivesNoStatistics)
{
    struct Case {
        const char* what;
        Block page;
        std::optional<std::uint8_t> requested;
        drive::StatisticsPageStatus status;
        std::uint8_t number;
    };
    Block temperature = statisticsPage(drive::kStatsTemperature);
    putStatistic(temperature, drive::kStatCurrentTemperature, kSupportedValid, 30);
    Block ones;
    ones.fill(0xFF);
    Block vendor = statisticsPage(0xFF);
    putStatistic(vendor, 0x08, kSupportedValid, 1);
    using S = drive::StatisticsPageStatus;
    const Case cases[] = {
        {"zeros, as a failed read leaves the buffer", Block{}, std::uint8_t{0x01}, S::NotFilled, 0x00},
        {"the temperature page when the general page was asked for", temperature, std::uint8_t{0x01},
         S::OtherPage, 0x05},
        {"all ones", ones, std::uint8_t{0x07}, S::OtherPage, 0xFF},
        {"all ones, nothing asked", ones, std::nullopt, S::UnknownPage, 0xFF},
        {"a vendor page, not decoded here", vendor, std::uint8_t{0xFF}, S::UnknownPage, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = drive::decodeStatisticsPage(c.page, c.requested);
        EXPECT_EQ(decoded.status, c.status);
        EXPECT_EQ(decoded.number, c.number);
        EXPECT_TRUE(decoded.statistics.empty());
    }
}

TEST(DeviceStatistics, AGarbledPageOfAKnownNumberDecodesWithinItsBounds)
{
    // Every byte set, the page number aside: every statistic claims every flag.
    Block page;
    page.fill(0xFF);
    page[2] = drive::kStatsTemperature;
    const auto decoded = drive::decodeStatisticsPage(page, drive::kStatsTemperature);
    ASSERT_EQ(decoded.status, drive::StatisticsPageStatus::Decoded);
    // The temperature page has 13 known offsets, 0x08 to 0x68 in steps of 8, and the rest of the
    // page adds none. 0xFF then reads as -1 in a signed byte and as 0xFFFF'FFFF in the four
    // unsigned ones.
    ASSERT_EQ(decoded.statistics.size(), 13u);
    EXPECT_EQ(decoded.statistics.front().value, -1);
    EXPECT_EQ(drive::findStatistic(decoded.statistics, 0x05, 0x50)->value, 0xFFFF'FFFF);
}

// The sector size comes from the identify block: 512 bytes unless word 106 is valid (bit 14 set,
// bit 15 clear) and has bit 12 set, in which case words 117-118 give it. 0x5000 has bits 14 and
// 12, so 2048 words count; 0xD000 adds bit 15, which makes the size fall back to 512.
TEST(DeviceStatistics, BytesAreSectorsTimesTheLogicalSectorSize)
{
    struct Case {
        const char* what;
        unsigned word106;
        std::uint32_t sectorWords;  // words 117-118
        std::uint8_t flags;
        std::optional<std::uint64_t> written;
    };
    // 2^47 sectors make 2^56 bytes at 512 and 2^59 at 4096, both within 64 bits. The absurd size
    // of almost 2^33 bytes would need about 2^80.
    constexpr std::uint64_t sectors = 0x8000'0000'0000;  // the counter's top bit
    const Case cases[] = {
        {"512-byte sectors, word 106 not describing them", 0x4000, 0, kSupportedValid, sectors * 512},
        // Words 117-118 count 16-bit words: 2048 words are 4096 bytes.
        {"4096-byte logical sectors", 0x5000, 2048, kSupportedValid, sectors * 4096},
        {"4096-byte logical sectors, 8 per physical", 0x7003, 2048, kSupportedValid, sectors * 4096},
        {"word 106 not valid (bit 15 set)", 0xD000, 2048, kSupportedValid, sectors * 512},
        {"word 106 valid but bit 12 clear", 0x4000, 2048, kSupportedValid, sectors * 512},
        {"statistic not valid", 0x4000, 0, drive::kStatFlagSupported, std::nullopt},
        {"statistic not supported", 0x4000, 0, drive::kStatFlagValid, std::nullopt},
        // A size no drive has would overflow: no figure rather than a wrong one.
        {"absurd sector size", 0x5000, 0xFFFF'FFFF, kSupportedValid, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block identify{};
        putWord(identify, 106, c.word106);
        putWord(identify, 117, c.sectorWords & 0xFFFF);
        putWord(identify, 118, c.sectorWords >> 16);
        Block page = statisticsPage(drive::kStatsGeneral);
        // Both counters get the same number, so one expected column serves for written and read.
        putStatistic(page, drive::kStatLogicalSectorsWritten, c.flags, sectors);
        putStatistic(page, drive::kStatLogicalSectorsRead, c.flags, sectors);
        const auto statistics = drive::decodeStatisticsPage(page).statistics;
        EXPECT_EQ(drive::bytesWritten(statistics, identify), c.written);
        EXPECT_EQ(drive::bytesRead(statistics, identify), c.written);
    }
    Block identify{};
    EXPECT_EQ(drive::bytesWritten({}, identify), std::nullopt);
}

TEST(DeviceStatistics, Texts)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Unit edges: below 1 kB whole bytes; a value rounding to 1000.0 moves up a unit;
    // TB is the largest unit.
    const Case cases[] = {
        {0, "Written: 0 B"},
        {999, "Written: 999 B"},
        {1000, "Written: 1.0 kB"},
        {999'949, "Written: 999.9 kB"},
        {999'950, "Written: 1.0 MB"},
        {512'000'000'000, "Written: 512.0 GB"},
        {999'960'000'000, "Written: 1.0 TB"},
        {12'345'678'901'234, "Written: 12.3 TB"},
        {1'500'000'000'000'000, "Written: 1500.0 TB"},
        {18'446'744'073'709'551'615u, "Written: 18446744.1 TB"},
    };
    // The unit is chosen after rounding to one decimal: 999'949 is 999.949 kB and stays 999.9 kB,
    // while 999'950 would print as 1000.0 kB and becomes 1.0 MB. The last row is the largest
    // 64-bit value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(drive::writtenText(c.bytes), c.text);
    }
    EXPECT_EQ(drive::lifeUsedText(7), "Life used: 7%");
    // The figure is not capped at 100: a drive may be past its rated life, and 255 is the largest
    // value of one byte.
    EXPECT_EQ(drive::lifeUsedText(255), "Life used: 255%");

    // The texts follow the order of the fields, and a statistic with no flags says so instead of
    // giving an empty text.
    EXPECT_EQ(drive::statisticFlagsText({true, true, false, true}), "valid, normalized, monitored condition met");
    EXPECT_EQ(drive::statisticFlagsText({}), "not valid");
    EXPECT_EQ(drive::statisticFlagsText({true, false, true, false}), "valid, notification supported");
}

}  // namespace
