#include "platform/linux/machine_bus.h"

#include "platform/chosen_drive.h"
#include "platform/linux/drive_discovery.h"
#include "platform/linux/drive_opening.h"
#include "platform/linux/kept_bus.h"
#include "platform/linux/reader_bus_with_names.h"
#include "platform/linux/reader/client.h"
#include "platform/linux/reader/protocol.h"

#include <string>
#include <unistd.h>
#include <utility>

namespace vantrel::linuxdev {
namespace {

// Absolute paths only: the reader is started without a shell or a search.
constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kReader = VANTREL_READER_PATH;

bool readerInstalled()
{
    return ::access(kPkexec, X_OK) == 0 && ::access(kReader, X_OK) == 0;
}

// The machine's own drives, read directly: kept open between openings of the
// SMART device while no device comes or goes.
KeptBus& directBus()
{
    static auto* kept = new KeptBus([] { return openAtaBus(machineDrivePositions()); }, "/sys/kernel/uevent_seqnum");
    return *kept;
}

reader::ReaderProcess& runReader()
{
    static reader::ReaderProcess process({kPkexec, kReader, "--read"});
    return process;
}

// A reader of its own for one self-test command: started for that drive and
// ended with the bus, so every start or abort asks the desktop again.
class SelfTestReaderBus final : public platform::DriveBus {
public:
    SelfTestReaderBus(std::unique_ptr<reader::ReaderProcess> process, std::unique_ptr<platform::DriveBus> bus)
        : process_(std::move(process)), bus_(std::move(bus))
    {
    }
    std::optional<platform::DriveMap> driveMap() override { return bus_->driveMap(); }
    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override
    {
        return bus_->ataCommand(position, command, data);
    }
    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        return bus_->nvmeAdmin(position, command, data);
    }
    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        return bus_->scsiCommand(position, command, data);
    }
    platform::KernelDrive kernelDrive(int position) override { return bus_->kernelDrive(position); }

private:
    std::unique_ptr<reader::ReaderProcess> process_;
    std::unique_ptr<platform::DriveBus> bus_;  // speaks to process_
};

}  // namespace

std::unique_ptr<platform::DriveBus> openSelfTestBus(const platform::ChosenDrive& chosen)
{
    const std::vector<DrivePosition> positions = machineDrivePositions();
    if (positions.empty() || covers(heldPrivileges(), neededPrivileges(positions)))
        return platform::selfTestsOnlyTo(openAtaBus(positions), chosen);
    if (!readerInstalled())
        return nullptr;
    // The reader checks the drive again itself, by its own discovery.
    auto process = std::make_unique<reader::ReaderProcess>(std::vector<std::string>{
        kPkexec, kReader, "--self-test", std::to_string(chosen.position), std::to_string(chosen.deviceNumber),
        reader::hexText(chosen.serial)});
    auto bus = reader::openReaderBus(*process);
    if (!bus)
        return nullptr;
    auto named = std::make_unique<ReaderBusWithNames>(std::move(bus));
    return std::make_unique<SelfTestReaderBus>(std::move(process), std::move(named));
}

std::unique_ptr<platform::DriveBus> openMachineBus()
{
    // Directly when the process holds what its drives need: CAP_SYS_RAWIO for
    // ATA devices, CAP_SYS_ADMIN for NVMe controllers. Without drives there
    // is nothing to ask privilege for.
    const std::vector<DrivePosition> positions = machineDrivePositions();
    if (positions.empty() || covers(heldPrivileges(), neededPrivileges(positions)) || !readerInstalled())
        return directBus().open();
    auto reader = reader::openReaderBus(runReader());
    if (!reader)
        return nullptr;
    return std::make_unique<ReaderBusWithNames>(std::move(reader));
}

std::string noDriveReason()
{
    const std::vector<DrivePosition> positions = machineDrivePositions();
    const Privileges needed = neededPrivileges(positions);
    const std::string kind = needed.rawIo && needed.sysAdmin ? "ATA or NVMe" : needed.sysAdmin ? "NVMe" : "ATA";
    const std::string capabilities = needed.rawIo && needed.sysAdmin ? "CAP_SYS_RAWIO and CAP_SYS_ADMIN"
                                     : needed.sysAdmin               ? "CAP_SYS_ADMIN"
                                                                     : "CAP_SYS_RAWIO";
    return noDriveReason(positions.size(), covers(heldPrivileges(), needed), readerInstalled(), kind, capabilities);
}

std::string noDriveReason(std::size_t drives, bool privileged, bool haveReader, const std::string& kind,
                          const std::string& capabilities)
{
    if (drives == 0)
        return "no ATA, NVMe or SCSI drive was found on this machine (virtio block disks are none of these)\n";
    if (privileged)
        return {};
    const std::string found = drives == 1 ? "1 " + kind + " drive was found, but reading it"
                                          : std::to_string(drives) + " " + kind + " drives were found, but reading them";
    const std::string needs = found + " needs root, " + capabilities + " or the drive reader\n";
    if (haveReader)
        return needs + "the drive reader reads them once the desktop's authentication dialog allows it; "
                       "the Disks button asks again\n";
    return needs + "install the drive reader once (README, \"Real drives\"): "
                   "sudo apt-get install pkexec polkitd && sudo cmake --install build\n";
}

}  // namespace vantrel::linuxdev
