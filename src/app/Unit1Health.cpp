// Health at a glance: once the listing has sent its own requests, each IDE
// or NVMe disk with SMART on is read and its row gets the drive's verdict,
// shown as the SMART view shows a row's, in the SMART Enabled cell. An IDE
// disk's self-test and error logs count too, and a running test's progress
// is in the row's hover text.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/drive_health.h"

#include <cstring>
#include <string>

namespace {

namespace drive = vantrel::drive;

constexpr int kSmartEnabledColumn = 5;

}  // namespace

void TForm1::readDiskHealth(HANDLE channel)
{
    for (const DiskRow& disk : diskRows)
        judgeDiskRow(channel, disk);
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

void TForm1::judgeDiskRow(HANDLE channel, const DiskRow& disk)
{
    vcl::TListItem* row = lvwData->Items()->Item(disk.row);
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    // An asleep disk is left asleep: nothing more is sent to it.
    if (!disk.nvme) {
        IDEREGS power{};
        if (ReturnedRegisters(channel, &command, drive::DriveRequest::CheckPowerMode, disk.drive, &power)
            && drive::asleepFrom(power)) {
            row->setHint(vantrel::app::kAsleepHint);
            return;
        }
    }
    std::memset(&valuesResult, 0, sizeof valuesResult);
    std::memset(&thresholdsResult, 0, sizeof thresholdsResult);
    if (!ReadAttributeValues(channel, &command, disk.drive, &valuesResult)
        || !ReadAttributeThresholds(channel, &command, disk.drive, &thresholdsResult)) {
        row->setHint(vantrel::app::kUnreadableHint);
        return;
    }
    const std::span<const BYTE, 512> data(valuesResult.bBuffer, 512);
    const std::span<const BYTE, 512> limits(thresholdsResult.bBuffer, 512);
    drive::DriveHealth health;
    if (disk.nvme) {
        health = drive::judgeNvmeDrive(data, limits);
    } else {
        IDEREGS status{};
        const bool answered =
            ReturnedRegisters(channel, &command, drive::DriveRequest::ReturnStatus, disk.drive, &status);
        const auto assessment = answered ? drive::assessmentFrom(status) : drive::Assessment::Unknown;
        health = drive::judgeAtaDrive(drive::decodeAttributes(data, limits), assessment, readDriveLogs(channel, disk, data));
    }
    std::string hint = vantrel::app::diskHint(health);
    if (const drive::SelfTestStatus test = drive::decodeExecutionStatus(data); !disk.nvme && test.running())
        hint += "\nSelf-test in progress: " + std::to_string(test.remainingPercent()) + "% left";
    row->setHint(hint);
    row->setTone(vantrel::app::toneOf(health.verdict), kSmartEnabledColumn);
}
