#include "platform/files.h"

#include "file_limits.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every byte value, line ends included, stays as it is both ways.
const std::string kBinary = [] {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + "\r\n\n\r\0end";
}();

mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, BytesTravelUnchanged)
{
    TempDir dir;
    const std::string path = dir / "data.smt";
    ASSERT_EQ(writeWholeFile(path, kBinary), "");
    EXPECT_EQ(readFile(path), kBinary);
    std::string content = "old";
    ASSERT_EQ(readWholeFile(path, content), "");
    EXPECT_EQ(content, kBinary);

    ASSERT_EQ(writeWholeFile(path, ""), "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"data.smt"}));
}

TEST(Files, NewFileTakesTheUmaskReplacedFileKeepsItsMode)
{
    TempDir dir;
    const mode_t previous = ::umask(027);
    const std::string fresh = dir / "fresh.smt";
    const FileError error = writeWholeFile(fresh, "x");
    ::umask(previous);
    ASSERT_EQ(error, "");
    EXPECT_EQ(modeOf(fresh), 0640u);

    const std::string kept = dir / "kept.smt";
    writeFile(kept, "old");
    ::chmod(kept.c_str(), 0604);
    ASSERT_EQ(writeWholeFile(kept, "new"), "");
    EXPECT_EQ(readFile(kept), "new");
    EXPECT_EQ(modeOf(kept), 0604u);
}

TEST(Files, ThroughALinkTheFileIsReplacedNotTheLink)
{
    TempDir dir;
    writeFile(dir / "real.smt", "old");
    fs::create_symlink("real.smt", dir / "link.smt");
    ASSERT_EQ(writeWholeFile(dir / "link.smt", "new"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.smt"));
    EXPECT_EQ(readFile(dir / "real.smt"), "new");
}

TEST(Files, WriteFailuresNameTheReasonAndLeaveNothingBehind)
{
    TempDir dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked/good.smt", "good");
    fs::permissions(dir / "locked", fs::perms(0555));
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"},
        {dir / "missing/data.smt", "No such file or directory"},
        {dir / "locked/new.smt", "Permission denied"},
        {dir / "locked/good.smt", "Permission denied"},
        {dir.path().string(), "Is a directory"},
    };
    testing::WithoutPermissionOverride asAUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(writeWholeFile(c.path, kBinary), c.reason);
    }
    EXPECT_EQ(namesIn(dir / "locked"), (std::vector<std::string>{"good.smt"}));
    EXPECT_EQ(readFile(dir / "locked/good.smt"), "good");
}

// The disk fills up half-way: the old file stays whole and the new bytes go.
TEST(Files, WriteFailingPartWayKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir / "good.smt";
    writeFile(path, "good");
    const std::string big(4096, 'x');
    FileError error;
    {
        testing::FileSizeLimit limit(1000);
        error = writeWholeFile(path, big);
    }
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(readFile(path), "good");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"good.smt"}));
}

TEST(Files, ReadFailuresLeaveTheContentAlone)
{
    TempDir dir;
    writeFile(dir / "secret.smt", "secret");
    ::chmod((dir / "secret.smt").c_str(), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {dir / "missing.smt", "No such file or directory"},
        {dir.path().string(), "Is a directory"},
        {dir / "secret.smt", "Permission denied"},
    };
    testing::WithoutPermissionOverride asAUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "before";
        EXPECT_EQ(readWholeFile(c.path, content), c.reason);
        EXPECT_EQ(content, "before");
    }
}

// Past the limit nothing is kept: a device that never ends, or a file
// whose size says so at once.
TEST(Files, ReadingStopsAtTheLimit)
{
    TempDir dir;
    writeFile(dir / "exact", std::string(1000, 'x'));
    writeFile(dir / "huge", "");
    fs::resize_file(dir / "huge", 1u << 30);  // sparse: nothing is written
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {dir / "exact", ""},
        {dir / "huge", "File too large"},
        {"/dev/zero", "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "before";
        EXPECT_EQ(readWholeFile(c.path, content, 1000), c.reason);
        EXPECT_EQ(content, c.reason.empty() ? std::string(1000, 'x') : "before");
    }
}

// A terminal whose other side has gone gives its last bytes, then an error:
// what was read before the error is not passed off as the file.
TEST(Files, ReadFailingPartWayGivesNothing)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    const std::string written(700, 'r');
    ASSERT_EQ(::write(slave, written.data(), written.size()), 700);
    ::close(slave);

    std::string content = "before";
    EXPECT_EQ(readToEnd(master, content), "Input/output error");
    EXPECT_EQ(content, "before");
    ::close(master);
}

}  // namespace
}  // namespace vantrel::platform
