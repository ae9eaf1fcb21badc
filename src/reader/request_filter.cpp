#include "reader/request_filter.h"

#include "drive/commands.h"

#include <cstring>

namespace vantrel::reader {

bool isProgramRequest(const CommandRequest& request)
{
    constexpr BYTE kIdentifyCommands[] = {ata::IDENTIFY_DEVICE, ata::IDENTIFY_PACKET_DEVICE};
    for (const drive::RequestSpec& entry : drive::kRequestTable) {
        if (entry.controlCode != request.controlCode)
            continue;
        for (BYTE drive = 0; drive < ata::DRIVE_POSITIONS; ++drive) {
            for (BYTE identify : kIdentifyCommands) {
                SENDCMDINPARAMS expected{};
                drive::buildCommandBlock(expected, entry.request, drive, identify);
                if (std::memcmp(&expected, &request.block, ata::COMMAND_BLOCK_SIZE) == 0)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace vantrel::reader
