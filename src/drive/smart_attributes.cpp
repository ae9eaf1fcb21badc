#include "drive/smart_attributes.h"

#include "drive/cell_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace vantrel::drive {
namespace {

// Base names, each exactly 24 characters; IDs 1 to 8 show them as "%-29s".
constexpr std::array<const char*, 14> kAttributeNameTable{
    "No Attribute Here       ", "Raw Read Error Rate     ", "Throughput Performance  ",
    "Spin Up Time            ", "Start/Stop Count        ", "Reallocated Sector Count",
    "Read Channel Margin     ", "Seek Error Rate         ", "Seek Time Performance   ",
    "Power On Hours Count    ", "Spin Retry Count        ", "Calibration Retry Count ",
    "Power Cycle Count       ", "(Unknown attribute)     ",
};
constexpr std::size_t kCalibrationRetryIndex = 11;
constexpr std::size_t kUnknownIndex = 13;

struct NamedId {
    BYTE id;
    const char* name;
};

// Names shown as they stand, no blanks added. The first eight are fixed by
// files and exports users already have; the rest name what drives commonly
// report under those IDs.
constexpr std::array<NamedId, 63> kAttributeNameOverrides{{
    {9, "Power On Hours Count"},
    {10, "Spin Retry Count"},
    {12, "Power Cycle Count"},
    {197, "Current Pending Sector Count"},
    {198, "Off-line Scan Uncorrectable Sector Count"},
    {199, "CRC Error Count"},
    {200, "Unknown"},
    {201, "Unknown"},
    {13, "Read Soft Error Rate"},
    {22, "Current Helium Level"},
    {170, "Available Reserved Space"},
    {171, "Program Fail Count"},
    {172, "Erase Fail Count"},
    {173, "Wear Leveling Count"},
    {174, "Unexpected Power Loss Count"},
    {175, "Power Loss Protection Failure"},
    {176, "Erase Fail Count (chip)"},
    {177, "Wear Range Delta"},
    {179, "Used Reserved Block Count"},
    {180, "Unused Reserved Block Count"},
    {181, "Program Fail Count Total"},
    {182, "Erase Fail Count Total"},
    {183, "Runtime Bad Block"},
    {184, "End-to-End Error"},
    {185, "Head Stability"},
    {186, "Induced Op-Vibration Detection"},
    {187, "Reported Uncorrectable Errors"},
    {188, "Command Timeout"},
    {189, "High Fly Writes"},
    {190, "Airflow Temperature"},
    {191, "G-Sense Error Rate"},
    {192, "Power-off Retract Count"},
    {193, "Load Cycle Count"},
    {194, "Temperature"},
    {195, "Hardware ECC Recovered"},
    {196, "Reallocation Event Count"},
    {202, "Data Address Mark Errors"},
    {203, "Run Out Cancel"},
    {204, "Soft ECC Correction"},
    {205, "Thermal Asperity Rate"},
    {206, "Flying Height"},
    {207, "Spin High Current"},
    {208, "Spin Buzz"},
    {209, "Offline Seek Performance"},
    {210, "Vibration During Write"},
    {211, "Vibration During Read"},
    {212, "Shock During Write"},
    {220, "Disk Shift"},
    {221, "G-Sense Error Rate"},
    {222, "Loaded Hours"},
    {223, "Load/Unload Retry Count"},
    {224, "Load Friction"},
    {225, "Load/Unload Cycle Count"},
    {226, "Load-in Time"},
    {227, "Torque Amplification Count"},
    {228, "Power-off Retract Cycle"},
    {230, "GMR Head Amplitude"},
    {231, "Life Left"},
    {232, "Endurance Remaining"},
    {233, "Media Wearout Indicator"},
    {240, "Head Flying Hours"},
    {241, "Total LBAs Written"},
    {242, "Total LBAs Read"},
}};

// Appended in this order: bit 5 comes before bit 4.
constexpr std::array<NamedId, 6> kAttributeFlagTexts{{
    {0x01, " Pre failure warranty "},
    {0x02, " Online collection "},
    {0x04, " Performance attribute "},
    {0x08, " Error rate attribute "},
    {0x20, " Self preservning attribute "},
    {0x10, " Event count attribute "},
}};

std::string padded29(const char* name)
{
    char text[32];
    std::snprintf(text, sizeof text, "%-29s", name);
    return text;
}

}  // namespace

std::vector<AttributeReading> decodeAttributes(std::span<const BYTE, 512> data, std::span<const BYTE, 512> thresholds)
{
    SmartDataBlock values;
    SmartThresholdBlock limits;
    std::memcpy(&values, data.data(), sizeof values);
    std::memcpy(&limits, thresholds.data(), sizeof limits);

    std::vector<AttributeReading> readings;
    for (std::size_t k = 0; k < kAttributeSlots; ++k) {
        const SmartAttribute& a = values.attributes[k];
        if (a.id == 0)
            continue;
        std::uint64_t raw = 0;
        for (std::size_t b = sizeof a.raw; b-- > 0;)
            raw = (raw << 8) | a.raw[b];
        readings.push_back({a.id, static_cast<BYTE>(a.flags & 0xFF), a.current, a.worst,
                            limits.thresholds[k].threshold, raw, static_cast<BYTE>(k)});
    }
    return readings;
}

std::string GetAttributeName(BYTE id)
{
    const auto* named = std::find_if(kAttributeNameOverrides.begin(), kAttributeNameOverrides.end(),
                                     [id](const NamedId& n) { return n.id == id; });
    if (named != kAttributeNameOverrides.end())
        return named->name;
    if (id >= 1 && id <= 8)
        return padded29(kAttributeNameTable[id]);
    if (id == kCalibrationRetryIndex)
        return padded29(kAttributeNameTable[kCalibrationRetryIndex]);
    return padded29(kAttributeNameTable[kUnknownIndex]);
}

std::string BuildStatusText(BYTE flagsLow)
{
    std::string status;
    for (const NamedId& flag : kAttributeFlagTexts)
        if (flagsLow & flag.id)
            status += flag.name;
    return status;
}

AttributeCells formatAttribute(const AttributeReading& reading)
{
    char code[4];
    std::snprintf(code, sizeof code, "%2X", static_cast<unsigned>(reading.id));
    return {code,
            GetAttributeName(reading.id),
            decimalText(reading.current),
            decimalText(reading.threshold),
            decimalText(reading.worst),
            BuildStatusText(reading.flagsLow)};
}

}  // namespace vantrel::drive
