#pragma once
// A self-test goes to the drive the user chose, not to whatever drive holds
// its position when the command is sent: a USB disk plugged in or out in
// between moves the others.

#include "platform/drive_bus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::platform {

// The drive as the window chose it.
struct ChosenDrive {
    int position = 0;
    std::uint64_t deviceNumber = 0;  // KernelDrive::deviceNumber
    std::string serial;              // as its identity gives it; blanks around it do not count
};

// SMART EXECUTE OFF-LINE IMMEDIATE, SEND DIAGNOSTIC: start or abort a self-test.
bool isSelfTestCommand(const AtaCommand& command);
bool isSelfTestCommand(const ScsiCommand& command);

// Why the drive at the chosen position is not the chosen one, found through
// `bus` as it is now: a drive of a kind that takes self-tests, with the
// chosen node number and, read again from the drive, the chosen serial
// (IDENTIFY DEVICE; Identify Controller for NVMe, VPD page 80h for a SCSI
// disk). Empty when it is.
std::string notTheChosenDrive(DriveBus& bus, const ChosenDrive& chosen);

// `bus`, sending a self-test command only to the chosen position and only
// once notTheChosenDrive() found it there again; any other self-test command
// fails without reaching a drive.
std::unique_ptr<DriveBus> selfTestsOnlyTo(std::unique_ptr<DriveBus> bus, ChosenDrive chosen);

}  // namespace vantrel::platform
