#include "platform/linux/capabilities.h"

#include "capability_sets.h"

#include <gtest/gtest.h>

#include <functional>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::linuxdev {
namespace {

constexpr std::uint64_t kRawIo = 1ull << CAP_SYS_RAWIO;
constexpr std::uint64_t kSysAdmin = 1ull << CAP_SYS_ADMIN;
constexpr std::uint64_t kSetPcap = 1ull << CAP_SETPCAP;

// Sets the permitted, effective and inheritable sets as a caller might have.
std::string startWith(std::uint64_t permitted, std::uint64_t inheritable)
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    for (unsigned word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word) {
        data[word].effective = data[word].permitted = static_cast<std::uint32_t>(permitted >> (32 * word));
        data[word].inheritable = static_cast<std::uint32_t>(inheritable >> (32 * word));
    }
    return ::syscall(SYS_capset, &header, data) == 0 ? "" : "capset before";
}

TEST(Capabilities, OnlyTheKeptOnesStayInEverySet)
{
    const std::uint64_t own = vantrel::testing::ownEffectiveCapabilities();
    const std::uint64_t ownBounding = vantrel::testing::capabilitySetsAfter([] { return ""; }).bounding;
    const bool privileged = (own & (kRawIo | kSysAdmin | kSetPcap)) == (kRawIo | kSysAdmin | kSetPcap);
    struct Case {
        const char* what;
        std::function<std::string()> before;  // what the caller handed over
        std::uint64_t kept;
        std::uint64_t bounding;  // what the bounding set holds after
        bool needsPrivilege;
    };
    const auto nothing = [] { return std::string(); };
    const Case cases[] = {
        {"none kept", nothing, 0, 0, true},
        {"CAP_SYS_RAWIO kept (ATA drives)", nothing, kRawIo, kRawIo, true},
        {"both kept (ATA and NVMe drives)", nothing, kRawIo | kSysAdmin, kRawIo | kSysAdmin, true},
        // An ambient capability would outlive a program it starts.
        {"an ambient capability handed over",
         [] {
             if (std::string error = startWith(kRawIo | kSysAdmin | kSetPcap, kRawIo); !error.empty())
                 return error;
             return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_RAWIO, 0, 0) == 0
                        ? std::string()
                        : std::string("raising an ambient capability");
         },
         kRawIo, kRawIo, true},
        // As systemd starts the service: the bounding set is its unit's, and
        // without CAP_SETPCAP stays so.
        {"without CAP_SETPCAP", [] { return startWith(kRawIo | kSysAdmin, 0); }, kRawIo, ownBounding, true},
        // An ordinary user holds nothing, and can drop nothing from the bounding set.
        {"none held", nothing, 0, ownBounding, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsPrivilege != privileged)
            continue;
        const auto sets = vantrel::testing::capabilitySetsAfter([&] {
            const std::string error = c.before();
            return error.empty() ? keepOnlyCapabilities(c.kept) : error;
        });
        ASSERT_EQ(sets.error, "");
        EXPECT_EQ(sets.permitted, c.kept);
        EXPECT_EQ(sets.effective, c.kept);
        EXPECT_EQ(sets.inheritable, 0u);
        EXPECT_EQ(sets.ambient, 0u);
        EXPECT_EQ(sets.bounding, c.bounding);
        EXPECT_TRUE(sets.noNewPrivs);
    }
    if (!privileged)
        GTEST_SKIP() << "not root: only dropping what is held is tested";
}

}  // namespace
}  // namespace vantrel::linuxdev
