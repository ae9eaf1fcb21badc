#pragma once
// The drive reader's bus, with the kernel's names for its drives: the pipe
// carries requests only, so what sysfs shows anyone (a USB enclosure's texts
// above all) the program reads itself, by the same walk the reader made.

#include "platform/drive_bus.h"
#include "platform/linux/drive_discovery.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::linuxdev {

class ReaderBusWithNames final : public platform::DriveBus {
public:
    using Walk = std::function<std::vector<DrivePosition>()>;
    // `walk` gives the machine's drive positions, `sysfsRoot` holds libata's
    // cached IDENTIFY data.
    explicit ReaderBusWithNames(std::unique_ptr<platform::DriveBus> reader, Walk walk = machineDrivePositions,
                                std::string sysfsRoot = "/sys");

    std::optional<platform::DriveMap> driveMap() override;
    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override;
    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override;
    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        return reader_->scsiCommand(position, command, data);
    }
    // Should the reader and the walk disagree on a position's kind (a device
    // came or went in between), nothing is told of it.
    platform::KernelDrive kernelDrive(int position) override;

private:
    std::unique_ptr<platform::DriveBus> reader_;
    Walk walk_;
    std::string sysfsRoot_;
};

}  // namespace vantrel::linuxdev
