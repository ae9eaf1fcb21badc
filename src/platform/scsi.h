#pragma once
// SCSI disks: the commands their health is read with, each an exact block.
// All of them only read; none changes a counter (no LOG SELECT, no MODE
// SELECT) but SEND DIAGNOSTIC, which starts or aborts a self-test.

#include "platform/drive_request.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace vantrel::scsi {

constexpr std::uint8_t TEST_UNIT_READY = 0x00;
constexpr std::uint8_t REQUEST_SENSE = 0x03;
constexpr std::uint8_t INQUIRY = 0x12;
constexpr std::uint8_t MODE_SENSE_6 = 0x1A;
constexpr std::uint8_t SEND_DIAGNOSTIC = 0x1D;
constexpr std::uint8_t READ_DEFECT_DATA_10 = 0x37;
constexpr std::uint8_t LOG_SENSE = 0x4D;
constexpr std::uint8_t MODE_SENSE_10 = 0x5A;
constexpr std::uint8_t READ_DEFECT_DATA_12 = 0xB7;

// The sense key of a reset or changed mode parameters: the command it fails
// was not carried out, and the next one is.
constexpr std::uint8_t SENSE_UNIT_ATTENTION = 0x06;

// Log pages read, cumulative values (page control 01b).
constexpr std::uint8_t LOG_SUPPORTED_PAGES = 0x00;
constexpr std::uint8_t LOG_WRITE_ERRORS = 0x02;
constexpr std::uint8_t LOG_READ_ERRORS = 0x03;
constexpr std::uint8_t LOG_VERIFY_ERRORS = 0x05;
constexpr std::uint8_t LOG_NON_MEDIUM_ERRORS = 0x06;
constexpr std::uint8_t LOG_TEMPERATURE = 0x0D;
constexpr std::uint8_t LOG_START_STOP_CYCLES = 0x0E;
constexpr std::uint8_t LOG_SELF_TEST_RESULTS = 0x10;
constexpr std::uint8_t LOG_SOLID_STATE_MEDIA = 0x11;
constexpr std::uint8_t LOG_BACKGROUND_SCAN = 0x15;
constexpr std::uint8_t LOG_INFORMATIONAL_EXCEPTIONS = 0x2F;
constexpr std::initializer_list<std::uint8_t> kHealthLogPages = {
    LOG_WRITE_ERRORS,       LOG_READ_ERRORS,       LOG_VERIFY_ERRORS,   LOG_NON_MEDIUM_ERRORS,
    LOG_TEMPERATURE,        LOG_START_STOP_CYCLES, LOG_SELF_TEST_RESULTS, LOG_SOLID_STATE_MEDIA,
    LOG_BACKGROUND_SCAN,    LOG_INFORMATIONAL_EXCEPTIONS};

constexpr std::uint8_t MODE_INFORMATIONAL_EXCEPTIONS = 0x1C;
constexpr std::uint8_t VPD_UNIT_SERIAL_NUMBER = 0x80;
constexpr std::uint8_t VPD_DEVICE_IDENTIFICATION = 0x83;

// SEND DIAGNOSTIC's self-test codes (byte 1, bits 7-5).
constexpr std::uint8_t SELF_TEST_BACKGROUND_SHORT = 1;
constexpr std::uint8_t SELF_TEST_BACKGROUND_EXTENDED = 2;
constexpr std::uint8_t SELF_TEST_ABORT_BACKGROUND = 4;

// How much each reads.
constexpr std::uint16_t INQUIRY_SIZE = 36;
constexpr std::uint16_t VPD_SIZE = 252;
constexpr std::uint16_t LOG_PAGE_SIZE = 1024;
constexpr std::uint16_t MODE_PAGE_SIZE = 252;
constexpr std::uint16_t SENSE_SIZE = 252;
constexpr std::uint16_t DEFECT_HEADER_12_SIZE = 8;
constexpr std::uint16_t DEFECT_HEADER_10_SIZE = 4;
// The grown list only, in the bytes-from-index format; the drive may answer
// in another, which its header says.
constexpr std::uint8_t DEFECT_GROWN_LIST = 0x08;
constexpr std::uint8_t DEFECT_FORMAT_BYTES_FROM_INDEX = 0x04;

constexpr platform::ScsiCommand command(std::initializer_list<std::uint8_t> cdb, std::uint16_t dataLength)
{
    platform::ScsiCommand c;
    std::uint8_t k = 0;
    for (const std::uint8_t byte : cdb)
        c.cdb[k++] = byte;
    c.length = k;
    c.dataLength = dataLength;
    return c;
}

constexpr platform::ScsiCommand inquiry()
{
    return command({INQUIRY, 0, 0, 0, INQUIRY_SIZE, 0}, INQUIRY_SIZE);
}
constexpr platform::ScsiCommand inquiryVpd(std::uint8_t page)
{
    return command({INQUIRY, 0x01, page, 0, VPD_SIZE, 0}, VPD_SIZE);
}
constexpr platform::ScsiCommand logSense(std::uint8_t page)
{
    return command({LOG_SENSE, 0, static_cast<std::uint8_t>(0x40 | page), 0, 0, 0, 0, LOG_PAGE_SIZE >> 8,
                    LOG_PAGE_SIZE & 0xFF, 0},
                   LOG_PAGE_SIZE);
}
// Disable block descriptors: the page comes right after the header.
constexpr platform::ScsiCommand modeSense6(std::uint8_t page)
{
    return command({MODE_SENSE_6, 0x08, page, 0, MODE_PAGE_SIZE, 0}, MODE_PAGE_SIZE);
}
constexpr platform::ScsiCommand modeSense10(std::uint8_t page)
{
    return command({MODE_SENSE_10, 0x08, page, 0, 0, 0, 0, 0, MODE_PAGE_SIZE, 0}, MODE_PAGE_SIZE);
}
constexpr platform::ScsiCommand requestSense()
{
    return command({REQUEST_SENSE, 0, 0, 0, SENSE_SIZE, 0}, SENSE_SIZE);
}
// The header alone: its list length counts the grown defects.
constexpr platform::ScsiCommand readDefectData12()
{
    return command({READ_DEFECT_DATA_12, DEFECT_GROWN_LIST | DEFECT_FORMAT_BYTES_FROM_INDEX, 0, 0, 0, 0, 0, 0, 0,
                    DEFECT_HEADER_12_SIZE, 0, 0},
                   DEFECT_HEADER_12_SIZE);
}
constexpr platform::ScsiCommand readDefectData10()
{
    return command({READ_DEFECT_DATA_10, 0, DEFECT_GROWN_LIST | DEFECT_FORMAT_BYTES_FROM_INDEX, 0, 0, 0, 0, 0,
                    DEFECT_HEADER_10_SIZE, 0},
                   DEFECT_HEADER_10_SIZE);
}
constexpr platform::ScsiCommand sendDiagnostic(std::uint8_t selfTestCode)
{
    return command({SEND_DIAGNOSTIC, static_cast<std::uint8_t>(selfTestCode << 5), 0, 0, 0, 0}, 0);
}

// A text of INQUIRY data (vendor, product, revision, serial) without the
// blanks that pad it.
inline std::string trimmedText(std::span<const std::uint8_t> bytes)
{
    std::string text(bytes.begin(), bytes.end());
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The unit serial number of VPD page 80h as it came (`page`, the bytes
// received): its length in bytes 2-3, the text from byte 4, trimmed. None
// when the answer is not that page.
inline std::optional<std::string> unitSerial(std::span<const std::uint8_t> page)
{
    if (page.size() < 4 || page[1] != VPD_UNIT_SERIAL_NUMBER)
        return std::nullopt;
    const std::size_t length = std::min<std::size_t>((std::size_t{page[2]} << 8) | page[3], page.size() - 4);
    return trimmedText(page.subspan(4, length));
}

}  // namespace vantrel::scsi
