#pragma once
// SMART READ DATA / READ THRESHOLDS blocks: decoding into values, and the
// exact cell texts of the attribute table.

#include "platform/win32.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::drive {

constexpr std::size_t kAttributeSlots = 30;

#pragma pack(push, 1)
struct SmartAttribute {
    BYTE id;  // 0: empty slot
    WORD flags;
    BYTE current;
    BYTE worst;
    BYTE raw[6];
    BYTE reserved;
};
struct SmartDataBlock {
    WORD revision;
    SmartAttribute attributes[kAttributeSlots];
    BYTE rest[150];
};
struct SmartThreshold {
    BYTE id;
    BYTE threshold;
    BYTE reserved[10];
};
struct SmartThresholdBlock {
    WORD revision;
    SmartThreshold thresholds[kAttributeSlots];
    BYTE rest[150];
};
#pragma pack(pop)
static_assert(sizeof(SmartAttribute) == 12 && sizeof(SmartThreshold) == 12);
static_assert(sizeof(SmartDataBlock) == 512 && sizeof(SmartThresholdBlock) == 512);

// One occupied slot, with the threshold of the same slot.
struct AttributeReading {
    BYTE id;
    BYTE flagsLow;  // only the low byte of the flag word carries meaning here
    BYTE current;
    BYTE worst;
    BYTE threshold;
    std::uint64_t raw = 0;  // the slot's six raw bytes, least significant first
    BYTE slot = 0;  // 0..29 in the block; one ID may fill two slots
};

// Occupied slots in slot order; threshold slot k pairs with attribute slot k,
// whatever ID the threshold slot carries.
std::vector<AttributeReading> decodeAttributes(std::span<const BYTE, 512> data,
                                               std::span<const BYTE, 512> thresholds);

std::string GetAttributeName(BYTE id);
std::string BuildStatusText(BYTE flagsLow);

// The six cells of an attribute row, columns 0 to 5.
enum class AttributeColumn { Code, Name, Current, Threshold, Worst, Status, Count };
struct AttributeCells {
    std::string code, name, current, threshold, worst, status;
};
AttributeCells formatAttribute(const AttributeReading& reading);

}  // namespace vantrel::drive
