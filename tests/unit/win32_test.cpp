#include "platform/drive_bus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr const char* kNtPath = "\\\\.\\PhysicalDrive0";

// Answers every request with a recognisable sector and counts what it saw.
class StubBus : public DriveBus {
public:
    explicit StubBus(int& commands) : commands_(commands) {}
    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        version.bIDEDeviceMap = 0x01;
        return true;
    }
    bool sendCommand(DWORD, const SENDCMDINPARAMS&, std::span<BYTE> data) override
    {
        ++commands_;
        std::memset(data.data(), 0xAB, data.size());
        return true;
    }

private:
    int& commands_;
};

class Win32Calls : public ::testing::Test {
protected:
    int commands = 0;
    std::vector<DeviceOpenRequest> opens;
    ScopedPlatform platform{[this](const DeviceOpenRequest& r) {
        opens.push_back(r);
        return std::make_unique<StubBus>(commands);
    }};

    HANDLE openNt()
    {
        return CreateFileA(kNtPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
};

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
        opens.clear();
        HANDLE h = CreateFileA(c.path, c.access, c.share, nullptr, c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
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
    ASSERT_TRUE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &in, 32, out.data(), 528, &returned, nullptr));
    EXPECT_EQ(returned, 528u);
    EXPECT_EQ(out[0] | (out[1] << 8), 512);
    EXPECT_EQ(out[15], 0);
    EXPECT_EQ(out[16], 0xAB);
    EXPECT_EQ(out[527], 0xAB);

    GETVERSIONINPARAMS version{};
    EXPECT_TRUE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 24, &returned, nullptr));
    EXPECT_EQ(version.bIDEDeviceMap, 0x01);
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
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &data, 31, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &data, 32, out.data(), 527, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, &noData, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_SEND_DRIVE_COMMAND, &data, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_RCV_DRIVE_DATA, nullptr, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 23, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(h, 0x2D1400, &data, 32, out.data(), 528, nullptr, nullptr));
    EXPECT_EQ(commands, 0);

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h)) << "a handle closes once";
    EXPECT_FALSE(DeviceIoControl(h, SMART_GET_VERSION, nullptr, 0, &version, 24, nullptr, nullptr));
}

TEST(GetVersionExA, ReportsTheInstalledFamily)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    {
        ScopedPlatform nineX(nullptr, VER_PLATFORM_WIN32_WINDOWS);
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    }
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
}

}  // namespace
}  // namespace vantrel::platform
