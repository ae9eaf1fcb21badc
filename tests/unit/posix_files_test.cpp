#include "platform/files.h"

#include "fifo_writer.h"
#include "file_limits.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Users no test runs as, to own links and folders.
constexpr uid_t kOtherUser = 54321;
constexpr uid_t kThirdUser = 54322;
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

// As root, a replaced file stays its owner's, not root's.
TEST(Files, RootKeepsTheOwnerOfAReplacedFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    const std::string path = dir / "theirs.smt";
    writeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(writeWholeFile(path, "new"), "");
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_EQ(info.st_gid, kOtherUser);
    EXPECT_EQ(readFile(path), "new");
}

// A link in the last part of the name is followed as the kernel's
// protected_symlinks has it, whatever the machine's setting: in a sticky folder
// all may write to, another user's link (laid in /tmp towards the user's own
// file) is neither followed nor replaced. A followed link stays, and the file
// it names, in another folder, is replaced beside itself. A link in a folder
// part is followed only when it is root's or the user's: another's, wherever
// it lies, could send the write into any folder.
TEST(Files, LinksAreFollowedOnlyAsTheKernelProtectsThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links and folders away";
    const uid_t me = ::geteuid();
    enum class LinkAt { Name, LastFolder, MiddleFolder };
    struct Case {
        const char* what;
        LinkAt at;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a shared folder", LinkAt::Name, 01777, me, kOtherUser, false},
        {"another user's link in a shared folder of a third", LinkAt::Name, 01777, kThirdUser, kOtherUser, false},
        {"my link in a shared folder", LinkAt::Name, 01777, kOtherUser, me, true},
        {"the folder owner's link in a shared folder", LinkAt::Name, 01777, kOtherUser, kOtherUser, true},
        {"another user's link in a folder without the sticky bit", LinkAt::Name, 0777, me, kOtherUser, true},
        {"another user's link in a sticky folder only its owner writes", LinkAt::Name, 01755, me, kOtherUser, true},
        // Folder parts: only root's and the user's own links.
        {"another user's link as the last folder part", LinkAt::LastFolder, 0755, me, kOtherUser, false},
        {"another user's link as a middle folder part", LinkAt::MiddleFolder, 0755, me, kOtherUser, false},
        {"the folder owner's link as a folder part", LinkAt::LastFolder, 0755, kOtherUser, kOtherUser, false},
        {"the folder owner's link as a folder part of a shared folder", LinkAt::MiddleFolder, 01777, kOtherUser,
         kOtherUser, false},
        {"my link as the last folder part", LinkAt::LastFolder, 0755, me, me, true},
        {"my link as a middle folder part of a shared folder", LinkAt::MiddleFolder, 01777, kOtherUser, me, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home, shared;
        fs::create_directory(home / "inner");
        const std::string victim = home / "inner/victim.txt";
        writeFile(victim, "precious");
        std::string link, written;
        switch (c.at) {
        case LinkAt::Name:
            link = written = shared / "smart.txt";
            fs::create_symlink(victim, link);
            break;
        case LinkAt::LastFolder:
            link = shared / "sub";
            fs::create_symlink(home / "inner", link);
            written = link + "/victim.txt";
            break;
        case LinkAt::MiddleFolder:
            link = shared / "sub";
            fs::create_symlink(home.path(), link);
            written = link + "/inner/victim.txt";
            break;
        }
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.path().c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.path().c_str(), c.folderMode), 0);

        const FileError error = writeWholeFile(written, "export");
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.followed) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(readFile(victim), "export");
        } else if (c.at == LinkAt::Name) {
            EXPECT_EQ(error, "A link owned by another user in a shared folder (sticky, writable by all): not followed");
        } else {
            EXPECT_EQ(error, link + " is a link owned by another user (uid " + std::to_string(c.linkOwner)
                                 + "), not followed");
        }
        if (!c.followed) {
            EXPECT_EQ(readFile(victim), "precious");
        }
        EXPECT_EQ(namesIn(home / "inner"), (std::vector<std::string>{"victim.txt"}));
        EXPECT_EQ(namesIn(shared.path()), (std::vector<std::string>{fs::path(link).filename().string()}));
    }
}

// What a followed link names is walked as the path itself is: another user's
// link on the way is not followed, whether the followed link is a folder part
// or the last name, and whether what it names is absolute or relative.
TEST(Files, WhatALinkNamesIsWalkedTheSameWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links away";
    TempDir dir;
    fs::create_directory(dir / "home");
    writeFile(dir / "home/victim.txt", "precious");
    const std::string theirs = dir / "theirs";
    fs::create_symlink(dir / "home", theirs);
    ASSERT_EQ(::lchown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    struct Case {
        const char* what;
        std::string target, written;  // "mine" links to target
        std::string named;            // the refused link, as the walk reached it
    };
    const Case cases[] = {
        {"a folder link naming it by a relative path", "theirs", "mine/victim.txt", theirs},
        {"a folder link naming it by an absolute path", theirs, "mine/victim.txt", theirs},
        {"a last-name link naming a file through it, relatively", "theirs/victim.txt", "mine", theirs},
        {"a last-name link naming a file through it, absolutely", theirs + "/victim.txt", "mine", theirs},
        {"a folder link naming it after a detour", "home/../theirs", "mine/victim.txt", dir / "home/../theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.target, dir / "mine");
        EXPECT_EQ(writeWholeFile(dir / c.written, "export"),
                  c.named + " is a link owned by another user (uid " + std::to_string(kOtherUser) + "), not followed");
        EXPECT_EQ(readFile(dir / "home/victim.txt"), "precious");
        EXPECT_EQ(namesIn(dir / "home"), (std::vector<std::string>{"victim.txt"}));
        fs::remove(dir / "mine");
    }
}

// In a sticky folder all may write to, another user's file is not replaced,
// as the kernel's protected_regular has it: its owner would get what root
// saves there. Neither is a program's setuid or setgid bit ever handed on.
TEST(Files, SharedFoldersKeepOtherUsersFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files and folders away";
    const uid_t me = ::geteuid();
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, fileOwner;
        bool replaced;
    };
    const Case cases[] = {
        {"another user's file in a shared folder", 01777, me, kOtherUser, false},
        {"another user's file in a shared folder of a third", 01777, kThirdUser, kOtherUser, false},
        {"my file in a shared folder", 01777, kOtherUser, me, true},
        {"the folder owner's file in a shared folder", 01777, kOtherUser, kOtherUser, true},
        {"another user's file in a folder without the sticky bit", 0777, me, kOtherUser, true},
        {"another user's file in a sticky folder only its owner writes", 01755, me, kOtherUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir shared;
        const std::string path = shared / "program.smt";
        writeFile(path, "old");
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
        ASSERT_EQ(::chown(shared.path().c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.path().c_str(), c.folderMode), 0);

        const FileError error = writeWholeFile(path, "new");
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.fileOwner);
        if (c.replaced) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(readFile(path), "new");
            EXPECT_EQ(info.st_mode & 07777, 0755u);
        } else {
            EXPECT_EQ(error, "A file owned by another user in a shared folder (sticky, writable by all): not replaced");
            EXPECT_EQ(readFile(path), "old");
            EXPECT_EQ(info.st_mode & 07777, 06755u);
        }
        EXPECT_EQ(namesIn(shared.path()), (std::vector<std::string>{"program.smt"}));
    }
}

TEST(Files, RelativeAndChainedLinksReachTheirFile)
{
    TempDir dir;
    fs::create_directory(dir / "data");
    writeFile(dir / "data/real.smt", "old");
    fs::create_symlink("data/real.smt", dir / "first.smt");
    fs::create_symlink("../first.smt", dir / "data/second.smt");
    fs::create_symlink("nowhere/../dangling.smt", dir / "broken.smt");
    fs::create_symlink("loop.smt", dir / "loop.smt");
    ASSERT_EQ(writeWholeFile(dir / "data/second.smt", "new"), "");
    EXPECT_EQ(readFile(dir / "data/real.smt"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "first.smt"));
    EXPECT_TRUE(fs::is_symlink(dir / "data/second.smt"));
    EXPECT_EQ(writeWholeFile(dir / "broken.smt", "x"), "No such file or directory");
    EXPECT_EQ(writeWholeFile(dir / "loop.smt", "x"), "Too many levels of symbolic links");
}

// Only regular files are read or written: a pipe, a device, a socket or a
// folder is refused at once (a hang here ends the test by alarm), and nothing
// is written, also when a link leads there. Nothing else is even opened: the
// writer waiting for the pipe to be opened is still waiting.
TEST(Files, OnlyRegularFilesAreReadOrWritten)
{
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    fs::create_symlink(fifo, dir / "pipe.smt");
    fs::create_symlink("/dev/null", dir / "null.smt");
    const std::string socketPath = dir / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {fifo, "Not a regular file but a named pipe (FIFO)"},
        {dir / "pipe.smt", "Not a regular file but a named pipe (FIFO)"},
        {"/dev/null", "Not a regular file but a device"},
        {dir / "null.smt", "Not a regular file but a device"},
        {"/dev/zero", "Not a regular file but a device"},
        {socketPath, "Not a regular file but a socket"},
        {dir.path().string(), "Not a regular file but a folder"},
        {dir.path().string() + "/", "Not a regular file but a folder"},
    };
    ::alarm(20);
    testing::BlockedFifoWriter writer(fifo);
    ASSERT_TRUE(writer.stillBlocked());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(writeWholeFile(c.path, kBinary), c.reason);
        std::string content = "before";
        EXPECT_EQ(readWholeFile(c.path, content), c.reason);
        EXPECT_EQ(content, "before");
    }
    EXPECT_TRUE(writer.stillBlocked());
    ::alarm(0);
    ::close(listening);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"null.smt", "pipe", "pipe.smt", "socket"}));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The folder takes no new file but the file may be written: it is written in
// place (not atomically), as a plain open for writing would.
TEST(Files, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    TempDir dir;
    fs::create_directory(dir / "locked");
    const std::string path = dir / "locked/open.smt";
    writeFile(path, "old content, longer than the new");
    ::chmod(path.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    fs::permissions(dir / "locked", fs::perms(0555));
    FileError error;
    {
        testing::WithoutPermissionOverride asAUser;
        error = writeWholeFile(path, "new");
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(readFile(path), "new");
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir / "locked"), (std::vector<std::string>{"open.smt"}));
}

TEST(Files, WriteFailuresNameTheReasonAndLeaveNothingBehind)
{
    TempDir dir;
    fs::create_directory(dir / "locked");
    writeFile(dir / "locked/good.smt", "good");
    fs::permissions(dir / "locked/good.smt", fs::perms(0444));
    fs::permissions(dir / "locked", fs::perms(0555));
    writeFile(dir / "plain", "");
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {dir / "missing/data.smt", "No such file or directory"},
        {dir / "plain/data.smt", "Not a directory"},
        {dir / "locked/new.smt", "Permission denied"},
        {dir / "locked/good.smt", "Permission denied"},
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
    fs::create_symlink("loop.smt", dir / "loop.smt");
    const Case cases[] = {
        {dir / "missing.smt", "No such file or directory"},
        {dir / "secret.smt", "Permission denied"},
        {dir / "loop.smt", "Too many levels of symbolic links"},
    };
    testing::WithoutPermissionOverride asAUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "before";
        EXPECT_EQ(readWholeFile(c.path, content), c.reason);
        EXPECT_EQ(content, "before");
    }
}

// Past the limit nothing is kept: a file whose size says so is refused at once.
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
