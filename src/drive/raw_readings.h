#pragma once
// What an attribute's 48-bit raw value stands for, for the IDs whose raw value
// has a meaning drives agree on. Read as smartctl reads them when it knows
// nothing of the drive model, so the two programs show the same numbers.

#include "platform/win32.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::drive {

enum class RawUnit { Hours, PowerCycles, Sectors, Events, Errors, Celsius };

struct RawReading {
    RawUnit unit;
    const char* quantity;  // what is counted or measured, lower case
    // The reading: a count, or whole degrees Celsius (may be negative).
    std::int64_t value;
    // Lowest and highest temperature, when the drive packs them beside it.
    std::optional<int> minimum;
    std::optional<int> maximum;
    // The raw value as smartctl prints it for this ID ("31 (Min/Max 20/45)",
    // "1000 (0 2)"): the reading first, then what the other bytes hold.
    std::string text;
};

// Null for an ID without a known reading.
std::optional<RawReading> readRawValue(BYTE id, std::uint64_t raw);

// Texts are single-byte, one byte a character, as every text of the program:
// the degree sign is Latin-1's.
constexpr const char* kDegreesCelsius = "\xB0" "C";

constexpr std::uint64_t kRawValueMask = (std::uint64_t{1} << 48) - 1;

}  // namespace vantrel::drive
