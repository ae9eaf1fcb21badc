/*
 * Checks the Windows-style volume calls against a fake list of mounted volumes, and the lifetime
 * of a device handle used by several threads. Each volume test installs its source for the length
 * of its scope, then calls the API by root path and compares buffers, sizes and failures. The
 * threaded test installs a device factory instead, whose slow bus counts its live instances, so
 * the test can see when the bus is destroyed.
 */
#include "platform/drive_bus.h"
#include "platform/volume_source.h"

#include "fake_volumes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantrel::platform {
namespace {

using testing::FakeVolume;
using testing::FakeVolumeSource;

TEST(GetLogicalDriveStringsA, FillsOrAsksForTheSizeItNeeds)
{
    ScopedVolumeSource installed(std::make_shared<FakeVolumeSource>(
        std::vector<FakeVolume>{testing::fixedVolume("/", 1, 0), testing::fixedVolume("/home", 1, 0)}));
    // The explicit length keeps the embedded NULs; without it the string would end after the first
    // "/". The count is 1 + 1 + 5 + 1 = 8, and the list's closing NUL makes the 9 bytes of the
    // exact buffer.
    const std::string list("/\0/home\0", 8);

    char exact[9];
    std::memset(exact, 'x', sizeof exact);
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof exact, exact), 8u);  // without the final NUL
    EXPECT_EQ(std::string(exact, 9), list + '\0');

    // One short: nothing written, the answer is the size needed, final NUL included.
    char shortBuffer[8];
    // The filler makes a stray write visible when the whole buffer is compared below.
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof shortBuffer, shortBuffer), 9u);
    EXPECT_EQ(std::string(shortBuffer, 8), std::string(8, 'x'));
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 9u);
}

// An empty list gives 0, not the 1 that a lone closing NUL would need.
TEST(GetLogicalDriveStringsA, NoVolumesGivesZero)
{
    ScopedVolumeSource installed(std::make_shared<FakeVolumeSource>(std::vector<FakeVolume>{}));
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof buffer, buffer), 0u);
}

TEST(VolumeCalls, AnswersOfTheSourceAndFailures)
{
    // Values chosen to catch narrowing: the serial number has its top bit set, and both the total
    // and the free size need more than 32 bits. The 12-character label is longer than the name
    // buffer used below.
    FakeVolume big{"/big", DRIVE_REMOVABLE,
                   VolumeInformation{"A LONG LABEL", 0x80000001u, 255, FS_VOL_IS_COMPRESSED, "btrfs"},
                   VolumeSpace{1, 5ull << 40, 3ull << 40}};
    ScopedVolumeSource installed(std::make_shared<FakeVolumeSource>(
        std::vector<FakeVolume>{big, FakeVolume{"/cd", DRIVE_CDROM, std::nullopt, std::nullopt}}));

    char name[7], fileSystem[16];
    DWORD serial = 0, length = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationA("/big", name, sizeof name, &serial, &length, &flags, fileSystem,
                                      sizeof fileSystem));
    EXPECT_STREQ(name, "A LONG");  // cut to the buffer, NUL kept
    EXPECT_STREQ(fileSystem, "btrfs");
    EXPECT_EQ(serial, 0x80000001u);
    EXPECT_EQ(flags, FS_VOL_IS_COMPRESSED);
    // The drive exists but holds neither information nor space, as with an empty CD drive: both
    // queries fail, while GetDriveTypeA still reports its type.
    EXPECT_FALSE(GetVolumeInformationA("/cd", name, sizeof name, &serial, &length, &flags, fileSystem,
                                       sizeof fileSystem));

    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("/big", &available, &total, &free));
    EXPECT_EQ(total.QuadPart, 5ull << 40);
    EXPECT_EQ(free.QuadPart, 3ull << 40);
    // The upper half of the 64-bit value: (3 << 40) >> 32 = 3 << 8 = 768.
    EXPECT_EQ(free.HighPart, 3u << 8);
    EXPECT_FALSE(GetDiskFreeSpaceExA("/cd", &available, &total, &free));

    EXPECT_EQ(GetDriveTypeA("/big"), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveTypeA("/cd"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("/nowhere"), DRIVE_NO_ROOT_DIR);
}

// A bus that takes its time, and says when it is gone.
class SlowBus : public DriveBus {
public:
    explicit SlowBus(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~SlowBus() override { --alive_; }
    std::optional<DriveMap> driveMap() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The counter belongs to the test and outlives the bus. If the bus were destroyed during
        // the sleep, the count would be 0 and no map would come back.
        if (alive_ <= 0)
            return std::nullopt;
        DriveMap map;
        map.set(0, DriveKind::Ata);
        return map;
    }
    AtaOutcome ataCommand(int, const AtaCommand&, std::span<std::uint8_t>) override { return {true, {}}; }
    bool nvmeAdmin(int, const NvmeAdminCommand&, std::span<std::uint8_t>) override { return true; }

private:
    std::atomic<int>& alive_;
};

// A request in flight on one thread while another closes the handle: the bus
// stays until the request is done.
// Linux names are UTF-8; the single-byte calls give one byte per character and
// still find the volume behind a name they changed.
TEST(VolumeCalls, SingleByteNamesAndLabels)
{
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "e" of "es" would become part of \xA9.
    const std::string donnees = "/media/Donn\xC3\xA9" "es";  // "é" in UTF-8
    const std::string japanese = "/media/\xE6\x97\xA5";       // U+65E5, no single byte
    const std::string latin1 = "/media/caf\xE9";               // already one byte: no UTF-8
    FakeVolume labelled = testing::fixedVolume(donnees, 2 << 20, 1 << 20);
    labelled.information->label = "Cl\xC3\xA9 \xE2\x82\xAC";  // "Clé €"
    ScopedVolumeSource installed(std::make_shared<FakeVolumeSource>(std::vector<FakeVolume>{
        labelled, testing::fixedVolume(japanese, 3 << 20, 0), testing::fixedVolume(latin1, 4 << 20, 0)}));

    char list[255]{};
    const DWORD length = GetLogicalDriveStringsA(sizeof list, list);
    // "é" shrinks from two bytes to the single byte E9, the three bytes of U+65E5 become one "?",
    // and the name that is not valid UTF-8 passes through unchanged.
    const std::string expected = std::string("/media/Donn\xE9" "es") + '\0' + "/media/?" + '\0' + latin1 + '\0';
    ASSERT_EQ(std::string(list, length), expected);

    char label[255]{};
    ASSERT_TRUE(GetVolumeInformationA("/media/Donn\xE9" "es", label, sizeof label, nullptr, nullptr, nullptr,
                                      nullptr, 0));
    EXPECT_EQ(std::string(label), "Cl\xE9 ?");
    struct Case {
        const char* root;
        ULONGLONG total;
    };
    // The roots are spelled as the list call returned them. Each volume has its own total, so the
    // size shows which one a name led to, even for the name that now contains "?".
    for (const Case& c : {Case{"/media/Donn\xE9" "es", 2 << 20}, Case{"/media/?", 3 << 20}, Case{latin1.c_str(), 4 << 20}}) {
        SCOPED_TRACE(c.root);
        ULARGE_INTEGER total{};
        ASSERT_TRUE(GetDiskFreeSpaceExA(c.root, nullptr, &total, nullptr));
        EXPECT_EQ(total.QuadPart, c.total);
        EXPECT_EQ(GetDriveTypeA(c.root), static_cast<UINT>(DRIVE_FIXED));
    }
}

// The close comes about 5 ms after the threads start, while a request spends at least 20 ms in
// driveMap, so it normally lands in the middle of one.
TEST(Win32Handles, CloseDuringARequestWaitsForItsBus)
{
    std::atomic<int> alive = 0;
    ScopedPlatform platform([&](const DeviceOpenRequest&) { return std::make_unique<SlowBus>(alive); });
    HANDLE h = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // Fatal checks belong before the threads start: an early return with unjoined threads would
    // destroy them while joinable, which terminates the program. After this point the test uses
    // only EXPECT.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::thread> requests;
    std::atomic<int> succeeded = 0;
    for (int i = 0; i < 4; ++i)
        requests.emplace_back([&] {
            GETVERSIONINPARAMS version{};
            if (DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, nullptr, nullptr))
                ++succeeded;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(CloseHandle(h));
    for (std::thread& t : requests)
        t.join();
    // Valid only after the joins, since a request still running may be what keeps the bus alive.
    EXPECT_EQ(alive, 0);
    GETVERSIONINPARAMS version{};
    EXPECT_FALSE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, nullptr, nullptr));
    // Only one success is required because a thread scheduled late may find the handle already
    // closed.
    EXPECT_GE(succeeded, 1);
}

}  // namespace
}  // namespace vantrel::platform
