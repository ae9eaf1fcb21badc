#pragma once
// One drive read through a bus into values: who it is, whether it sleeps,
// what its SMART data or health log hold, its logs, and what could not be
// read. The window, the report, the history and the agent all take theirs
// from this one reading and its one verdict (judgement.h).

#include "drive/device_statistics.h"
#include "drive/drive_health.h"
#include "drive/nvme_health.h"
#include "drive/scsi_health.h"
#include "drive/self_tests.h"
#include "drive/smart_attributes.h"
#include "platform/drive_bus.h"
#include "platform/drive_request.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::reading {

using platform::DriveKind;

struct DriveReading {
    int position = 0;
    DriveKind kind = DriveKind::None;
    std::string device;  // the kernel's name ("sda", "nvme0"); empty when unknown
    std::uint64_t deviceNumber = 0;  // its node's number; zero when unknown

    // CHECK POWER MODE found the disk in standby: nothing more was sent to
    // it, and its identity is the kernel's copy.
    bool asleep = false;
    // A USB enclosure that carries no ATA command: its identity is the
    // enclosure's own texts, and nothing of the drive is known.
    bool passesNothing = false;

    bool identified = false;  // the drive answered IDENTIFY
    // Drive bytes as the disk table shows them (one byte, one character).
    std::string model, firmware, serial;
    std::optional<unsigned> cylinders, heads, sectorsPerTrack;  // ATA disks only
    bool smartEnabled = false;

    // ATA disks: the two SMART blocks as the drive sent them (thresholds
    // zero when not read), their rows, the drive's own word and its logs.
    bool dataRead = false;
    bool thresholdsRead = false;
    std::array<std::uint8_t, 512> data{};
    std::array<std::uint8_t, 512> thresholds{};
    std::vector<drive::AttributeReading> attributes;
    drive::Assessment assessment = drive::Assessment::Unknown;
    std::optional<drive::SelfTestStatus> selfTestNow;  // where self-tests are supported
    drive::DriveLogs logs;
    // IDENTIFY as the drive sent it (its logging features, its logical
    // sector size), and the Device Statistics log's statistics in page
    // and offset order; none when the drive keeps no such log.
    std::optional<std::array<std::uint8_t, 512>> identifyData;
    std::vector<drive::DeviceStatistic> statistics;

    // NVMe controllers: the health log (READ DATA's place) and the
    // temperature thresholds of Identify Controller.
    std::optional<drive::NvmeHealth> nvme;
    std::array<std::uint8_t, 512> healthLog{};
    drive::NvmeTemperatureThresholds nvmeThresholds;

    // SCSI disks: what their log pages, mode page 1Ch and grown defect list
    // gave, and how they are attached ("SAS", "SCSI").
    std::optional<drive::ScsiHealth> scsi;
    std::string transport;

    // The requests that failed, by their trace names ("read-data"), in order.
    std::vector<std::string> unread;

    // ATAPI devices carry no SMART data, nor does a disk its enclosure hides.
    bool hasSmart() const
    {
        return (platform::isAtaDisk(kind) || kind == DriveKind::Nvme || kind == DriveKind::Scsi) && !passesNothing;
    }
    // Everything the drive should answer was answered; an asleep drive was
    // asked nothing beyond its power mode.
    bool readable() const { return asleep || (identified && (!hasSmart() || (dataRead && thresholdsRead))); }
    // A SCSI disk that answers no health page: not unreadable, it just
    // does not report its health.
    bool reportsNoHealth() const { return kind == DriveKind::Scsi && identified && (!scsi || !scsi->any()); }
};

// How much of its rated endurance a drive has used, and how much it has
// written and read, from whichever place its class keeps them: log 04h of an
// ATA disk, the health log of an NVMe controller, log pages 11h, 02h and 03h
// of a SCSI disk. Each is none when the drive does not give it.
struct Endurance {
    std::optional<std::int64_t> lifeUsed;  // percent; may exceed 100
    std::optional<std::uint64_t> bytesWritten, bytesRead;
    bool any() const { return lifeUsed || bytesWritten || bytesRead; }
};
Endurance enduranceOf(const DriveReading& reading);

// The whole reading of the drive at `position`, as the report makes it.
// An ATA disk is asked CHECK POWER MODE first and left alone in standby.
// Nothing here changes what a drive does.
DriveReading readDrive(platform::DriveBus& bus, int position, DriveKind kind);

// The steps, for a caller that sends SMART ENABLE and IDENTIFY itself (the
// window's listing):
// identity from an IDENTIFY (PACKET) DEVICE block, as the drive sent it;
void takeIdentify(DriveReading& reading, std::span<const std::uint8_t, 512> identify);
// identity from what the kernel holds when the drive cannot be asked: its
// cached IDENTIFY, else its SCSI texts; SMART Enabled from the cached
// IDENTIFY's word 85.
void takeKernelIdentity(DriveReading& reading, const platform::KernelDrive& known);
// power, SMART data, the drive's word and logs, or the NVMe health log.
void readHealth(platform::DriveBus& bus, DriveReading& reading);

}  // namespace vantrel::reading
