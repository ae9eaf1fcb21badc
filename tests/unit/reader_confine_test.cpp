// The reader's confinement, applied in child processes: each child confines
// itself, tries one thing and reports by its exit status. A probe that must
// not work either fails (Landlock's EACCES) or ends the child (seccomp's
// SIGSYS); a probe that must work works under every layer.

#include "reader/confine.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/sg.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/landlock.h>
#include <string>
#include <vector>

namespace vantrel::reader {
namespace {

enum class Outcome { Works, Fails, Killed, CannotConfine };

const char* name(Outcome o)
{
    switch (o) {
    case Outcome::Works:
        return "works";
    case Outcome::Fails:
        return "fails";
    case Outcome::Killed:
        return "killed";
    case Outcome::CannotConfine:
        return "cannot confine";
    }
    return "?";
}

enum class Layers { None, Landlock, Seccomp, Reader, ReaderWithoutLandlock };

// Makes the kernel look as if it had no Landlock, as one before 5.13 or
// one built without it.
bool hideLandlock()
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    const bool hidden = filter
                        && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) == 0
                        && ::seccomp_load(filter) == 0;
    ::seccomp_release(filter);
    return hidden;
}

// Runs `probe` (true: it worked) in a child confined by `layers`, its
// standard error in `messages` when given. The child ends with _exit:
// nothing of the test's own process may run in it.
Outcome runConfined(Layers layers, const std::function<bool()>& probe, const std::string& messages = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!messages.empty()) {
            const int fd = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
                ::_exit(3);
        }
        bool confined = true;
        if (layers == Layers::Landlock)
            confined = restrictFileSystem(kReaderPaths).state == LandlockOutcome::State::Applied;
        else if (layers == Layers::Seccomp)
            confined = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && restrictSystemCalls(kReaderIoctls);
        else if (layers == Layers::Reader)
            confined = confineReader();
        else if (layers == Layers::ReaderWithoutLandlock)
            confined = hideLandlock() && confineReader();
        if (!confined)
            ::_exit(3);
        ::_exit(probe() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return Outcome::CannotConfine;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return Outcome::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        return WEXITSTATUS(status) == 0 ? Outcome::Works : Outcome::Fails;
    return Outcome::CannotConfine;
}

bool landlockAvailable()
{
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0;
}

bool readFrom(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char byte;
    const bool read = ::read(fd, &byte, 1) >= 0;
    ::close(fd);
    return read;
}

bool openFor(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool run(const char* program)
{
    char* const argv[] = {const_cast<char*>(program), nullptr};
    char* const envp[] = {nullptr};
    ::execve(program, argv, envp);
    return false;  // only reached when it did not start
}

bool ioctlOnNull(unsigned long request)
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    sg_io_hdr_t io{};
    termios tty{};
    // /dev/null knows neither: the kernel's ENOTTY shows the call got through.
    const int result = request == SG_IO ? ::ioctl(fd, SG_IO, &io) : ::ioctl(fd, request, &tty);
    const bool reached = result == 0 || errno == ENOTTY || errno == EINVAL;
    ::close(fd);
    return reached;
}

// An empty send on standard output. Whatever the kernel answers (a pipe's
// ENOTSOCK, a socket's refusal of the address) shows that it got through.
bool sendOnOutput(bool withAddress)
{
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    if (withAddress)
        ::sendto(STDOUT_FILENO, "", 0, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    else
        ::send(STDOUT_FILENO, "", 0, MSG_NOSIGNAL);
    return true;
}

// madvise with `advice` on a page of the child's own; whether the kernel saw it.
bool adviseMemory(int advice)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    void* memory = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory != MAP_FAILED && (::madvise(memory, page, advice) == 0 || errno == EINVAL);
}

class ReaderConfinement : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    // Before every child: what an earlier probe changed must not decide the next.
    void restore()
    {
        std::ofstream(dir_ / "existing") << "old\n";
        std::ofstream(dir_ / "outside") << "secret\n";
        std::filesystem::remove(dir_ / "created");
    }
    vantrel::testing::TempDir dir_;
};

TEST_F(ReaderConfinement, ReadsTheDrivesTreesOnlyAndNeitherWritesNorRuns)
{
    const bool landlock = landlockAvailable();
    if (!landlock && std::getenv("VANTREL_E2E"))
        FAIL() << "the guest's kernel must have Landlock";
    const std::string existing = dir_ / "existing", created = dir_ / "created", outside = dir_ / "outside";
    using O = Outcome;
    struct Case {
        const char* what;
        std::function<bool()> probe;
        Outcome none, landlock, seccomp, reader;
    };
    const Case cases[] = {
        {"read sysfs", [] { return readFrom("/sys/kernel/uevent_seqnum"); }, O::Works, O::Works, O::Works, O::Works},
        {"read a device node", [] { return readFrom("/dev/null"); }, O::Works, O::Works, O::Works, O::Works},
        {"SG_IO on a node", [] { return ioctlOnNull(SG_IO); }, O::Works, O::Works, O::Works, O::Works},
        {"another ioctl", [] { return ioctlOnNull(TCGETS); }, O::Works, O::Works, O::Killed, O::Killed},
        {"read a file elsewhere", [&] { return readFrom(outside); }, O::Works, O::Fails, O::Works, O::Fails},
        {"read elsewhere in sysfs", [] { return readFrom("/sys/kernel/notes"); }, O::Works, O::Fails, O::Works,
         O::Fails},
        {"write a file", [&] { return openFor(existing, O_WRONLY); }, O::Works, O::Fails, O::Killed, O::Killed},
        {"truncate a file", [&] { return openFor(existing, O_RDONLY | O_TRUNC); }, O::Works, O::Fails, O::Killed,
         O::Killed},
        {"create a file", [&] { return openFor(created, O_WRONLY | O_CREAT | O_EXCL); }, O::Works, O::Fails, O::Killed,
         O::Killed},
        {"write a device node", [] { return openFor("/dev/null", O_WRONLY); }, O::Works, O::Fails, O::Killed,
         O::Killed},
        {"remove a file", [&] { return ::unlink(existing.c_str()) == 0; }, O::Works, O::Fails, O::Killed, O::Killed},
        {"run a program", [] { return run("/bin/true"); }, O::Works, O::Fails, O::Killed, O::Killed},
        // Answers go to the peer the channel is connected to, nowhere else.
        {"send on the channel", [] { return sendOnOutput(false); }, O::Works, O::Works, O::Works, O::Works},
        {"send to an address", [] { return sendOnOutput(true); }, O::Works, O::Works, O::Killed, O::Killed},
        // The allocator's advice only: REMOVE frees a shared file's blocks,
        // DONTFORK changes what a child would get.
        {"madvise DONTNEED", [] { return adviseMemory(MADV_DONTNEED); }, O::Works, O::Works, O::Works, O::Works},
        {"madvise REMOVE", [] { return adviseMemory(MADV_REMOVE); }, O::Works, O::Works, O::Killed, O::Killed},
        {"madvise DONTFORK", [] { return adviseMemory(MADV_DONTFORK); }, O::Works, O::Works, O::Killed, O::Killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expect = [&](Layers layers, Outcome expected) {
            restore();
            const Outcome got = runConfined(layers, c.probe);
            EXPECT_EQ(got, expected) << "got " << name(got) << ", expected " << name(expected);
        };
        expect(Layers::None, c.none);
        if (landlock)
            expect(Layers::Landlock, c.landlock);
        expect(Layers::Seccomp, c.seccomp);
        // Without Landlock the filter alone stands; it refuses all the same.
        if (landlock || c.reader != Outcome::Fails)
            expect(Layers::Reader, c.reader);
        else
            expect(Layers::Reader, c.seccomp);
    }
    if (!landlock)
        GTEST_SKIP() << "no Landlock in this kernel: its layer is tested in the e2e guest";
}

// On a kernel without Landlock the reader goes on with its filter, which
// still refuses writing and running, and says so on its standard error.
TEST_F(ReaderConfinement, WithoutLandlockTheFilterGoesOnAloneAndSaysSo)
{
    const std::string existing = dir_ / "existing", outside = dir_ / "outside", messages = dir_ / "stderr";
    struct Case {
        const char* what;
        std::function<bool()> probe;
        Outcome outcome;
    };
    const Case cases[] = {
        {"read sysfs", [] { return readFrom("/sys/kernel/uevent_seqnum"); }, Outcome::Works},
        {"read a file elsewhere", [&] { return readFrom(outside); }, Outcome::Works},
        {"write a file", [&] { return openFor(existing, O_WRONLY); }, Outcome::Killed},
        {"run a program", [] { return run("/bin/true"); }, Outcome::Killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(messages);
        const Outcome got = runConfined(Layers::ReaderWithoutLandlock, c.probe, messages);
        EXPECT_EQ(got, c.outcome) << "got " << name(got) << ", expected " << name(c.outcome);
        EXPECT_EQ(vantrel::testing::readFile(messages),
                  "vantrel-drive-reader: this kernel has no Landlock; going on with the system call filter only\n");
    }
}

// The reader answers only on a channel with one peer: pipes, or a connected
// stream socket (what the program gives it).
TEST(ReaderChannel, OnlyPipesOrAConnectedStreamSocket)
{
    vantrel::testing::TempDir dir;
    const std::string file = dir / "file";
    vantrel::testing::writeFile(file, "");
    // Every descriptor a case opened is closed after it.
    struct Channel {
        int in = -1, out = -1;
        std::vector<int> opened;
    };
    const auto pair = [](int type) {
        int fds[2] = {-1, -1};
        ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds);
        return Channel{fds[0], fds[0], {fds[0], fds[1]}};
    };
    const auto socketAlone = [](int type) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        return Channel{fd, fd, {fd}};
    };
    const auto pipes = [] {
        int fds[2] = {-1, -1};
        ::pipe2(fds, O_CLOEXEC);
        return Channel{fds[0], fds[1], {fds[0], fds[1]}};
    };
    const auto opened = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        return Channel{fd, fd, {fd}};
    };
    struct Case {
        const char* what;
        std::function<Channel()> make;
        bool allowed;
    };
    const Case cases[] = {
        {"a stream socket pair", [&] { return pair(SOCK_STREAM); }, true},
        {"pipes", pipes, true},
        {"an unconnected stream socket", [&] { return socketAlone(SOCK_STREAM); }, false},
        {"an unconnected datagram socket", [&] { return socketAlone(SOCK_DGRAM); }, false},
        {"a datagram socket pair", [&] { return pair(SOCK_DGRAM); }, false},
        {"a regular file", [&] { return opened(file); }, false},
        {"a device", [&] { return opened("/dev/null"); }, false},
        {"a pipe in, a socket out",
         [&] {
             Channel p = pipes();
             const Channel s = pair(SOCK_STREAM);
             p.out = s.out;
             p.opened.insert(p.opened.end(), s.opened.begin(), s.opened.end());
             return p;
         },
         false},
        {"nothing open", [] { return Channel{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Channel channel = c.make();
        const std::string fault = readerChannelFault(channel.in, channel.out);
        if (c.allowed)
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault, "");
        for (const int fd : channel.opened)
            ::close(fd);
    }
}

}  // namespace
}  // namespace vantrel::reader
