#pragma once
// Keeps a drive bus open between opens of the SMART device while the kernel
// announces no device change (its uevent sequence number stays the same), so
// an open costs neither the sysfs walk nor the nodes' opening. The handles
// it gives share the bus, one request at a time.

#include "platform/drive_bus.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel::linuxdev {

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
    std::mutex mutex_;  // over open() and every handle's requests
};

}  // namespace vantrel::linuxdev
