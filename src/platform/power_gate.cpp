#include "platform/power_gate.h"

#include "platform/ata.h"

#include <algorithm>

namespace vantrel::platform {
namespace {

// IDENTIFY word 85 bit 0: the SMART feature set is enabled.
constexpr std::size_t kFeaturesEnabledLow = 2 * 85;
constexpr std::uint8_t kSmartEnabledBit = 0x01;

}  // namespace

std::optional<DriveMap> PowerGate::driveMap()
{
    map_ = bus_->driveMap();
    return map_;
}

bool PowerGate::Power::asleep() const
{
    return state == State::Answered && answer.ok && ata::asleep(answer.registers);
}

AtaOutcome PowerGate::ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data)
{
    if (position < 0 || position >= kMaxPositions)
        return {};
    if (!map_)
        map_ = bus_->driveMap();
    if (!map_ || !isAtaDisk(map_->at(position)))
        return bus_->ataCommand(position, command, data);

    Power& power = power_[static_cast<std::size_t>(position)];
    const bool checkPower = command == ata::checkPowerMode();
    if (checkPower && power.state == Power::State::Answered)
        return power.answer;
    if (power.state == Power::State::Unknown) {
        // A failed CHECK POWER MODE leaves the drive counted as awake.
        power = {Power::State::Answered, bus_->ataCommand(position, ata::checkPowerMode(), {})};
        if (checkPower)
            return power.answer;
    }
    if (power.asleep()) {
        if (command == ata::identifyDevice() || command == ata::smartEnable())
            return answerAsleep(position, command, data);
        power.state = Power::State::Woken;  // the user asked for more than its name
    }
    return bus_->ataCommand(position, command, data);
}

AtaOutcome PowerGate::answerAsleep(int position, const AtaCommand& command, std::span<std::uint8_t> data)
{
    const KernelDrive known = bus_->kernelDrive(position);
    if (!known.identify)
        return {};
    if (command == ata::smartEnable())
        return {((*known.identify)[kFeaturesEnabledLow] & kSmartEnabledBit) != 0, {}};
    if (data.size() != known.identify->size())
        return {};
    std::copy(known.identify->begin(), known.identify->end(), data.begin());
    return {true, {}};
}

bool PowerGate::nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data)
{
    return bus_->nvmeAdmin(position, command, data);
}

}  // namespace vantrel::platform
