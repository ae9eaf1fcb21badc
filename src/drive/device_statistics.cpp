#include "drive/device_statistics.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace vantrel::drive {

namespace {

constexpr std::size_t kHeaderPageNumber = 2;
constexpr std::size_t kListCount = 8;
constexpr std::size_t kListFirst = 9;
constexpr std::size_t kFlagsByte = 7;

// A statistic's value is its low bytes; the bytes above them up to the flags
// are reserved, so the value is read at its own width, never wider.
struct StatisticInfo {
    std::uint8_t page;
    std::uint16_t offset;
    std::uint8_t width;  // bytes
    bool isSigned;
    StatisticUnit unit;
    std::string_view name;
};

using U = StatisticUnit;
constexpr StatisticInfo kStatistics[] = {
    {kStatsGeneral, 0x08, 4, false, U::Count, "Lifetime Power-On Resets"},
    {kStatsGeneral, kStatPowerOnHours, 4, false, U::Hours, "Power-On Hours"},
    {kStatsGeneral, kStatLogicalSectorsWritten, 6, false, U::LogicalSectors, "Logical Sectors Written"},
    {kStatsGeneral, 0x20, 6, false, U::Count, "Number of Write Commands"},
    {kStatsGeneral, kStatLogicalSectorsRead, 6, false, U::LogicalSectors, "Logical Sectors Read"},
    {kStatsGeneral, 0x30, 6, false, U::Count, "Number of Read Commands"},
    {kStatsGeneral, 0x38, 6, false, U::Milliseconds, "Date and Time Timestamp"},
    {kStatsGeneral, 0x40, 4, false, U::Count, "Pending Error Count"},
    {kStatsFreeFall, 0x08, 4, false, U::Count, "Number of Free-Fall Events Detected"},
    {kStatsFreeFall, 0x10, 4, false, U::Count, "Overlimit Shock Events"},
    {kStatsRotatingMedia, 0x08, 4, false, U::Hours, "Spindle Motor Power-On Hours"},
    {kStatsRotatingMedia, 0x10, 4, false, U::Hours, "Head Flying Hours"},
    {kStatsRotatingMedia, 0x18, 4, false, U::Count, "Head Load Events"},
    {kStatsRotatingMedia, 0x20, 4, false, U::Count, "Number of Reallocated Logical Sectors"},
    {kStatsRotatingMedia, 0x28, 4, false, U::Count, "Read Recovery Attempts"},
    {kStatsRotatingMedia, 0x30, 4, false, U::Count, "Number of Mechanical Start Failures"},
    {kStatsRotatingMedia, 0x38, 4, false, U::Count, "Number of Reallocation Candidate Logical Sectors"},
    {kStatsRotatingMedia, 0x40, 4, false, U::Count, "Number of High Priority Unload Events"},
    {kStatsGeneralErrors, 0x08, 4, false, U::Count, "Number of Reported Uncorrectable Errors"},
    {kStatsGeneralErrors, 0x10, 4, false, U::Count, "Resets Between Command Acceptance and Completion"},
    // Temperatures are two's complement degrees Celsius.
    {kStatsTemperature, kStatCurrentTemperature, 1, true, U::Celsius, "Current Temperature"},
    {kStatsTemperature, 0x10, 1, true, U::Celsius, "Average Short Term Temperature"},
    {kStatsTemperature, 0x18, 1, true, U::Celsius, "Average Long Term Temperature"},
    {kStatsTemperature, 0x20, 1, true, U::Celsius, "Highest Temperature"},
    {kStatsTemperature, 0x28, 1, true, U::Celsius, "Lowest Temperature"},
    {kStatsTemperature, 0x30, 1, true, U::Celsius, "Highest Average Short Term Temperature"},
    {kStatsTemperature, 0x38, 1, true, U::Celsius, "Lowest Average Short Term Temperature"},
    {kStatsTemperature, 0x40, 1, true, U::Celsius, "Highest Average Long Term Temperature"},
    {kStatsTemperature, 0x48, 1, true, U::Celsius, "Lowest Average Long Term Temperature"},
    {kStatsTemperature, 0x50, 4, false, U::Minutes, "Time in Over-Temperature"},
    {kStatsTemperature, 0x58, 1, true, U::Celsius, "Specified Maximum Operating Temperature"},
    {kStatsTemperature, 0x60, 4, false, U::Minutes, "Time in Under-Temperature"},
    {kStatsTemperature, 0x68, 1, true, U::Celsius, "Specified Minimum Operating Temperature"},
    {kStatsTransport, 0x08, 4, false, U::Count, "Number of Hardware Resets"},
    {kStatsTransport, 0x10, 4, false, U::Count, "Number of ASR Events"},
    {kStatsTransport, kStatInterfaceCrcErrors, 4, false, U::Count, "Number of Interface CRC Errors"},
    {kStatsSolidState, kStatPercentageUsed, 1, false, U::Percent, "Percentage Used Endurance Indicator"},
};

bool decodedHere(std::uint8_t page)
{
    return std::any_of(std::begin(kStatistics), std::end(kStatistics),
                       [page](const StatisticInfo& info) { return info.page == page; });
}

std::int64_t readValue(std::span<const std::uint8_t, 512> page, const StatisticInfo& info)
{
    if (info.isSigned)
        return static_cast<std::int8_t>(page[info.offset]);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < info.width; ++i)
        value |= std::uint64_t{page[info.offset + i]} << (8 * i);
    return static_cast<std::int64_t>(value);  // at most 48 bits
}

std::optional<std::uint64_t> sectorsTimesSize(std::span<const DeviceStatistic> statistics, std::uint16_t offset,
                                              std::span<const std::uint8_t, 512> identify)
{
    const DeviceStatistic* sectors = findStatistic(statistics, kStatsGeneral, offset);
    if (!sectors || !sectors->flags.valid)
        return std::nullopt;
    const auto count = static_cast<std::uint64_t>(sectors->value);
    const std::uint64_t size = logicalSectorBytes(identify);
    if (count > std::numeric_limits<std::uint64_t>::max() / size)
        return std::nullopt;
    return count * size;
}

std::uint16_t word(std::span<const std::uint8_t, 512> block, std::size_t index)
{
    return static_cast<std::uint16_t>(block[2 * index] | (block[2 * index + 1] << 8));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeStatisticsPageList(std::span<const std::uint8_t> page0)
{
    if (page0.size() < kListFirst || page0[kHeaderPageNumber] != kStatsPageList)
        return std::nullopt;
    const std::size_t count = page0[kListCount];
    if (count == 0 || kListFirst + count > page0.size())
        return std::nullopt;
    const auto list = page0.subspan(kListFirst, count);
    return std::vector<std::uint8_t>(list.begin(), list.end());
}

StatisticsPage decodeStatisticsPage(std::span<const std::uint8_t, 512> page, std::optional<std::uint8_t> requested)
{
    StatisticsPage result;
    result.number = page[kHeaderPageNumber];
    result.revision = static_cast<std::uint16_t>(page[0] | (page[1] << 8));
    if (result.number == 0) {
        result.status = StatisticsPageStatus::NotFilled;
        return result;
    }
    if (requested && result.number != *requested) {
        result.status = StatisticsPageStatus::OtherPage;
        return result;
    }
    if (!decodedHere(result.number)) {
        result.status = StatisticsPageStatus::UnknownPage;
        return result;
    }
    result.status = StatisticsPageStatus::Decoded;
    for (const StatisticInfo& info : kStatistics) {
        if (info.page != result.number)
            continue;
        const std::uint8_t flags = page[info.offset + kFlagsByte];
        if (!(flags & kStatFlagSupported))
            continue;
        DeviceStatistic statistic;
        statistic.page = info.page;
        statistic.offset = info.offset;
        statistic.name = info.name;
        statistic.unit = info.unit;
        statistic.flags = {(flags & kStatFlagValid) != 0, (flags & kStatFlagNormalized) != 0,
                           (flags & kStatFlagNotificationSupported) != 0, (flags & kStatFlagConditionMet) != 0};
        if (statistic.flags.valid)
            statistic.value = readValue(page, info);
        result.statistics.push_back(statistic);
    }
    return result;
}

const DeviceStatistic* findStatistic(std::span<const DeviceStatistic> statistics, std::uint8_t page,
                                     std::uint16_t offset)
{
    const auto found = std::find_if(statistics.begin(), statistics.end(), [&](const DeviceStatistic& s) {
        return s.page == page && s.offset == offset;
    });
    return found == statistics.end() ? nullptr : &*found;
}

std::uint64_t logicalSectorBytes(std::span<const std::uint8_t, 512> identify)
{
    // Word 106 counts only when bit 15 is clear and bit 14 set; bit 12 then
    // says the logical sector is longer than 256 words.
    const std::uint16_t sizes = word(identify, 106);
    if ((sizes & 0xD000) != 0x5000)
        return 512;
    const std::uint64_t words = word(identify, 117) | (std::uint64_t{word(identify, 118)} << 16);
    return words == 0 ? 512 : 2 * words;
}

std::optional<std::uint64_t> bytesWritten(std::span<const DeviceStatistic> statistics,
                                          std::span<const std::uint8_t, 512> identify)
{
    return sectorsTimesSize(statistics, kStatLogicalSectorsWritten, identify);
}

std::optional<std::uint64_t> bytesRead(std::span<const DeviceStatistic> statistics,
                                       std::span<const std::uint8_t, 512> identify)
{
    return sectorsTimesSize(statistics, kStatLogicalSectorsRead, identify);
}

bool wornOut(const DeviceStatistic& s)
{
    return s.flags.valid && s.page == kStatsSolidState && s.offset == kStatPercentageUsed && s.value >= 100;
}

bool warns(const DeviceStatistic& s)
{
    return wornOut(s) || (s.flags.valid && s.flags.conditionMet);
}

std::vector<HealthReason> statisticsReasons(std::span<const DeviceStatistic> statistics)
{
    std::vector<HealthReason> reasons;
    for (const DeviceStatistic& s : statistics) {
        if (wornOut(s))
            reasons.push_back({Verdict::Warning, std::string(s.name),
                               std::to_string(s.value) + "% of the rated endurance used"});
        else if (warns(s))
            reasons.push_back({Verdict::Warning, std::string(s.name), "the drive's monitored condition is met"});
    }
    return reasons;
}

std::string lifeUsedText(std::int64_t percent)
{
    return "Life used: " + std::to_string(percent) + "%";
}

std::string writtenText(std::uint64_t bytes)
{
    constexpr std::array<const char*, 4> units = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000)
        return "Written: " + std::to_string(bytes) + " B";
    std::uint64_t scale = 1000;
    std::size_t unit = 0;
    // Tenths of the unit, rounded half up; a value that rounds to 1000.0
    // is shown in the next unit.
    auto tenths = [&] {
        const std::uint64_t step = scale / 10;
        return bytes / step + ((bytes % step) * 2 >= step ? 1 : 0);
    };
    while (unit + 1 < units.size() && tenths() >= 10000) {
        scale *= 1000;
        ++unit;
    }
    const std::uint64_t t = tenths();
    return "Written: " + std::to_string(t / 10) + "." + std::to_string(t % 10) + " " + units[unit];
}

std::string statisticFlagsText(StatisticFlags flags)
{
    std::string text = flags.valid ? "valid" : "not valid";
    if (flags.normalized)
        text += ", normalized";
    if (flags.notificationSupported)
        text += ", notification supported";
    if (flags.conditionMet)
        text += ", monitored condition met";
    return text;
}

}  // namespace vantrel::drive
