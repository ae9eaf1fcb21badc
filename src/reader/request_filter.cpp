#include "reader/request_filter.h"

#include "drive/commands.h"

#include <cstring>

namespace vantrel::reader {

bool isProgramRequest(const CommandRequest& request)
{
    constexpr BYTE kIdentifyCommands[] = {ata::IDENTIFY_DEVICE, ata::IDENTIFY_PACKET_DEVICE};
    for (const drive::RequestSpec& spec : drive::kRequestTable) {
        if (spec.controlCode != request.controlCode)
            continue;
        for (BYTE drive = 0; drive < ata::DRIVE_POSITIONS; ++drive) {
            for (BYTE identify : kIdentifyCommands) {
                SENDCMDINPARAMS expected{};
                drive::buildCommandBlock(expected, spec.request, drive, identify);
                if (std::memcmp(&expected, &request.block, ata::COMMAND_BLOCK_SIZE) == 0)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace vantrel::reader
