#pragma once
// ATA opcodes and SMART sub-commands the program sends.

#include <cstdint>

namespace vantrel::drive::ata {

constexpr std::uint8_t IDENTIFY_DEVICE = 0xEC;
constexpr std::uint8_t IDENTIFY_PACKET_DEVICE = 0xA1;
constexpr std::uint8_t SMART = 0xB0;

// SMART sub-commands go in the features register.
constexpr std::uint8_t SMART_READ_DATA = 0xD0;
constexpr std::uint8_t SMART_READ_THRESHOLDS = 0xD1;
constexpr std::uint8_t SMART_ENABLE_OPERATIONS = 0xD8;

// Every SMART command carries this signature in cylinder low / high.
constexpr std::uint8_t SMART_CYL_LOW = 0x4F;
constexpr std::uint8_t SMART_CYL_HIGH = 0xC2;

// Drive/head: bits 7 and 5 always set, bit 4 selects the slave.
constexpr std::uint8_t DRIVE_HEAD_MASTER = 0xA0;
constexpr std::uint8_t DRIVE_HEAD_SLAVE_BIT = 0x10;

constexpr unsigned SECTOR_SIZE = 512;

}  // namespace vantrel::drive::ata
