/*
 * Reads text and words from an IDENTIFY block. ataFieldText does no swapping, so a field still in
 * ATA byte order has to go through SwapBytePairs first.
 */
#include "drive/identify.h"

#include <cstring>
#include <utility>

namespace vantrel::drive {

void SwapBytePairs(char* text, WORD count)
{
    // Whole pairs only: an odd count never reaches past the field.
    for (std::size_t i = 0; i + 1 < count; i += 2)
        std::swap(text[i], text[i + 1]);
}

std::string ataFieldText(std::span<const BYTE, 512> sector, AtaTextField field)
{
    const char* text = reinterpret_cast<const char*>(sector.data() + field.offset);
    // The search stops at the field's length, as a full field has no terminator.
    const void* end = std::memchr(text, '\0', field.length);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : field.length;
    return std::string(text, length);
}

WORD identifyWord(std::span<const BYTE, 512> sector, std::size_t word)
{
    return static_cast<WORD>(sector[2 * word] | (sector[2 * word + 1] << 8));
}

}  // namespace vantrel::drive
