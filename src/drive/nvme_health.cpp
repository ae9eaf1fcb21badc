#include "drive/nvme_health.h"

#include <algorithm>

namespace vantrel::drive {
namespace {

// The health log is little-endian throughout.
std::uint64_t littleEndian(std::span<const BYTE> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t k = bytes.size(); k-- > 0;)
        value = (value << 8) | bytes[k];
    return value;
}

UInt128 counterAt(std::span<const BYTE, 512> log, std::size_t offset)
{
    return {littleEndian(log.subspan(offset, 8)), littleEndian(log.subspan(offset + 8, 8))};
}

constexpr const char* kWarningBitNames[8] = {
    "available spare below threshold",
    "temperature beyond a threshold",
    "reliability degraded",
    "media read-only",
    "volatile memory backup not working",
    "persistent memory region read-only",
    "reserved bit 6",
    "reserved bit 7",
};

}  // namespace

std::string criticalWarningNames(BYTE bits)
{
    std::string names;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        if (!names.empty())
            names += ", ";
        names += kWarningBitNames[bit];
    }
    return names;
}

std::string decimalText(UInt128 value)
{
    if (value.high == 0)
        return std::to_string(value.low);
    // Long division by 10 on 32-bit limbs, most significant first.
    std::uint32_t limbs[4] = {static_cast<std::uint32_t>(value.high >> 32), static_cast<std::uint32_t>(value.high),
                              static_cast<std::uint32_t>(value.low >> 32), static_cast<std::uint32_t>(value.low)};
    std::string digits;
    while (std::any_of(std::begin(limbs), std::end(limbs), [](std::uint32_t limb) { return limb != 0; })) {
        std::uint64_t remainder = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t current = (remainder << 32) | limb;
            limb = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.push_back(static_cast<char>('0' + remainder));
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

double toDouble(UInt128 value)
{
    return static_cast<double>(value.high) * 18446744073709551616.0 + static_cast<double>(value.low);
}

NvmeHealth decodeNvmeHealth(std::span<const BYTE, 512> log)
{
    NvmeHealth health;
    health.criticalWarning = log[0];
    health.temperatureKelvin = static_cast<unsigned>(littleEndian(log.subspan(1, 2)));
    health.availableSpare = log[3];
    health.spareThreshold = log[4];
    health.percentageUsed = log[5];
    health.dataUnitsRead = counterAt(log, 32);
    health.dataUnitsWritten = counterAt(log, 48);
    health.hostReadCommands = counterAt(log, 64);
    health.hostWriteCommands = counterAt(log, 80);
    health.controllerBusyMinutes = counterAt(log, 96);
    health.powerCycles = counterAt(log, 112);
    health.powerOnHours = counterAt(log, 128);
    health.unsafeShutdowns = counterAt(log, 144);
    health.mediaErrors = counterAt(log, 160);
    health.errorLogEntries = counterAt(log, 176);
    return health;
}

NvmeTemperatureThresholds decodeNvmeThresholds(std::span<const BYTE, 512> block)
{
    return {static_cast<unsigned>(littleEndian(block.subspan(kNvmeWarningTempOffset, 2))),
            static_cast<unsigned>(littleEndian(block.subspan(kNvmeCriticalTempOffset, 2)))};
}

void encodeNvmeThresholds(const NvmeTemperatureThresholds& thresholds, std::span<BYTE, 512> block)
{
    std::fill(block.begin(), block.end(), BYTE{0});
    block[kNvmeWarningTempOffset] = static_cast<BYTE>(thresholds.warningKelvin & 0xFF);
    block[kNvmeWarningTempOffset + 1] = static_cast<BYTE>(thresholds.warningKelvin >> 8);
    block[kNvmeCriticalTempOffset] = static_cast<BYTE>(thresholds.criticalKelvin & 0xFF);
    block[kNvmeCriticalTempOffset + 1] = static_cast<BYTE>(thresholds.criticalKelvin >> 8);
}

}  // namespace vantrel::drive
