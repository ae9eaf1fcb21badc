#pragma once
// The SMART device as a bus of drive positions (0 to 31), each served by a device
// that takes ATA PASS-THROUGH(16) commands, or by an NVMe controller that
// answers the same requests through the translation of platform/nvme.h.

#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/linux/nvme_device.h"
#include "platform/linux/pass_through.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::linuxdev {

// One drive that carries out pass-through commands; SgDevice on a live system.
class PassThroughDevice {
public:
    virtual ~PassThroughDevice() = default;
    // `dataIn` is the data-in area, empty for a non-data command; for one
    // that asks for the registers back (asksForRegisters), the 8 bytes where
    // they go as an IDEREGS block. True when the drive completed the command
    // without error.
    virtual bool execute(const Cdb16& cdb, std::span<std::uint8_t> dataIn) = 0;

    // How a command block of either form fared: done, refused by the device
    // as a block it does not know (passThroughFormRefused), or failed.
    enum class Completion { Done, FormRefused, Failed };
    // By default the 16-byte form as execute() carries it, and the 12-byte
    // form refused: a device that knows no other needs nothing more.
    virtual Completion run(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn);
};

class PassThroughBus final : public platform::DriveBus {
public:
    // Opens a device; null when it cannot be opened.
    using Opener = std::function<std::unique_ptr<PassThroughDevice>()>;

    // Puts a device at drive position 0..31; an ATAPI device is flagged in the map.
    void attach(int position, bool atapi, std::unique_ptr<PassThroughDevice> device);
    // The same for a device opened when its first command arrives, then kept.
    void attachLazily(int position, bool atapi, Opener open);
    // A disk behind a USB bridge, opened at its first command. Its commands
    // go as PASS-THROUGH(16); when the bridge refuses that form, as (12);
    // the form that worked serves its later commands, and when both are
    // refused nothing more is sent.
    void attachUsbLazily(int position, Opener open);
    void attachUsb(int position, std::unique_ptr<PassThroughDevice> device);

    using NvmeOpener = std::function<std::unique_ptr<NvmeAdminDevice>()>;
    // Puts an NVMe controller at a position, opened now or at its first command.
    void attachNvme(int position, std::unique_ptr<NvmeAdminDevice> device);
    void attachNvmeLazily(int position, NvmeOpener open);

    // What the kernel calls the drive at a position ("sda", "nvme0"), and its
    // devP.T in /sys/class/ata_device under `sysfsRoot` (empty for NVMe).
    void nameDrive(int position, std::string device, std::string ataDevice, std::string sysfsRoot = "/sys");
    // A USB disk's SCSI texts, as its enclosure gave them to sysfs.
    void describeUsbDrive(int position, std::string vendor, std::string model, std::string rev);

    bool getVersion(GETVERSIONINPARAMS& version) override;
    bool sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) override;
    // Read from sysfs when asked: no command reaches the drive.
    platform::KernelDrive kernelDrive(BYTE position) override;

private:
    // Which pass-through form a disk's commands take.
    enum class Form { Untried, Sixteen, Twelve, Neither };

    struct Slot {
        std::unique_ptr<PassThroughDevice> device;
        Opener open;  // until the first command has tried it
        bool atapi = false;
        bool usb = false;
        Form form = Form::Sixteen;
        std::unique_ptr<NvmeAdminDevice> nvme;
        NvmeOpener openNvme;
        // Identify Controller, read once: IDENTIFY and READ THRESHOLDS both use it.
        std::optional<std::array<BYTE, nvme::IDENTIFY_SIZE>> controller;
        bool isNvme() const { return nvme || openNvme; }
        bool present() const { return device || open || isNvme(); }
    };
    Slot* slotAt(int position);
    PassThroughDevice* deviceAt(int position);
    bool answerNvme(Slot& slot, DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data);
    bool executeOnUsb(Slot& slot, const IDEREGS& regs, Transfer transfer, std::span<BYTE> data);

    struct Name {
        std::string device, ataDevice, sysfsRoot;
        std::string scsiVendor, scsiModel, scsiRev;
    };

    std::array<Slot, ata::MAX_DRIVE_POSITIONS> slots_;
    std::array<Name, ata::MAX_DRIVE_POSITIONS> names_;
};

}  // namespace vantrel::linuxdev
