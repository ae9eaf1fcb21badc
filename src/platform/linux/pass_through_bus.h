#pragma once
// The SMART device as a bus of drive positions (0 to 31): libata's ATA and
// ATAPI devices and USB disks take their ATA commands as ATA PASS-THROUGH,
// NVMe controllers their admin commands through the admin ioctl, each as the
// typed request gives it.

#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/linux/nvme_device.h"
#include "platform/linux/pass_through.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace vantrel::linuxdev {

class PassThroughBus final : public platform::DriveBus {
public:
    // Opens a node; null when it cannot be opened.
    using Opener = std::function<std::unique_ptr<PassThroughDevice>()>;
    using NvmeOpener = std::function<std::unique_ptr<NvmeAdminDevice>()>;

    // When VANTREL_DRIVE_TRACE names a file, every request the bus sends to
    // a drive appends "<position> <name>" to it (docs/drive-positions.md).
    PassThroughBus();

    // Puts a node that takes pass-through blocks at position 0..31, opened
    // now or when its first command arrives, then kept. `kind` is Ata, Atapi,
    // ScsiSat, Scsi (which takes SCSI commands only) or Usb; a USB disk's commands go as PASS-THROUGH(16), and when the
    // bridge refuses that form as (12); the form that worked serves its later
    // commands, and when both are refused nothing more is sent.
    void attach(int position, platform::DriveKind kind, std::unique_ptr<PassThroughDevice> device);
    void attachLazily(int position, platform::DriveKind kind, Opener open);
    // An NVMe controller at a position, opened now or at its first command.
    void attachNvme(int position, std::unique_ptr<NvmeAdminDevice> controller);
    void attachNvmeLazily(int position, NvmeOpener open);

    // What the kernel calls the drive at a position ("sda", "nvme0"), and its
    // devP.T in /sys/class/ata_device under `sysfsRoot` (empty for the others).
    void nameDrive(int position, std::string device, std::string ataDevice, std::string sysfsRoot = "/sys");
    void numberDrive(int position, std::uint64_t deviceNumber);
    // A USB or SCSI disk's SCSI texts, as sysfs gives them, and a SCSI
    // disk's transport ("SAS", "SCSI").
    void describeUsbDrive(int position, std::string vendor, std::string model, std::string rev);
    void describeTransport(int position, std::string transport);

    std::optional<platform::DriveMap> driveMap() override;
    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override;
    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override;
    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override;
    // Read from sysfs when asked: no command reaches the drive.
    platform::KernelDrive kernelDrive(int position) override;

private:
    // A node opened at its first command, then kept. One that fails to open
    // is not tried again: the bus lives for one CreateFileA..CloseHandle (or
    // while no device comes or goes), and a retry per command would only
    // repeat the failure.
    template <class Device>
    class Lazy {
    public:
        explicit Lazy(std::unique_ptr<Device> device) : device_(std::move(device)) {}
        explicit Lazy(std::function<std::unique_ptr<Device>()> open) : open_(std::move(open)) {}
        Device* get()
        {
            if (open_) {
                device_ = open_();
                open_ = nullptr;
            }
            return device_.get();
        }
        bool failed() const { return !device_ && !open_; }

    private:
        std::unique_ptr<Device> device_;
        std::function<std::unique_ptr<Device>()> open_;
    };

    struct AtaSlot {
        Lazy<PassThroughDevice> node;
        bool atapi = false;
        bool sat = false;  // a SATA disk behind a SCSI HBA's SAT layer
        bool satTried = false;
    };
    // Which pass-through form a USB disk's commands take.
    enum class Form { Untried, Sixteen, Twelve, Neither };
    struct UsbSlot {
        Lazy<PassThroughDevice> node;
        Form form = Form::Untried;
    };
    struct NvmeSlot {
        Lazy<NvmeAdminDevice> controller;
    };
    // A SCSI disk: its own commands through SG_IO, never ATA PASS-THROUGH.
    struct ScsiSlot {
        Lazy<PassThroughDevice> node;
    };
    using Slot = std::variant<std::monostate, AtaSlot, UsbSlot, NvmeSlot, ScsiSlot>;

    struct Name {
        std::string device, ataDevice, sysfsRoot;
        std::uint64_t deviceNumber = 0;
        std::string scsiVendor, scsiModel, scsiRev, transport;
    };

    Slot* slotAt(int position);
    static platform::DriveKind kindOf(const Slot& slot);
    void trySat(int position, Slot& slot);
    void place(int position, platform::DriveKind kind, Lazy<PassThroughDevice> node);
    platform::AtaOutcome sendToUsb(int position, UsbSlot& usb, const platform::AtaCommand& command,
                                   std::span<std::uint8_t> data);
    void trace(int position, const std::string& request) const;

    std::array<Slot, ata::MAX_DRIVE_POSITIONS> slots_;
    std::array<Name, ata::MAX_DRIVE_POSITIONS> names_;
    std::string tracePath_;
};

}  // namespace vantrel::linuxdev
