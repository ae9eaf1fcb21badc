#pragma once
// The typed requests a drive bus carries below the Win32 facade: ATA
// commands as the taskfile a drive takes, NVMe admin commands, and the kind
// of drive each position holds. No Win32 block appears here: win32.cpp
// alone turns the program's SMART blocks into these and back.

#include <array>
#include <cstdint>

namespace vantrel::platform {

// A position's transport and the protocol its health is read in. The values
// are fixed: GET VERSION carries them, four bits a position (drive_map.h).
enum class DriveKind : std::uint8_t {
    None = 0,
    Ata = 1,        // a libata ATA disk
    Atapi = 2,      // a libata ATAPI device (CD, DVD)
    Nvme = 3,       // an NVMe controller
    Usb = 4,        // a disk behind a USB enclosure: SAT when the enclosure passes ATA commands
    UsbBridge = 5,  // an NVMe drive behind a USB bridge's own form
    Scsi = 6,       // a SCSI disk, read through SCSI commands
    ScsiSat = 7,    // a SATA disk behind a SCSI HBA's SAT layer
};

// Drives that take ATA commands (an enclosure may still refuse them all).
constexpr bool takesAtaCommands(DriveKind kind)
{
    return kind == DriveKind::Ata || kind == DriveKind::Atapi || kind == DriveKind::Usb
           || kind == DriveKind::ScsiSat;
}
// ATA disks: SMART, CHECK POWER MODE, self-tests and logs.
constexpr bool isAtaDisk(DriveKind kind)
{
    return takesAtaCommands(kind) && kind != DriveKind::Atapi;
}

constexpr int kMaxPositions = 32;

// The drives of a bus, by position 0 to 31.
struct DriveMap {
    std::array<DriveKind, kMaxPositions> kinds{};

    DriveKind at(int position) const
    {
        return position >= 0 && position < kMaxPositions ? kinds[static_cast<std::size_t>(position)] : DriveKind::None;
    }
    bool present(int position) const { return at(position) != DriveKind::None; }
    void set(int position, DriveKind kind)
    {
        if (position >= 0 && position < kMaxPositions)
            kinds[static_cast<std::size_t>(position)] = kind;
    }
    bool operator==(const DriveMap&) const = default;
};

// How an ATA command moves data: SAT's protocol, as far as Vantrel needs it.
enum class AtaTransfer : std::uint8_t {
    None,           // no data (SMART ENABLE OPERATIONS, a self-test)
    RegistersBack,  // no data; the answer is in the returned registers
    DataIn,         // `sectors` sectors of 512 bytes to the host
};

// One ATA command: 28-bit, or 48-bit with `extended` (whose registers'
// high halves Vantrel always leaves zero). The position picks the drive: the
// device register's master/slave bit is never used.
struct AtaCommand {
    std::uint8_t command = 0;
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0xA0;  // bits 7 and 5, obsolete but set as drives expect
    AtaTransfer transfer = AtaTransfer::None;
    std::uint8_t sectors = 0;  // DataIn only
    bool extended = false;
    bool operator==(const AtaCommand&) const = default;

    std::size_t dataSize() const { return transfer == AtaTransfer::DataIn ? sectors * std::size_t{512} : 0; }
};

// The registers a drive returned.
struct AtaRegisters {
    std::uint8_t error = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t status = 0;
    bool operator==(const AtaRegisters&) const = default;
};

// How an ATA command fared. `registers` holds the drive's answer for a
// RegistersBack command that completed.
struct AtaOutcome {
    bool ok = false;
    AtaRegisters registers{};
};

// One NVMe admin command that reads `dataLength` bytes.
struct NvmeAdminCommand {
    std::uint8_t opcode = 0;
    std::uint32_t nsid = 0;
    std::uint32_t cdw10 = 0;
    std::uint32_t dataLength = 0;
    bool operator==(const NvmeAdminCommand&) const = default;
};

// One SCSI command block (6 to 16 bytes) that reads at most `dataLength`
// bytes, or none.
struct ScsiCommand {
    std::array<std::uint8_t, 16> cdb{};
    std::uint8_t length = 6;
    std::uint16_t dataLength = 0;
    bool operator==(const ScsiCommand&) const = default;
};

// What a SCSI command came back with: GOOD status (ok), how many bytes of
// data came in, and on CHECK CONDITION the sense data's key and codes.
struct ScsiOutcome {
    bool ok = false;
    std::size_t received = 0;
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
};

}  // namespace vantrel::platform
