#pragma once
// What stands behind the SMART device handle: a bus of drive positions (0 to
// 31) that takes typed requests. CreateFileA opens one through the installed
// opener; DeviceIoControl's blocks become typed requests in win32.cpp alone.

#include "platform/drive_request.h"
#include "platform/win32.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::platform {

struct ChosenDrive;

// The arguments CreateFileA was called with for a SMART device path.
struct DeviceOpenRequest {
    std::string path;
    DWORD desiredAccess = 0;
    DWORD shareMode = 0;
    DWORD creationDisposition = 0;
};

// What the kernel already holds about the drive at a position, learnt
// without sending the drive a command, so that an asleep drive stays asleep.
struct KernelDrive {
    std::string device;  // the kernel's name for it ("sda", "sr0", "nvme0"); empty when unknown
    // The kernel's number for its node (major and minor as one); zero when
    // unknown. A drive unplugged and another plugged in may take its name,
    // but not while the node stays open, and rarely the same number at once.
    std::uint64_t deviceNumber = 0;
    // The IDENTIFY data libata read when it found the drive, bytes as the
    // drive sent them; none for NVMe controllers or when unknown.
    std::optional<std::array<BYTE, 512>> identify;
    // A disk behind a USB enclosure, and the enclosure's own SCSI texts
    // (sysfs vendor, model, rev), which need no command and no privilege.
    bool usb = false;
    std::string scsiVendor, scsiModel, scsiRev;
    // Whether its enclosure carries ATA commands: unknown until one was tried.
    std::optional<bool> passesAtaCommands;
    // A SCSI disk's transport as its host tells it ("SAS", "SCSI"); empty
    // for the others or when unknown.
    std::string transport;
};

// One open SMART device. Lives from CreateFileA to CloseHandle, or as long
// as the program that opened it directly holds it.
class DriveBus {
public:
    virtual ~DriveBus() = default;

    // The drives and their kinds; null when the bus cannot tell (GET VERSION
    // then fails).
    virtual std::optional<DriveMap> driveMap() = 0;

    // One ATA command to the drive at `position`. `data` is the data-in area,
    // command.dataSize() bytes, and empty for a command without data.
    virtual AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) = 0;

    // One NVMe admin command to the controller at `position`; `data` holds
    // command.dataLength bytes.
    virtual bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) = 0;

    // One SCSI command to the disk at `position`; `data` holds
    // command.dataLength bytes. A bus without SCSI disks fails it.
    virtual ScsiOutcome scsiCommand(int /*position*/, const ScsiCommand& /*command*/, std::span<std::uint8_t> /*data*/)
    {
        return {};
    }

    // Beside the requests: what the kernel knows of a position. Nothing by
    // default (a bus behind the reader's pipe knows no names).
    virtual KernelDrive kernelDrive(int /*position*/) { return {}; }
};

// The kernel's view of a position of the bus behind a SMART device handle;
// empty for a handle that is not open or a position without a drive.
KernelDrive kernelDriveAt(HANDLE device, int position);

// The bus behind an open SMART device handle, for typed requests beside the
// program's own: shares the handle's bus and its lock, so it stays usable
// after CloseHandle and never interleaves with a request on the handle.
// Null for a handle that is not open.
std::shared_ptr<DriveBus> typedBusOf(HANDLE device);

// Opens the bus for an accepted SMART device path; null means the open failed.
using BusOpener = std::function<std::unique_ptr<DriveBus>(const DeviceOpenRequest&)>;

// The opener the program uses unless a test installed another: the simulated
// bus when VANTREL_SIM_BUS names a bus directory, the Linux ATA bus otherwise.
BusOpener defaultBusOpener();

// The bus the SMART device opens to on the NT family, for a program that
// reads drives by typed requests (the report): the installed opener's, else
// the default one, behind the same power gate. Null when it cannot be opened.
std::unique_ptr<DriveBus> openDriveBus();

// The opener of a program that reads the drives itself and never asks for
// privilege (the report): the simulated bus when VANTREL_SIM_BUS names one,
// the machine's drives read directly otherwise, never through the reader.
BusOpener directBusOpener();

// A bus that may also start or abort a self-test on the chosen drive, and on
// no other: a test's installed opener, the simulated bus when VANTREL_SIM_BUS
// names one, else the machine's drives, through a reader started for that
// drive and that command when the process lacks the privilege. A self-test
// command goes out only once the drive is found again at its position
// (chosen_drive.h). Null when refused.
std::unique_ptr<DriveBus> openSelfTestBus(const ChosenDrive& chosen);

// What the process lacks to read the drives present directly, as capability
// names ("CAP_SYS_RAWIO"); empty when it lacks nothing or on a simulated bus.
std::vector<std::string> missingDriveCapabilities();

// Drops every capability but those reading the drives present needs and the
// process holds (none on a simulated bus), from every set for good. Empty
// when done, else why not.
std::string keepOnlyDriveCapabilities();

// Checks VANTREL_SIM_BUS once, up front, so a malformed bus is reported before
// any window opens. Returns an empty text when all is well.
std::string prepareDefaultBus();

// What a user whose disk listing found no IDE disk can do, one line each, for
// the program's standard error: why the drives could not be read where the
// platform knows it, and the command that shows the sample drives.
std::string noDiskHint();

void installBusOpener(BusOpener opener);
bool busOpenerInstalled();  // by a test, in place of the default
BusOpener installedBusOpener();  // the test's; null when none is installed
void installPlatformId(DWORD platformId);  // what GetVersionExA reports

// Installs a bus opener (and optionally a platform family) for one scope.
class ScopedPlatform {
public:
    explicit ScopedPlatform(BusOpener opener, DWORD platformId = VER_PLATFORM_WIN32_NT);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

}  // namespace vantrel::platform
