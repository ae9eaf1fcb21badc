/*
 * Checks the decoding of the NVMe health log into numbers, the decimal text of its 128-bit
 * counters and the threshold block's way there and back. Captured logs confirm the field positions
 * against known readings. Logs and counters set by hand reach the high halves, which stay zero in
 * the captured ones.
 */
#include "drive/nvme_health.h"

#include "nvme_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>

namespace {

using vantrel::drive::UInt128;

using vantrel::testing::nvmeFixture;

TEST(NvmeHealth, DecimalTextOfCountersAtTheirLimits)
{
    struct Case {
        UInt128 value;
        const char* text;
    };
    // The low half alone, the carry into the high half, and the widest value.
    const Case cases[] = {
        {{0, 0}, "0"},
        {{18446744073709551615ull, 0}, "18446744073709551615"},
        {{0, 1}, "18446744073709551616"},
        {{18446744073709551615ull, 18446744073709551615ull}, "340282366920938463463374607431768211455"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vantrel::drive::decimalText(c.value), c.text);
    }
}

TEST(NvmeHealth, DecodesRealLogsAsSmartctlReadThem)
{
    const auto fresh = vantrel::drive::decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-fresh.bin"));
    EXPECT_EQ(fresh.temperatureKelvin, 323u);
    // 323 K less 273; the fraction of the Kelvin offset is dropped.
    EXPECT_EQ(vantrel::drive::kelvinToCelsius(fresh.temperatureKelvin), 50);
    EXPECT_EQ(fresh.availableSpare, 0);
    EXPECT_EQ(fresh.criticalWarning, 0);

    const auto used = vantrel::drive::decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-after-io.bin"));
    EXPECT_EQ(used.dataUnitsRead, (UInt128{66, 0}));
    EXPECT_EQ(used.dataUnitsWritten, (UInt128{33, 0}));
    EXPECT_EQ(used.hostReadCommands, (UInt128{68, 0}));
    EXPECT_EQ(used.hostWriteCommands, (UInt128{32, 0}));

    EXPECT_EQ(vantrel::drive::decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-critwarn-1f.bin")).criticalWarning,
              0x1F);
}

TEST(NvmeHealth, CounterHighHalfAndThresholdBlockRoundTrip)
{
    // Different values in the two halves show up a decoder that swaps them or reads one twice.
    std::array<BYTE, 512> log{};
    log[160] = 1;       // media errors, low byte
    log[160 + 8] = 2;   // media errors, first byte of the high half
    const auto health = vantrel::drive::decodeNvmeHealth(log);
    EXPECT_EQ(health.mediaErrors, (UInt128{1, 2}));

    std::array<BYTE, 512> block;
    // The old content must not survive: byte 4, just past the two limits, has to come back as 0.
    block.fill(0xEE);
    vantrel::drive::encodeNvmeThresholds({343, 373}, block);
    const auto back = vantrel::drive::decodeNvmeThresholds(block);
    EXPECT_EQ(back.warningKelvin, 343u);
    EXPECT_EQ(back.criticalKelvin, 373u);
    EXPECT_EQ(block[4], 0);
}

}  // namespace
