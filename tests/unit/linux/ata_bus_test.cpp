#include "platform/linux/ata_bus.h"

#include "platform/linux/sg_device.h"

#include <gtest/gtest.h>

namespace vantrel::linuxata {
namespace {

TEST(SgDevice, MissingNodeDoesNotOpen)
{
    EXPECT_EQ(SgDevice::open("/nonexistent/vantrel-sda"), nullptr);
}

TEST(SgDevice, NodeWithoutSgIoFailsEveryCommand)
{
    auto device = SgDevice::open("/dev/null");
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 512> sector{};
    const IDEREGS identify{0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    EXPECT_FALSE(device->execute(buildPassThrough16(identify, Transfer::PioDataIn), sector));
    EXPECT_FALSE(device->execute(buildPassThrough16(identify, Transfer::None), {}));
}

// Real drives are exercised in the emulated machine; here there are none.
TEST(AtaBus, MachineWithoutAtaDevicesGivesAnEmptyBus)
{
    if (!findAtaPositions().empty())
        GTEST_SKIP() << "this machine has ATA devices";
    auto bus = openAtaBus();
    ASSERT_NE(bus, nullptr);
    GETVERSIONINPARAMS version{};
    version.bIDEDeviceMap = 0xFF;
    EXPECT_TRUE(bus->getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0);

    SENDCMDINPARAMS command{};
    command.irDriveRegs = {0, 1, 1, 0, 0, 0xA0, 0xEC, 0};
    std::array<BYTE, 512> sector{};
    EXPECT_FALSE(bus->sendCommand(SMART_RCV_DRIVE_DATA, command, sector));
}

}  // namespace
}  // namespace vantrel::linuxata
