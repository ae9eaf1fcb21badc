#include "platform/linux/pass_through_bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace vantrel::linuxdev {
namespace {

using Completion = PassThroughDevice::Completion;

constexpr std::uint8_t k16 = 0x85;
constexpr std::uint8_t k12 = 0xA1;

// A bridge that answers each form as told and records the opcodes it got.
class Bridge : public PassThroughDevice {
public:
    Bridge(std::string& sent, std::map<std::uint8_t, Completion> answers) : sent_(sent), answers_(std::move(answers)) {}

    void answerFromNowOn(std::map<std::uint8_t, Completion> answers) { answers_ = std::move(answers); }

    bool execute(const Cdb16& cdb, std::span<std::uint8_t> dataIn) override
    {
        return run(cdb, dataIn) == Completion::Done;
    }
    Completion run(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn) override
    {
        char opcode[4];
        std::snprintf(opcode, sizeof opcode, "%s%02X", sent_.empty() ? "" : " ", cdb[0]);
        sent_ += opcode;
        const auto answer = answers_.find(cdb[0]);
        const Completion completion = answer == answers_.end() ? Completion::FormRefused : answer->second;
        if (completion == Completion::Done)
            std::fill(dataIn.begin(), dataIn.end(), 0x5A);
        return completion;
    }

private:
    std::string& sent_;
    std::map<std::uint8_t, Completion> answers_;
};

SENDCMDINPARAMS commandFor(BYTE drive, BYTE features, BYTE command)
{
    SENDCMDINPARAMS block{};
    block.irDriveRegs = {features, 1, 1, 0x4F, 0xC2, 0xA0, command, 0};
    block.bDriveNumber = drive;
    return block;
}

// ENABLE, IDENTIFY, READ DATA to the disk at `position`: what each returned.
std::string listingOf(PassThroughBus& bus, BYTE position)
{
    std::array<BYTE, 512> sector{};
    std::string results;
    results += bus.sendCommand(SMART_SEND_DRIVE_COMMAND, commandFor(position, 0xD8, 0xB0), {}) ? "1" : "0";
    results += bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(position, 0, 0xEC), sector) ? "1" : "0";
    results += bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(position, 0xD0, 0xB0), sector) ? "1" : "0";
    return results;
}

TEST(UsbPassThrough, FallsBackToTwelveOnlyWhenSixteenIsRefusedAndKeepsWhatWorked)
{
    struct Case {
        const char* what;
        std::map<std::uint8_t, Completion> answers;
        const char* sent;
        const char* results;
        std::optional<bool> passes;
    };
    const Case cases[] = {
        {"SAT bridge", {{k16, Completion::Done}}, "85 85 85", "111", true},
        // Refused as an opcode (20h) or a field (24h) it does not know: both
        // read as FormRefused (see PassThroughSense).
        {"12-byte only", {{k16, Completion::FormRefused}, {k12, Completion::Done}}, "85 A1 A1 A1", "111", true},
        // uas's NO_ATA_1X refusal, or a bridge with vendor commands only: after
        // both forms are refused nothing more is sent.
        {"passes nothing", {}, "85 A1", "000", false},
        // The drive's own error says nothing of the bridge: 16 stays in use
        // and no 12 goes out.
        {"drive error", {{k16, Completion::Failed}, {k12, Completion::Done}}, "85 85 85", "000", std::nullopt},
        {"12 fails otherwise", {{k16, Completion::FormRefused}, {k12, Completion::Failed}}, "85 A1 85 A1 85 A1", "000",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string sent;
        PassThroughBus bus;
        bus.attachUsb(6, std::make_unique<Bridge>(sent, c.answers));
        EXPECT_EQ(listingOf(bus, 6), c.results);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(bus.kernelDrive(6).passesAtaCommands, c.passes);
    }
}

TEST(UsbPassThrough, SixteenThatWorkedOnceIsNotGivenUp)
{
    std::string sent;
    PassThroughBus bus;
    auto bridge = std::make_unique<Bridge>(sent, std::map<std::uint8_t, Completion>{{k16, Completion::Done}});
    Bridge* live = bridge.get();
    bus.attachUsb(0, std::move(bridge));
    std::array<BYTE, 512> sector{};
    ASSERT_TRUE(bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(0, 0, 0xEC), sector));
    live->answerFromNowOn({});  // now refuses everything
    EXPECT_FALSE(bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(0, 0xD0, 0xB0), sector));
    EXPECT_EQ(sent, "85 85");
    EXPECT_EQ(bus.kernelDrive(0).passesAtaCommands, true);
}

// A1h is BLANK to an optical drive: only USB disks ever fall back, and an
// internal drive that refuses 16 gets nothing else.
TEST(UsbPassThrough, NeverTwelveToAnythingButAUsbDisk)
{
    const std::map<std::uint8_t, Completion> onlyTwelve{{k16, Completion::FormRefused}, {k12, Completion::Done}};
    for (const bool atapi : {true, false}) {
        SCOPED_TRACE(atapi ? "ATAPI" : "ATA disk");
        std::string sent;
        PassThroughBus bus;
        bus.attach(2, atapi, std::make_unique<Bridge>(sent, onlyTwelve));
        std::array<BYTE, 512> sector{};
        EXPECT_FALSE(bus.sendCommand(SMART_RCV_DRIVE_DATA, commandFor(2, 0, atapi ? 0xA1 : 0xEC), sector));
        EXPECT_EQ(sent, "85");
    }
}

TEST(UsbPassThrough, VersionAndKernelViewMarkUsbDisks)
{
    std::string sent;
    PassThroughBus bus;
    bus.attach(0, false, std::make_unique<Bridge>(sent, std::map<std::uint8_t, Completion>{}));
    bus.attachUsbLazily(5, [&sent] { return std::make_unique<Bridge>(sent, std::map<std::uint8_t, Completion>{}); });
    bus.nameDrive(5, "sdc", "");
    bus.describeUsbDrive(5, "Kestrel", "SATA Bridge", "0508");

    GETVERSIONINPARAMS version{};
    ASSERT_TRUE(bus.getVersion(version));
    EXPECT_TRUE(ata::drivePresent(version, 5));
    EXPECT_FALSE(ata::driveIsAtapi(version, 5));
    EXPECT_TRUE(ata::driveIsUsb(version, 5));
    EXPECT_FALSE(ata::driveIsUsb(version, 0));

    const platform::KernelDrive usb = bus.kernelDrive(5);
    EXPECT_TRUE(usb.usb);
    EXPECT_EQ(usb.device, "sdc");
    EXPECT_EQ(usb.scsiVendor + "|" + usb.scsiModel + "|" + usb.scsiRev, "Kestrel|SATA Bridge|0508");
    EXPECT_EQ(usb.passesAtaCommands, std::nullopt);  // nothing sent yet
    EXPECT_FALSE(usb.identify);
    EXPECT_FALSE(bus.kernelDrive(0).usb);
    EXPECT_EQ(sent, "");
}

}  // namespace
}  // namespace vantrel::linuxdev
