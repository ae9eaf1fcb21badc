#pragma once
// The block devices of sysfs, each described or left out by the caller.

#include "platform/linux/sysfs_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::linuxdev {

// `describe(root, devRoot, name)` for each name in <sysfsRoot>/block, sysfsRoot
// resolved first; what it gives (an optional) is kept.
template <class Describe>
auto describeBlocks(const std::string& sysfsRoot, const std::string& devRoot, Describe describe)
{
    std::vector<typename decltype(describe(sysfsRoot, devRoot, std::string()))::value_type> found;
    std::error_code ec;
    const std::string root = std::filesystem::canonical(sysfsRoot, ec).string();
    if (ec)
        return found;
    for (const std::string& name : sysfs::sortedNames(root + "/block"))
        if (auto one = describe(root, devRoot, name))
            found.push_back(std::move(*one));
    return found;
}

}  // namespace vantrel::linuxdev
