/*
 * Builds drives with just enough identify data for the window to list them, and wraps a finished
 * model in a bus; tests adjust the returned drive before handing it over.
 */
#include "sim_drives.h"

namespace vantrel::testing {

static sim::SimDrive drive(const DriveText& text, bool atapi)
{
    sim::SimDrive d;
    d.atapi = atapi;
    // Text offsets count bytes while `putWord` counts words, so 54 here is identify word 27.
    putAtaText(d.identify, 54, 40, text.model);
    putAtaText(d.identify, 46, 8, text.firmware);
    putAtaText(d.identify, 20, 20, text.serial);
    return d;
}

sim::SimDrive ataDisk(const DriveText& text, unsigned cylinders, unsigned heads, unsigned sectors)
{
    sim::SimDrive d = drive(text, false);
    putWord(d.identify, 0, 0x0040);
    putWord(d.identify, 1, cylinders);
    putWord(d.identify, 3, heads);
    putWord(d.identify, 6, sectors);
    return d;
}

sim::SimDrive atapiDevice(const DriveText& text)
{
    sim::SimDrive d = drive(text, true);
    putWord(d.identify, 0, 0x85C0);
    putWord(d.identify, 1, 0x1234);  // meaningless for ATAPI; must not be shown
    return d;
}

std::shared_ptr<sim::SimBus> busOf(sim::SimBusModel model)
{
    return std::make_shared<sim::SimBus>(std::move(model));
}

}  // namespace vantrel::testing
