// The disk table: one row per drive position that answers IDENTIFY, and one
// SMART entry per disk with SMART data in the S.M.A.R.T. drop-down and the
// View menu. Each row holds its drive's reading.

#include "app/ChannelHandle.h"
#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/cell_text.h"
#include "drive/identify.h"
#include "platform/ata.h"
#include "platform/drive_bus.h"
#include "platform/drive_map.h"
#include "vcl/modal.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

namespace drive = vantrel::drive;
using vantrel::platform::DriveKind;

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
    driveMap = vantrel::platform::driveMapFrom(version);

    SENDCMDINPARAMS command;
    for (BYTE k = 0; k < vantrel::ata::MAX_DRIVE_POSITIONS; ++k) {
        const DriveKind kind = driveMap.at(k);
        if (kind == DriveKind::None)
            continue;
        if (kind != DriveKind::Atapi) {
            SENDCMDOUTPARAMS enableResult;
            std::memset(&command, 0, sizeof command);
            std::memset(&enableResult, 0, sizeof enableResult);
            if (EnableSmartOnDrive(channel.get(), &command, k, &enableResult))
                smartMap |= 1u << k;
        }
        const BYTE identifyCommand = kind == DriveKind::Atapi ? vantrel::ata::IDENTIFY_PACKET_DEVICE
                                                              : vantrel::ata::IDENTIFY_DEVICE;
        std::memset(&command, 0, sizeof command);
        std::memset(&identifyResult, 0, sizeof identifyResult);
        if (IdentifyDrive(channel.get(), &command, k, identifyCommand, &identifyResult))
            AddDiskRow(identifyResult.bBuffer, k, smartMap, identifyCommand);
        else if (vantrel::platform::isAtaDisk(kind))
            addKernelRow(channel.get(), k);
    }
    takeKernelNames(channel.get());
    readDiskHealth(channel.get());
    channel.close();

    char status[40];
    std::snprintf(status, sizeof status, "%d IDE disks found", ideDiskCount);
    setStatusText(status);
    if (ideDiskCount == 0)
        tellNoDisks();
}

// Which node each row's drive is and how it is attached, for its hover text
// and the commands sent to it later: a self-test must reach this drive,
// whatever has moved to its position since.
void TForm1::takeKernelNames(HANDLE channel)
{
    for (int k = 0; k < lvwData->Items()->Count(); ++k) {
        vcl::TListItem* row = lvwData->Items()->Item(k);
        const auto* data = row->DataAs<DiskRowData>();
        if (!data || data->drive.deviceNumber != 0)
            continue;
        DiskRowData named = *data;
        const vantrel::platform::KernelDrive known = vantrel::platform::kernelDriveAt(channel, named.drive.position);
        named.drive.device = known.device;
        named.drive.deviceNumber = known.deviceNumber;
        named.drive.transport = known.transport;
        row->setData(std::move(named));
    }
}

void TForm1::AddDiskRow(BYTE* identifySector, BYTE drive, DWORD smartMap, BYTE identifyCommand)
{
    vantrel::reading::DriveReading disk;
    disk.position = drive;
    disk.kind = identifyCommand == vantrel::ata::IDENTIFY_PACKET_DEVICE ? DriveKind::Atapi : driveMap.at(drive);
    disk.smartEnabled = smartMap & (1u << drive);
    // The cells' texts as the drive sent them; the block itself stays as it is.
    vantrel::reading::takeIdentify(disk, std::span<const BYTE, 512>(identifySector, 512));

    addDiskCells(disk, disk.hasSmart() && disk.smartEnabled);
    if (disk.hasSmart())
        addSmartMenuEntries(disk.model, drive);
}

vcl::TListItem* TForm1::addDiskCells(const vantrel::reading::DriveReading& disk, bool smartOn)
{
    const auto geometry = [](const std::optional<unsigned>& value) {
        return value ? drive::decimalText(*value) : std::string("null");
    };
    char caption[16];
    std::snprintf(caption, sizeof caption, "Drive %d", disk.position);
    vcl::TListItem* row = lvwData->Items()->Add();
    row->setCaption(caption);
    row->setImageIndex(kHardDiskImage);
    row->SubItems()->Add(vantrel::reading::typeCell(disk.kind));
    row->SubItems()->Add(disk.model);
    row->SubItems()->Add(disk.firmware);
    row->SubItems()->Add(disk.serial);
    row->SubItems()->Add(smartOn ? "Yes" : "No");
    row->SubItems()->Add(geometry(disk.cylinders));
    row->SubItems()->Add(geometry(disk.heads));
    row->SubItems()->Add(geometry(disk.sectorsPerTrack));
    row->setData(DiskRowData{disk});
    return row;
}

// Nothing of the drive itself is known: its enclosure answered neither
// pass-through form (or the kernel refused them for it), or the disk sleeps
// and the kernel holds no IDENTIFY of it. The row shows what the enclosure
// told the kernel; it gets no menu entry and is not counted.
void TForm1::addKernelRow(HANDLE channel, BYTE drive)
{
    const vantrel::platform::KernelDrive known = vantrel::platform::kernelDriveAt(channel, drive);
    vantrel::reading::DriveReading disk;
    disk.position = drive;
    disk.kind = driveMap.at(drive);
    disk.device = known.device;
    disk.deviceNumber = known.deviceNumber;
    // Already asked below the handle: CHECK POWER MODE goes first to every disk.
    if (const auto bus = vantrel::platform::typedBusOf(channel)) {
        const vantrel::platform::AtaOutcome power = bus->ataCommand(drive, vantrel::ata::checkPowerMode(), {});
        disk.asleep = power.ok && vantrel::ata::asleep(power.registers);
    }
    // An awake disk that passes commands through just failed to answer.
    if (!disk.asleep && (disk.kind != DriveKind::Usb || known.passesAtaCommands == true))
        return;
    disk.passesNothing = !disk.asleep;
    vantrel::reading::takeKernelIdentity(disk, known);
    vcl::TListItem* row = addDiskCells(disk, false);
    row->setHint(vantrel::reading::diskHint(disk, vantrel::reading::judge(disk)));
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

// The block stays as the drive sent it: the SMART view and the drive's
// reading read it after the listing.
std::string TForm1::takeAtaText(const BYTE* identifySector, vantrel::drive::AtaTextField field)
{
    std::array<BYTE, 512> copy;
    std::memcpy(copy.data(), identifySector, copy.size());
    SwapBytePairs(reinterpret_cast<char*>(copy.data() + field.offset), field.length);
    return drive::ataFieldText(copy, field);
}
