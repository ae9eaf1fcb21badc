/*
 * Checks the readings behind each health row: a unit, an exact decimal value and, for data units,
 * the size in bytes. The log is decoded first, and a row is then asked for by its code. Codes 0x01
 * to 0x0F have a reading and their neighbours on both sides have none.
 */
#include "drive/nvme_readings.h"

#include "nvme_fixtures.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel::drive {
namespace {

using vantrel::testing::nvmeFixture;

TEST(NvmeReadings, EveryFieldOfARealLogInFull)
{
    const NvmeHealth h = decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-after-io.bin"));
    struct Case {
        BYTE code;
        NvmeUnit unit;
        std::string value;
        std::string bytes;
    };
    // The byte text is filled for data units alone: 66 x 512,000 = 33,792,000. It stays empty for
    // other units.
    const Case cases[] = {
        {0x01, NvmeUnit::WarningBits, "0", ""},
        {0x02, NvmeUnit::Celsius, std::to_string(kelvinToCelsius(h.temperatureKelvin)), ""},
        {0x06, NvmeUnit::DataUnits, "66", "33792000"},
        {0x07, NvmeUnit::DataUnits, "33", "16896000"},
        {0x08, NvmeUnit::Commands, "68", ""},
        {0x09, NvmeUnit::Commands, "32", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        const auto reading = readNvmeRow(c.code, h);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->unit, c.unit);
        EXPECT_EQ(reading->value, c.value);
        EXPECT_EQ(reading->bytes, c.bytes);
    }
    for (int code = 1; code <= 0x0F; ++code)
        EXPECT_TRUE(readNvmeRow(static_cast<BYTE>(code), h)) << code;
    EXPECT_FALSE(readNvmeRow(0x00, h));
    EXPECT_FALSE(readNvmeRow(0x10, h));
}

TEST(NvmeReadings, CountersAtTheir128BitLimits)
{
    // Fields not set here count as zero, which the checks on data written and on temperature rely
    // on.
    NvmeHealth h;
    h.dataUnitsRead = {~0ull, ~0ull};
    h.mediaErrors = {0, 1};
    const auto read = readNvmeRow(0x06, h);
    EXPECT_EQ(read->value, "340282366920938463463374607431768211455");
    // 2^128 - 1 data units of 512,000 bytes: more than 128 bits, still exact.
    EXPECT_EQ(read->bytes, "174224571863520493293247799005065324264960000");
    EXPECT_EQ(readNvmeRow(0x0E, h)->value, "18446744073709551616");
    EXPECT_EQ(readNvmeRow(0x07, h)->bytes, "0");
    EXPECT_EQ(readNvmeRow(0x02, h)->value, "-");  // 0 K: not reported
    // Below freezing the value turns negative: 250 - 273 = -23.
    h.temperatureKelvin = 250;
    EXPECT_EQ(readNvmeRow(0x02, h)->value, "-23");
}

}  // namespace
}  // namespace vantrel::drive
