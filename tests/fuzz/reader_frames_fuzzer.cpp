// Fuzzes the drive reader's frame handling: whatever bytes arrive, serving
// ends cleanly and only the program's own requests reach a drive.

#include "platform/linux/reader/protocol.h"
#include "reader/request_filter.h"
#include "reader/server.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vantrel;

// Stands for the drives: aborts when a request the reader should have
// refused gets through.
class GuardBus final : public platform::DriveBus {
public:
    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        version = GETVERSIONINPARAMS{};
        version.bIDEDeviceMap = 0x1F;
        return true;
    }
    bool sendCommand(DWORD controlCode, const SENDCMDINPARAMS& command, std::span<BYTE> data) override
    {
        if (!reader::isProgramRequest({controlCode, command}))
            std::abort();
        const std::size_t expected = controlCode == SMART_RCV_DRIVE_DATA ? 512 : 0;
        if (data.size() != expected)
            std::abort();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A pipe holds 64 KiB: longer inputs add nothing the frames can show.
    if (size > 16384)
        return 0;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 0;
    if (::write(pipeFds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(pipeFds[1]);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    reader::serve(pipeFds[0], sink, [] { return std::make_unique<GuardBus>(); });
    ::close(sink);
    ::close(pipeFds[0]);
    return 0;
}
