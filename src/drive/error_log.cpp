/*
 * Decodes the 512-byte summary SMART error log and puts its entries into words. decodeErrorLog
 * walks a ring of five slots backwards from the newest, has decodeStructure read each slot in use,
 * and numbers the results. formatError later turns one such entry into table cells through
 * ataCommandName and errorRegisterText. No state is kept between calls.
 */
#include "drive/error_log.h"

#include "platform/ata.h"

#include <cstdio>

namespace vantrel::drive {
namespace {

// Byte 1 names the newest of the five data structures (1 to 5, 0: none).
constexpr std::size_t kLogIndex = 1;
constexpr std::size_t kFirstStructure = 2;
constexpr std::size_t kStructures = 5;
constexpr std::size_t kStructureSize = 90;
// Directly after the last structure: 2 + 5 * 90 = 452.
constexpr std::size_t kErrorCount = 452;

// Each structure: five command data structures of 12 bytes, the fifth the
// command that caused the error, then the 30-byte error data structure.
constexpr std::size_t kCommandSize = 12;
constexpr std::size_t kCausingCommand = 4 * kCommandSize;
// Byte 60 of a structure; the 30 bytes from here end exactly at kStructureSize.
constexpr std::size_t kErrorData = 5 * kCommandSize;

bool allZero(std::span<const BYTE> bytes)
{
    for (BYTE b : bytes)
        if (b != 0)
            return false;
    return true;
}

// Expects a whole structure of kStructureSize bytes, since the offsets are not checked here. The
// entry's number stays 0 until decodeErrorLog sets it.
ErrorLogEntry decodeStructure(std::span<const BYTE> structure)
{
    const auto command = structure.subspan(kCausingCommand, kCommandSize);
    const auto error = structure.subspan(kErrorData, 30);
    ErrorLogEntry entry;
    entry.command = command[7];
    entry.features = command[1];
    entry.errorRegister = error[1];
    entry.sectorCount = error[2];
    // Bytes 3 to 5 run from low to high, and the mask drops the device register's upper bits: 78h,
    // 56h, 34h, E2h give 2345678h.
    entry.lba = error[3] | (error[4] << 8u) | (error[5] << 16u) | (static_cast<std::uint32_t>(error[6] & 0x0F) << 24u);
    entry.statusRegister = error[7];
    entry.powerOnHours = error[28] | (error[29] << 8u);
    return entry;
}

}  // namespace

unsigned ErrorLog::unreadableEntries() const
{
    unsigned count = 0;
    for (const ErrorLogEntry& entry : entries)
        count += entry.unreadable();
    return count;
}

ErrorLog decodeErrorLog(std::span<const BYTE, 512> log)
{
    ErrorLog decoded;
    decoded.errorCount = log[kErrorCount] | (log[kErrorCount + 1] << 8u);
    const std::size_t newest = log[kLogIndex];
    // Without a usable index there is no slot to start from, so the result has the error count but
    // no entries. The check also keeps newest - 1 below from wrapping.
    if (newest == 0 || newest > kStructures)
        return decoded;
    for (std::size_t back = 0; back < kStructures; ++back) {
        // Steps back through the ring. With newest = 2 the slots are 1, 0, 4, 3, 2. Adding
        // kStructures before subtracting keeps the unsigned sum from going below zero.
        const std::size_t slot = (newest - 1 + kStructures - back) % kStructures;
        const auto structure = log.subspan(kFirstStructure + slot * kStructureSize, kStructureSize);
        // An all-zero slot was never filled. back still advances past it, so older entries are
        // numbered by their distance from the newest slot, not by their place in the list.
        if (allZero(structure))
            continue;
        ErrorLogEntry entry = decodeStructure(structure);
        // A count that has wrapped past 65535 still numbers the kept ones downwards.
        entry.number = decoded.errorCount >= back ? decoded.errorCount - static_cast<unsigned>(back) : 0;
        decoded.entries.push_back(entry);
    }
    return decoded;
}

ErrorCells formatError(const ErrorLogEntry& entry)
{
    char status[8];
    std::snprintf(status, sizeof status, "%02x", entry.statusRegister);
    return {std::to_string(entry.number),
            std::to_string(entry.powerOnHours),
            ataCommandName(entry.command, entry.features),
            errorRegisterText(entry.errorRegister),
            std::to_string(entry.lba),
            status};
}

std::string ataCommandName(BYTE command, BYTE features)
{
    switch (command) {
    case 0x06: return "DATA SET MANAGEMENT";
    case 0x10: return "RECALIBRATE";
    case 0x20: return "READ SECTOR(S)";
    case 0x24: return "READ SECTOR(S) EXT";
    case 0x25: return "READ DMA EXT";
    case 0x29: return "READ MULTIPLE EXT";
    case 0x2F: return "READ LOG EXT";
    case 0x30: return "WRITE SECTOR(S)";
    case 0x34: return "WRITE SECTOR(S) EXT";
    case 0x35: return "WRITE DMA EXT";
    case 0x39: return "WRITE MULTIPLE EXT";
    case 0x40: return "READ VERIFY SECTOR(S)";
    case 0x42: return "READ VERIFY SECTOR(S) EXT";
    case 0x47: return "READ LOG DMA EXT";
    case 0x60: return "READ FPDMA QUEUED";
    case 0x61: return "WRITE FPDMA QUEUED";
    case 0x70: return "SEEK";
    case 0x91: return "INITIALIZE DEVICE PARAMETERS";
    case 0xA0: return "PACKET";
    case 0xA1: return "IDENTIFY PACKET DEVICE";
    case 0xB0:
        // All SMART commands share code B0h; the features register tells which one was sent.
        switch (features) {
        case ata::SMART_READ_DATA: return "SMART READ DATA";
        case ata::SMART_READ_THRESHOLDS: return "SMART READ ATTRIBUTE THRESHOLDS";
        case ata::SMART_EXECUTE_OFFLINE_IMMEDIATE: return "SMART EXECUTE OFF-LINE IMMEDIATE";
        case ata::SMART_READ_LOG: return "SMART READ LOG";
        case ata::SMART_ENABLE_OPERATIONS: return "SMART ENABLE OPERATIONS";
        case ata::SMART_RETURN_STATUS: return "SMART RETURN STATUS";
        default: return "SMART";
        }
    case 0xC4: return "READ MULTIPLE";
    case 0xC5: return "WRITE MULTIPLE";
    case 0xC6: return "SET MULTIPLE MODE";
    case 0xC8: return "READ DMA";
    case 0xCA: return "WRITE DMA";
    case 0xE0: return "STANDBY IMMEDIATE";
    case 0xE1: return "IDLE IMMEDIATE";
    case 0xE2: return "STANDBY";
    case 0xE3: return "IDLE";
    case 0xE5: return "CHECK POWER MODE";
    case 0xE7: return "FLUSH CACHE";
    case 0xEA: return "FLUSH CACHE EXT";
    case 0xEC: return "IDENTIFY DEVICE";
    case 0xEF: return "SET FEATURES";
    default: break;
    }
    // Room for the longest result: "command 0x", two digits and the terminator make 13 characters.
    char text[16];
    std::snprintf(text, sizeof text, "command 0x%02x", command);
    return text;
}

std::string errorRegisterText(BYTE errorRegister)
{
    static constexpr struct {
        BYTE bit;
        const char* name;
    } kBits[] = {{kErrorIcrc, "ICRC"}, {kErrorUnc, "UNC"}, {kErrorMc, "MC"},   {kErrorIdnf, "IDNF"},
                 {kErrorMcr, "MCR"},   {kErrorAbrt, "ABRT"}, {kErrorNm, "NM"}, {kErrorAmnf, "AMNF"}};
    std::string text;
    // The table runs from bit 7 down to bit 0, which gives the order of the names: 44h becomes
    // "UNC, ABRT". A register of zero gives an empty text.
    for (const auto& bit : kBits) {
        if (!(errorRegister & bit.bit))
            continue;
        if (!text.empty())
            text += ", ";
        text += bit.name;
    }
    return text;
}

}  // namespace vantrel::drive
