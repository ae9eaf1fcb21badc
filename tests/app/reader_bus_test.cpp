// The forms reading drives through a reader process, as an unprivileged
// program does; the stand-in reader serves a sample bus.

#include "app_harness.h"

#include "platform/linux/reader/client.h"
#include "platform/ata.h"
#include "platform/nvme.h"
#include "platform/request_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <thread>

namespace vantrel::testing {
namespace {

reader::ReaderProcess fakeReader(const std::string& mode = "", reader::ReaderTimeouts timeouts = {},
                                 const std::string& sample = "ide-0-3-cd-2")
{
    std::vector<std::string> argv{VANTREL_FAKE_READER, std::string(VANTREL_SAMPLES_DIR) + "/" + sample};
    if (!mode.empty())
        argv.push_back(mode);
    return reader::ReaderProcess(argv, timeouts);
}

platform::BusOpener through(reader::ReaderProcess& process)
{
    return [&process](const platform::DeviceOpenRequest&) { return reader::openReaderBus(process); };
}

// Waits until a killed process has ended (it stays a zombie until reaped).
void waitUntilEnded(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state;
        if (!(stat >> pidText >> name >> state) || state == "Z")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "process " << pid << " did not end";
}

struct Seen {
    std::vector<Row> disks, smart;
    std::vector<std::string> menu;
    std::string status;
};

Seen listAndReadDrive3(AppHarness& app)
{
    Seen seen{app.rows(), {}, app.popDisksCaptions(), app.status()};
    TForm1Inspector::ShowSmartInfo(app.form(), 3);
    seen.smart = app.rows();
    return seen;
}

TEST(ReaderBus, FormsShowWhatTheDrivesHold)
{
    for (const std::string sample : {"ide-0-3-cd-2", "smart-cases", "version-fails", "ide-nvme"}) {
        SCOPED_TRACE(sample);
        Seen direct;
        std::vector<vcl::ModalRequest> directModals;
        {
            AppHarness app(AppHarness::sample(sample));
            direct = listAndReadDrive3(app);
            directModals = app.modals();
        }
        auto process = fakeReader("", {}, sample);
        AppHarness app(through(process));
        const Seen viaReader = listAndReadDrive3(app);
        EXPECT_EQ(viaReader.disks, direct.disks);
        EXPECT_EQ(viaReader.menu, direct.menu);
        EXPECT_EQ(viaReader.status, direct.status);
        EXPECT_EQ(viaReader.smart, direct.smart);
        EXPECT_EQ(app.modals().size(), directModals.size());
        // One reader for the run, however many times the device opens.
        EXPECT_EQ(process.starts(), 1);
    }
}

const platform::DeviceOpenRequest kSmartDevice{"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};

// Typed requests through the pipe answer as the bus behind the reader does:
// the drive map, the sector and the registers of ATA commands, the NVMe
// controller's own bytes.
TEST(ReaderBus, RequestsAnswerAsTheBusBehindTheReader)
{
    auto process = fakeReader("", {}, "ide-nvme");
    auto viaReader = reader::openReaderBus(process);
    auto direct = AppHarness::sample("ide-nvme")->opener()(kSmartDevice);
    ASSERT_TRUE(viaReader && direct);
    EXPECT_EQ(viaReader->driveMap(), direct->driveMap());
    ASSERT_TRUE(viaReader->driveMap());

    struct AtaCase {
        int position;
        platform::AtaCommand command;
    };
    const AtaCase ataCases[] = {
        {0, ata::identifyDevice()},      {0, ata::smartReadData()},       {0, ata::smartReadThresholds()},
        {0, ata::smartReturnStatus()},   {0, ata::checkPowerMode()},      {0, ata::smartEnable()},
        {2, ata::identifyDevice(true)},
    };
    for (const AtaCase& c : ataCases) {
        SCOPED_TRACE(platform::requestName(c.command) + " at " + std::to_string(c.position));
        std::vector<std::uint8_t> got(c.command.dataSize(), 0xEE), want(c.command.dataSize(), 0x11);
        const platform::AtaOutcome viaPipe = viaReader->ataCommand(c.position, c.command, got);
        const platform::AtaOutcome straight = direct->ataCommand(c.position, c.command, want);
        EXPECT_TRUE(viaPipe.ok);
        EXPECT_EQ(viaPipe.ok, straight.ok);
        EXPECT_EQ(viaPipe.registers, straight.registers);
        EXPECT_EQ(got, want);
    }
    for (const int position : {1, 3})
        for (const platform::NvmeAdminCommand& c : {nvme::identifyController(), nvme::healthLog()}) {
            SCOPED_TRACE(platform::requestName(c) + " at " + std::to_string(position));
            std::vector<std::uint8_t> got(c.dataLength, 0xEE), want(c.dataLength, 0x11);
            EXPECT_TRUE(viaReader->nvmeAdmin(position, c, got));
            EXPECT_TRUE(direct->nvmeAdmin(position, c, want));
            EXPECT_EQ(got, want);
        }
}

// What the reader refuses, or the client does not even send (a data area
// that does not fit its command, a position no drive can have, an answer
// larger than a frame), fails with zeros and leaves the reader running.
TEST(ReaderBus, RequestsRefusedOrMisfittedFailAndTheReaderStays)
{
    auto process = fakeReader("", {}, "ide-nvme");
    auto bus = reader::openReaderBus(process);
    ASSERT_TRUE(bus);
    const pid_t running = process.pid();
    struct AtaCase {
        const char* what;
        int position;
        platform::AtaCommand command;
        std::size_t dataSize;
    };
    const AtaCase ataCases[] = {
        {"IDENTIFY into half a sector", 0, ata::identifyDevice(), 256},
        {"IDENTIFY into two sectors", 0, ata::identifyDevice(), 1024},
        {"SMART ENABLE with a data area", 0, ata::smartEnable(), 512},
        {"position 32", 32, ata::identifyDevice(), 512},
        {"position -1", -1, ata::identifyDevice(), 512},
        {"IDENTIFY DEVICE to the CD", 2, ata::identifyDevice(), 512},
        {"IDENTIFY PACKET DEVICE to a disk", 0, ata::identifyDevice(true), 512},
        {"READ DATA to an NVMe controller", 1, ata::smartReadData(), 512},
        {"a self-test from the reading reader", 0, ata::smartExecuteOffline(ata::SELF_TEST_SHORT), 0},
    };
    for (const AtaCase& c : ataCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data(c.dataSize, 0xEE);
        EXPECT_FALSE(bus->ataCommand(c.position, c.command, data).ok);
        EXPECT_EQ(std::count(data.begin(), data.end(), 0), static_cast<long>(c.dataSize));
    }
    struct NvmeCase {
        const char* what;
        int position;
        platform::NvmeAdminCommand command;
        std::size_t dataSize;
    };
    const NvmeCase nvmeCases[] = {
        {"the health log into 4096 bytes", 1, nvme::healthLog(), 4096},
        {"Identify Controller into 512 bytes", 1, nvme::identifyController(), 512},
        {"an answer larger than a frame", 1, {nvme::ADMIN_IDENTIFY, 0, 1, 8192}, 8192},
        {"the health log of the IDE disk", 0, nvme::healthLog(), 512},
        {"the error log", 1, {nvme::ADMIN_GET_LOG_PAGE, nvme::NSID_ALL, 0x007F0001, 512}, 512},
    };
    for (const NvmeCase& c : nvmeCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data(c.dataSize, 0xEE);
        EXPECT_FALSE(bus->nvmeAdmin(c.position, c.command, data));
        EXPECT_EQ(std::count(data.begin(), data.end(), 0), static_cast<long>(c.dataSize));
    }
    // Still in step: the next request is answered by the same reader.
    std::array<std::uint8_t, 512> identify{};
    EXPECT_TRUE(bus->ataCommand(0, ata::identifyDevice(), identify).ok);
    EXPECT_EQ(process.pid(), running);
    EXPECT_EQ(process.starts(), 1);
}

TEST(ReaderBus, AReaderThatDiesIsReplacedAtTheNextOpen)
{
    auto process = fakeReader();
    auto bus = reader::openReaderBus(process);
    ASSERT_TRUE(bus);
    const pid_t first = process.pid();
    ::kill(first, SIGKILL);
    waitUntilEnded(first);

    // The request in flight fails like a drive that does not answer.
    std::array<std::uint8_t, 512> data{};
    data.fill(0xEE);
    EXPECT_FALSE(bus->ataCommand(0, ata::identifyDevice(), data).ok);
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), 512);
    bus.reset();

    // The window goes on: the next command opens a new reader and reads.
    AppHarness app(through(process));
    EXPECT_EQ(app.status(), "2 IDE disks found");
    EXPECT_TRUE(app.modals().empty());
    EXPECT_EQ(process.starts(), 2);

    // Killed between commands, it is replaced at the next open unseen.
    ::kill(process.pid(), SIGKILL);
    waitUntilEnded(process.pid());
    TForm1Inspector::ListIdeDisks(app.form());
    EXPECT_EQ(app.status(), "2 IDE disks found");
    EXPECT_TRUE(app.modals().empty());
    EXPECT_EQ(process.starts(), 3);
}

TEST(ReaderBus, RefusedOrHungReaderMeansNotLoadedAndIsAskedAgain)
{
    for (const std::string mode : {"--refuse", "--hang"}) {
        SCOPED_TRACE(mode);
        auto process = fakeReader(mode, {200, 200});
        AppHarness app(through(process));
        ASSERT_EQ(app.modals().size(), 1u);
        EXPECT_EQ(app.modals()[0].text, "SMART is not loaded !");
        EXPECT_TRUE(app.rows().empty());
        TForm1Inspector::ListIdeDisks(app.form());
        EXPECT_EQ(process.starts(), 2);
        EXPECT_EQ(process.pid(), -1);  // a hung reader is ended, not waited for
    }
}

}  // namespace
}  // namespace vantrel::testing
