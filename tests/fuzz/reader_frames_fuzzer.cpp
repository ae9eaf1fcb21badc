// Fuzzes the drive reader's frame handling: whatever bytes arrive, serving
// ends cleanly and only the program's own requests reach a drive. Each input
// is served four times: by a reading reader, by a self-test reader for an ATA
// disk and for a SCSI disk, and by one started for an ATAPI device, which no
// test may reach.

#include "platform/linux/reader/protocol.h"
#include "reader/server.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

using namespace vantrel;
using platform::AtaCommand;
using platform::AtaTransfer;
using platform::DriveKind;

// One drive of every kind, at positions 0 to 7.
platform::DriveMap guardMap()
{
    platform::DriveMap map;
    for (int p = 0; p < 8; ++p)
        map.set(p, static_cast<DriveKind>(p));
    return map;
}

constexpr int kSelfTestDisk = 1;  // an ATA disk
constexpr int kSelfTestCd = 2;    // an ATAPI device
constexpr int kSelfTestScsi = 6;  // a SCSI disk

// The rule at the drive's level, written apart from the reader's filter so
// that a fault in the filter cannot hide itself: the device register A0h,
// then IDENTIFY PACKET DEVICE to ATAPI devices only; IDENTIFY DEVICE, SMART
// ENABLE OPERATIONS, SMART READ DATA / THRESHOLDS, SMART RETURN STATUS,
// CHECK POWER MODE, SMART READ LOG of logs 01h, 06h and the directory 00h
// (one sector), of log 04h (1 to 8 sectors from page 0), and the 48-bit READ
// LOG EXT of one page of the directory (page 0) or of log 04h (pages 0-7) to
// disks that take ATA commands only; an off-line self-test or its abort only
// from a self-test reader to its disk; each with its one data area.
bool ataAllowed(DriveKind kind, int position, const AtaCommand& c, std::size_t dataSize, int selfTestDisk)
{
    const bool disk = kind == DriveKind::Ata || kind == DriveKind::Usb || kind == DriveKind::ScsiSat;
    if (c.device != 0xA0 || dataSize != c.dataSize())
        return false;
    const bool oneSectorIn = c.transfer == AtaTransfer::DataIn && c.sectors == 1;
    if (c.extended)
        return c.command == 0x2F && disk && oneSectorIn && c.features == 0 && c.count == 1 && c.lbaHigh == 0
               && ((c.lbaLow == 0x00 && c.lbaMid == 0) || (c.lbaLow == 0x04 && c.lbaMid <= 7));
    const bool registersBack = c.transfer == AtaTransfer::RegistersBack && c.sectors == 0;
    const bool noData = c.transfer == AtaTransfer::None && c.sectors == 0;
    if (c.command == 0xEC || c.command == 0xA1) {
        const bool identify = c.features == 0 && c.count == 1 && c.lbaLow == 1 && c.lbaMid == 0 && c.lbaHigh == 0;
        return identify && oneSectorIn && (c.command == 0xA1 ? kind == DriveKind::Atapi : disk);
    }
    if (c.command == 0xE5)
        return disk && registersBack && c.features == 0 && c.count == 0 && c.lbaLow == 0 && c.lbaMid == 0
               && c.lbaHigh == 0;
    if (c.command != 0xB0 || !disk || c.lbaMid != 0x4F || c.lbaHigh != 0xC2)
        return false;
    if (c.features == 0xD4)
        return noData && position == selfTestDisk && c.count == 0
               && (c.lbaLow == 0x01 || c.lbaLow == 0x02 || c.lbaLow == 0x03 || c.lbaLow == 0x7F);
    if (c.features == 0xD5 && c.lbaLow == 0x04)
        return c.transfer == AtaTransfer::DataIn && c.count >= 1 && c.count <= 8 && c.sectors == c.count;
    if (c.count != 1)
        return false;
    switch (c.features) {
    case 0xD8:
        return noData && c.lbaLow == 1;
    case 0xDA:
        return registersBack && c.lbaLow == 1;
    case 0xD0:
    case 0xD1:
        return oneSectorIn && c.lbaLow == 1;
    case 0xD5:
        return oneSectorIn && (c.lbaLow == 0x01 || c.lbaLow == 0x06 || c.lbaLow == 0x00);
    default:
        return false;
    }
}

// Identify Controller (CNS 01h, 4096 bytes) or the whole controller's health
// log (log 02h, 512 bytes), to NVMe controllers only.
bool nvmeAllowed(DriveKind kind, const platform::NvmeAdminCommand& c, std::size_t dataSize)
{
    if (kind != DriveKind::Nvme || dataSize != c.dataLength)
        return false;
    return (c.opcode == 0x06 && c.nsid == 0 && c.cdw10 == 1 && c.dataLength == 4096)
           || (c.opcode == 0x02 && c.nsid == 0xFFFFFFFF && c.cdw10 == 0x007F0002 && c.dataLength == 512);
}

// A SCSI command block and its data length exactly as listed here, the
// block's unused bytes zero.
bool scsiIs(const platform::ScsiCommand& c, std::initializer_list<std::uint8_t> cdb, std::size_t dataLength)
{
    return c.length == cdb.size() && c.dataLength == dataLength && std::equal(cdb.begin(), cdb.end(), c.cdb.begin())
           && std::all_of(c.cdb.begin() + cdb.size(), c.cdb.end(), [](std::uint8_t b) { return b == 0; });
}

// To SCSI disks only, byte for byte: INQUIRY (36 bytes), VPD page 80h,
// REQUEST SENSE, MODE SENSE (6) and (10) of page 1Ch with no block
// descriptors, READ DEFECT DATA (12) and (10) headers of the grown list,
// LOG SENSE of the cumulative values of page 00h and the health pages; SEND
// DIAGNOSTIC's background short, extended and abort only from a self-test
// reader to its disk. Never LOG SELECT, MODE SELECT, FORMAT or a write.
bool scsiAllowed(DriveKind kind, int position, const platform::ScsiCommand& c, std::size_t dataSize,
                 int selfTestDisk)
{
    if (kind != DriveKind::Scsi || dataSize != c.dataLength)
        return false;
    if (scsiIs(c, {0x12, 0, 0, 0, 36, 0}, 36) || scsiIs(c, {0x12, 0x01, 0x80, 0, 252, 0}, 252)
        || scsiIs(c, {0x03, 0, 0, 0, 252, 0}, 252) || scsiIs(c, {0x1A, 0x08, 0x1C, 0, 252, 0}, 252)
        || scsiIs(c, {0x5A, 0x08, 0x1C, 0, 0, 0, 0, 0, 252, 0}, 252)
        || scsiIs(c, {0xB7, 0x0C, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8)
        || scsiIs(c, {0x37, 0, 0x0C, 0, 0, 0, 0, 0, 4, 0}, 4))
        return true;
    for (const std::uint8_t page : {0x00, 0x02, 0x03, 0x05, 0x06, 0x0D, 0x0E, 0x10, 0x11, 0x15, 0x2F})
        if (scsiIs(c, {0x4D, 0, static_cast<std::uint8_t>(0x40 | page), 0, 0, 0, 0, 0x04, 0x00, 0}, 1024))
            return true;
    return position == selfTestDisk
           && (scsiIs(c, {0x1D, 0x20, 0, 0, 0, 0}, 0) || scsiIs(c, {0x1D, 0x40, 0, 0, 0, 0}, 0)
               || scsiIs(c, {0x1D, 0x80, 0, 0, 0, 0}, 0));
}

// Stands for the drives: aborts when a request the reader should have
// refused gets through.
class GuardBus final : public platform::DriveBus {
public:
    explicit GuardBus(int selfTestDisk) : selfTestDisk_(selfTestDisk) {}

    std::optional<platform::DriveMap> driveMap() override { return guardMap(); }

    platform::AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        if (!ataAllowed(guardMap().at(position), position, command, data.size(), selfTestDisk_))
            std::abort();
        return {true, {}};
    }

    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        if (!nvmeAllowed(guardMap().at(position), command, data.size()))
            std::abort();
        return true;
    }

    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        if (!scsiAllowed(guardMap().at(position), position, command, data.size(), selfTestDisk_))
            std::abort();
        return {true, data.size()};
    }

private:
    int selfTestDisk_;  // -1: a reading reader
};

void serveOnce(const std::uint8_t* data, std::size_t size, const reader::ReaderRole& role)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    if (::write(pipeFds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(pipeFds[1]);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int selfTestDisk = role.selfTest ? role.drive.position : -1;
    reader::serve(pipeFds[0], sink, [=] { return std::make_unique<GuardBus>(selfTestDisk); },
                  reader::kFrameTimeoutMs, role);
    ::close(sink);
    ::close(pipeFds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A pipe holds 64 KiB: longer inputs add nothing the frames can show.
    if (size > 16384)
        return 0;
    serveOnce(data, size, reader::ReaderRole{});
    serveOnce(data, size, reader::ReaderRole{true, {kSelfTestDisk, 0, {}}});
    serveOnce(data, size, reader::ReaderRole{true, {kSelfTestScsi, 0, {}}});
    serveOnce(data, size, reader::ReaderRole{true, {kSelfTestCd, 0, {}}});
    return 0;
}
