#include "uio_ring.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vantrel::scsi_target {

namespace {

// The ring's layout, from the kernel's target_core_user.h (its inline
// helpers do not compile as C++). Entries start 8-byte aligned.
struct MailboxLayout {
    std::uint16_t version;
    std::uint16_t flags;
    std::uint32_t commandRingOffset;
    std::uint32_t commandRingSize;
    std::uint32_t commandHead;  // written by the kernel
    std::uint8_t reserved[48];
    std::uint32_t commandTail;  // written by us, on its own cache line
};
static_assert(offsetof(MailboxLayout, commandHead) == 12);
static_assert(offsetof(MailboxLayout, commandTail) == 64);

struct CommandLayout {
    std::uint32_t lengthAndOp;
    std::uint16_t commandId;
    std::uint8_t kernelFlags;
    std::uint8_t userFlags;
    std::uint32_t iovCount;
    std::uint32_t iovBidiCount;
    std::uint32_t iovDifCount;
    std::uint32_t reserved;
    std::uint64_t cdbOffset;
    std::uint64_t pad[2];
    // struct iovec iov[], their bases offsets into the mapping
};
static_assert(sizeof(CommandLayout) == 48);

// The answer overwrites the request from byte 8 on.
struct ResponseLayout {
    std::uint32_t lengthAndOp;
    std::uint16_t commandId;
    std::uint8_t kernelFlags;
    std::uint8_t userFlags;
    std::uint8_t scsiStatus;
    std::uint8_t pad1;
    std::uint16_t pad2;
    std::uint32_t readLength;
    std::uint8_t sense[96];
};
static_assert(offsetof(ResponseLayout, scsiStatus) == 8);
static_assert(offsetof(ResponseLayout, readLength) == 12);
static_assert(sizeof(ResponseLayout) == 112);
static_assert(sizeof(iovec) == 16);

constexpr std::uint16_t kMailboxVersion = 2;
constexpr std::uint16_t kCapReadLength = 1 << 1;
constexpr std::uint32_t kOpMask = 0x7;
constexpr std::uint32_t kOpCommand = 1;  // PAD (0) and TMR (2) entries are only stepped over
constexpr std::uint8_t kUserFlagReadLength = 0x2;
constexpr std::size_t kMaxCdb = 16;

std::size_t mapSize(const std::string& node) {
    const std::string name = node.substr(node.find_last_of('/') + 1);
    std::ifstream in("/sys/class/uio/" + name + "/maps/map0/size");
    std::string text;
    if (!(in >> text)) throw std::runtime_error("no map size for " + node + " in /sys/class/uio");
    return static_cast<std::size_t>(std::stoull(text, nullptr, 0));
}

std::uint32_t loadAcquire(const std::uint8_t* at) {
    return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(at), __ATOMIC_ACQUIRE);
}

void storeRelease(std::uint8_t* at, std::uint32_t value) {
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(at), value, __ATOMIC_RELEASE);
}

template <typename T>
T readAt(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void traceCommand(std::FILE* trace, std::span<const std::uint8_t> cdb, std::size_t transfer, const Reply& reply) {
    if (!trace) return;
    std::fprintf(trace, "cdb");
    for (const std::uint8_t byte : cdb) std::fprintf(trace, " %02x", byte);
    std::fprintf(trace, " | transfer %zu -> status %02x data %zu", transfer, reply.status, reply.data.size());
    const std::vector<std::uint8_t>& sense = reply.sense;
    if (sense.size() >= 4 && (sense[0] & 0x7F) >= 0x72)  // descriptor format
        std::fprintf(trace, " sense %02x/%02x/%02x", sense[1] & 0x0F, sense[2], sense[3]);
    else if (sense.size() >= 14)
        std::fprintf(trace, " sense %02x/%02x/%02x", sense[2] & 0x0F, sense[12], sense[13]);
    std::fprintf(trace, "\n");
    std::fflush(trace);
}

}  // namespace

UioRing::UioRing(const std::string& node) : size_(mapSize(node)) {
    fd_ = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + node);
    void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot map " + node);
    }
    map_ = static_cast<std::uint8_t*>(map);
    const auto version = readAt<std::uint16_t>(map_ + offsetof(MailboxLayout, version));
    if (version != kMailboxVersion) {
        ::munmap(map_, size_);
        ::close(fd_);
        throw std::runtime_error(node + ": mailbox version " + std::to_string(version) + ", expected 2");
    }
}

UioRing::~UioRing() {
    ::munmap(map_, size_);
    ::close(fd_);
}

void UioRing::serve(Disk& disk, std::FILE* trace) {
    const auto ringOffset = readAt<std::uint32_t>(map_ + offsetof(MailboxLayout, commandRingOffset));
    const auto ringSize = readAt<std::uint32_t>(map_ + offsetof(MailboxLayout, commandRingSize));
    const std::uint8_t* headAt = map_ + offsetof(MailboxLayout, commandHead);
    std::uint8_t* tailAt = map_ + offsetof(MailboxLayout, commandTail);
    const std::uint32_t first = loadAcquire(tailAt);
    std::uint32_t tail = first;
    for (std::uint32_t head; (head = loadAcquire(headAt)) != tail;) {
        while (tail != head) {
            std::uint8_t* entry = map_ + ringOffset + tail;
            const auto lengthAndOp = readAt<std::uint32_t>(entry);
            if ((lengthAndOp & kOpMask) == kOpCommand) answer(disk, entry, trace);
            tail = (tail + (lengthAndOp & ~kOpMask)) % ringSize;
        }
    }
    if (tail == first) return;
    storeRelease(tailAt, tail);
    const std::uint32_t poke = 0;
    if (::write(fd_, &poke, sizeof poke) != sizeof poke)
        throw std::system_error(errno, std::generic_category(), "cannot notify the kernel");
}

void UioRing::answer(Disk& disk, std::uint8_t* entry, std::FILE* trace) {
    const auto command = readAt<CommandLayout>(entry);
    const std::span<const std::uint8_t> cdb(map_ + command.cdbOffset, kMaxCdb);
    std::vector<iovec> iovs(command.iovCount);
    if (!iovs.empty()) std::memcpy(iovs.data(), entry + sizeof(CommandLayout), iovs.size() * sizeof(iovec));
    std::vector<std::uint8_t> dataOut;
    for (const iovec& iov : iovs) {
        const auto* base = map_ + reinterpret_cast<std::uintptr_t>(iov.iov_base);
        dataOut.insert(dataOut.end(), base, base + iov.iov_len);
    }
    const std::size_t transfer = dataOut.size();

    const Reply reply = disk.execute(cdb, dataOut, transfer);
    const std::size_t length = cdbLength(cdb[0]);
    traceCommand(trace, cdb.first(length ? length : kMaxCdb), transfer, reply);

    std::size_t copied = 0;
    for (const iovec& iov : iovs) {
        if (copied == reply.data.size()) break;
        const std::size_t n = std::min(iov.iov_len, reply.data.size() - copied);
        std::memcpy(map_ + reinterpret_cast<std::uintptr_t>(iov.iov_base), reply.data.data() + copied, n);
        copied += n;
    }
    ResponseLayout response = readAt<ResponseLayout>(entry);
    response.scsiStatus = reply.status;
    std::memset(response.sense, 0, sizeof response.sense);
    if (!reply.sense.empty())
        std::memcpy(response.sense, reply.sense.data(), std::min(reply.sense.size(), sizeof response.sense));
    const auto flags = readAt<std::uint16_t>(map_ + offsetof(MailboxLayout, flags));
    // Without the length the kernel takes the whole buffer as read.
    if (flags & kCapReadLength) {
        response.userFlags |= kUserFlagReadLength;
        response.readLength = static_cast<std::uint32_t>(copied);
    }
    std::memcpy(entry, &response, sizeof response);
}

bool UioRing::wait() {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    pollfd poll{fd_, POLLIN, 0};
    while (::ppoll(&poll, 1, nullptr, &unblocked) < 0) {
        if (errno == EINTR) return false;
        throw std::system_error(errno, std::generic_category(), "poll on the UIO device");
    }
    std::uint32_t events = 0;
    if (::read(fd_, &events, sizeof events) != sizeof events)
        throw std::system_error(errno, std::generic_category(), "read from the UIO device");
    return true;
}

}  // namespace vantrel::scsi_target
