// Health at a glance: once the listing has sent its own requests, each IDE
// or NVMe disk with SMART on is read and its row gets the drive's verdict,
// shown as the SMART view shows a row's, in the SMART Enabled cell.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/drive_health.h"

#include <cstring>

namespace {

namespace drive = vantrel::drive;

constexpr int kSmartEnabledColumn = 5;

}  // namespace

void TForm1::readDiskHealth(HANDLE channel)
{
    for (const DiskRow& disk : diskRows)
        judgeDiskRow(channel, disk);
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
        health = drive::judgeAtaDrive(drive::decodeAttributes(data, limits), assessment);
    }
    row->setHint(vantrel::app::diskHint(health));
    row->setTone(vantrel::app::toneOf(health.verdict), kSmartEnabledColumn);
}
