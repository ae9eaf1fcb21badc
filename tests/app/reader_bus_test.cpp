// The forms reading drives through a reader process, as an unprivileged
// program does; the stand-in reader serves a sample bus.

#include "app_harness.h"

#include "platform/linux/reader/client.h"

#include <gtest/gtest.h>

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

TEST(ReaderBus, AReaderThatDiesIsReplacedAtTheNextOpen)
{
    auto process = fakeReader();
    auto bus = reader::openReaderBus(process);
    ASSERT_TRUE(bus);
    const pid_t first = process.pid();
    ::kill(first, SIGKILL);
    waitUntilEnded(first);

    // The request in flight fails like a drive that does not answer.
    SENDCMDINPARAMS identify{};
    drive::buildCommandBlock(identify, drive::DriveRequest::Identify, 0, ata::IDENTIFY_DEVICE);
    std::array<BYTE, 512> data{};
    data.fill(0xEE);
    EXPECT_FALSE(bus->sendCommand(SMART_RCV_DRIVE_DATA, identify, data));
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
