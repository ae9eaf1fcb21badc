// Health at a glance: once the listing has sent its own requests, each IDE
// or NVMe disk with SMART on is read and its row gets the drive's verdict,
// shown as the SMART view shows a row's, in the SMART Enabled cell. A drive
// is read beside the window's events, so a slow one does not freeze it.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/drive_health.h"
#include "vcl/thread.h"

#include <cstring>
#include <vector>

namespace {

namespace drive = vantrel::drive;

constexpr int kSmartEnabledColumn = 5;

}  // namespace

// What one disk answered; read off the window's thread.
struct DiskReading {
    bool asleep = false;
    bool read = false;  // READ DATA and READ THRESHOLDS answered
    drive::SectorResultBlock values{};
    drive::SectorResultBlock thresholds{};
    drive::Assessment assessment = drive::Assessment::Unknown;
};

void TForm1::readDiskHealth(HANDLE channel)
{
    std::vector<DiskReading> readings(diskRows.size());
    vcl::RunBesideEvents([&] {
        for (std::size_t k = 0; k < diskRows.size(); ++k)
            readings[k] = readDisk(channel, diskRows[k]);
    });
    for (std::size_t k = 0; k < diskRows.size(); ++k)
        showDiskVerdict(diskRows[k], readings[k]);
}

// Touches no window: it runs beside the window's events.
DiskReading TForm1::readDisk(HANDLE channel, const DiskRow& disk)
{
    DiskReading reading;
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    // An asleep disk is left asleep: nothing more is sent to it.
    IDEREGS registers{};
    if (!disk.nvme
        && ReturnedRegisters(channel, &command, drive::DriveRequest::CheckPowerMode, disk.drive, &registers)
        && drive::asleepFrom(registers)) {
        reading.asleep = true;
        return reading;
    }
    reading.read = ReadAttributeValues(channel, &command, disk.drive, &reading.values)
                   && ReadAttributeThresholds(channel, &command, disk.drive, &reading.thresholds);
    if (reading.read && !disk.nvme
        && ReturnedRegisters(channel, &command, drive::DriveRequest::ReturnStatus, disk.drive, &registers))
        reading.assessment = drive::assessmentFrom(registers);
    return reading;
}

void TForm1::showDiskVerdict(const DiskRow& disk, const DiskReading& reading)
{
    vcl::TListItem* row = lvwData->Items()->Item(disk.row);
    if (reading.asleep) {
        row->setHint(vantrel::app::kAsleepHint);
        return;
    }
    if (!reading.read) {
        row->setHint(vantrel::app::kUnreadableHint);
        return;
    }
    const std::span<const BYTE, 512> data(reading.values.bBuffer, 512);
    const std::span<const BYTE, 512> limits(reading.thresholds.bBuffer, 512);
    const drive::DriveHealth health = disk.nvme ? drive::judgeNvmeDrive(data, limits)
                                                : drive::judgeAtaDrive(drive::decodeAttributes(data, limits),
                                                                       reading.assessment);
    row->setHint(vantrel::app::diskHint(health));
    row->setTone(vantrel::app::toneOf(health.verdict), kSmartEnabledColumn);
}
