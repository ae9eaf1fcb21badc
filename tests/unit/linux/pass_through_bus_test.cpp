#include "platform/linux/pass_through_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel::linuxdev {
namespace {

// Records each command and answers with a stored result, filling data-in with 0x5A.
class RecordingDevice : public PassThroughDevice {
public:
    struct Call {
        Cdb16 cdb;
        std::size_t dataSize;
    };

    RecordingDevice(std::vector<Call>& calls, bool result) : calls_(calls), result_(result) {}

    bool execute(const Cdb16& cdb, std::span<std::uint8_t> dataIn) override
    {
        calls_.push_back({cdb, dataIn.size()});
        std::fill(dataIn.begin(), dataIn.end(), 0x5A);
        return result_;
    }

private:
    std::vector<Call>& calls_;
    bool result_;
};

SENDCMDINPARAMS commandFor(BYTE drive, BYTE features, BYTE command)
{
    SENDCMDINPARAMS block{};
    block.irDriveRegs = {features, 1, 1, 0x4F, 0xC2, static_cast<BYTE>(0xA0 | (drive & 1) << 4), command, 0};
    block.bDriveNumber = drive;
    return block;
}

class PassThroughBusTest : public testing::Test {
protected:
    void attach(int position, bool atapi, bool result = true)
    {
        bus.attach(position, atapi, std::make_unique<RecordingDevice>(calls[position], result));
    }

    PassThroughBus bus;
    std::vector<RecordingDevice::Call> calls[ata::DRIVE_POSITIONS];
    std::array<BYTE, 512> sector{};
};

TEST_F(PassThroughBusTest, VersionMapsPresentAndAtapiPositions)
{
    GETVERSIONINPARAMS version{};
    ASSERT_TRUE(bus.getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0);

    attach(0, false);
    attach(2, true);
    attach(3, false);
    attach(4, false);  // out of range: ignored
    ASSERT_TRUE(bus.getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0x01 | 0x04 | 0x08 | 0x40);
    EXPECT_EQ(version.bVersion, 1);
    EXPECT_EQ(version.bRevision, 1);
    EXPECT_EQ(version.fCapabilities, 0x07u);
}

TEST_F(PassThroughBusTest, CommandGoesToTheDeviceAtItsDriveNumber)
{
    attach(0, false);
    attach(3, false);

    ASSERT_TRUE(bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(3, 0xD0, 0xB0), sector));
    ASSERT_EQ(calls[3].size(), 1u);
    EXPECT_EQ(calls[3][0].cdb, buildPassThrough16(commandFor(3, 0xD0, 0xB0).irDriveRegs, Transfer::PioDataIn));
    EXPECT_EQ(calls[3][0].dataSize, 512u);
    EXPECT_EQ(sector[511], 0x5A);

    ASSERT_TRUE(bus.sendCommand(SMART_SEND_DRIVE_COMMAND, commandFor(0, 0xD8, 0xB0), {}));
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].cdb, buildPassThrough16(commandFor(0, 0xD8, 0xB0).irDriveRegs, Transfer::None));
    EXPECT_EQ(calls[0][0].dataSize, 0u);
    EXPECT_EQ(calls[3].size(), 1u);
}

TEST_F(PassThroughBusTest, RequestsThatCannotBeSentFailWithoutReachingADevice)
{
    for (int k = 0; k < ata::DRIVE_POSITIONS; ++k)
        if (k != 1)
            attach(k, false);
    struct Case {
        const char* what;
        DWORD code;
        BYTE drive;
        std::size_t dataSize;
    };
    const Case cases[] = {
        {"no device at the position", SMART_RCV_DRIVE_DATA, 1, 512},
        {"drive number past the last position", SMART_RCV_DRIVE_DATA, 4, 512},
        {"drive number far out", SMART_SEND_DRIVE_COMMAND, 255, 0},
        {"data request without a sector", SMART_RCV_DRIVE_DATA, 0, 0},
        {"data request with a short area", SMART_RCV_DRIVE_DATA, 0, 511},
        {"non-data request with data", SMART_SEND_DRIVE_COMMAND, 0, 512},
        {"not a drive command", SMART_GET_VERSION, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(bus.sendCommand(c.code, commandFor(c.drive, 0xD0, 0xB0), std::span(sector.data(), c.dataSize)));
    }
    for (const auto& deviceCalls : calls)
        EXPECT_TRUE(deviceCalls.empty());
}

TEST_F(PassThroughBusTest, DeviceFailureIsTheRequestsFailure)
{
    attach(2, true, false);
    EXPECT_FALSE(bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(2, 0, 0xA1), sector));
    EXPECT_EQ(calls[2].size(), 1u);
}

}  // namespace
}  // namespace vantrel::linuxdev
