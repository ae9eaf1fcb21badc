/*
 * Checks how text and numbers are taken out of a 512-byte IDENTIFY sector. Text is stored with the
 * bytes of each pair exchanged, so it goes through SwapBytePairs before ataFieldText reads it;
 * numeric words are read straight from the raw sector by identifyWord.
 */
#include "drive/identify.h"

#include <gtest/gtest.h>

#include "ata_blocks.h"

#include <array>
#include <cstring>

namespace vantrel::drive {
namespace {

void putAtaText(std::array<BYTE, 512>& sector, AtaTextField field, const std::string& text)
{
    testing::putAtaText(sector, field.offset, field.length, text);
}

// Swaps the field inside the caller's sector, so call it once per field: a second call would
// exchange the pairs back. Later reads of that field use ataFieldText alone.
std::string swapAndRead(std::array<BYTE, 512>& sector, AtaTextField field)
{
    SwapBytePairs(reinterpret_cast<char*>(sector.data() + field.offset), field.length);
    return ataFieldText(sector, field);
}

TEST(SwapBytePairs, ExchangesEachPairWithinCount)
{
    // Count 4 covers the pairs "ab" and " c", giving "ba" and "c "; "dXY" lies beyond it.
    char text[] = "ab cdXY";
    SwapBytePairs(text, 4);
    EXPECT_STREQ(text, "bac dXY");
    char odd[] = "abcZ";
    SwapBytePairs(odd, 3);  // only whole pairs: byte 3 stays where it is
    EXPECT_STREQ(odd, "bacZ");
}

TEST(IdentifyTexts, PaddingKeptAndFieldsIndependent)
{
    std::array<BYTE, 512> sector{};
    putAtaText(sector, kModelNumber, "VANTREL VD-4000");
    putAtaText(sector, kFirmwareRevision, "FW1.02");
    putAtaText(sector, kSerialNumber, "ABCDEFGHIJ0123456789");  // all 20 characters used

    EXPECT_EQ(swapAndRead(sector, kModelNumber), "VANTREL VD-4000                         ");
    EXPECT_EQ(swapAndRead(sector, kFirmwareRevision), "FW1.02  ");
    EXPECT_EQ(swapAndRead(sector, kSerialNumber), "ABCDEFGHIJ0123456789");
    // The full serial does not run on into the firmware text next to it.
    EXPECT_EQ(ataFieldText(sector, kFirmwareRevision), "FW1.02  ");
}

TEST(IdentifyTexts, ZeroByteEndsTheText)
{
    std::array<BYTE, 512> sector{};
    putAtaText(sector, kModelNumber, "DISK");
    // Both bytes of the pair are zero, so the swap cannot move a space ahead of the terminator.
    sector[kModelNumber.offset + 4] = 0;  // after swapping: "DISK\0..."
    sector[kModelNumber.offset + 5] = 0;
    EXPECT_EQ(swapAndRead(sector, kModelNumber), "DISK");
}

TEST(IdentifyWords, LittleEndianGeometry)
{
    std::array<BYTE, 512> sector{};
    // Word n starts at byte 2n, low byte first: 0xFF + 0x3F * 256 = 16383.
    sector[2] = 0xFF;  // word 1 = 16383
    sector[3] = 0x3F;
    sector[6] = 16;  // word 3
    sector[12] = 63;  // word 6
    EXPECT_EQ(identifyWord(sector, kWordCylinders), 16383);
    EXPECT_EQ(identifyWord(sector, kWordHeads), 16);
    EXPECT_EQ(identifyWord(sector, kWordSectorsPerTrack), 63);
}

}  // namespace
}  // namespace vantrel::drive
