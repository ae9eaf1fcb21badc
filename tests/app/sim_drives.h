#pragma once
// Small simulated drives built in the test, for cases the samples don't show.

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

// Stores `text` in an IDENTIFY field the way drives do, padded with blanks.
void putAtaText(std::array<BYTE, 512>& sector, std::size_t offset, std::size_t length, const std::string& text);

// A SMART attribute / threshold entry in slot `slot` of a 512-byte block.
void putAttribute(std::array<BYTE, 512>& block, std::size_t slot, BYTE id, WORD flags, BYTE current, BYTE worst);
void putThreshold(std::array<BYTE, 512>& block, std::size_t slot, BYTE id, BYTE threshold);

std::shared_ptr<sim::SimBus> busOf(sim::SimBusModel model);

}  // namespace vantrel::testing
