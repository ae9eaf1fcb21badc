#pragma once
// Writes the fields of 512-byte drive blocks the way drives lay them out.

#include "platform/win32.h"

#include <array>
#include <string>

namespace vantrel::testing {

using Block = std::array<BYTE, 512>;

// An IDENTIFY text field: two characters a word, the first in the high byte,
// padded with blanks.
inline void putAtaText(Block& sector, std::size_t offset, std::size_t length, const std::string& text)
{
    std::string padded = text;
    padded.resize(length, ' ');
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sector[offset + i] = static_cast<BYTE>(padded[i + 1]);
        sector[offset + i + 1] = static_cast<BYTE>(padded[i]);
    }
}

inline void putWord(Block& sector, std::size_t word, unsigned value)
{
    sector[2 * word] = value & 0xFF;
    sector[2 * word + 1] = (value >> 8) & 0xFF;
}

// SMART READ DATA / READ THRESHOLDS entries: 12 bytes each from offset 2.
inline void putAttribute(Block& block, std::size_t slot, BYTE id, WORD flags, BYTE current, BYTE worst)
{
    BYTE* a = block.data() + 2 + 12 * slot;
    a[0] = id;
    a[1] = flags & 0xFF;
    a[2] = flags >> 8;
    a[3] = current;
    a[4] = worst;
}

inline void putThreshold(Block& block, std::size_t slot, BYTE id, BYTE threshold)
{
    BYTE* t = block.data() + 2 + 12 * slot;
    t[0] = id;
    t[1] = threshold;
}

}  // namespace vantrel::testing
