#include "reader/privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::reader {

std::uint64_t keptCapabilities(bool nvmeControllersPresent)
{
    std::uint64_t kept = 1ull << CAP_SYS_RAWIO;
    if (nvmeControllersPresent)
        kept |= 1ull << CAP_SYS_ADMIN;
    return kept;
}

bool keepOnly(std::uint64_t capabilities)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // Version 3: two 32-bit words per set.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    for (unsigned word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word)
        data[word].effective = data[word].permitted = static_cast<std::uint32_t>(capabilities >> (32 * word));
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace vantrel::reader
