/*
 * Translates GET VERSION's block to a DriveMap and back. Reading uses the reserved words alone
 * once one of them is nonzero, and falls back to the device map when all are zero. Writing fills
 * both forms, so known kinds read back unchanged.
 */
#include "platform/drive_map.h"

namespace vantrel::platform {
namespace {

constexpr int kOriginalPositions = 4;
constexpr int kPositionsPerWord = 8;
constexpr unsigned kBitsPerKind = 4;
constexpr DWORD kKindMask = 0xF;
constexpr auto kLastKind = static_cast<unsigned>(DriveKind::ScsiSat);

// `position` must be 0 to 31: the word index is not checked. Position 9 is word 1, bits 4 to 7.
DriveKind kindIn(const GETVERSIONINPARAMS& version, int position)
{
    const DWORD word = version.dwReserved[position / kPositionsPerWord];
    const unsigned value = (word >> (kBitsPerKind * (position % kPositionsPerWord))) & kKindMask;
    // A kind this build does not know is still a drive; it is read as nothing more.
    return value <= kLastKind ? static_cast<DriveKind>(value) : DriveKind::None;
}

bool anyReservedWord(const GETVERSIONINPARAMS& version)
{
    for (const DWORD word : version.dwReserved)
        if (word != 0)
            return true;
    return false;
}

}  // namespace

DriveMap driveMapFrom(const GETVERSIONINPARAMS& version)
{
    DriveMap map;
    if (!anyReservedWord(version)) {
        // A map of 0x22 (bits 1 and 5) gives one ATAPI device, at position 1.
        for (int k = 0; k < kOriginalPositions; ++k)
            if ((version.bIDEDeviceMap >> k) & 1u)
                map.set(k, (version.bIDEDeviceMap >> (k + 4)) & 1u ? DriveKind::Atapi : DriveKind::Ata);
        return map;
    }
    for (int k = 0; k < kMaxPositions; ++k)
        map.set(k, kindIn(version, k));
    return map;
}

void writeDriveMap(const DriveMap& map, GETVERSIONINPARAMS& version)
{
    // Cleared first, since the loop only ORs bits in and old ones would survive.
    version.bIDEDeviceMap = 0;
    for (DWORD& word : version.dwReserved)
        word = 0;
    for (int k = 0; k < kMaxPositions; ++k) {
        const DriveKind kind = map.at(k);
        if (kind == DriveKind::None)
            continue;
        version.dwReserved[k / kPositionsPerWord] |= static_cast<DWORD>(kind)
                                                     << (kBitsPerKind * (k % kPositionsPerWord));
        // Other kinds set just the presence bit, so the map alone shows an NVMe drive as ATA.
        if (k < kOriginalPositions)
            version.bIDEDeviceMap |= static_cast<BYTE>((1u << k) | (kind == DriveKind::Atapi ? 1u << (k + 4) : 0u));
    }
}

}  // namespace vantrel::platform
