// Picks the bus behind the SMART device: the simulated bus named by
// VANTREL_SIM_BUS, or the machine's real ATA drives.

#include "platform/drive_bus.h"

#include "platform/chosen_drive.h"
#include "platform/linux/capabilities.h"
#include "platform/linux/direct_bus.h"
#include "platform/linux/machine_bus.h"
#include "platform/sim/sim_bus.h"

#include <cstdlib>

namespace vantrel::platform {
namespace {

// The simulated bus is read once per run; a malformed one is reported by
// prepareDefaultBus before any window opens.
struct DefaultSimBus {
    std::shared_ptr<sim::SimBus> bus;
    std::string error;
};

const DefaultSimBus& defaultSimBus()
{
    static const DefaultSimBus loaded = [] {
        DefaultSimBus d;
        if (const char* dir = std::getenv("VANTREL_SIM_BUS"); dir && *dir)
            d.bus = sim::SimBus::load(dir, d.error);
        return d;
    }();
    return loaded;
}

bool simBusRequested()
{
    const char* dir = std::getenv("VANTREL_SIM_BUS");
    return dir && *dir;
}

}  // namespace

std::string prepareDefaultBus()
{
    return simBusRequested() ? defaultSimBus().error : std::string{};
}

std::string noDiskHint()
{
    std::string why;
    if (simBusRequested())
        why = std::string("no IDE disk on the simulated bus ") + std::getenv("VANTREL_SIM_BUS") + "\n";
    else if (!busOpenerInstalled())
        why = linuxdev::noDriveReason();
    return why + "to see the sample drives: VANTREL_SIM_BUS=samples/ide-0-3-cd-2 scripts/run\n";
}

BusOpener defaultBusOpener()
{
    if (simBusRequested()) {
        const auto& sim = defaultSimBus();
        if (!sim.bus)
            return [](const DeviceOpenRequest&) { return std::unique_ptr<DriveBus>{}; };
        return sim.bus->opener();
    }
    return [](const DeviceOpenRequest&) { return linuxdev::openMachineBus(); };
}

BusOpener directBusOpener()
{
    if (simBusRequested())
        return defaultBusOpener();
    return [](const DeviceOpenRequest&) { return linuxdev::openDirectBus(); };
}

std::unique_ptr<DriveBus> openSelfTestBus(const ChosenDrive& chosen)
{
    // A simulated bus serves every request itself, as a privileged process would.
    const DeviceOpenRequest request{"self-test", 0, 0, 0};
    if (const BusOpener installed = installedBusOpener())
        return selfTestsOnlyTo(installed(request), chosen);
    if (simBusRequested())
        return selfTestsOnlyTo(defaultBusOpener()(request), chosen);
    return linuxdev::openSelfTestBus(chosen);
}

std::vector<std::string> missingDriveCapabilities()
{
    if (simBusRequested())
        return {};
    return linuxdev::missingDriveCapabilities();
}

std::string keepOnlyDriveCapabilities()
{
    if (simBusRequested())
        return linuxdev::keepOnlyCapabilities(0);
    return linuxdev::keepOnlyNeededCapabilities();
}

}  // namespace vantrel::platform
