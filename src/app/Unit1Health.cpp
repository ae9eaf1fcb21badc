// Health at a glance: once the listing has sent its own requests, each IDE
// or NVMe disk with SMART on is read and its row gets the drive's verdict,
// shown as the SMART view shows a row's, in the SMART Enabled cell. An IDE
// disk's self-test and error logs count too, and a running test's progress
// is in the row's hover text. The drives are read beside the window's
// events, so a slow one does not freeze it.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/drive_health.h"
#include "vcl/thread.h"

#include <cstring>
#include <string>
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
    drive::DriveLogs logs;
};

void TForm1::readDiskHealth(HANDLE channel)
{
    if (diskRows.empty())
        return;
    std::vector<DiskReading> readings(diskRows.size());
    vcl::RunBesideEvents([&] {
        for (std::size_t k = 0; k < diskRows.size(); ++k)
            readings[k] = readDisk(channel, diskRows[k]);
    });
    const vantrel::app::HistoryStore store;
    for (std::size_t k = 0; k < diskRows.size(); ++k)
        showDiskVerdict(diskRows[k], readings[k], store);
}

// The logs a drive's capability bits promise: the self-test log with
// self-tests, the error log with error logging.
vantrel::drive::DriveLogs TForm1::readDriveLogs(HANDLE channel, const DiskRow& disk, std::span<const BYTE, 512> data)
{
    const drive::SelfTestCapabilities caps = drive::decodeSelfTestCapabilities(data);
    drive::DriveLogs logs;
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    drive::SectorResultBlock result{};
    if (caps.selfTests && sendDriveRequest(channel, &command, drive::DriveRequest::ReadSelfTestLog, disk.drive, 0, &result))
        logs.selfTests = drive::decodeSelfTestLog(std::span<const BYTE, 512>(result.bBuffer, 512));
    if (caps.errorLogging && sendDriveRequest(channel, &command, drive::DriveRequest::ReadErrorLog, disk.drive, 0, &result))
        logs.errors = drive::decodeErrorLog(std::span<const BYTE, 512>(result.bBuffer, 512));
    return logs;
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
    if (!reading.read || disk.nvme)
        return reading;
    if (ReturnedRegisters(channel, &command, drive::DriveRequest::ReturnStatus, disk.drive, &registers))
        reading.assessment = drive::assessmentFrom(registers);
    reading.logs = readDriveLogs(channel, disk, std::span<const BYTE, 512>(reading.values.bBuffer, 512));
    return reading;
}

void TForm1::showDiskVerdict(const DiskRow& disk, const DiskReading& reading, const vantrel::app::HistoryStore& store)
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
    const std::vector<drive::AttributeReading> attributes = drive::decodeAttributes(data, limits);
    const drive::DriveHealth health = disk.nvme ? drive::judgeNvmeDrive(data, limits)
                                                : drive::judgeAtaDrive(attributes, reading.assessment, reading.logs);
    std::string hint = vantrel::app::diskHint(health);
    if (const drive::SelfTestStatus test = drive::decodeExecutionStatus(data); !disk.nvme && test.running())
        hint += "\nSelf-test in progress: " + std::to_string(test.remainingPercent()) + "% left";
    const std::string changes = disk.nvme ? store.watchedNvmeChanges(disk.serial, drive::decodeNvmeHealth(data))
                                          : store.watchedAtaChanges(disk.serial, attributes);
    if (!changes.empty())
        hint += "\n" + changes;
    row->setHint(hint);
    row->setTone(vantrel::app::toneOf(health.verdict), kSmartEnabledColumn);
}
