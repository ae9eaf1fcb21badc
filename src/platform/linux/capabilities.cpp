#include "platform/linux/capabilities.h"

#include "platform/linux/sg_device.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::linuxdev {
namespace {

std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Every capability this kernel knows (PR_CAPBSET_READ refuses the first
// beyond), not only those of our headers; /proc/sys may be hidden.
std::string narrowBoundingSet(std::uint64_t capabilities)
{
    for (unsigned cap = 0;; ++cap) {
        const int held = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (held < 0)
            return errno == EINVAL ? std::string{} : failed("cannot read the bounding set");
        const bool kept = cap < 64 && (capabilities >> cap & 1) != 0;
        if (held == 1 && !kept && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return failed("cannot narrow the bounding set");
    }
}

}  // namespace

std::string keepOnlyCapabilities(std::uint64_t capabilities)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed("cannot set no_new_privs");
    // Before the kernel of 4.3 there is no ambient set, so nothing to clear.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failed("cannot clear the ambient set");
    // Only while CAP_SETPCAP is still effective; without it the bounding set
    // can only be what the process was started with (systemd's, for the service).
    if (hasEffectiveCapability(CAP_SETPCAP))
        if (std::string error = narrowBoundingSet(capabilities); !error.empty())
            return error;
    // Version 3: two 32-bit words per set.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    for (unsigned word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word)
        data[word].effective = data[word].permitted = static_cast<std::uint32_t>(capabilities >> (32 * word));
    if (::syscall(SYS_capset, &header, data) != 0)
        return failed("cannot set the capabilities");
    return {};
}

}  // namespace vantrel::linuxdev
