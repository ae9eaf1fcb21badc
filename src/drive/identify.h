#pragma once
// The fields of the 512-byte IDENTIFY (PACKET) DEVICE block the disk table shows.

#include "platform/win32.h"

#include <span>
#include <string>

namespace vantrel::drive {

// Byte offsets and lengths of the ATA character fields.
struct AtaTextField {
    std::size_t offset;
    WORD length;
};
constexpr AtaTextField kSerialNumber{20, 20};
constexpr AtaTextField kFirmwareRevision{46, 8};
constexpr AtaTextField kModelNumber{54, 40};

// Word indices of the geometry the disk table shows.
constexpr std::size_t kWordCylinders = 1;
constexpr std::size_t kWordHeads = 3;
constexpr std::size_t kWordSectorsPerTrack = 6;

// ATA strings keep the first character of each pair in the high byte of its
// word; this exchanges the bytes of every whole pair in the first `count`.
void SwapBytePairs(char* text, WORD count);

// The text of a field already in reading order: up to its first zero byte,
// at most the field's length, filler blanks kept.
std::string ataFieldText(std::span<const BYTE, 512> sector, AtaTextField field);

// One little-endian word of the block.
WORD identifyWord(std::span<const BYTE, 512> sector, std::size_t word);

}  // namespace vantrel::drive
