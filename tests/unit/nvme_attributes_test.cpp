/*
 * Checks how an NVMe controller's 512-byte health log and 4096-byte identify data are recast in
 * the shapes that ATA drives use. Identify data yields a threshold block and an ATA-style identify
 * block; the log and the threshold block together yield the rows of the attribute table. Captured
 * fixtures cover ordinary values, while logs filled in by hand reach the limits that a test drive
 * does not. The last test settles which ATA-style requests an NVMe position answers at all.
 */
#include "drive/nvme_attributes.h"

#include "drive/identify.h"
#include "platform/nvme.h"

#include "nvme_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

namespace drive = vantrel::drive;
namespace nvme = vantrel::nvme;

using vantrel::testing::nvmeFixture;

// Goes through the same 512-byte threshold block that nvmeHealthRows takes, so the row tests cover
// the encoding of the limits as well as their display.
std::array<BYTE, 512> thresholdsOf(const char* identifyFixture)
{
    std::array<BYTE, 512> block{};
    nvme::thresholdsFromController(nvmeFixture<4096>(identifyFixture), block);
    return block;
}

using Row = std::array<std::string, 6>;

// Flattens the cells into plain strings that gtest can compare and print as a whole. The order
// matters to the tests that index a row: 2 is the current value, 3 the threshold and 5 the status
// text.
std::vector<Row> rowsOf(const std::array<BYTE, 512>& log, const std::array<BYTE, 512>& thresholds)
{
    std::vector<Row> rows;
    for (const drive::AttributeCells& c : drive::nvmeHealthRows(log, thresholds))
        rows.push_back({c.code, c.name, c.current, c.threshold, c.worst, c.status});
    return rows;
}

// Sizes follow from units of 512,000 bytes: 66 units are 33,792,000 bytes, shown as 33.7 MB. The
// temperature threshold of 70 is the controller's warning limit of 343 K less 273.
TEST(NvmeAttributes, RowsOfARealDriveAfterIo)
{
    // QEMU's drive after a 16 MiB write and a 32 MiB read; smartctl read
    // 50 Celsius, spare 0%, data units 66 [33.7 MB] and 33 [16.8 MB].
    const std::vector<Row> expected{
        {"01", "Critical Warning", "0", "0", "", "0 (0x00): no warning"},
        {"02", "Composite Temperature", "50", "70", "", "50 Celsius"},
        {"03", "Available Spare", "0", "0", "", "0% of the spare capacity left"},
        {"04", "Available Spare Threshold", "0", "0", "", "0% spare left raises a warning"},
        {"05", "Percentage Used", "0", "0", "", "0% of the rated endurance used"},
        {"06", "Data Units Read", "66", "0", "", "66 [33.7 MB]"},
        {"07", "Data Units Written", "33", "0", "", "33 [16.8 MB]"},
        {"08", "Host Read Commands", "68", "0", "", "68 commands"},
        {"09", "Host Write Commands", "32", "0", "", "32 commands"},
        {"0A", "Controller Busy Time", "0", "0", "", "0 minutes"},
        {"0B", "Power Cycles", "0", "0", "", "0 power cycles"},
        {"0C", "Power On Hours", "0", "0", "", "0 hours"},
        {"0D", "Unsafe Shutdowns", "0", "0", "", "0 unsafe shutdowns"},
        {"0E", "Media and Data Integrity Errors", "0", "0", "", "0 errors"},
        {"0F", "Error Information Log Entries", "0", "0", "", "0 entries"},
    };
    const auto rows =
        rowsOf(nvmeFixture<512>("nvme-health-log-qemu-after-io.bin"), thresholdsOf("nvme-id-ctrl-qemu.bin"));
    // Fatal on purpose: with fewer rows than expected, the loop below would read past the end.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(expected[k][1]);
        EXPECT_EQ(rows[k], expected[k]);
    }
}

TEST(NvmeAttributes, CriticalWarningBitsAreNamed)
{
    // 0x1F sets bits 0 to 4, so five names must appear, lowest bit first.
    const auto rows = rowsOf(nvmeFixture<512>("nvme-health-log-qemu-critwarn-1f.bin"),
                             thresholdsOf("nvme-id-ctrl-qemu-serial-CRITWARN0002.bin"));
    EXPECT_EQ(rows[0][2], "31");
    EXPECT_EQ(rows[0][5], "31 (0x1F): available spare below threshold, temperature beyond a threshold, "
                          "reliability degraded, media read-only, volatile memory backup not working");
    // 0xE0 sets bits 5, 6 and 7. Bits without a name are still reported, by number, so a warning
    // is not lost.
    EXPECT_EQ(drive::criticalWarningText(0xE0), "persistent memory region read-only, reserved bit 6, reserved bit 7");
}

TEST(NvmeAttributes, WornDriveWithWideCountersAndNoTemperature)
{
    // Counters are 16 bytes each, low byte first. Byte 8 of a counter is thus the lowest of its
    // high half, and a 1 there means 2^64. The temperature bytes stay 0, which stands for no
    // reading.
    std::array<BYTE, 512> log{};
    log[3] = 4;    // available spare below
    log[4] = 10;   // its threshold
    log[5] = 255;  // percentage used may pass 100
    // Data units read: 2^64, beyond smartctl's 64-bit arithmetic.
    log[32 + 8] = 1;
    // Data units written: 1 unit = 512,000 bytes.
    log[48] = 1;
    // Media errors: every bit of 128.
    std::fill(log.begin() + 160, log.begin() + 176, BYTE{0xFF});
    const std::array<BYTE, 512> noThresholds{};

    const auto rows = rowsOf(log, noThresholds);
    EXPECT_EQ(rows[1], (Row{"02", "Composite Temperature", "-", "0", "", "- (not reported)"}));
    // The threshold 10 comes from the log itself, because the threshold block passed in is all
    // zero.
    EXPECT_EQ(rows[2], (Row{"03", "Available Spare", "4", "10", "", "4% of the spare capacity left"}));
    EXPECT_EQ(rows[3][2], "10");
    EXPECT_EQ(rows[4][2], "255");
    // 2^64 units of 512,000 bytes are about 9.444 x 10^24 bytes, cut to 9.44 YB.
    EXPECT_EQ(rows[5][5], "18446744073709551616 [9.44 YB]");
    EXPECT_EQ(rows[6][5], "1 [512 KB]");
    // 2^128 - 1 to the last digit; a floating-point step on the way would spoil it.
    EXPECT_EQ(rows[13][2], "340282366920938463463374607431768211455");
    EXPECT_EQ(rows[13][5], "340282366920938463463374607431768211455 errors");
}

// A count of one takes its unit in the singular.
TEST(NvmeAttributes, UnitsAgreeWithACountOfOne)
{
    std::array<BYTE, 512> log{};
    // From 64 to 176 in steps of 16 makes eight counters, one for each text expected below.
    for (std::size_t offset = 64; offset <= 176; offset += 16)  // host read commands .. error log entries
        log[offset] = 1;
    const auto rows = rowsOf(log, std::array<BYTE, 512>{});
    const char* expected[] = {"1 command", "1 command", "1 minute", "1 power cycle", "1 hour", "1 unsafe shutdown", "1 error",
                              "1 entry"};
    // Row 7 holds code 08, the first of these counters, since row k carries code k + 1.
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(rows[7 + k][1]);
        EXPECT_EQ(rows[7 + k][5], expected[k]);
    }
}

// The byte count is passed as decimal text because it may exceed what 64 bits hold. A value just
// under a limit stays in its class, so 999999999 is 999 MB and not 1.00 GB. YB is the largest
// unit, and beyond it the whole part simply grows, as in 12345 YB.
TEST(NvmeAttributes, CapacityTextTruncatesToThreeDigits)
{
    struct Case {
        const char* bytes;
        const char* text;
    };
    // Each size class at its edges; digits are cut, never rounded.
    const Case cases[] = {
        {"0", "0 B"},
        {"999", "999 B"},
        {"1000", "1.00 KB"},
        {"512000", "512 KB"},
        {"33792000", "33.7 MB"},
        {"999999999", "999 MB"},
        {"1000000000000000000000000", "1.00 YB"},
        {"12345000000000000000000000000", "12345 YB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(drive::capacityText(c.bytes), c.text);
    }
}

TEST(NvmeAttributes, IdentifyControllerBecomesAnAtaShapedBlock)
{
    std::array<BYTE, 512> block;
    // Filled with a value other than 0, so that the zeros checked below prove that the call clears
    // the block.
    block.fill(0xEE);
    nvme::ataIdentifyFromController(nvmeFixture<4096>("nvme-id-ctrl-qemu.bin"), block);
    // Read back as the disk table reads ATA texts: pairs exchanged, full width.
    std::array<BYTE, 512> reading = block;
    // Exchanges the pairs in the copy; the block itself stays as the call left it for the checks
    // that follow.
    for (const drive::AtaTextField field : {drive::kSerialNumber, drive::kFirmwareRevision, drive::kModelNumber})
        drive::SwapBytePairs(reinterpret_cast<char*>(reading.data() + field.offset), field.length);
    EXPECT_EQ(drive::ataFieldText(reading, drive::kSerialNumber), "LABNVME0001         ");
    EXPECT_EQ(drive::ataFieldText(reading, drive::kFirmwareRevision), "7.2.22  ");
    EXPECT_EQ(drive::ataFieldText(reading, drive::kModelNumber), "QEMU NVMe Ctrl                          ");
    // Nothing else of the controller leaks into the block.
    EXPECT_EQ(block[0], 0);
    // Bytes 19 and 94 lie right before the serial number and right after the model, where a text
    // written too wide or out of place would show.
    EXPECT_EQ(block[19], 0);
    EXPECT_EQ(block[94], 0);
    EXPECT_EQ(block[511], 0);

    const auto limits = drive::decodeNvmeThresholds(thresholdsOf("nvme-id-ctrl-qemu.bin"));
    EXPECT_EQ(limits.warningKelvin, 343u);
    EXPECT_EQ(limits.criticalKelvin, 373u);
}

TEST(NvmeAttributes, RequestsAnNvmePositionAnswers)
{
    struct Case {
        const char* what;
        DWORD controlCode;
        IDEREGS regs;
        std::size_t dataSize;
        std::optional<nvme::Request> request;
    };
    // In the registers the first value is the feature and the seventh the command. A request is
    // accepted when these, the 0x4F/0xC2 signature for SMART, the control code's data direction
    // and the buffer size all agree; each refused case departs from an accepted one in such a
    // point.
    const Case cases[] = {
        {"identify", SMART_RCV_DRIVE_DATA, {0, 1, 1, 0, 0, 0xA0, 0xEC, 0}, 512, nvme::Request::Identify},
        {"enable", SMART_SEND_DRIVE_COMMAND, {0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 0, nvme::Request::Enable},
        {"read data", SMART_RCV_DRIVE_DATA, {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 512, nvme::Request::ReadData},
        {"read thresholds", SMART_RCV_DRIVE_DATA, {0xD1, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 512,
         nvme::Request::ReadThresholds},
        // Refused: a packet device's identify, another SMART feature, no
        // signature, data asked of a non-data request and the reverse.
        {"identify packet", SMART_RCV_DRIVE_DATA, {0, 1, 1, 0, 0, 0xA0, 0xA1, 0}, 512, std::nullopt},
        {"disable", SMART_SEND_DRIVE_COMMAND, {0xD9, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 0, std::nullopt},
        {"no signature", SMART_RCV_DRIVE_DATA, {0xD0, 1, 1, 0, 0, 0xA0, 0xB0, 0}, 512, std::nullopt},
        {"enable with data", SMART_RCV_DRIVE_DATA, {0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 512, std::nullopt},
        {"data without data", SMART_SEND_DRIVE_COMMAND, {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}, 0, std::nullopt},
        {"short buffer", SMART_RCV_DRIVE_DATA, {0, 1, 1, 0, 0, 0xA0, 0xEC, 0}, 511, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nvme::requestOf(c.controlCode, c.regs, c.dataSize), c.request);
    }
}

}  // namespace
