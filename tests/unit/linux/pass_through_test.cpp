#include "platform/linux/pass_through.h"

#include "platform/ata.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel::linuxdev {
namespace {

// Each typed command in both forms: the same protocol and flags, then the
// registers, in the 16-byte form at the odd offsets' low halves.
TEST(PassThroughCdb, CarriesEachTypedCommandByteForByte)
{
    struct Case {
        const char* what;
        platform::AtaCommand command;
        Cdb16 sixteen;
        Cdb12 twelve;
    };
    // PIO data-in, one sector, its length in the count register.
    const Case cases[] = {
        {"IDENTIFY DEVICE", ata::identifyDevice(),
         {0x85, 0x08, 0x0E, 0, 0x00, 0, 0x01, 0, 0x01, 0, 0x00, 0, 0x00, 0xA0, 0xEC, 0},
         {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC, 0, 0}},
        {"IDENTIFY PACKET DEVICE", ata::identifyDevice(true),
         {0x85, 0x08, 0x0E, 0, 0x00, 0, 0x01, 0, 0x01, 0, 0x00, 0, 0x00, 0xA0, 0xA1, 0},
         {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xA1, 0, 0}},
        {"SMART READ DATA", ata::smartReadData(),
         {0x85, 0x08, 0x0E, 0, 0xD0, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        {"SMART READ THRESHOLDS", ata::smartReadThresholds(),
         {0x85, 0x08, 0x0E, 0, 0xD1, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        {"SMART READ LOG, self-test log", ata::smartReadLog(ata::SMART_LOG_SELF_TEST),
         {0x85, 0x08, 0x0E, 0, 0xD5, 0, 0x01, 0, 0x06, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x08, 0x0E, 0xD5, 0x01, 0x06, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        // Several sectors: the count register says how many.
        {"SMART READ LOG, device statistics pages 0-7", ata::smartReadLog(ata::LOG_DEVICE_STATISTICS, 8),
         {0x85, 0x08, 0x0E, 0, 0xD5, 0, 0x08, 0, 0x04, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x08, 0x0E, 0xD5, 0x08, 0x04, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        // 48-bit: EXTEND set, the page in LBA 15:8; the 12-byte form is never sent.
        {"READ LOG EXT, device statistics page 7", ata::readLogExt(ata::LOG_DEVICE_STATISTICS, 7),
         {0x85, 0x09, 0x0E, 0, 0x00, 0, 0x01, 0, 0x04, 0, 0x07, 0, 0x00, 0xA0, 0x2F, 0},
         {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x04, 0x07, 0x00, 0xA0, 0x2F, 0, 0}},
        // Nothing is read back, so the taskfile is not asked for (no CK_COND).
        {"SMART ENABLE OPERATIONS", ata::smartEnable(),
         {0x85, 0x06, 0x00, 0, 0xD8, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x06, 0x00, 0xD8, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        {"SMART EXECUTE OFF-LINE IMMEDIATE, short self-test", ata::smartExecuteOffline(ata::SELF_TEST_SHORT),
         {0x85, 0x06, 0x00, 0, 0xD4, 0, 0x00, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x06, 0x00, 0xD4, 0x00, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        // The answer is in the registers: CK_COND asks for them.
        {"SMART RETURN STATUS", ata::smartReturnStatus(),
         {0x85, 0x06, 0x20, 0, 0xDA, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0},
         {0xA1, 0x06, 0x20, 0xDA, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
        {"CHECK POWER MODE", ata::checkPowerMode(),
         {0x85, 0x06, 0x20, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 0xA0, 0xE5, 0},
         {0xA1, 0x06, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xE5, 0, 0}},
        // Distinct values catch swapped registers; the device register goes
        // out as given, master/slave bit and all.
        {"every register distinct",
         {0x77, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, platform::AtaTransfer::None, 0},
         {0x85, 0x06, 0x00, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0, 0x55, 0x66, 0x77, 0},
         {0xA1, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(buildPassThrough16(c.command), c.sixteen);
        EXPECT_EQ(buildPassThrough12(c.command), c.twelve);
    }
}

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint16_t kDriverSense = 0x08;

// Descriptor-format sense with an ATA Status Return descriptor.
std::vector<std::uint8_t> descriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                          std::uint8_t ataStatus, std::uint8_t format = 0x72)
{
    return {format, key, asc, ascq, 0, 0, 0, 14,
            0x09, 0x0C, 0x00, 0x00, 0, 0x01, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xA0, ataStatus};
}

// Fixed-format sense: the ATA status is byte 1 of the INFORMATION field.
std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t ataStatus,
                                     std::uint8_t format = 0xF0)
{
    return {format, 0, key, 0x00, ataStatus, 0xA0, 0x01, 10, 0, 0x00, 0x4F, 0xC2, asc, ascq, 0, 0, 0, 0};
}

TEST(PassThroughSense, OnlyCleanCompletionsSucceed)
{
    const auto recovered = descriptorSense(0x01, 0x00, 0x1D, 0x50);

    auto afterInformationDescriptor = recovered;  // the status descriptor need not come first
    afterInformationDescriptor.insert(afterInformationDescriptor.begin() + 8,
                                      {0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    afterInformationDescriptor[7] = 14 + 12;

    auto noStatusDescriptor = recovered;
    noStatusDescriptor.resize(8);
    noStatusDescriptor[7] = 0;

    auto truncated = recovered;  // the kernel wrote fewer bytes than the descriptor needs
    truncated.resize(20);

    auto shortDescriptor = recovered;  // a status descriptor too short to hold the status
    shortDescriptor[9] = 0x04;

    auto fixedTooShort = fixedSense(0x01, 0x00, 0x1D, 0x50);  // ends before its ASC and ASCQ
    fixedTooShort.resize(12);
    auto fixedLengthTooSmall = fixedSense(0x01, 0x00, 0x1D, 0x50);  // says ASC and ASCQ are not there
    fixedLengthTooSmall[7] = 4;

    struct Case {
        const char* what;
        int ioctlResult;
        std::uint8_t scsiStatus;
        std::uint16_t hostStatus;
        std::uint16_t driverStatus;
        std::vector<std::uint8_t> sense;
        bool succeeded;
    };
    const Case cases[] = {
        {"GOOD", 0, kGood, 0, 0, {}, true},
        {"GOOD with sense present", 0, kGood, 0, kDriverSense, recovered, true},
        {"recovered 00/1D, status 0x50", 0, kCheckCondition, 0, kDriverSense, recovered, true},
        {"recovered 00/1D, deferred format", 0, kCheckCondition, 0, kDriverSense,
         descriptorSense(0x01, 0x00, 0x1D, 0x50, 0x73), true},
        {"recovered 00/1D, descriptor second", 0, kCheckCondition, 0, kDriverSense, afterInformationDescriptor, true},
        // The drive itself reported an error.
        {"recovered 00/1D, ERR", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x01, 0x00, 0x1D, 0x51), false},
        {"recovered 00/1D, DF", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x01, 0x00, 0x1D, 0x70), false},
        // Recovered 00/1D, but the status cannot be read.
        {"no status descriptor", 0, kCheckCondition, 0, kDriverSense, noStatusDescriptor, false},
        {"truncated sense", 0, kCheckCondition, 0, kDriverSense, truncated, false},
        {"status descriptor too short", 0, kCheckCondition, 0, kDriverSense, shortDescriptor, false},
        {"no sense at all", 0, kCheckCondition, 0, 0, {}, false},
        // Fixed format, as kernels that honour D_SENSE for CK_COND answer.
        {"fixed, recovered 00/1D, status 0x50", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x1D, 0x50),
         true},
        {"fixed without VALID bit", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x1D, 0x50, 0x70),
         true},
        {"fixed, deferred", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x1D, 0x50, 0x71), true},
        {"fixed, ERR", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x1D, 0x51), false},
        {"fixed, DF", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x1D, 0x70), false},
        {"fixed, too short", 0, kCheckCondition, 0, kDriverSense, fixedTooShort, false},
        {"fixed, length too small", 0, kCheckCondition, 0, kDriverSense, fixedLengthTooSmall, false},
        {"fixed, aborted command", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x0B, 0x00, 0x00, 0x51), false},
        {"fixed, not ready", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x02, 0x3A, 0x00, 0x50), false},
        {"fixed, recovered, other ASC", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x01, 0x00, 0x00, 0x50), false},
        {"unknown sense format", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x01, 0x00, 0x1D, 0x50, 0x7F),
         false},
        // Other sense keys mean nothing here, whatever the ATA status says.
        {"recovered, other ASC", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x01, 0x00, 0x00, 0x50), false},
        {"not ready, no medium", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x02, 0x3A, 0x00, 0x50), false},
        {"illegal request", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x05, 0x24, 0x00, 0x50), false},
        {"unit attention", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x06, 0x28, 0x00, 0x50), false},
        {"aborted command", 0, kCheckCondition, 0, kDriverSense, descriptorSense(0x0B, 0x00, 0x00, 0x51), false},
        // The transport failed.
        {"ioctl failed", -1, kGood, 0, 0, {}, false},
        {"host status set", 0, kGood, 0x01, 0, {}, false},
        {"driver timeout", 0, kGood, 0, 0x06, {}, false},
        {"driver error beside sense", 0, kCheckCondition, 0, kDriverSense | 0x04, recovered, false},
        {"SCSI BUSY", 0, 0x08, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SgOutcome outcome{c.ioctlResult, c.scsiStatus, c.hostStatus, c.driverStatus, c.sense};
        EXPECT_EQ(passThroughSucceeded(outcome), c.succeeded);
    }
}

// What moves a USB disk to the other form: the block itself refused.
TEST(PassThroughSense, FormRefusedOnlyForInvalidOpcodeFieldOrLogicalUnit)
{
    // usb-storage and uas answer a NO_ATA_1X enclosure with this block of
    // their own, never sending the command; a bridge or QEMU's scsi-hd that
    // does not know the opcode answers 20h in the same layout.
    const std::vector<std::uint8_t> kernelInvalidCdb{0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> invalidOpcode{0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    // QEMU's usb-bot for a disk at LUN 1, to either form, in the e2e guest.
    const std::vector<std::uint8_t> lunNotSupported{0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x25, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        int ioctlResult;
        std::uint8_t scsiStatus;
        std::uint16_t hostStatus;
        std::uint16_t driverStatus;
        std::vector<std::uint8_t> sense;
        bool refused;
    };
    const Case cases[] = {
        {"kernel's NO_ATA_1X answer, 24h", 0, kCheckCondition, 0, kDriverSense, kernelInvalidCdb, true},
        {"invalid opcode 20h", 0, kCheckCondition, 0, kDriverSense, invalidOpcode, true},
        {"invalid opcode, no driver bit", 0, kCheckCondition, 0, 0, invalidOpcode, true},
        {"logical unit not supported 25h", 0, kCheckCondition, 0, kDriverSense, lunNotSupported, true},
        {"invalid field, descriptor format", 0, kCheckCondition, 0, kDriverSense,
         descriptorSense(0x05, 0x24, 0x00, 0x00), true},
        // Anything else says nothing of the form: the drive's own error,
        // another ASC, or a transport that failed.
        {"illegal request, LBA out of range", 0, kCheckCondition, 0, kDriverSense,
         descriptorSense(0x05, 0x21, 0x00, 0x00), false},
        {"aborted command from the drive", 0, kCheckCondition, 0, kDriverSense,
         descriptorSense(0x0B, 0x00, 0x00, 0x51), false},
        {"not ready, no medium", 0, kCheckCondition, 0, kDriverSense, fixedSense(0x02, 0x3A, 0x00, 0x00), false},
        {"clean completion", 0, kGood, 0, 0, {}, false},
        {"ioctl failed", -1, kCheckCondition, 0, kDriverSense, invalidOpcode, false},
        {"host aborted", 0, kCheckCondition, 0x05, kDriverSense, invalidOpcode, false},
        {"no sense", 0, kCheckCondition, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SgOutcome outcome{c.ioctlResult, c.scsiStatus, c.hostStatus, c.driverStatus, c.sense};
        EXPECT_EQ(passThroughFormRefused(outcome), c.refused);
        EXPECT_FALSE(c.refused && passThroughSucceeded(outcome));
    }
}

// The registers a command asked back for, in each sense layout kernels give.
TEST(PassThroughSense, ReturnedRegistersInEveryLayout)
{
    // SMART RETURN STATUS, thresholds exceeded: LBA mid/high F4/2C.
    const std::vector<std::uint8_t> descriptor{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14,   0x09, 0x0C, 0x00, 0x00,
                                               0,    0x01, 0,    0x00, 0, 0xF4, 0, 0x2C, 0xA0, 0x50};
    // SAT's fixed layout, VALID set: INFORMATION, then COMMAND-SPECIFIC INFORMATION.
    const std::vector<std::uint8_t> satFixed{0xF0, 0, 0x01, 0x00, 0x50, 0xA0, 0x01, 10, 0,
                                             0x00, 0xF4, 0x2C, 0x00, 0x1D, 0,    0,    0, 0};
    // libata before 6.10: VALID clear, registers from byte 8, LBA at 17-19.
    const std::vector<std::uint8_t> oldLibata{0x70, 0, 0x01, 0, 0, 0, 0,    10,   0x00, 0x50,
                                              0xA0, 0x01, 0x00, 0x1D, 0, 0, 0, 0x00, 0xF4, 0x2C};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sense;
        bool found;
    };
    const Case cases[] = {
        {"descriptor", descriptor, true},
        {"fixed, SAT", satFixed, true},
        {"fixed, libata before 6.10", oldLibata, true},
        {"fixed, cut before the old layout's LBA", std::vector<std::uint8_t>(oldLibata.begin(), oldLibata.begin() + 18),
         false},
        {"descriptor without the status return", std::vector<std::uint8_t>{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0}, false},
        {"no sense", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto registers = returnedRegisters(c.sense);
        ASSERT_EQ(registers.has_value(), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(*registers, (platform::AtaRegisters{0x00, 0x01, 0x00, 0xF4, 0x2C, 0xA0, 0x50}));
    }
}

// Only the commands answered in their registers ask for them back.
TEST(PassThroughCdb, RegistersAskedBackOnlyWhenWanted)
{
    EXPECT_TRUE(asksForRegisters(buildPassThrough16(ata::smartReturnStatus())));
    EXPECT_TRUE(asksForRegisters(buildPassThrough12(ata::checkPowerMode())));
    EXPECT_FALSE(asksForRegisters(buildPassThrough16(ata::smartEnable())));
    EXPECT_FALSE(asksForRegisters(buildPassThrough16(ata::smartReadData())));
    EXPECT_FALSE(asksForRegisters(buildPassThrough12(ata::smartEnable())));
}

// A block that asked for the registers is done only when they came back.
TEST(PassThroughSense, ReplyCarriesTheRegistersAskedFor)
{
    const auto statusBlock = buildPassThrough16(ata::smartReturnStatus());
    const auto enableBlock = buildPassThrough16(ata::smartEnable());
    const auto registers = descriptorSense(0x01, 0x00, 0x1D, 0x50);
    const std::vector<std::uint8_t> refusal{0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::span<const std::uint8_t> cdb;
        SgOutcome outcome;
        Completion completion;
    };
    const Case cases[] = {
        {"registers in the sense", statusBlock, {0, kCheckCondition, 0, kDriverSense, registers}, Completion::Done},
        {"GOOD without registers", statusBlock, {0, kGood, 0, 0, {}}, Completion::Failed},
        {"no registers asked for", enableBlock, {0, kGood, 0, 0, {}}, Completion::Done},
        {"the form refused", statusBlock, {0, kCheckCondition, 0, kDriverSense, refusal}, Completion::FormRefused},
        {"the transport failed", enableBlock, {-1, kGood, 0, 0, {}}, Completion::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PassThroughReply reply = replyTo(c.cdb, c.outcome);
        EXPECT_EQ(reply.completion, c.completion);
        if (c.completion == Completion::Done && asksForRegisters(c.cdb)) {
            EXPECT_EQ(reply.registers.count, 0x01);
        }
    }
}

}  // namespace
}  // namespace vantrel::linuxdev
