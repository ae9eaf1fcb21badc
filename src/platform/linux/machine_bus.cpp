#include "platform/linux/machine_bus.h"

#include "platform/linux/ata_bus.h"
#include "platform/linux/reader/client.h"
#include "platform/linux/sg_device.h"

#include <string>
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
    // Without ATA devices there is nothing to ask privilege for.
    if (hasRawIoCapability() || !readerInstalled() || findAtaPositions().empty())
        return openAtaBus();
    return reader::openReaderBus(runReader());
}

std::string noDriveReason()
{
    return noDriveReason(findAtaPositions().size(), hasRawIoCapability(), readerInstalled());
}

std::string noDriveReason(std::size_t ataDevices, bool rawIo, bool haveReader)
{
    if (ataDevices == 0)
        return "no ATA drive was found on this machine (virtual disks such as virtio ones are not ATA drives)\n";
    if (rawIo)
        return {};
    const std::string found = ataDevices == 1 ? "1 ATA drive was found, but reading it"
                                              : std::to_string(ataDevices) + " ATA drives were found, but reading them";
    const std::string needs = found + " needs root, CAP_SYS_RAWIO or the drive reader\n";
    if (haveReader)
        return needs + "the drive reader reads them once the desktop's authentication dialog allows it; "
                       "the Disks button asks again\n";
    return needs + "install the drive reader once (README, \"Real drives\"): "
                   "sudo apt-get install pkexec polkitd && sudo cmake --install build\n";
}

}  // namespace vantrel::linuxata
