#pragma once
// The summary SMART error log (log address 01h): how many errors the drive
// has counted in its life, and the newest five it kept, each with the
// command that caused it and the registers it ended with. Values only.

#include "platform/win32.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::drive {

// Error register bits as ATA names them for the commands that read or write
// the medium.
enum AtaErrorBit : BYTE {
    kErrorAmnf = 0x01,
    kErrorNm = 0x02,
    kErrorAbrt = 0x04,
    kErrorMcr = 0x08,
    kErrorIdnf = 0x10,
    kErrorMc = 0x20,
    kErrorUnc = 0x40,
    kErrorIcrc = 0x80,
};

struct ErrorLogEntry {
    unsigned number = 0;  // as smartctl numbers it: the newest carries the error count
    BYTE command = 0;     // the command that caused the error
    BYTE features = 0;
    BYTE errorRegister = 0;
    BYTE statusRegister = 0;
    BYTE sectorCount = 0;
    std::uint32_t lba = 0;  // 28 bits: LBA low, mid, high and the device register's low nibble
    unsigned powerOnHours = 0;

    // The sector could not be read back (UNC) or not be found (IDNF).
    bool unreadable() const { return errorRegister & (kErrorUnc | kErrorIdnf); }
};

// Newest first; at most five.
struct ErrorLog {
    unsigned errorCount = 0;  // bytes 452-453: every error, not only those kept
    std::vector<ErrorLogEntry> entries;

    unsigned unreadableEntries() const;
};
ErrorLog decodeErrorLog(std::span<const BYTE, 512> log);

// One row of the error log: its number, the power-on hours, the command, the
// error register in words ("UNC, ABRT"), the LBA in decimal, the status
// register in hex.
struct ErrorCells {
    std::string number, hours, command, error, lba, status;
};
ErrorCells formatError(const ErrorLogEntry& entry);

// "READ DMA", "WRITE FPDMA QUEUED", ...; unnamed ones as "command 0xNN".
std::string ataCommandName(BYTE command, BYTE features);
// The set bits of an error register, most significant first: "UNC, ABRT".
std::string errorRegisterText(BYTE errorRegister);

}  // namespace vantrel::drive
