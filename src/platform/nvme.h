#pragma once
// NVMe drives behind the SMART device: the two admin commands a health view
// needs, the fields of their blocks, and how win32.cpp answers the program's
// four ATA-shaped requests for a position holding an NVMe controller. The
// drive core reads the fields; the platform never includes the drive core.

#include "platform/ata.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

namespace vantrel::nvme {

// The only admin commands Vantrel ever sends.
constexpr BYTE ADMIN_GET_LOG_PAGE = 0x02;
constexpr BYTE ADMIN_IDENTIFY = 0x06;
constexpr DWORD IDENTIFY_CNS_CONTROLLER = 1;  // CDW10
constexpr BYTE LOG_SMART_HEALTH = 0x02;
constexpr DWORD NSID_ALL = 0xFFFFFFFF;        // the log of the whole controller
constexpr std::size_t IDENTIFY_SIZE = 4096;
constexpr std::size_t HEALTH_LOG_SIZE = 512;
// Get Log Page CDW10: number of dwords minus one in bits 16-31, the log ID below.
constexpr DWORD HEALTH_LOG_CDW10 = ((HEALTH_LOG_SIZE / 4 - 1) << 16) | LOG_SMART_HEALTH;
static_assert(HEALTH_LOG_CDW10 == 0x007F0002);
static_assert(HEALTH_LOG_SIZE == ata::SECTOR_SIZE, "READ DATA carries the health log itself");

// The two as typed requests.
constexpr platform::NvmeAdminCommand identifyController()
{
    return {ADMIN_IDENTIFY, 0, IDENTIFY_CNS_CONTROLLER, IDENTIFY_SIZE};
}
constexpr platform::NvmeAdminCommand healthLog()
{
    return {ADMIN_GET_LOG_PAGE, NSID_ALL, HEALTH_LOG_CDW10, HEALTH_LOG_SIZE};
}

// Identify Controller: ASCII texts padded with blanks, in reading order.
struct TextField {
    std::size_t offset;
    std::size_t length;
};
constexpr TextField SERIAL_NUMBER{4, 20};
constexpr TextField MODEL_NUMBER{24, 40};
constexpr TextField FIRMWARE_REVISION{64, 8};
constexpr std::size_t WCTEMP_OFFSET = 266;  // warning composite temperature, kelvin, 0: none
constexpr std::size_t CCTEMP_OFFSET = 268;  // critical composite temperature

// Where the same texts go in the ATA-shaped IDENTIFY block: ATA's serial
// number, firmware revision and model number, of the same widths.
constexpr std::size_t ATA_SERIAL_OFFSET = 20;
constexpr std::size_t ATA_FIRMWARE_OFFSET = 46;
constexpr std::size_t ATA_MODEL_OFFSET = 54;
static_assert(SERIAL_NUMBER.length == 20 && FIRMWARE_REVISION.length == 8 && MODEL_NUMBER.length == 40);

// The block that answers READ THRESHOLDS: WCTEMP at bytes 0-1, CCTEMP at
// 2-3, little-endian kelvin as Identify gives them, the rest zero.
constexpr std::size_t THRESHOLD_WARNING_OFFSET = 0;
constexpr std::size_t THRESHOLD_CRITICAL_OFFSET = 2;

// The four requests, as an NVMe position tells them apart.
enum class Request { Enable, Identify, ReadData, ReadThresholds };

// Which request a command is, when it is one an NVMe position answers:
// IDENTIFY DEVICE, or SMART ENABLE / READ DATA / READ THRESHOLDS with the
// SMART signature, each with its own control code and data size.
// IDENTIFY PACKET DEVICE and everything else: none.
constexpr std::optional<Request> requestOf(DWORD controlCode, const IDEREGS& regs, std::size_t dataSize)
{
    const bool dataIn = controlCode == SMART_RCV_DRIVE_DATA && dataSize == ata::SECTOR_SIZE;
    const bool noData = controlCode == SMART_SEND_DRIVE_COMMAND && dataSize == 0;
    if (regs.bCommandReg == ata::IDENTIFY_DEVICE)
        return dataIn ? std::optional(Request::Identify) : std::nullopt;
    if (regs.bCommandReg != ata::SMART || regs.bCylLowReg != ata::SMART_CYL_LOW
        || regs.bCylHighReg != ata::SMART_CYL_HIGH)
        return std::nullopt;
    switch (regs.bFeaturesReg) {
    case ata::SMART_ENABLE_OPERATIONS:
        return noData ? std::optional(Request::Enable) : std::nullopt;
    case ata::SMART_READ_DATA:
        return dataIn ? std::optional(Request::ReadData) : std::nullopt;
    case ata::SMART_READ_THRESHOLDS:
        return dataIn ? std::optional(Request::ReadThresholds) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// IDENTIFY's answer: the controller's serial number, firmware revision and
// model number where ATA keeps them, each pair of bytes exchanged as ATA
// stores its texts; every other byte zero.
inline void ataIdentifyFromController(std::span<const BYTE, IDENTIFY_SIZE> controller,
                                      std::span<BYTE, ata::SECTOR_SIZE> block)
{
    std::fill(block.begin(), block.end(), BYTE{0});
    const auto place = [&](TextField from, std::size_t to) {
        for (std::size_t i = 0; i + 1 < from.length; i += 2) {
            block[to + i] = controller[from.offset + i + 1];
            block[to + i + 1] = controller[from.offset + i];
        }
    };
    place(SERIAL_NUMBER, ATA_SERIAL_OFFSET);
    place(FIRMWARE_REVISION, ATA_FIRMWARE_OFFSET);
    place(MODEL_NUMBER, ATA_MODEL_OFFSET);
}

// READ THRESHOLDS' answer: the two temperature thresholds, bytes as Identify has them.
inline void thresholdsFromController(std::span<const BYTE, IDENTIFY_SIZE> controller,
                                     std::span<BYTE, ata::SECTOR_SIZE> block)
{
    std::fill(block.begin(), block.end(), BYTE{0});
    block[THRESHOLD_WARNING_OFFSET] = controller[WCTEMP_OFFSET];
    block[THRESHOLD_WARNING_OFFSET + 1] = controller[WCTEMP_OFFSET + 1];
    block[THRESHOLD_CRITICAL_OFFSET] = controller[CCTEMP_OFFSET];
    block[THRESHOLD_CRITICAL_OFFSET + 1] = controller[CCTEMP_OFFSET + 1];
}

}  // namespace vantrel::nvme
