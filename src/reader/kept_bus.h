#pragma once
// Keeps the reader's drive bus open between the program's opens while the
// kernel announces no device change (its uevent sequence number stays the
// same), so an open costs neither the sysfs walk nor the nodes' opening.

#include "platform/drive_bus.h"

#include <functional>
#include <memory>
#include <string>

namespace vantrel::reader {

class KeptBus {
public:
    using Open = std::function<std::unique_ptr<platform::DriveBus>()>;
    // `seqnumFile` is /sys/kernel/uevent_seqnum on a live system.
    KeptBus(Open open, std::string seqnumFile);

    // A handle on the kept bus, opened anew when devices changed; null when
    // the bus cannot be opened.
    std::unique_ptr<platform::DriveBus> open();

private:
    Open open_;
    std::string seqnumFile_;
    std::string seqnum_;
    std::shared_ptr<platform::DriveBus> bus_;
};

}  // namespace vantrel::reader
