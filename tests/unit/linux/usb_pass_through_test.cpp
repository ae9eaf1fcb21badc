#include "platform/linux/pass_through_bus.h"

#include "fake_nodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vantrel::linuxdev {
namespace {

using platform::DriveKind;
using test::Answer;
using test::FakeNode;
using test::Sent;

constexpr std::uint8_t k16 = 0x85;
constexpr std::uint8_t k12 = 0xA1;

// A bridge that answers each form as told (a form not named is refused as a
// block it does not know).
FakeNode::Script bridge(const std::map<std::uint8_t, Answer>& answers)
{
    return [answers](std::span<const std::uint8_t> cdb) {
        const auto answer = answers.find(cdb[0]);
        return answer == answers.end() ? test::formRefused() : answer->second;
    };
}

// ENABLE, IDENTIFY, READ DATA to the disk at `position`: what each returned.
std::string listingOf(PassThroughBus& bus, int position)
{
    std::array<std::uint8_t, 512> sector{};
    std::string results;
    results += bus.ataCommand(position, ata::smartEnable(), {}).ok ? "1" : "0";
    results += bus.ataCommand(position, ata::identifyDevice(), sector).ok ? "1" : "0";
    results += bus.ataCommand(position, ata::smartReadData(), sector).ok ? "1" : "0";
    return results;
}

TEST(UsbPassThrough, FallsBackToTwelveOnlyWhenSixteenIsRefusedAndKeepsWhatWorked)
{
    struct Case {
        const char* what;
        std::map<std::uint8_t, Answer> answers;
        const char* sent;
        const char* results;
        std::optional<bool> passes;
    };
    const Case cases[] = {
        {"SAT bridge", {{k16, test::done()}}, "85 85 85", "111", true},
        // Refused as an opcode (20h) or a field (24h) it does not know: both
        // read as the form refused (see PassThroughSense).
        {"12-byte only", {{k16, test::formRefused()}, {k12, test::done()}}, "85 A1 A1 A1", "111", true},
        // uas's NO_ATA_1X refusal, or a bridge with vendor commands only: after
        // both forms are refused nothing more is sent.
        {"passes nothing", {}, "85 A1", "000", false},
        // The drive's own error says nothing of the bridge: 16 stays in use
        // and no 12 goes out.
        {"drive error", {{k16, test::driveError()}, {k12, test::done()}}, "85 85 85", "000", std::nullopt},
        {"12 fails otherwise", {{k16, test::formRefused()}, {k12, test::transportFailure()}}, "85 A1 85 A1 85 A1",
         "000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Sent> sent;
        PassThroughBus bus;
        bus.attach(6, DriveKind::Usb, std::make_unique<FakeNode>(sent, bridge(c.answers)));
        EXPECT_EQ(listingOf(bus, 6), c.results);
        EXPECT_EQ(test::opcodesOf(sent), c.sent);
        EXPECT_EQ(bus.kernelDrive(6).passesAtaCommands, c.passes);
    }
}

// The 12-byte form carries the same typed command, byte for byte.
TEST(UsbPassThrough, TwelveCarriesTheSameCommand)
{
    std::vector<Sent> sent;
    PassThroughBus bus;
    bus.attach(0, DriveKind::Usb, std::make_unique<FakeNode>(sent, bridge({{k12, test::done()}})));
    std::array<std::uint8_t, 512> sector{};
    ASSERT_TRUE(bus.ataCommand(0, ata::smartReadLog(ata::SMART_LOG_SUMMARY_ERROR), sector).ok);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cdb, test::bytesOf(buildPassThrough16(ata::smartReadLog(ata::SMART_LOG_SUMMARY_ERROR))));
    EXPECT_EQ(sent[1].cdb, test::bytesOf(buildPassThrough12(ata::smartReadLog(ata::SMART_LOG_SUMMARY_ERROR))));
    EXPECT_EQ(sent[1].dataSize, 512u);
    EXPECT_EQ(sector[0], 0x5A);
}

// A 48-bit command has no 12-byte form: it goes only where 16 is known to
// work, and its refusal does not decide the form of the others.
TEST(UsbPassThrough, ExtendedCommandsOnlyWhereSixteenWorks)
{
    std::vector<Sent> sent;
    PassThroughBus bus;
    bus.attach(0, DriveKind::Usb, std::make_unique<FakeNode>(sent, bridge({{k12, test::done()}})));
    std::array<std::uint8_t, 512> sector{};
    EXPECT_FALSE(bus.ataCommand(0, ata::readLogExt(ata::LOG_DIRECTORY, 0), sector).ok);
    EXPECT_EQ(test::opcodesOf(sent), "");
    ASSERT_TRUE(bus.ataCommand(0, ata::identifyDevice(), sector).ok);
    EXPECT_FALSE(bus.ataCommand(0, ata::readLogExt(ata::LOG_DIRECTORY, 0), sector).ok);
    EXPECT_EQ(test::opcodesOf(sent), "85 A1");

    std::vector<Sent> sent16;
    PassThroughBus bus16;
    bus16.attach(0, DriveKind::Usb, std::make_unique<FakeNode>(sent16, bridge({{k16, test::done()}})));
    ASSERT_TRUE(bus16.ataCommand(0, ata::identifyDevice(), sector).ok);
    EXPECT_TRUE(bus16.ataCommand(0, ata::readLogExt(ata::LOG_DIRECTORY, 0), sector).ok);
    EXPECT_EQ(test::opcodesOf(sent16), "85 85");
}

TEST(UsbPassThrough, SixteenThatWorkedOnceIsNotGivenUp)
{
    std::vector<Sent> sent;
    std::map<std::uint8_t, Answer> answers{{k16, test::done()}};
    PassThroughBus bus;
    bus.attach(0, DriveKind::Usb, std::make_unique<FakeNode>(sent, [&answers](auto cdb) {
        return bridge(answers)(cdb);
    }));
    std::array<std::uint8_t, 512> sector{};
    ASSERT_TRUE(bus.ataCommand(0, ata::identifyDevice(), sector).ok);
    answers.clear();  // now refuses everything
    EXPECT_FALSE(bus.ataCommand(0, ata::smartReadData(), sector).ok);
    EXPECT_EQ(test::opcodesOf(sent), "85 85");
    EXPECT_EQ(bus.kernelDrive(0).passesAtaCommands, true);
}

// A1h is BLANK to an optical drive: only USB disks ever fall back, and an
// internal drive that refuses 16 gets nothing else.
TEST(UsbPassThrough, NeverTwelveToAnythingButAUsbDisk)
{
    for (const DriveKind kind : {DriveKind::Atapi, DriveKind::Ata}) {
        SCOPED_TRACE(kind == DriveKind::Atapi ? "ATAPI" : "ATA disk");
        std::vector<Sent> sent;
        PassThroughBus bus;
        bus.attach(2, kind, std::make_unique<FakeNode>(sent, bridge({{k12, test::done()}})));
        std::array<std::uint8_t, 512> sector{};
        EXPECT_FALSE(bus.ataCommand(2, ata::identifyDevice(kind == DriveKind::Atapi), sector).ok);
        EXPECT_EQ(test::opcodesOf(sent), "85");
    }
}

TEST(UsbPassThrough, MapAndKernelViewMarkUsbDisks)
{
    std::vector<Sent> sent;
    PassThroughBus bus;
    bus.attach(0, DriveKind::Ata, std::make_unique<FakeNode>(sent));
    bus.attachLazily(5, DriveKind::Usb, [&sent] { return std::make_unique<FakeNode>(sent); });
    bus.nameDrive(5, "sdc", "");
    bus.describeUsbDrive(5, "Kestrel", "SATA Bridge", "0508");

    const auto map = bus.driveMap();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(5), DriveKind::Usb);
    EXPECT_EQ(map->at(0), DriveKind::Ata);

    const platform::KernelDrive usb = bus.kernelDrive(5);
    EXPECT_TRUE(usb.usb);
    EXPECT_EQ(usb.device, "sdc");
    EXPECT_EQ(usb.scsiVendor + "|" + usb.scsiModel + "|" + usb.scsiRev, "Kestrel|SATA Bridge|0508");
    EXPECT_EQ(usb.passesAtaCommands, std::nullopt);  // nothing sent yet
    EXPECT_FALSE(usb.identify);
    EXPECT_FALSE(bus.kernelDrive(0).usb);
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace vantrel::linuxdev
