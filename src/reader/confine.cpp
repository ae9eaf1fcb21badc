#include "reader/confine.h"

#include "platform/linux/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::reader {
namespace {

// Landlock's rights by the ABI that brought them. Debian 12's headers stop
// at ABI 2; the later values are the kernel's and never change.
constexpr int kNewestKnownAbi = 6;
constexpr std::uint64_t kFsAbi1 = (1ull << 13) - 1;  // EXECUTE .. MAKE_SYM
constexpr std::uint64_t kFsRefer = 1ull << 13;       // ABI 2
constexpr std::uint64_t kFsTruncate = 1ull << 14;    // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ull << 15;    // ABI 5
constexpr std::uint64_t kNetTcp = (1ull << 0) | (1ull << 1);    // bind, connect; ABI 4
constexpr std::uint64_t kScopeAll = (1ull << 0) | (1ull << 1);  // abstract sockets, signals; ABI 6
static_assert(LANDLOCK_ACCESS_FS_REFER == kFsRefer && LANDLOCK_ACCESS_FS_MAKE_SYM == 1ull << 12);

// landlock_ruleset_attr as ABI 6 has it; an older kernel is given only the
// part it knows.
struct RulesetAttr {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0;
    std::uint64_t scoped = 0;
};

std::size_t rulesetSize(int abi)
{
    return abi >= 6 ? sizeof(RulesetAttr) : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
}

std::uint64_t handledFs(int abi)
{
    return kFsAbi1 | (abi >= 2 ? kFsRefer : 0) | (abi >= 3 ? kFsTruncate : 0) | (abi >= 5 ? kFsIoctlDev : 0);
}

std::uint64_t accessFor(Reading reading)
{
    switch (reading) {
    case Reading::Folders:
        return LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    case Reading::Nodes:
        return LANDLOCK_ACCESS_FS_READ_FILE | kFsIoctlDev;
    case Reading::File:
        break;
    }
    return LANDLOCK_ACCESS_FS_READ_FILE;
}

bool allowPath(int ruleset, const ReadablePath& path, std::uint64_t handled)
{
    const linuxdev::FileDescriptor fd(::open(path.path, O_PATH | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT;  // nothing there to allow
    landlock_path_beneath_attr rule{};
    rule.allowed_access = accessFor(path.reading) & handled;
    rule.parent_fd = fd.get();
    return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

constexpr int kAllocatorAdvice[] = {
    MADV_DONTNEED,
    MADV_HUGEPAGE,
#ifdef VANTREL_SANITIZER_CALLS
    MADV_NOHUGEPAGE,
    MADV_DONTDUMP,
#endif
};

bool connectedStream(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM
           && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
}

}  // namespace

std::string readerChannelFault(int in, int out)
{
    struct stat inStat{}, outStat{};
    if (::fstat(in, &inStat) != 0 || ::fstat(out, &outStat) != 0)
        return "its standard input or output is not open";
    if (S_ISFIFO(inStat.st_mode) && S_ISFIFO(outStat.st_mode))
        return {};
    if (S_ISSOCK(inStat.st_mode) && S_ISSOCK(outStat.st_mode) && connectedStream(in) && connectedStream(out))
        return {};
    return "its standard input and output must be a connected stream socket or pipes";
}

LandlockOutcome restrictFileSystem(std::span<const ReadablePath> paths)
{
    using State = LandlockOutcome::State;
    LandlockOutcome outcome;
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) {
        outcome.state = State::Unavailable;
        outcome.note = errno == EOPNOTSUPP ? "Landlock is disabled in this kernel" : "this kernel has no Landlock";
        return outcome;
    }
    outcome.abi = static_cast<int>(std::min<long>(abi, kNewestKnownAbi));
    RulesetAttr attr;
    attr.handledFs = handledFs(outcome.abi);
    attr.handledNet = outcome.abi >= 4 ? kNetTcp : 0;
    attr.scoped = outcome.abi >= 6 ? kScopeAll : 0;
    const linuxdev::FileDescriptor ruleset(
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, rulesetSize(outcome.abi), 0)));
    if (ruleset.get() < 0)
        return outcome;
    for (const ReadablePath& path : paths)
        if (!allowPath(ruleset.get(), path, attr.handledFs))
            return outcome;
    // Without it an unprivileged caller could not restrict itself; the
    // reader sets it anyway.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0)
        return outcome;
    outcome.state = State::Applied;
    if (outcome.abi < 2)
        outcome.note = "Landlock ABI 1 cannot refuse moving files between folders";
    return outcome;
}

bool restrictSystemCalls(std::span<const unsigned long> ioctls)
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    bool ok = true;
    auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        ok = ok && ::seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                            args.size() ? args.begin() : nullptr) == 0;
    };
    // What a reading makes, as strace shows it in the e2e guest. Frames in
    // and out: answers and messages to standard output and error only. send()
    // passes no address; with one, an unconnected socket on standard output
    // would reach any peer (readerChannelFault refuses such a channel too).
    allow(SCMP_SYS(read));
    allow(SCMP_SYS(poll));
    allow(SCMP_SYS(sendto), {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(STDOUT_FILENO)), SCMP_A4(SCMP_CMP_EQ, 0)});
#ifdef VANTREL_SANITIZER_CALLS
    // UBSan tells a readable vtable by writing it into a pipe; ASan looks at
    // the signal stack before a call that does not return (_exit).
    allow(SCMP_SYS(pipe2));
    allow(SCMP_SYS(write));
    allow(SCMP_SYS(sigaltstack));
#else
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        allow(SCMP_SYS(write), {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd))});
#endif
    // sysfs and the nodes, opened for reading only (Landlock says where).
    constexpr scmp_datum_t kWriting = O_ACCMODE | O_CREAT | O_TRUNC;
    allow(SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, kWriting, 0)});
    allow(SCMP_SYS(close));
    allow(SCMP_SYS(newfstatat));
    allow(SCMP_SYS(getdents64));
    allow(SCMP_SYS(readlink));
    allow(SCMP_SYS(capget));  // whether CAP_SYS_RAWIO is held
    for (const unsigned long request : ioctls)
        allow(SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, request)});
    // Memory, never executable. madvise only with the advice the allocators
    // give: glibc's malloc frees pages of a shrinking heap with DONTNEED and
    // asks for huge pages when its hugetlb tunable is set; the sanitizers'
    // allocator also keeps huge pages off its shadow and out of core dumps.
    allow(SCMP_SYS(brk));
    allow(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    allow(SCMP_SYS(munmap));
    for (const int advice : kAllocatorAdvice)
        allow(SCMP_SYS(madvise), {SCMP_A2(SCMP_CMP_EQ, static_cast<scmp_datum_t>(advice))});
    allow(SCMP_SYS(futex));  // one-time initialisations wake their waiters
    // A clock without vDSO asks the kernel; a poll stopped and continued
    // (a debugger, SIGSTOP) resumes through restart_syscall.
    allow(SCMP_SYS(clock_gettime));
    allow(SCMP_SYS(restart_syscall));
    allow(SCMP_SYS(rt_sigreturn));
    allow(SCMP_SYS(exit_group));
    ok = ok && ::seccomp_load(filter) == 0;
    ::seccomp_release(filter);
    return ok;
}

bool confineReader()
{
    const LandlockOutcome landlock = restrictFileSystem(kReaderPaths);
    if (landlock.state == LandlockOutcome::State::Failed) {
        std::fprintf(stderr, "vantrel-drive-reader: cannot apply the Landlock rules (%s)\n", std::strerror(errno));
        return false;
    }
    // As the kernel's own Landlock sample does: go on with less, and say so.
    if (!landlock.note.empty())
        std::fprintf(stderr, "vantrel-drive-reader: %s; going on with %s\n", landlock.note.c_str(),
                     landlock.state == LandlockOutcome::State::Applied ? "what it has and the system call filter"
                                                                       : "the system call filter only");
    if (!restrictSystemCalls(kReaderIoctls)) {
        std::fprintf(stderr, "vantrel-drive-reader: cannot load the system call filter\n");
        return false;
    }
    return true;
}

}  // namespace vantrel::reader
