#pragma once
// Keeps asleep disks asleep behind a bus: the first command to an ATA disk
// in a bus's life is CHECK POWER MODE, whatever was asked. A disk found in
// standby gets its IDENTIFY and SMART ENABLE answered from what the kernel
// already holds (libata's cached IDENTIFY: SMART is on when its word 85 bit
// 0 is); any other command reaches it and wakes it, as the user asked.

#include "platform/drive_bus.h"

#include <array>
#include <memory>
#include <optional>

namespace vantrel::platform {

class PowerGate final : public DriveBus {
public:
    explicit PowerGate(std::unique_ptr<DriveBus> bus) : bus_(std::move(bus)) {}

    std::optional<DriveMap> driveMap() override;
    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override;
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override;
    ScsiOutcome scsiCommand(int position, const ScsiCommand& command, std::span<std::uint8_t> data) override
    {
        return bus_->scsiCommand(position, command, data);
    }
    KernelDrive kernelDrive(int position) override { return bus_->kernelDrive(position); }

private:
    // What CHECK POWER MODE answered in this bus's life; repeated from here
    // until a command wakes the drive.
    struct Power {
        enum class State { Unknown, Answered, Woken } state = State::Unknown;
        AtaOutcome answer;
        bool asleep() const;
    };
    AtaOutcome answerAsleep(int position, const AtaCommand& command, std::span<std::uint8_t> data);

    std::unique_ptr<DriveBus> bus_;
    std::optional<DriveMap> map_;
    std::array<Power, kMaxPositions> power_{};
};

}  // namespace vantrel::platform
