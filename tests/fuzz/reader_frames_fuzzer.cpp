// Fuzzes the drive reader's frame handling: whatever bytes arrive, serving
// ends cleanly and only the program's own requests reach a drive.

#include "platform/linux/reader/protocol.h"
#include "reader/server.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vantrel;

// The rule at the drive's level, written apart from the reader's filter so
// that a fault in the filter cannot hide itself: SMART ENABLE OPERATIONS
// without data, SMART RETURN STATUS and CHECK POWER MODE with the registers
// back, IDENTIFY (PACKET) DEVICE, SMART READ DATA / THRESHOLDS or SMART READ
// LOG of logs 01h and 06h with one sector in, for one sector, at drive 0..3
// (the drives the guard bus has). Never a self-test: the fuzzed reader is a
// reading one.
bool ataRequestAllowed(DWORD controlCode, const SENDCMDINPARAMS& command, std::size_t dataSize)
{
    const IDEREGS& regs = command.irDriveRegs;
    if (command.bDriveNumber >= 4)
        return false;
    if (controlCode == SMART_SEND_DRIVE_COMMAND && regs.bCommandReg == 0xE5)
        return regs.bFeaturesReg == 0 && regs.bSectorCountReg == 0 && dataSize == sizeof(IDEREGS);
    if (regs.bSectorCountReg != 1)
        return false;
    const bool smart = regs.bCommandReg == 0xB0;
    const bool identify = (regs.bCommandReg == 0xEC || regs.bCommandReg == 0xA1) && regs.bFeaturesReg == 0;
    if (controlCode == SMART_SEND_DRIVE_COMMAND)
        return smart
               && ((regs.bFeaturesReg == 0xD8 && dataSize == 0)
                   || (regs.bFeaturesReg == 0xDA && dataSize == sizeof(IDEREGS)));
    if (controlCode == SMART_RCV_DRIVE_DATA)
    {
        const bool readLog = regs.bFeaturesReg == 0xD5 && (regs.bSectorNumberReg == 0x01 || regs.bSectorNumberReg == 0x06);
        return (identify || (smart && (regs.bFeaturesReg == 0xD0 || regs.bFeaturesReg == 0xD1 || readLog)))
               && dataSize == 512;
    }
    return false;
}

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
        if (!ataRequestAllowed(controlCode, command, data.size()))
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
