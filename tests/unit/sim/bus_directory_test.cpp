/*
 * Loads small bus directories through SimBus::load and checks what comes back: the model of a good
 * directory or the exact message for a bad one. Most tests hand a map of file names and contents
 * to loadFiles, which writes them into a temporary folder and loads it. The messages are compared
 * as whole strings, so their wording, path and line number are part of the tested behaviour. The
 * last tests feed the same loader with random bytes and damaged copies of a sample, from a
 * generator with a fixed seed, and check the form of the message instead of its text.
 */
#include "platform/sim/sim_bus.h"

#include "fifo_writer.h"
#include "file_limits.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <random>

namespace vantrel::sim {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;
using testing::writeFile;

// `count` zero bytes as hex lines of 16.
std::string zeros(std::size_t count)
{
    std::string text;
    // A line ends after its sixteenth byte and after the last byte, so the text always closes with
    // a line end and a keyword can follow directly. zeros(513) is 33 lines, the last with a single
    // byte; zeros(0) is empty.
    for (std::size_t i = 0; i < count; ++i)
        text += (i % 16 == 15 || i + 1 == count) ? "00\n" : "00 ";
    return text;
}

// One full block of 512 bytes, 32 lines long; expected line numbers after a block count on that.
const std::string kBlock = zeros(512);

using Files = std::map<std::string, std::string>;

// Writes the files and loads the folder. It does not empty the folder first: files of an earlier
// call with other names stay there, so a caller that needs a clean start makes a new TempDir.
std::shared_ptr<SimBus> loadFiles(const TempDir& dir, const Files& files, std::string& error)
{
    for (const auto& [name, content] : files)
        writeFile(dir / name, content);
    return SimBus::load(dir.path().string(), error);
}

// Starts with the line number, so a case on another line puts its own number in front of
// substr(2), which drops the ":1".
constexpr const char* kLoneCr = ":1: a CR that is not followed by LF (line ends are LF or CR LF)";

TEST(BusDirectory, ReportsFileAndLineOfEachFault)
{
    struct Case {
        Files files;
        std::string file;   // the file the message names
        std::string where;  // the rest of the message after the file name
    };
    // The smallest bus.txt that makes the loader go on to drive0.txt.
    const std::string bus0 = "drive 0\n";
    const Case cases[] = {
        // bus.txt
        {{{"bus.txt", "devices open\n"}}, "bus.txt", ":1: unknown keyword 'devices'"},
        {{{"bus.txt", "# a bus\n\ndevice maybe\n"}}, "bus.txt", ":3: 'device' takes one word: open or closed"},
        {{{"bus.txt", "device\n"}}, "bus.txt", ":1: 'device' takes one word: open or closed"},
        {{{"bus.txt", "version fails\nversion ok\n"}}, "bus.txt", ":2: duplicate 'version' (first at line 1)"},
        {{{"bus.txt", "version broken\n"}}, "bus.txt", ":1: 'version' takes one word: ok or fails"},
        {{{"bus.txt", "drive 32\n"}}, "bus.txt", ":1: drive position '32' is out of range (0 to 31)"},
        {{{"bus.txt", "drive 03\n"}}, "bus.txt", ":1: drive position '03' is out of range (0 to 31)"},
        {{{"bus.txt", "drive 9999999999999999999999999999\n"}}, "bus.txt",
         ":1: drive position '999999999999999999999999...' is out of range (0 to 31)"},
        {{{"bus.txt", "drive -1\n"}}, "bus.txt", ":1: drive position '-1' is not a number"},
        {{{"bus.txt", "drive\n"}}, "bus.txt", ":1: 'drive' takes one word: the position 0 to 31"},
        {{{"bus.txt", "drive 1\ndrive 2\ndrive 1\n"}}, "bus.txt", ":3: drive 1 is listed twice (first at line 1)"},
        {{{"bus.txt", "\x01\xff\n"}}, "bus.txt", ":1: unknown keyword '\\x01\\xFF'"},
        // Line ends in CR alone would read as one line.
        {{{"bus.txt", "device open\rdrive 0\r"}}, "bus.txt", kLoneCr},
        {{{"bus.txt", "device open\r\ndrive 0\rdrive 1\r\n"}}, "bus.txt", ":2" + std::string(kLoneCr).substr(2)},
        {{{"bus.txt", "device open\r"}}, "bus.txt", kLoneCr},
        // driveN.txt
        {{{"bus.txt", bus0}, {"drive0.txt", "# nothing\n\n"}}, "drive0.txt",
         ":2: no 'type' line (type ata, atapi, nvme or scsi)"},
        {{{"bus.txt", bus0}, {"drive0.txt", ""}}, "drive0.txt", ":1: no 'type' line (type ata, atapi, nvme or scsi)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "# a disk\rtype ata\r"}}, "drive0.txt", kLoneCr},
        {{{"bus.txt", bus0}, {"drive0.txt", "type disk\n"}}, "drive0.txt", ":1: 'type' takes one word: ata, atapi, nvme or scsi"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\ntype atapi\n"}}, "drive0.txt",
         ":2: duplicate 'type' (first at line 1)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nfail enable bogus\n"}}, "drive0.txt",
         ":2: unknown request 'bogus' (enable, identify, read-data, read-thresholds, smart-status, check-power, read-log, self-test, mode-sense, request-sense, read-defects or read-log-ext)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nfail\n"}}, "drive0.txt",
         ":2: 'fail' needs one or more of: enable, identify, read-data, read-thresholds, smart-status, check-power, read-log, self-test, mode-sense, request-sense, read-defects or read-log-ext"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nsmart-dat\n"}}, "drive0.txt", ":2: unknown keyword 'smart-dat'"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify 00\n" + kBlock}}, "drive0.txt",
         ":2: 'identify' takes nothing after it; its bytes go on the lines below"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n00 4g\n"}}, "drive0.txt",
         ":3: bad hex byte '4g' (two hex digits expected)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n00 4\n"}}, "drive0.txt",
         ":3: bad hex byte '4' (two hex digits expected)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n00 0x4f\n"}}, "drive0.txt",
         ":3: bad hex byte '0x4f' (two hex digits expected)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\nsmart-dat\n"}}, "drive0.txt",
         ":3: expected hex bytes or a keyword, found 'smart-dat'"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\n\nidentify\n" + zeros(511) + "type ata\n"}}, "drive0.txt",
         ":3: section 'identify' holds 511 bytes; it needs exactly 512"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nsmart-data\n" + zeros(300)}}, "drive0.txt",
         ":2: section 'smart-data' holds 300 bytes; it needs exactly 512"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nsmart-thresholds\n" + zeros(513)}}, "drive0.txt",
         ":35: section 'smart-thresholds' holds more than 512 bytes"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n" + kBlock + "identify\n" + kBlock}}, "drive0.txt",
         ":35: duplicate 'identify' (first at line 2)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n010: 00\n"}}, "drive0.txt",
         ":3: offset '010:' does not match the 0 bytes so far (000)"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nidentify\n000: 00 00\n003: 00\n"}}, "drive0.txt",
         ":4: offset '003:' does not match the 2 bytes so far (002)"},
        {{{"bus.txt", "drive 0\ndrive 3\n"}, {"drive0.txt", "type ata\n"}, {"drive3.txt", "type atapi\n\x80\n"}},
         "drive3.txt", ":2: unknown keyword '\\x80'"},
        // The Device Statistics log: whole pages, at most eight, for ATA drives.
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\ndevice-statistics\n" + zeros(700)}}, "drive0.txt",
         ":2: section 'device-statistics' holds 700 bytes; it needs whole pages of 512, at most 8"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\ndevice-statistics\n"}}, "drive0.txt",
         ":2: section 'device-statistics' holds 0 bytes; it needs whole pages of 512, at most 8"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\ndevice-statistics\n" + zeros(4097)}}, "drive0.txt",
         ":259: section 'device-statistics' holds more than 4096 bytes"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme\ndevice-statistics\n" + kBlock}}, "drive0.txt",
         ":2: section 'device-statistics' does not belong to a drive of type nvme"},
        // NVMe drives: blocks of their own sizes, never mixed with ATA blocks.
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme\nnvme-identify\n" + kBlock}}, "drive0.txt",
         ":2: section 'nvme-identify' holds 512 bytes; it needs exactly 4096"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme\nnvme-health\n" + zeros(513)}}, "drive0.txt",
         ":35: section 'nvme-health' holds more than 512 bytes"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme\nsmart-data\n" + kBlock}}, "drive0.txt",
         ":2: section 'smart-data' does not belong to a drive of type nvme"},
        {{{"bus.txt", bus0}, {"drive0.txt", "nvme-health\n" + kBlock + "type atapi\n"}}, "drive0.txt",
         ":1: section 'nvme-health' does not belong to a drive of type atapi"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme ata\n"}}, "drive0.txt",
         ":1: 'type' takes one word: ata, atapi, nvme or scsi"},
        // The program answers an NVMe drive's SMART ENABLE without asking it.
        {{{"bus.txt", bus0}, {"drive0.txt", "fail read-data\nfail identify enable\ntype nvme\nfail enable\n"}},
         "drive0.txt", ":2: 'fail enable' is not for a drive of type nvme: SMART ENABLE sends it no command"},
        // USB: a disk's link, the form its enclosure carries, the enclosure's texts.
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink firewire\n"}}, "drive0.txt",
         ":2: 'link' takes one word: ata or usb"},
        {{{"bus.txt", bus0}, {"drive0.txt", "link usb\ntype atapi\n"}}, "drive0.txt",
         ":1: 'link usb' is for a disk: type ata"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type nvme\nlink usb\n"}}, "drive0.txt",
         ":2: 'link usb' is for a disk: type ata"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\npass-through 12\n"}}, "drive0.txt",
         ":2: 'pass-through' needs 'link usb'"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink ata\nscsi-model Bridge\n"}}, "drive0.txt",
         ":3: 'scsi-model' needs 'link usb'"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink usb\npass-through 32\n"}}, "drive0.txt",
         ":3: 'pass-through' takes one word: 16, 12 or none"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink usb\nscsi-vendor\n"}}, "drive0.txt",
         ":3: 'scsi-vendor' needs the text after it"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink usb\nscsi-rev 1.000\n"}}, "drive0.txt",
         ":3: 'scsi-rev' is longer than 4 characters"},
        {{{"bus.txt", bus0}, {"drive0.txt", "type ata\nlink usb\nscsi-rev 1\nscsi-rev 2\n"}}, "drive0.txt",
         ":4: duplicate 'scsi-rev' (first at line 3)"},
    };
    for (const Case& c : cases) {
        // A new folder for every case, so that no drive file of an earlier case is left behind.
        TempDir dir;
        std::string error;
        SCOPED_TRACE(c.file + c.where);
        EXPECT_FALSE(loadFiles(dir, c.files, error));
        // Faults inside a drive file start with that file's own path; the line of bus.txt that
        // lists the drive is not mentioned.
        EXPECT_EQ(error, (dir / c.file) + c.where);
    }
}

TEST(BusDirectory, ReportsMissingFiles)
{
    // The steps share this folder and build on each other: the check for a missing bus.txt must
    // run before the file is written further down.
    TempDir dir;
    std::string error;
    EXPECT_FALSE(SimBus::load(dir / "nowhere", error));
    EXPECT_EQ(error, (dir / "nowhere") + ": no such directory");

    writeFile(dir / "plain", "device open\n");
    EXPECT_FALSE(SimBus::load(dir / "plain", error));
    EXPECT_EQ(error, (dir / "plain") + ": not a directory");

    EXPECT_FALSE(SimBus::load("", error));
    EXPECT_EQ(error, "no bus directory given");

    EXPECT_FALSE(SimBus::load(dir.path().string(), error));
    EXPECT_EQ(error, (dir / "bus.txt") + ": no such file (a bus directory needs a bus.txt)");

    writeFile(dir / "bus.txt", "device open\ndrive 2\n");
    EXPECT_FALSE(SimBus::load(dir.path().string(), error));
    EXPECT_EQ(error, (dir / "bus.txt") + ":2: drive 2: " + (dir / "drive2.txt") + ": no such file");
}

// A file that is there but cannot be read says why, naming the file: no
// permission, a loop of links, a read error; a pipe, device, socket or folder
// in a file's place is refused at once (a hang here ends the test by alarm),
// without being opened: a writer waiting for the pipe's reader still waits.
TEST(BusDirectory, ReportsWhyAFileCannotBeRead)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;  // makes drive0.txt
        std::string reason;
    };
    const Case cases[] = {
        {"unreadable",
         [](const TempDir& d) {
             // The content goes in first, because a file with mode 0 could no longer be opened for
             // writing here.
             writeFile(d / "drive0.txt", "type ata\n");
             ::chmod((d / "drive0.txt").c_str(), 0);
         },
         "permission denied"},
        {"link loop", [](const TempDir& d) { fs::create_symlink("drive0.txt", d / "drive0.txt"); },
         "too many levels of symbolic links"},
        {"read error", [](const TempDir& d) { fs::create_symlink("/proc/self/mem", d / "drive0.txt"); },
         "input/output error"},
        {"pipe", [](const TempDir& d) { ::mkfifo((d / "drive0.txt").c_str(), 0666); }, "not a regular file"},
        {"link to a pipe",
         [](const TempDir& d) {
             ::mkfifo((d / "pipe").c_str(), 0666);
             // The link's target is relative, so it still leads to the pipe after the link is
             // renamed to bus.txt in the same folder.
             fs::create_symlink("pipe", d / "drive0.txt");
         },
         "not a regular file"},
        {"device", [](const TempDir& d) { fs::create_symlink("/dev/zero", d / "drive0.txt"); }, "not a regular file"},
        {"character device", [](const TempDir& d) { fs::create_symlink("/dev/null", d / "drive0.txt"); },
         "not a regular file"},
        {"folder", [](const TempDir& d) { fs::create_directory(d / "drive0.txt"); }, "not a regular file"},
    };
    // The permission cases need a process that is bound by file modes; a privileged one would read
    // a file of mode 0 all the same. It stays in force to the end of the test, because the closed
    // folder after the loop needs it too.
    testing::WithoutPermissionOverride asAUser;
    ::alarm(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "bus.txt", "drive 0\n");
        c.make(dir);
        std::optional<testing::BlockedFifoWriter> writer;
        std::error_code notThere;
        // Follows links, so both the pipe and the link to it get a writer. The error code keeps
        // the link loop from throwing here.
        if (fs::is_fifo(dir / "drive0.txt", notThere)) {
            // Opening a pipe for writing waits until someone opens it for reading. The writer is
            // therefore the witness: if the loader opened the pipe even for a moment, the writer
            // would get through.
            writer.emplace(dir / "drive0.txt");
            // Must hold before the load, or the later check could not tell a loader that left the
            // pipe alone from a writer that never waited.
            ASSERT_TRUE(writer->stillBlocked());
        }
        std::string error;
        EXPECT_FALSE(SimBus::load(dir.path().string(), error));
        // What cannot be read is reported like a missing file: the line of bus.txt first, then the
        // drive file and the reason.
        EXPECT_EQ(error, (dir / "bus.txt") + ":1: drive 0: " + (dir / "drive0.txt") + ": " + c.reason);

        // The same as the bus file itself.
        fs::remove(dir / "bus.txt");
        // Moves the link itself, not its target. The old bus.txt had to go first, because a folder
        // cannot be renamed over a file.
        fs::rename(dir / "drive0.txt", dir / "bus.txt");
        // The looping link points to its own old name. After the rename it would point to a file
        // that is gone, which is a different error, so it is made again to point to itself.
        if (fs::is_symlink(dir / "bus.txt") && fs::read_symlink(dir / "bus.txt") == "drive0.txt") {
            fs::remove(dir / "bus.txt");
            fs::create_symlink("bus.txt", dir / "bus.txt");
        }
        EXPECT_FALSE(SimBus::load(dir.path().string(), error));
        // For bus.txt there is no line to name, and the message ends with the reminder that the
        // file is needed.
        EXPECT_EQ(error, (dir / "bus.txt") + ": " + c.reason + " (a bus directory needs a bus.txt)");
        if (writer) {
            // By now both loads have met the pipe, once as a drive file and once as bus.txt.
            EXPECT_TRUE(writer->stillBlocked());
        }
    }
    ::alarm(0);

    // A directory that cannot be reached is not "no such directory".
    TempDir dir;
    fs::create_directory(dir / "closed");
    // Created while the parent still has its permissions; with mode 0 on the parent, nothing below
    // it can be reached.
    fs::create_directory(dir / "closed/bus");
    ::chmod((dir / "closed").c_str(), 0);
    // A link to itself, which the system gives up on when it resolves the path.
    fs::create_symlink("looping", dir / "looping");
    std::string error;
    EXPECT_FALSE(SimBus::load(dir / "closed/bus", error));
    EXPECT_EQ(error, (dir / "closed/bus") + ": permission denied");
    EXPECT_FALSE(SimBus::load(dir / "looping", error));
    EXPECT_EQ(error, (dir / "looping") + ": too many levels of symbolic links");
}

TEST(BusDirectory, NamesFilesAsTheDirectoryWasGiven)
{
    TempDir dir;
    writeFile(dir / "bus.txt", "bogus\n");
    // Messages keep the caller's spelling: the "/./" is not tidied away, and no second slash is
    // added after the one already there.
    const std::string given = dir.path().string() + "/./";
    std::string error;
    EXPECT_FALSE(SimBus::load(given, error));
    EXPECT_EQ(error, given + "bus.txt:1: unknown keyword 'bogus'");
}

TEST(BusDirectory, AcceptsTheWrittenFreedomsOfTheFormat)
{
    TempDir dir;
    // CRLF endings, tabs, comments after keywords and bytes, upper-case hex,
    // any number of bytes per line with or without an offset, keywords in any order.
    std::string identify = "identify\r\n\t000: 40 00 FF 3f  # general configuration, cylinders\r\n";
    identify += "004:\r\n";  // an offset with no bytes after it
    // The offsets must match the bytes so far. The four bytes of the first line make the empty
    // "004:" fit; six more and the 500 zeros bring the count to 510, which is 1fe in hex, and the
    // last two complete the 512.
    identify += "00 00 10 00\t00 00\r\n" + zeros(500) + "# comment inside a section\n1fe: A5 5b\n";
    const Files files = {
        {"bus.txt", "# only comments\r\n  version   fails # as on some old drivers\r\ndrive 1\r\ndevice closed\n"},
        {"drive1.txt",
         "fail read-data\nsmart-thresholds\n" + kBlock + identify + "type atapi\nfail enable read-data\n"},
        {"drive3.txt", "type ata\n"},  // not listed in bus.txt: ignored
        {"README", "anything\n"},
    };
    // Starts with text so that the check below shows that a successful load clears it.
    std::string error = "stale";
    auto bus = loadFiles(dir, files, error);
    ASSERT_TRUE(bus) << error;
    EXPECT_EQ(error, "");
    const SimBusModel& model = bus->model();
    EXPECT_FALSE(model.openable);
    EXPECT_TRUE(model.versionFails);
    // Position 3 stays empty although drive3.txt is in the folder: the list in bus.txt decides,
    // not the files present.
    EXPECT_FALSE(model.drives[0] || model.drives[2] || model.drives[3]);
    ASSERT_TRUE(model.drives[1]);
    const SimDrive& drive = *model.drives[1];
    EXPECT_TRUE(drive.atapi);
    // The file has two 'fail' lines and names read-data in both. The requests are gathered across
    // the lines in the order first seen, without the repeat.
    EXPECT_EQ(drive.failing, (std::vector<Request>{Request::ReadData, Request::Enable}));
    // These eight bytes cross from the first line of the section to the one after the empty
    // offset, so they also show that no byte is lost or doubled between lines.
    const std::array<BYTE, 8> head = {0x40, 0x00, 0xFF, 0x3F, 0x00, 0x00, 0x10, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), drive.identify.begin()));
    EXPECT_EQ(drive.identify[510], 0xA5);
    EXPECT_EQ(drive.identify[511], 0x5B);
    // A block that is not given reads as zeros.
    EXPECT_EQ(drive.smartData, (std::array<BYTE, 512>{}));
}

// The two logs SMART READ LOG serves, and the refusals of READ LOG and EXECUTE.
TEST(BusDirectory, ReadsTheLogSectionsAndTheirRefusals)
{
    TempDir dir;
    // Each section must come to 512 bytes: 4 and 508 for the self-test log; 452, 2 and 58 for the
    // error log, where 1c4 is 452 in hex. zeros(452) ends in a short line that is still closed, so
    // the offset starts a line of its own.
    const Files files = {
        {"bus.txt", "drive 0\n"},
        {"drive0.txt", "type ata\nfail read-log self-test\nself-test-log\n000: 01 00 01 f6\n" + zeros(508)
                           + "error-log\n" + zeros(452) + "1c4: 07 00\n" + zeros(58)},
    };
    std::string error;
    auto bus = loadFiles(dir, files, error);
    ASSERT_TRUE(bus) << error;
    const SimDrive& drive = *bus->model().drives[0];
    EXPECT_EQ(drive.selfTestLog[2], 0x01);
    EXPECT_EQ(drive.selfTestLog[3], 0xF6);
    EXPECT_EQ(drive.errorLog[452], 0x07);
    EXPECT_EQ(drive.failing, (std::vector<Request>{Request::ReadLog, Request::SelfTest}));
}

TEST(BusDirectory, ReadsAUsbDisk)
{
    TempDir dir;
    // The second drive gives 'pass-through' and 'scsi-model' before 'link usb', and the type after
    // that: these needs are judged on the whole file, not on the lines read so far.
    const Files files = {
        {"bus.txt", "drive 0\ndrive 1\n"},
        {"drive0.txt", "type ata\nlink usb\n"},
        {"drive1.txt", "scsi-model  Portable \t Drive  # as sysfs shows it\npass-through none\nlink usb\ntype ata\n"
                       "scsi-vendor Lowland\nscsi-rev 1.00\n"},
    };
    std::string error;
    auto bus = loadFiles(dir, files, error);
    ASSERT_TRUE(bus) << error;
    const SimDrive& sat = *bus->model().drives[0];
    EXPECT_TRUE(sat.usb);
    EXPECT_EQ(sat.passThrough, PassThrough::Sixteen);  // the default
    const SimDrive& hidden = *bus->model().drives[1];
    EXPECT_EQ(hidden.passThrough, PassThrough::None);
    // Spaces and tabs inside the model shrink to one space, those around it are dropped, and the
    // comment behind it is not part of the text.
    EXPECT_EQ(hidden.scsiVendor + "|" + hidden.scsiModel + "|" + hidden.scsiRev, "Lowland|Portable Drive|1.00");
}

// An empty bus.txt is valid, unlike an empty drive file, which lacks its type. The file itself
// must still be there.
TEST(BusDirectory, DefaultsToAnOpenEmptyBus)
{
    TempDir dir;
    std::string error;
    auto bus = loadFiles(dir, {{"bus.txt", ""}}, error);
    ASSERT_TRUE(bus) << error;
    EXPECT_TRUE(bus->model().openable);
    EXPECT_FALSE(bus->model().versionFails);
    for (const auto& drive : bus->model().drives)
        EXPECT_FALSE(drive);
}

// Whatever the bytes, loading ends in a bus or in a message naming a file and
// line; never in a crash (run under the sanitizers).
class GarbageTest : public ::testing::Test {
protected:
    // Both limits are included: for 16 and 600 the remainder is 0 to 584, so the size is 16 to
    // 600. minSize must not be above maxSize, as the unsigned subtraction would wrap.
    std::string garbage(std::size_t minSize, std::size_t maxSize)
    {
        std::string text(minSize + rng() % (maxSize - minSize + 1), '\0');
        for (char& c : text)
            c = static_cast<char>(rng() & 0xFF);
        return text;
    }

    // Random edits of a valid file: bytes replaced, cut out or doubled.
    std::string mutate(std::string text)
    {
        const unsigned edits = 1 + rng() % 4;
        // Stops early once the edits have cut everything away, because the next line would then
        // take a remainder by zero.
        for (unsigned i = 0; i < edits && !text.empty(); ++i) {
            const std::size_t at = rng() % text.size();
            // One to 40 bytes, but never past the end: an edit that wants 12 bytes with 5 left
            // takes 5.
            const std::size_t length = std::min<std::size_t>(1 + rng() % 40, text.size() - at);
            switch (rng() % 3) {
            case 0:
                text[at] = static_cast<char>(rng() & 0xFF);
                break;
            case 1:
                text.erase(at, length);
                break;
            default:
                // substr makes a separate copy first, so the insertion does not read from the
                // string it is changing. The copy lands directly before the original, which can
                // double a keyword, part of a line or several lines.
                text.insert(at, text.substr(at, length));
                break;
            }
        }
        return text;
    }

    // The fixed seed makes every run use the same bytes, so a failing round can be repeated.
    // GoogleTest builds a new fixture for each test, so one test's draws do not shift the other's.
    std::mt19937 rng{20240611u};
};

// One line, "<dir>/<file>:<line>: <what>", the file bus.txt or drive0.txt to
// drive3.txt. (No std::regex: GCC 12 warns inside it under the sanitizers.)
bool namesFileAndLine(const std::string& error)
{
    if (error.find('\n') != std::string::npos)
        return false;
    for (const std::string file : {"/bus.txt:", "/drive0.txt:", "/drive1.txt:", "/drive2.txt:", "/drive3.txt:"}) {
        // Tries further places where the name occurs, as an earlier one may be part of the
        // folder's path or of quoted input.
        for (std::size_t at = error.find(file); at != std::string::npos; at = error.find(file, at + 1)) {
            const std::size_t digits = at + file.size();
            const std::size_t end = error.find_first_not_of("0123456789", digits);
            // Asks for at least one digit, then ": ", then some text. In "/x/bus.txt:12: bad"
            // digits is at the 1 and end at the second colon. The test for npos comes first, since
            // compare throws when its start is past the end of the string.
            if (end != std::string::npos && end > digits && error.compare(end, 2, ": ") == 0 && error.size() > end + 2)
                return true;
        }
    }
    return false;
}

TEST_F(GarbageTest, RandomBytesGiveAnErrorNamingFileAndLine)
{
    TempDir dir;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Even rounds put the random bytes in bus.txt, odd rounds in drive0.txt behind a good
        // bus.txt, so both parsers get 100 rounds.
        const bool inDriveFile = round % 2 == 1;
        const Files files = inDriveFile ? Files{{"bus.txt", "drive 0\n"}, {"drive0.txt", garbage(16, 600)}}
                                        : Files{{"bus.txt", garbage(16, 600)}};
        std::string error;
        // Expects a failure every time: at least 16 random bytes are most unlikely to form a valid
        // file, and the fixed seed keeps the outcome the same from run to run.
        EXPECT_FALSE(loadFiles(dir, files, error));
        EXPECT_TRUE(namesFileAndLine(error)) << error;
    }
}

TEST_F(GarbageTest, DamagedSampleNeverCrashes)
{
    // Opened as binary so that the sample's line ends arrive unchanged.
    std::ifstream in(std::string(VANTREL_SAMPLES_DIR) + "/smart-cases/drive0.txt", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A sample that could not be opened would read as an empty string. mutate returns that as it
    // is, each round would then fail for want of a type, and the count at the end would pass
    // without a single real edit.
    ASSERT_GT(sample.size(), 1000u);
    int failures = 0;
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string error;
        auto bus = loadFiles(dir, {{"bus.txt", "drive 0\n"}, {"drive0.txt", mutate(sample)}}, error);
        // A damaged file may still be valid, for example when the edit falls inside a comment, so
        // a loaded bus is accepted too. The message is checked when the load fails.
        if (!bus) {
            ++failures;
            EXPECT_TRUE(namesFileAndLine(error)) << error;
        }
    }
    EXPECT_GT(failures, 100);  // the edits did reach the parser's checks
}

}  // namespace
}  // namespace vantrel::sim
