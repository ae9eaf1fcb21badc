#include "reader/privileges.h"

#include "platform/linux/capabilities.h"

#include <linux/capability.h>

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
    return linuxdev::keepOnlyCapabilities(capabilities).empty();
}

}  // namespace vantrel::reader
