/*
 * Checks the conversion between a DriveMap and a GETVERSIONINPARAMS block in both directions. Some
 * tests write a map with writeDriveMap and inspect or reread the result; the others fill the block
 * by hand to see what driveMapFrom makes of it.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(DriveMap, EveryKindAtEveryPositionRoundTrips)
{
    const DriveKind kinds[] = {DriveKind::Ata, DriveKind::Atapi, DriveKind::Nvme, DriveKind::Usb,
                               DriveKind::UsbBridge, DriveKind::Scsi, DriveKind::ScsiSat};
    DriveMap map;
    // The kinds repeat every seven positions, so position 7 is Ata again, and position 8 stays
    // empty.
    for (int k = 0; k < kMaxPositions; ++k)
        if (k % 9 != 8)  // a gap now and then
            map.set(k, kinds[k % std::size(kinds)]);
    GETVERSIONINPARAMS version{};
    writeDriveMap(map, version);
    EXPECT_EQ(driveMapFrom(version), map);
}

TEST(DriveMap, TheFirstFourAlsoInTheOriginalDeviceMap)
{
    DriveMap map;
    map.set(0, DriveKind::Ata);
    map.set(2, DriveKind::Atapi);
    map.set(3, DriveKind::Nvme);
    // Position 5 has no bit in the byte, so it must leave it unchanged.
    map.set(5, DriveKind::Usb);
    GETVERSIONINPARAMS version{};
    writeDriveMap(map, version);
    // Presence bits 0, 2 and 3; the ATAPI bit of position 2.
    EXPECT_EQ(version.bIDEDeviceMap, 0x0D | 0x40);
}

TEST(DriveMap, TheOriginalPlatformNamesOnlyItsFourPositions)
{
    // dwReserved stays zero, leaving bIDEDeviceMap as the sole source of kinds.
    GETVERSIONINPARAMS version{};
    version.bIDEDeviceMap = 0x01 | 0x08 | 0x04 | 0x40;  // IDE at 0 and 3, ATAPI at 2
    DriveMap expected;
    expected.set(0, DriveKind::Ata);
    expected.set(2, DriveKind::Atapi);
    expected.set(3, DriveKind::Ata);
    EXPECT_EQ(driveMapFrom(version), expected);
}

TEST(DriveMap, AKindThisBuildDoesNotKnowIsNoDrive)
{
    GETVERSIONINPARAMS version{};
    // Eight positions share a DWORD at four bits each, so this low nibble belongs to position 8.
    version.dwReserved[1] = 0xF;  // position 8
    version.dwReserved[0] = 0x1;  // an ATA disk at 0
    const DriveMap map = driveMapFrom(version);
    EXPECT_EQ(map.at(0), DriveKind::Ata);
    EXPECT_FALSE(map.present(8));
}

}  // namespace
}  // namespace vantrel::platform
