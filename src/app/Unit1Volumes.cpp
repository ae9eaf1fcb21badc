// The volume table's commands: the scan on a worker, and the details of one
// volume row.

#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/Unit4.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Columns of the volume table, by position.
enum VolumeColumn { vcDrive, vcType, vcVolumeName, vcSerial, vcFileSystem, vcTotal, vcFree, vcPercent, vcCompressed };
constexpr int kVolumeColumnCount = 9;

}  // namespace

void TForm1::btnVolumesClick(TObject*)
{
    setStatusText("Getting Volume information... please wait");
    setVolumeCursors(vcl::crHourGlass);
    StartVolumeScan();
    setVolumeCursors(vcl::crDefault);
    viewMode = vmVolumes;
}

void TForm1::mnuViewVolsClick(TObject* Sender)
{
    btnVolumesClick(Sender);
}

void TForm1::StartVolumeScan()
{
    if (!driveStringsRead) {
        driveStringsLen = GetLogicalDriveStringsA(static_cast<DWORD>(driveStrings.size()), driveStrings.data());
        // A result beyond the buffer is the size the list needs: the list is
        // asked for again into a buffer that size, as often as it grows in
        // between.
        while (driveStringsLen >= driveStrings.size()) {
            driveStrings.assign(driveStringsLen + 1, '\0');
            driveStringsLen = GetLogicalDriveStringsA(static_cast<DWORD>(driveStrings.size()), driveStrings.data());
        }
        driveStringsRead = true;
    }
    volumeScan = std::make_shared<VolumeScanTicket>();
    volThread = new TVolThread(false);
    volThread->AfterConstruction();
    smartShown = false;
    busy = true;
}

void TForm1::setVolumeCursors(vcl::TCursor cursor)
{
    btnVolumes->setCursor(cursor);
    lvwData->setCursor(cursor);
    setCursor(cursor);
}

bool TForm1::isVolumeRow(const vcl::TListItem& row)
{
    return lvwData->Columns()->Count() == kVolumeColumnCount
           && lvwData->Columns()->Items(vcDrive).Caption == "Drive"
           && row.SubItems()->Count() == kVolumeColumnCount - 1;
}

void TForm1::lvwDataDblClick(TObject*)
{
    if (viewMode != vmVolumes)
        return;
    vcl::TListItem* row = lvwData->Selected();
    // A row of another table (a loaded or checked SMART table) is no volume.
    if (!row || !isVolumeRow(*row))
        return;

    frmVolume->imgRemovable->setVisible(false);
    frmVolume->imgFixed->setVisible(false);
    frmVolume->imgCD->setVisible(false);
    frmVolume->imgRemote->setVisible(false);
    frmVolume->imgRamDisk->setVisible(false);

    const vcl::TStrings& cells = *row->SubItems();
    auto cell = [&](VolumeColumn column) { return cells.Strings(column - 1).c_str(); };
    const std::string type = cell(vcType);
    if (type == "Removable")
        frmVolume->imgRemovable->setVisible(true);
    else if (type == "Fixed")
        frmVolume->imgFixed->setVisible(true);
    else if (type == "CD ROM")
        frmVolume->imgCD->setVisible(true);
    else if (type == "Remote")
        frmVolume->imgRemote->setVisible(true);
    else if (type == "RAM Disk")
        frmVolume->imgRamDisk->setVisible(true);

    const char* const format =
        "Drive : %s\r\nType : %s\r\nVolume Name : %s\r\nSerial No : %s\r\nFile System : %s\r\n"
        "Total Space : %s MB\r\nFree Space : %s MB\r\nPercent Free Space : %s\r\nCompressed : %s";
    auto format9 = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, format, row->Caption().c_str(), cell(vcType), cell(vcVolumeName),
                             cell(vcSerial), cell(vcFileSystem), cell(vcTotal), cell(vcFree), cell(vcPercent),
                             cell(vcCompressed));
    };
    // Sized to the cells: a mount point has no length limit.
    std::vector<char> details(static_cast<std::size_t>(format9(nullptr, 0)) + 1);
    format9(details.data(), details.size());
    frmVolume->gagSpace->setProgress(static_cast<int>(std::atol(cell(vcPercent))));
    frmVolume->txtInfo->setText(details.data());
    frmVolume->ShowModal();
}
