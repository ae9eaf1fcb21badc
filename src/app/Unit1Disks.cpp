// The disk table: one row per drive position that answers IDENTIFY, and one
// SMART entry per IDE disk or NVMe drive in the S.M.A.R.T. drop-down and the
// View menu.

#include "app/ChannelHandle.h"
#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/cell_text.h"
#include "drive/identify.h"
#include "drive/nvme_health.h"
#include "platform/drive_bus.h"
#include "vcl/modal.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace drive = vantrel::drive;

constexpr std::array<ColumnSpec, 9> kDiskColumns{{
    {"Drive No.", 80},
    {"Type", 60},
    {"Model No.", 140},
    {"FirmWare Rev.", 90},
    {"Serial No.", 100},
    {"SMART Enabled", 100},
    {"Cylinders", 60},
    {"Heads", 50},
    {"Sectors/Track", 90},
}};

constexpr int kHardDiskImage = 6;

// The window's texts stay as they are; a user who sees no disk learns on the
// standard error why, and how to see the sample drives.
void tellNoDisks()
{
    const std::string hint = vantrel::platform::noDiskHint();
    std::size_t start = 0;
    while (start < hint.size()) {
        const std::size_t end = hint.find('\n', start);
        std::fprintf(stderr, "vantrel: %s\n", hint.substr(start, end - start).c_str());
        start = end == std::string::npos ? hint.size() : end + 1;
    }
}

}  // namespace

void TForm1::btnDisksClick(TObject*)
{
    if (!busy)
        ListIdeDisks();
    viewMode = vmDisks;
}

void TForm1::mnuViewDisksClick(TObject* Sender)
{
    btnDisksClick(Sender);
}

void TForm1::ListIdeDisks()
{
    DWORD smartMap = 0;
    smartMenuCount = 0;
    diskRows.clear();
    ideDiskCount = 0;
    setStatusText("Getting IDE disk information... please wait");
    smartShown = false;

    while (popDisks->Items()->Count() > 0)
        popDisks->Items()->Delete(0);
    while (mnuSmarts->Count() > 0)
        mnuSmarts->Delete(0);

    setColumns(kDiskColumns);

    ChannelHandle channel(OpenSmartDevice());
    if (!channel) {
        tellNoDisks();
        vcl::ShowMessage("SMART is not loaded !");
        return;
    }

    GETVERSIONINPARAMS version;
    std::memset(&version, 0, sizeof version);
    GetSmartVersion(channel.get(), &version);

    nvmeDrives = drive::nvmePositions(version);
    usbDrives = version.dwReserved[vantrel::ata::kUsbWord];
    SENDCMDINPARAMS command;
    for (BYTE k = 0; k < vantrel::ata::MAX_DRIVE_POSITIONS; ++k) {
        if (!drive::drivePresent(version, k))
            continue;
        if (!drive::driveIsAtapi(version, k)) {
            SENDCMDOUTPARAMS enableResult;
            std::memset(&command, 0, sizeof command);
            std::memset(&enableResult, 0, sizeof enableResult);
            if (EnableSmartOnDrive(channel.get(), &command, k, &enableResult))
                smartMap |= 1u << k;
        }
        const BYTE identifyCommand = drive::identifyCommandFor(version, k);
        std::memset(&command, 0, sizeof command);
        std::memset(&identifyResult, 0, sizeof identifyResult);
        if (IdentifyDrive(channel.get(), &command, k, identifyCommand, &identifyResult))
            AddDiskRow(identifyResult.bBuffer, k, smartMap, identifyCommand);
        else if (vantrel::ata::driveIsUsb(version, k))
            addUsbEnclosureRow(channel.get(), k);
    }
    readDiskHealth(channel.get());
    channel.close();

    char status[40];
    std::snprintf(status, sizeof status, "%d IDE disks found", ideDiskCount);
    setStatusText(status);
    if (ideDiskCount == 0)
        tellNoDisks();
}

void TForm1::AddDiskRow(BYTE* identifySector, BYTE drive, DWORD smartMap, BYTE identifyCommand)
{
    const bool nvme = nvmeDrives & (1u << drive);
    const bool usb = usbDrives & (1u << drive);
    const bool ide = identifyCommand == vantrel::ata::IDENTIFY_DEVICE && !nvme;
    const std::span<BYTE, 512> sector(identifySector, 512);

    char caption[16];
    std::snprintf(caption, sizeof caption, "Drive %d", drive);
    const std::string model = takeAtaText(identifySector, drive::kModelNumber);
    const std::string firmware = takeAtaText(identifySector, drive::kFirmwareRevision);
    const std::string serial = takeAtaText(identifySector, drive::kSerialNumber);
    const bool smartOn = (ide || nvme) && (smartMap & (1u << drive));

    vcl::TListItem* row = lvwData->Items()->Add();
    row->setCaption(caption);
    row->setImageIndex(kHardDiskImage);
    row->SubItems()->Add(nvme ? "NVMe" : usb ? "USB" : ide ? "IDE" : "ATAPI");
    row->SubItems()->Add(model);
    row->SubItems()->Add(firmware);
    row->SubItems()->Add(serial);
    row->SubItems()->Add(smartOn ? "Yes" : "No");
    row->SubItems()->Add(ide ? drive::decimalText(drive::identifyWord(sector, drive::kWordCylinders)) : "null");
    row->SubItems()->Add(ide ? drive::decimalText(drive::identifyWord(sector, drive::kWordHeads)) : "null");
    row->SubItems()->Add(ide ? drive::decimalText(drive::identifyWord(sector, drive::kWordSectorsPerTrack)) : "null");

    if (ide || nvme)
        addSmartMenuEntries(model, drive);
    if (smartOn)
        diskRows.push_back({lvwData->Items()->Count() - 1, drive, nvme, serial, model});
}

// Its enclosure answered neither pass-through form (or the kernel refused
// them for it), so nothing of the drive is known: the row shows what the
// enclosure told the kernel, and it gets no menu entry and is not counted.
void TForm1::addUsbEnclosureRow(HANDLE channel, BYTE drive)
{
    const vantrel::platform::KernelDrive known = vantrel::platform::kernelDriveAt(channel, drive);
    if (known.passesAtaCommands == true)
        return;  // it did pass commands through: only this drive failed to answer
    char caption[16];
    std::snprintf(caption, sizeof caption, "Drive %d", drive);
    std::string model = known.scsiVendor;
    if (!model.empty() && !known.scsiModel.empty())
        model += " ";
    model += known.scsiModel;

    vcl::TListItem* row = lvwData->Items()->Add();
    row->setCaption(caption);
    row->setImageIndex(kHardDiskImage);
    row->SubItems()->Add("USB");
    row->SubItems()->Add(model);
    row->SubItems()->Add(known.scsiRev);
    row->SubItems()->Add("");
    row->SubItems()->Add("No");
    for (int geometry = 0; geometry < 3; ++geometry)
        row->SubItems()->Add("null");
    row->setHint(vantrel::app::kUsbNoPassThroughHint);
}

void TForm1::addSmartMenuEntries(const std::string& caption, BYTE drive)
{
    using Handler = void (TForm1::*)(TObject*);
    static constexpr std::array<Handler, 4> kEntryHandlers{&TForm1::mnuPopDisks0, &TForm1::mnuPopDisks1,
                                                           &TForm1::mnuPopDisks2, &TForm1::mnuPopDisks3};
    auto* popEntry = new vcl::TMenuItem;
    auto* viewEntry = new vcl::TMenuItem;
    popEntry->setCaption(caption);
    viewEntry->setCaption(caption);
    popDisks->Items()->Add(popEntry);
    mnuSmarts->Add(viewEntry);

    smartDrives[smartMenuCount] = drive;
    ++ideDiskCount;
    const bool oneOfFour = smartMenuCount < static_cast<int>(kEntryHandlers.size());
    const Handler handler = oneOfFour ? kEntryHandlers[smartMenuCount] : &TForm1::mnuPopDisksMore;
    popEntry->Tag = smartMenuCount;
    viewEntry->Tag = smartMenuCount;
    popEntry->OnClick = vcl::bind(this, handler);
    viewEntry->OnClick = vcl::bind(this, handler);
    ++smartMenuCount;
}

void TForm1::SwapBytePairs(char* text, WORD count)
{
    drive::SwapBytePairs(text, count);
}

std::string TForm1::takeAtaText(BYTE* identifySector, vantrel::drive::AtaTextField field)
{
    SwapBytePairs(reinterpret_cast<char*>(identifySector + field.offset), field.length);
    return drive::ataFieldText(std::span<const BYTE, 512>(identifySector, 512), field);
}
