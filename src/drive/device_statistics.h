#pragma once
// The Device Statistics log (log 04h) of an ATA drive: the pages it lists,
// and the statistics of its pages 01h-07h (general, free-fall, rotating
// media, general errors, temperature, transport, solid state). Bytes in, values out; reading the log and
// showing it are done elsewhere.

#include "drive/drive_health.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::drive {

// Log pages.
constexpr std::uint8_t kStatsPageList = 0x00;
constexpr std::uint8_t kStatsGeneral = 0x01;
constexpr std::uint8_t kStatsFreeFall = 0x02;
constexpr std::uint8_t kStatsRotatingMedia = 0x03;
constexpr std::uint8_t kStatsGeneralErrors = 0x04;
constexpr std::uint8_t kStatsTemperature = 0x05;
constexpr std::uint8_t kStatsTransport = 0x06;
constexpr std::uint8_t kStatsSolidState = 0x07;

// Byte offsets of the statistics other code looks up by name.
constexpr std::uint16_t kStatPowerOnHours = 0x10;              // general
constexpr std::uint16_t kStatLogicalSectorsWritten = 0x18;     // general
constexpr std::uint16_t kStatLogicalSectorsRead = 0x28;        // general
constexpr std::uint16_t kStatCurrentTemperature = 0x08;        // temperature
constexpr std::uint16_t kStatInterfaceCrcErrors = 0x18;        // transport
constexpr std::uint16_t kStatPercentageUsed = 0x08;            // solid state

// Each statistic is one little-endian qword; its flags are the top byte.
constexpr std::uint8_t kStatFlagSupported = 0x80;              // bit 63
constexpr std::uint8_t kStatFlagValid = 0x40;                  // bit 62
constexpr std::uint8_t kStatFlagNormalized = 0x20;             // bit 61
constexpr std::uint8_t kStatFlagNotificationSupported = 0x10;  // bit 60
constexpr std::uint8_t kStatFlagConditionMet = 0x08;           // bit 59

enum class StatisticUnit { Count, Hours, Minutes, Milliseconds, Celsius, Percent, LogicalSectors };

// The supported flag is not kept: an unsupported statistic is left out.
struct StatisticFlags {
    bool valid = false;
    bool normalized = false;
    bool notificationSupported = false;
    bool conditionMet = false;
    friend bool operator==(const StatisticFlags&, const StatisticFlags&) = default;
};

struct DeviceStatistic {
    std::uint8_t page = 0;
    std::uint16_t offset = 0;
    std::string_view name;  // "Power-On Hours"
    StatisticUnit unit = StatisticUnit::Count;
    StatisticFlags flags;
    std::int64_t value = 0;  // 0 when not valid: such a value counts for nothing
};

enum class StatisticsPageStatus {
    Decoded,
    NotFilled,    // the header names no page: zeros, as an unread page is left
    OtherPage,    // the header names another page than the one asked for
    UnknownPage,  // a page whose statistics are not decoded here
};

struct StatisticsPage {
    std::uint8_t number = 0;     // as its header names it
    std::uint16_t revision = 0;
    StatisticsPageStatus status = StatisticsPageStatus::NotFilled;
    std::vector<DeviceStatistic> statistics;  // only when decoded, in offset order
};

// Page 00h: the pages the drive lists, in its order (00h itself included).
// None when the header names another page, the count is zero or the list
// runs past the bytes given.
std::optional<std::vector<std::uint8_t>> decodeStatisticsPageList(std::span<const std::uint8_t> page0);

// One page's statistics. Offsets unknown here are left out, as are those
// whose supported flag is clear. With `requested`, a header naming another
// page yields OtherPage and no statistics.
StatisticsPage decodeStatisticsPage(std::span<const std::uint8_t, 512> page,
                                    std::optional<std::uint8_t> requested = std::nullopt);

// The statistic at a page and offset, valid or not; null when absent.
const DeviceStatistic* findStatistic(std::span<const DeviceStatistic> statistics, std::uint8_t page,
                                     std::uint16_t offset);

// IDENTIFY words 117-118 (a count of 16-bit words) when word 106 says they
// are set, else 512.
std::uint64_t logicalSectorBytes(std::span<const std::uint8_t, 512> identify);

// Logical sectors written (read) times the logical sector size; none when the
// statistic is missing or not valid.
std::optional<std::uint64_t> bytesWritten(std::span<const DeviceStatistic> statistics,
                                          std::span<const std::uint8_t, 512> identify);
std::optional<std::uint64_t> bytesRead(std::span<const DeviceStatistic> statistics,
                                       std::span<const std::uint8_t, 512> identify);

// A valid Percentage Used Endurance Indicator of 100% or more.
bool wornOut(const DeviceStatistic& statistic);
// Whether a statistic makes the drive a warning: worn out, or valid with its
// monitored condition met.
bool warns(const DeviceStatistic& statistic);
// Those warnings, each under its statistic's name.
std::vector<HealthReason> statisticsReasons(std::span<const DeviceStatistic> statistics);

// "Life used: 7%".
std::string lifeUsedText(std::int64_t percent);
// "Written: 12.3 TB": decimal units, one decimal place; TB is the largest
// unit, as endurance is rated in TB written; below 1 kB, whole bytes.
std::string writtenText(std::uint64_t bytes);
// "valid, normalized, monitored condition met", "not valid".
std::string statisticFlagsText(StatisticFlags flags);

}  // namespace vantrel::drive
