#include "drive/commands.h"

#include <cstring>

namespace vantrel::drive {

void buildCommandBlock(SENDCMDINPARAMS& block, DriveRequest request, BYTE drive, BYTE identifyCommand)
{
    const RequestSpec& spec = requestSpec(request);
    std::memset(&block, 0, ata::COMMAND_BLOCK_SIZE);
    block.cBufferSize = spec.bufferSize;
    block.irDriveRegs.bFeaturesReg = spec.features;
    block.irDriveRegs.bSectorCountReg = spec.sectorCount;
    block.irDriveRegs.bSectorNumberReg = spec.sectorNumber;
    block.irDriveRegs.bCylLowReg = spec.cylLow;
    block.irDriveRegs.bCylHighReg = spec.cylHigh;
    block.irDriveRegs.bDriveHeadReg = driveHeadFor(drive);
    block.irDriveRegs.bCommandReg = spec.command ? spec.command : identifyCommand;
    block.bDriveNumber = drive;
}

}  // namespace vantrel::drive
