#pragma once
// Opening a drive's node as the very device discovery found. Between the
// sysfs walk and a node's (lazy) opening, a hot-plug can give the node's
// name to another device; the number on the opened descriptor tells.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vantrel::linuxdev {

// "major:minor" as sysfs writes a device's dev attribute.
std::optional<dev_t> parseDeviceNumber(std::string_view text);

// The node opened read-only and non-blocking; -1 unless it opens and is a
// block or character device numbered `device`.
int openDeviceNode(const std::string& path, dev_t device);

}  // namespace vantrel::linuxdev
