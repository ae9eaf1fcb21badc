/*
 * Loads stored bus descriptions from the samples directory and checks that each still holds the
 * situation it was made for. Each test goes through loadSample, then reads the drives' raw blocks
 * straight from the bus's model. Small decoders turn those blocks into words, texts, attribute
 * lists and checksums that can be compared with literals. BusBehaviour also opens a session, so
 * that what the bus reports is held against what the model stores.
 */
#include "platform/sim/sim_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace vantrel::sim {
namespace {

using Block = std::array<BYTE, 512>;

std::shared_ptr<SimBus> loadSample(const std::string& name)
{
    // A load problem is recorded as a failure but the pointer is still returned, so callers assert
    // on it before dereferencing. A load that succeeds must also leave the error text empty.
    std::string error;
    auto bus = SimBus::load(std::string(VANTREL_SAMPLES_DIR) + "/" + name, error);
    EXPECT_TRUE(bus) << error;
    EXPECT_EQ(error, "");
    return bus;
}

unsigned word(const Block& b, std::size_t index)
{
    // Words are little-endian, and the shift binds tighter than the OR: bytes 0x40, 0x00 give
    // 0x0040.
    return b[2 * index] | b[2 * index + 1] << 8;
}

unsigned flags(const Block& data, std::size_t slot)
{
    // Attribute entries are 12 bytes long and start after a 2-byte revision word; the flags follow
    // the entry's ID byte. Slot 2 starts at 2 + 24 = 26, so its flags are bytes 27 and 28.
    const std::size_t at = 2 + 12 * slot + 1;
    return data[at] | data[at + 1] << 8;
}

// ATA keeps the first character of each pair in the high byte.
std::string ataText(const Block& b, std::size_t offset, std::size_t length)
{
    std::string text;
    // Takes two bytes a turn, so length must be even. Stored bytes "IS" come out as "SI".
    for (std::size_t i = 0; i < length; i += 2) {
        text += static_cast<char>(b[offset + i + 1]);
        text += static_cast<char>(b[offset + i]);
    }
    return text;
}

std::vector<int> attributeIds(const Block& data)
{
    std::vector<int> ids;
    for (std::size_t k = 0; k < 30; ++k)
        ids.push_back(data[2 + 12 * k]);
    // Only the zeros after the last used slot are dropped. A zero between two IDs stays, so an
    // index in the result is still the slot number.
    while (!ids.empty() && ids.back() == 0)
        ids.pop_back();
    return ids;
}

bool checksumOk(const Block& b)
{
    // The last byte is chosen so that all 512 sum to a multiple of 256. The unsigned sum is at
    // most 512 * 255 = 130560, so it cannot overflow.
    return std::accumulate(b.begin(), b.end(), 0u) % 256 == 0;
}

// A map as one letter a position, up to its last drive: A ATA, P ATAPI,
// N NVMe, U USB, . none.
std::string kindLetters(const platform::DriveMap& map)
{
    std::string letters;
    // The drive kind's numeric value indexes the string, so the letters must follow the
    // enumeration's order. Values above 4 are clamped to the last letter, which keeps the index
    // inside the string.
    for (int k = 0; k < platform::kMaxPositions; ++k)
        letters += ".APNU"[std::min(static_cast<int>(map.at(k)), 4)];
    // With no drive at all the search gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return letters.substr(0, letters.find_last_not_of('.') + 1);
}

std::string storedKinds(SimBus& bus)
{
    platform::DriveMap map;
    for (int k = 0; k < platform::kMaxPositions; ++k)
        if (const auto& d = bus.model().drives[static_cast<std::size_t>(k)])
            map.set(k, d->kind());
    return kindLetters(map);
}

std::optional<std::string> reportedKinds(SimBus& bus)
{
    // Goes the way a client does, through the opener. A refused open and a failed map both come
    // back as unset, which differs from the empty string of a map without drives.
    auto session = bus.opener()({"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING});
    if (!session)
        return std::nullopt;
    const auto map = session->driveMap();
    return map ? std::optional(kindLetters(*map)) : std::nullopt;
}

TEST(Samples, BusBehaviour)
{
    struct Case {
        const char* name;
        bool openable;
        bool versionFails;
        std::string stored;                   // the stored drives' kinds
        std::optional<std::string> reported;  // the bus's map; unset: none
    };
    // "empty" and "closed" store the same nothing and differ only in the report: an empty map
    // against none. "version-fails" stores a disk that the map cannot tell of.
    const Case cases[] = {
        {"ide-0-3-cd-2", true, false, "A.PA", "A.PA"},
        {"empty", true, false, "", ""},
        {"closed", false, false, "", std::nullopt},
        {"version-fails", true, true, "A", std::nullopt},
        {"smart-cases", true, false, "AAAA", "AAAA"},
        {"ide-four-disks", true, false, "AAAA", "AAAA"},
        {"worn-disk", true, false, "AA", "AA"},
        {"ide-nvme", true, false, "ANPN", "ANPN"},
        {"usb-disks", true, false, "AUPUU", "AUPUU"},
        {"self-tests", true, false, "AAP", "AAP"},
        {"many-drives", true, false, "AAPANAANA", "AAPANAANA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = loadSample(c.name);
        ASSERT_TRUE(bus);
        EXPECT_EQ(bus->model().openable, c.openable);
        EXPECT_EQ(bus->model().versionFails, c.versionFails);
        EXPECT_EQ(storedKinds(*bus), c.stored);
        EXPECT_EQ(reportedKinds(*bus), c.reported);
    }
}

// The NVMe sample shows what a worn drive looks like: the warning bits agree
// with the fields they stand for, and the texts are padded as drives pad them.
TEST(Samples, NvmeDrivesAreWornAndYoung)
{
    auto bus = loadSample("ide-nvme");
    ASSERT_TRUE(bus);
    const auto& drives = bus->model().drives;
    ASSERT_TRUE(drives[1] && drives[3]);
    EXPECT_TRUE(drives[1]->nvme && drives[3]->nvme);
    EXPECT_FALSE(drives[0]->nvme || drives[2]->nvme);

    const auto& worn = drives[1]->nvmeHealth;
    EXPECT_EQ(worn[0] & 0x01, 0x01);  // spare below threshold...
    EXPECT_LT(worn[3], worn[4]);      // ...as the fields say
    EXPECT_GT(worn[5], 100);          // past its rated endurance
    EXPECT_NE(worn[160], 0);          // media errors
    const auto& young = drives[3]->nvmeHealth;
    EXPECT_EQ(young[0], 0);
    EXPECT_GE(young[3], young[4]);

    // Pointers are taken so that the loop does not copy the drives.
    for (const auto* drive : {&*drives[1], &*drives[3]}) {
        const auto& id = drive->nvmeIdentify;
        // Serial number, model and firmware revision lie back to back in bytes 4 to 71, so one
        // loop covers all three. Printable ASCII ends at 0x7E.
        for (std::size_t at = 4; at < 72; ++at)
            EXPECT_TRUE(id[at] >= 0x20 && id[at] < 0x7F) << "byte " << at;
        EXPECT_EQ(id[63], ' ');  // the model padded to its full 40 characters
    }
}

TEST(Samples, RealisticBusHasPlausibleIdentifyBlocks)
{
    auto bus = loadSample("ide-0-3-cd-2");
    ASSERT_TRUE(bus);
    struct Case {
        std::size_t position;
        unsigned config;
        std::array<unsigned, 3> geometry;  // words 1, 3, 6
        std::string model, firmware, serial;
    };
    const Case cases[] = {
        {0, 0x0040, {16383, 16, 63}, "Meridian MD8020-A", "3.06A   ", "ME80A2J7Q4X19B3T6C0W"},
        {2, 0x85C0, {0, 0, 0}, "LUMEN CD-RW LR-5232B", "1.02    ", std::string(20, ' ')},
        {3, 0x0040, {16383, 16, 63}, "Meridian MD4010-A", "2.11B   ", "          4KD7H2Q91L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("drive " + std::to_string(c.position));
        ASSERT_TRUE(bus->model().drives[c.position]);
        const Block& id = bus->model().drives[c.position]->identify;
        EXPECT_EQ(word(id, 0), c.config);
        EXPECT_EQ(word(id, 1), c.geometry[0]);
        EXPECT_EQ(word(id, 3), c.geometry[1]);
        EXPECT_EQ(word(id, 6), c.geometry[2]);
        // The table holds the model unpadded: a name of 17 characters gets 23 spaces to fill its
        // 40. Firmware and serial are written out with their padding, because one serial is padded
        // on the left.
        EXPECT_EQ(ataText(id, 54, 40), c.model + std::string(40 - c.model.size(), ' '));
        EXPECT_EQ(ataText(id, 46, 8), c.firmware);
        EXPECT_EQ(ataText(id, 20, 20), c.serial);
        // This signature marks byte 511 as a checksum, which gives the sum on the next line its
        // meaning.
        EXPECT_EQ(id[510], 0xA5);
        EXPECT_TRUE(checksumOk(id));
    }
}

TEST(Samples, RealisticBusHasPairedSmartBlocks)
{
    auto bus = loadSample("ide-0-3-cd-2");
    ASSERT_TRUE(bus);
    const std::vector<int> disk0 = {1, 3, 4, 5, 7, 9, 10, 12, 194, 195, 197, 198, 199, 200};
    const std::vector<int> disk3 = {1, 3, 4, 5, 7, 9, 10, 11, 12, 194, 196, 197, 198, 199, 200};
    // Both blocks must list the same IDs in the same slots, since a value and its threshold are
    // paired by slot.
    for (const auto& [position, ids] : {std::pair{0, disk0}, std::pair{3, disk3}}) {
        SCOPED_TRACE("drive " + std::to_string(position));
        const SimDrive& drive = *bus->model().drives[static_cast<std::size_t>(position)];
        EXPECT_EQ(word(drive.smartData, 0), 0x0010u);
        EXPECT_EQ(attributeIds(drive.smartData), ids);
        EXPECT_EQ(attributeIds(drive.smartThresholds), ids);
        EXPECT_TRUE(checksumOk(drive.smartData));
        EXPECT_TRUE(checksumOk(drive.smartThresholds));
        EXPECT_TRUE(drive.failing.empty());
    }
}

TEST(Samples, SmartCasesShowTheUnusualCases)
{
    auto bus = loadSample("smart-cases");
    ASSERT_TRUE(bus);
    const auto& drives = bus->model().drives;
    EXPECT_EQ(drives[0]->failing, std::vector<Request>{});
    EXPECT_EQ(drives[1]->failing, std::vector<Request>{Request::ReadData});
    EXPECT_EQ(drives[2]->failing, std::vector<Request>{Request::ReadThresholds});
    EXPECT_EQ(drives[3]->failing, std::vector<Request>{Request::Enable});

    const Block& data = drives[0]->smartData;
    // The ID 11 in the last slot, number 29, keeps attributeIds from trimming, so all 30 slots are
    // compared, the empty ones between included.
    const std::vector<int> ids = {1, 0, 5, 0, 9, 198, 200, 201, 255, 8, 12, 194, 5, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
    EXPECT_EQ(attributeIds(data), ids);
    EXPECT_EQ(flags(data, 2), 0x0030u);
    EXPECT_EQ(flags(data, 4), 0x1233u);
    // Slot 2's threshold entry carries another ID: pairing is by slot.
    EXPECT_EQ(drives[0]->smartThresholds[2 + 12 * 2], 7);

    // The model text ends at its zero byte.
    const std::string model = ataText(drives[1]->identify, 54, 40);
    EXPECT_EQ(model.substr(0, model.find('\0')), "SIMDISK NO SMART DATA");
}

}  // namespace
}  // namespace vantrel::sim
