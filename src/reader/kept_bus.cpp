#include "reader/kept_bus.h"

#include <fstream>

namespace vantrel::reader {
namespace {

class Handle final : public platform::DriveBus {
public:
    explicit Handle(std::shared_ptr<platform::DriveBus> bus) : bus_(std::move(bus)) {}
    bool getVersion(GETVERSIONINPARAMS& version) override { return bus_->getVersion(version); }
    bool sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) override
    {
        return bus_->sendCommand(controlCode, command, data);
    }

private:
    std::shared_ptr<platform::DriveBus> bus_;
};

}  // namespace

KeptBus::KeptBus(Open open, std::string seqnumFile) : open_(std::move(open)), seqnumFile_(std::move(seqnumFile)) {}

std::unique_ptr<platform::DriveBus> KeptBus::open()
{
    std::string seqnum;
    std::ifstream(seqnumFile_) >> seqnum;
    // Without a sequence number nothing tells a change: open every time.
    if (!bus_ || seqnum.empty() || seqnum != seqnum_) {
        bus_ = open_();
        seqnum_ = bus_ ? seqnum : std::string{};
    }
    return bus_ ? std::make_unique<Handle>(bus_) : nullptr;
}

}  // namespace vantrel::reader
