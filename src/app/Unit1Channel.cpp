// The drive command channel: the SMART device and the requests sent through it.

#include "app/Unit1.h"

using vantrel::drive::DriveRequest;
using vantrel::drive::SectorResultBlock;

HANDLE TForm1::OpenSmartDevice()
{
    HANDLE channel = isWin9x ? CreateFileA("\\\\.\\SMARTVSD", 0, 0, nullptr, CREATE_NEW, 0, nullptr)
                             : CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return channel == INVALID_HANDLE_VALUE ? nullptr : channel;
}

bool TForm1::GetSmartVersion(HANDLE channel, GETVERSIONINPARAMS* versionBlock)
{
    DWORD returned = 0;
    return DeviceIoControl(channel, SMART_GET_VERSION, nullptr, 0, versionBlock, sizeof(GETVERSIONINPARAMS),
                           &returned, nullptr);
}

bool TForm1::sendDriveRequest(HANDLE channel, SENDCMDINPARAMS* commandBlock, DriveRequest request, BYTE drive,
                              BYTE identifyCommand, void* resultBlock)
{
    const auto& entry = vantrel::drive::requestSpec(request);
    vantrel::drive::buildCommandBlock(*commandBlock, request, drive, identifyCommand);
    DWORD returned = 0;
    return DeviceIoControl(channel, entry.controlCode, commandBlock, vantrel::ata::COMMAND_BLOCK_SIZE, resultBlock,
                           entry.outputSize, &returned, nullptr);
}

bool TForm1::EnableSmartOnDrive(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive,
                                SENDCMDOUTPARAMS* resultBlock)
{
    return sendDriveRequest(channel, commandBlock, DriveRequest::EnableSmart, drive, 0, resultBlock);
}

bool TForm1::IdentifyDrive(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive, BYTE identifyCommand,
                           SectorResultBlock* resultBlock)
{
    return sendDriveRequest(channel, commandBlock, DriveRequest::Identify, drive, identifyCommand, resultBlock);
}

bool TForm1::ReadAttributeValues(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive,
                                 SectorResultBlock* resultBlock)
{
    return sendDriveRequest(channel, commandBlock, DriveRequest::ReadData, drive, 0, resultBlock);
}

bool TForm1::ReadAttributeThresholds(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive,
                                     SectorResultBlock* resultBlock)
{
    return sendDriveRequest(channel, commandBlock, DriveRequest::ReadThresholds, drive, 0, resultBlock);
}
