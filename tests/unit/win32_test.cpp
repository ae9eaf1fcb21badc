/*
 * Checks how Windows-style device calls become typed ATA and NVMe requests, and how the answers
 * are packed into the caller's buffers. The fixture installs a factory that runs when CreateFileA
 * accepts an open; the stub bus it returns sits behind the handle and logs typed requests into a
 * vector owned by the fixture. Tests open a handle, send blocks through DeviceIoControl, then
 * compare the output bytes with the stub's fixed patterns and the log with the expected requests.
 * The version query at the end needs no handle.
 */
#include "platform/drive_bus.h"

#include "drive/commands.h"
#include "platform/ata.h"
#include "platform/drive_map.h"
#include "platform/request_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr const char* kNtPath = "\\\\.\\PhysicalDrive0";

// An ATA disk at 0 and 1, an NVMe controller at 4. Answers every request
// with a recognisable block and records the typed requests it saw.
class StubBus : public DriveBus {
public:
    // The log lives in the fixture, so tests can read it although the bus itself is given away as
    // a unique_ptr.
    explicit StubBus(std::vector<std::string>& seen) : seen_(seen) {}
    std::optional<DriveMap> driveMap() override
    {
        DriveMap map;
        map.set(0, DriveKind::Ata);
        map.set(1, DriveKind::Ata);
        map.set(4, DriveKind::Nvme);
        return map;
    }
    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        seen_.push_back(std::to_string(position) + " " + requestName(command));
        lastAta = command;
        std::fill(data.begin(), data.end(), std::uint8_t{0xAB});
        // CHECK POWER MODE: active; SMART RETURN STATUS: thresholds exceeded.
        return {true, {0x01, 0xFF, 0x02, 0x2C, 0xF4, 0xA0, 0x50}};
    }
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        seen_.push_back(std::to_string(position) + " " + requestName(command));
        // Letters follow the source offset modulo 26, so a test can tell which byte landed where:
        // offset 4 gives 'E', offset 266 gives 'G' because 266 = 10 * 26 + 6.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>('A' + i % 26);
        return true;
    }
    // Static because the bus is created inside the factory, which leaves the tests no pointer to
    // ask. The value survives from one test to the next, so it means something only right after a
    // request that reached ataCommand.
    static inline AtaCommand lastAta{};

private:
    std::vector<std::string>& seen_;
};

class Win32Calls : public ::testing::Test {
protected:
    std::vector<std::string> seen;
    std::vector<DeviceOpenRequest> opens;
    // Declared after seen and opens because the factory uses both through this. Members are
    // destroyed in reverse order, so the platform goes before the vectors it writes to.
    ScopedPlatform platform{[this](const DeviceOpenRequest& r) {
        opens.push_back(r);
        return std::make_unique<StubBus>(seen);
    }};

    // Uses the access, share and disposition of the first accepted row in the table below. The
    // caller has to close the handle.
    HANDLE openNt()
    {
        return CreateFileA(kNtPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
};

// The refused rows stay close to the accepted ones: the third drops GENERIC_WRITE, the fourth
// swaps CREATE_NEW for OPEN_EXISTING, the fifth changes only the drive number.
TEST_F(Win32Calls, OnlyTheTwoSmartOpensReachTheBus)
{
    struct Case {
        const char* path;
        DWORD access, share, disposition;
        bool opens;
    };
    const Case cases[] = {
        {kNtPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, true},
        {"\\\\.\\SMARTVSD", 0, 0, CREATE_NEW, true},
        {kNtPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, false},
        {"\\\\.\\SMARTVSD", 0, 0, OPEN_EXISTING, false},
        {"\\\\.\\PhysicalDrive1", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
         false},
        {"/dev/sda", GENERIC_READ, 0, OPEN_EXISTING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The vector would otherwise grow from row to row; cleared, its size is 0 or 1 for the row
        // at hand.
        opens.clear();
        HANDLE h = CreateFileA(c.path, c.access, c.share, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // A refused open must fail before the factory runs, not merely return an invalid handle.
        EXPECT_EQ(opens.size(), c.opens ? 1u : 0u);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }
    EXPECT_EQ(CreateFileA(nullptr, 0, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(Win32Calls, DataRequestFillsHeaderAndSector)
{
    HANDLE h = openNt();
    SENDCMDINPARAMS in{};
    in.cBufferSize = 512;
    std::array<BYTE, 528> out{};
    DWORD returned = 0;
    // 32 is the size of the input block; 528 is a 16-byte header followed by one 512-byte sector.
    ASSERT_TRUE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &in, 32, out.data(), 528, &returned, nullptr));
    EXPECT_EQ(returned, 528u);
    // The header starts with the data size in little-endian order: 0x00 | (0x02 << 8) = 512.
    EXPECT_EQ(out[0] | (out[1] << 8), 512);
    // Bytes 15 and 16 lie on either side of the boundary, so a header one byte too long or too
    // short shows up here; byte 527 proves the sector is filled to its end.
    EXPECT_EQ(out[15], 0);
    EXPECT_EQ(out[16], 0xAB);
    EXPECT_EQ(out[527], 0xAB);

    GETVERSIONINPARAMS version{};
    EXPECT_TRUE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 24, &returned, nullptr));
    // One bit for each ATA position: 0 and 1 give 0x01 | 0x02 = 0x03. The controller at 4 would
    // add 0x10 and must stay out of this field, yet driveMapFrom still recovers it from the same
    // structure.
    EXPECT_EQ(version.bIDEDeviceMap, 0x03);
    EXPECT_EQ(version.fCapabilities, CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD);
    EXPECT_EQ(driveMapFrom(version).at(4), DriveKind::Nvme);
    EXPECT_TRUE(CloseHandle(h));
}

// The program's blocks become the typed requests of the same registers; the
// slave's drive/head bit is the position's business.
TEST_F(Win32Calls, BlocksBecomeTypedRequestsAndBack)
{
    HANDLE h = openNt();
    struct Case {
        drive::DriveRequest request;
        BYTE position;
        AtaCommand typed;
    };
    const Case cases[] = {
        {drive::DriveRequest::CheckPowerMode, 0, ata::checkPowerMode()},
        {drive::DriveRequest::EnableSmart, 1, ata::smartEnable()},
        {drive::DriveRequest::Identify, 1, ata::identifyDevice()},
        {drive::DriveRequest::ReadData, 0, ata::smartReadData()},
        {drive::DriveRequest::ReadThresholds, 0, ata::smartReadThresholds()},
        {drive::DriveRequest::ReturnStatus, 1, ata::smartReturnStatus()},
        {drive::DriveRequest::ReadSelfTestLog, 1, ata::smartReadLog(0x06)},
        {drive::DriveRequest::ReadErrorLog, 0, ata::smartReadLog(0x01)},
        {drive::DriveRequest::StartExtendedSelfTest, 1, ata::smartExecuteOffline(0x02)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(requestName(c.typed));
        SENDCMDINPARAMS in{};
        drive::buildCommandBlock(in, c.request, c.position, ata::IDENTIFY_DEVICE);
        const drive::RequestSpec& entry = drive::requestSpec(c.request);
        std::array<BYTE, 528> out{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(h, entry.controlCode, &in, 32, out.data(), entry.outputSize, &returned, nullptr));
        // The expected command is built without a position, so the rows for position 1 match only
        // if the slave bit was removed on the way. The position is checked through the prefix of
        // the log entry instead.
        EXPECT_EQ(StubBus::lastAta, c.typed);
        EXPECT_EQ(seen.back(), std::to_string(c.position) + " " + requestName(c.typed));
        EXPECT_EQ(returned, entry.outputSize);
        // These commands return no sector. The stub's seven register bytes follow the 16-byte
        // header directly, at offsets 16 to 22.
        if (c.typed.transfer == AtaTransfer::RegistersBack) {
            // Error in the features register's place, status in the command's.
            EXPECT_EQ(std::vector<BYTE>(out.begin() + 16, out.begin() + 23),
                      (std::vector<BYTE>{0x01, 0xFF, 0x02, 0x2C, 0xF4, 0xA0, 0x50}));
        }
    }
    EXPECT_TRUE(CloseHandle(h));
}

// An NVMe position answers the program's four requests from its two admin
// commands: IDENTIFY with the controller's texts where ATA keeps them, READ
// DATA with the health log, READ THRESHOLDS from the same Identify.
TEST_F(Win32Calls, NvmeAnswersAreDressedAsAtaSectors)
{
    HANDLE h = openNt();
    // Sends to position 4, the one the stub's map marks as NVMe, and returns the call's result so
    // that each use can expect success or failure.
    auto send = [&](drive::DriveRequest request, std::array<BYTE, 528>& out) {
        SENDCMDINPARAMS in{};
        drive::buildCommandBlock(in, request, 4, ata::IDENTIFY_DEVICE);
        const drive::RequestSpec& entry = drive::requestSpec(request);
        DWORD returned = 0;
        return DeviceIoControl(h, entry.controlCode, &in, 32, out.data(), entry.outputSize, &returned, nullptr);
    };
    std::array<BYTE, 528> identify{}, data{}, thresholds{}, ignored{};
    EXPECT_TRUE(send(drive::DriveRequest::EnableSmart, ignored));
    ASSERT_TRUE(send(drive::DriveRequest::Identify, identify));
    ASSERT_TRUE(send(drive::DriveRequest::ReadData, data));
    ASSERT_TRUE(send(drive::DriveRequest::ReadThresholds, thresholds));
    // EnableSmart succeeds without leaving an entry, and ReadThresholds adds none because it
    // reuses the Identify block fetched two calls earlier.
    EXPECT_EQ(seen, (std::vector<std::string>{"4 nvme-identify", "4 nvme-log-02"})) << "Identify read once";
    // Serial number: controller bytes 4.. ("EFGH"), pairs exchanged at ATA's offset 20.
    EXPECT_EQ(identify[16 + 20], 'F');
    EXPECT_EQ(identify[16 + 21], 'E');
    // The stub fills both admin commands with the same letters, so this shows only that the block
    // starts right after the header; the log above shows which command was sent.
    EXPECT_EQ(data[16], 'A');
    EXPECT_EQ(thresholds[16], static_cast<BYTE>('A' + 266 % 26));  // WCTEMP's low byte
    EXPECT_FALSE(send(drive::DriveRequest::ReturnStatus, ignored)) << "no ATA command reaches a controller";
    EXPECT_TRUE(CloseHandle(h));
}

// Requests of the wrong shape fail without reaching the drive.
TEST_F(Win32Calls, MalformedRequestsFailCleanly)
{
    HANDLE h = openNt();
    SENDCMDINPARAMS data{};
    data.cBufferSize = 512;
    SENDCMDINPARAMS noData{};
    std::array<BYTE, 528> out{};
    GETVERSIONINPARAMS version{};
    // The calls depart from the accepted shape one point at a time: input a byte short, output a
    // byte short, no data size for a data request, a data size for a command without data, no
    // input block, a version buffer a byte short, an unsupported control code.
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &data, 31, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &data, 32, out.data(), 527, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &noData, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_SEND_DRIVE_COMMAND, &data, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, nullptr, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 23, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, 0x2D1400, &data, 32, out.data(), 528, nullptr, nullptr));
    // A failed result alone would not show that the checks come before the bus; the empty log
    // does.
    EXPECT_TRUE(seen.empty());

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h)) << "a handle closes once";
    EXPECT_FALSE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 24, nullptr, nullptr));
}

// Runs without the fixture, so the first query sees the default platform, which must report the NT
// family.
TEST(GetVersionExA, ReportsTheInstalledFamily)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    {
        // No device is opened here, so the factory can be null; only the platform id matters. The
        // override ends with the block.
        ScopedPlatform nineX(nullptr, VER_PLATFORM_WIN32_WINDOWS);
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    }
    // The size field is the caller's claim about its structure, and a value that does not fit must
    // make the call fail.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
}

}  // namespace
}  // namespace vantrel::platform
