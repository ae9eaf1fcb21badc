#include "platform/linux/machine_bus.h"

#include "platform/linux/ata_bus.h"
#include "platform/linux/reader/client.h"

#include <unistd.h>

namespace vantrel::linuxata {
namespace {

// Absolute paths only: the reader is started without a shell or a search.
constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kReader = VANTREL_READER_PATH;

bool readerInstalled()
{
    return ::access(kPkexec, X_OK) == 0 && ::access(kReader, X_OK) == 0;
}

reader::ReaderProcess& runReader()
{
    static reader::ReaderProcess process({kPkexec, kReader});
    return process;
}

}  // namespace

std::unique_ptr<platform::DriveBus> openMachineBus()
{
    // Directly when the process holds what its drives need: CAP_SYS_RAWIO for
    // ATA devices, CAP_SYS_ADMIN for NVMe controllers. Without drives there
    // is nothing to ask privilege for.
    const std::vector<AtaPosition> positions = findDrivePositions();
    if (positions.empty() || covers(heldPrivileges(), neededPrivileges(positions)) || !readerInstalled())
        return openAtaBus(positions);
    return reader::openReaderBus(runReader());
}

}  // namespace vantrel::linuxata
