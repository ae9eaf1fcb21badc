#pragma once
// Small simulated drives built in the test, for cases the samples don't show.

#include "ata_blocks.h"
#include "platform/sim/sim_bus.h"

#include <string>

namespace vantrel::testing {

struct DriveText {
    std::string model = "TEST DISK";
    std::string firmware = "FW01";
    std::string serial = "SN0001";
};

sim::SimDrive ataDisk(const DriveText& text = {}, unsigned cylinders = 16383, unsigned heads = 16,
                      unsigned sectors = 63);
sim::SimDrive atapiDevice(const DriveText& text = {});

std::shared_ptr<sim::SimBus> busOf(sim::SimBusModel model);

}  // namespace vantrel::testing
