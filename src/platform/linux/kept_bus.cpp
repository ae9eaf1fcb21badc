#include "platform/linux/kept_bus.h"

#include <fstream>

namespace vantrel::linuxdev {
namespace {

class Handle final : public platform::DriveBus {
public:
    Handle(std::shared_ptr<platform::DriveBus> bus, std::mutex& mutex) : bus_(std::move(bus)), mutex_(mutex) {}
    std::optional<platform::DriveMap> driveMap() override
    {
        std::lock_guard lock(mutex_);
        return bus_->driveMap();
    }
    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(mutex_);
        return bus_->ataCommand(position, command, data);
    }
    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(mutex_);
        return bus_->nvmeAdmin(position, command, data);
    }
    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        std::lock_guard lock(mutex_);
        return bus_->scsiCommand(position, command, data);
    }
    platform::KernelDrive kernelDrive(int position) override
    {
        std::lock_guard lock(mutex_);
        return bus_->kernelDrive(position);
    }

private:
    std::shared_ptr<platform::DriveBus> bus_;
    std::mutex& mutex_;
};

}  // namespace

KeptBus::KeptBus(Open open, std::string seqnumFile) : open_(std::move(open)), seqnumFile_(std::move(seqnumFile)) {}

std::unique_ptr<platform::DriveBus> KeptBus::open()
{
    std::lock_guard lock(mutex_);
    std::string seqnum;
    std::ifstream(seqnumFile_) >> seqnum;
    // Without a sequence number nothing tells a change: open every time.
    if (!bus_ || seqnum.empty() || seqnum != seqnum_) {
        bus_ = open_();
        seqnum_ = bus_ ? seqnum : std::string{};
    }
    return bus_ ? std::make_unique<Handle>(bus_, mutex_) : nullptr;
}

}  // namespace vantrel::linuxdev
