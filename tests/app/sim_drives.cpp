#include "sim_drives.h"

namespace vantrel::testing {

void putAtaText(std::array<BYTE, 512>& sector, std::size_t offset, std::size_t length, const std::string& text)
{
    std::string padded = text;
    padded.resize(length, ' ');
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sector[offset + i] = static_cast<BYTE>(padded[i + 1]);
        sector[offset + i + 1] = static_cast<BYTE>(padded[i]);
    }
}

static void putWord(std::array<BYTE, 512>& sector, std::size_t word, unsigned value)
{
    sector[2 * word] = value & 0xFF;
    sector[2 * word + 1] = (value >> 8) & 0xFF;
}

static sim::SimDrive drive(const DriveText& text, bool atapi)
{
    sim::SimDrive d;
    d.atapi = atapi;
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

void putAttribute(std::array<BYTE, 512>& block, std::size_t slot, BYTE id, WORD flags, BYTE current, BYTE worst)
{
    BYTE* a = block.data() + 2 + 12 * slot;
    a[0] = id;
    a[1] = flags & 0xFF;
    a[2] = flags >> 8;
    a[3] = current;
    a[4] = worst;
}

void putThreshold(std::array<BYTE, 512>& block, std::size_t slot, BYTE id, BYTE threshold)
{
    BYTE* t = block.data() + 2 + 12 * slot;
    t[0] = id;
    t[1] = threshold;
}

std::shared_ptr<sim::SimBus> busOf(sim::SimBusModel model)
{
    return std::make_shared<sim::SimBus>(std::move(model));
}

}  // namespace vantrel::testing
