// The SMART attribute view of one drive, and the commands that show it.

#include "app/ChannelHandle.h"
#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/nvme_attributes.h"
#include "drive/nvme_readings.h"
#include "drive/scsi_health.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"
#include "platform/drive_map.h"
#include "vcl/user.h"

#include <array>
#include <cstring>
#include <string>

namespace {

namespace drive = vantrel::drive;

constexpr std::array<ColumnSpec, 6> kAttributeColumns{{
    {"Parameter Code", 120},
    {"Parameter Name", 260},
    {"Current Value", 100},
    {"Threshold Value", 100},
    {"Worst Value", 80},
    {"Status", 300},
}};
static_assert(kAttributeColumns.size() == static_cast<std::size_t>(drive::AttributeColumn::Count));

constexpr int kAttributeImage = 9;
constexpr int kStatusColumn = static_cast<int>(drive::AttributeColumn::Status);

}  // namespace

void TForm1::FillAttributeRows(const BYTE* dataBlock, const BYTE* thresholdBlock)
{
    const std::span<const BYTE, 512> data(dataBlock, 512);
    const std::span<const BYTE, 512> limits(thresholdBlock, 512);
    const vantrel::app::HistoryStore store;
    auto withChanges = [](std::string hint, const std::string& changes) {
        return changes.empty() ? hint : hint + "\n" + changes;
    };
    if (smartIsNvme) {
        const drive::NvmeHealth health = drive::decodeNvmeHealth(data);
        const drive::NvmeTemperatureThresholds thresholds = drive::decodeNvmeThresholds(limits);
        BYTE code = drive::kNvmeRowCriticalWarning;
        for (drive::AttributeCells& cells : drive::nvmeHealthRows(data, limits)) {
            const drive::RowVerdict verdict = drive::judgeNvmeRow(code, health, thresholds);
            vcl::TListItem* row = addAttributeRow(std::move(cells));
            row->setData(AttributeRowData{code, true, drive::nvmeRowName(code)});
            markRow(row,
                    withChanges(vantrel::app::nvmeHint(code, health, thresholds, verdict),
                                store.nvmeChanges(smartSerial, code, health)),
                    verdict.verdict);
            ++code;
        }
        return;
    }
    for (const drive::AttributeReading& reading : drive::decodeAttributes(data, limits)) {
        const drive::RowVerdict verdict = drive::judgeAttribute(reading);
        vcl::TListItem* row = addAttributeRow(drive::formatAttribute(reading));
        row->setData(AttributeRowData{reading.id, false, vantrel::app::withoutFiller(drive::GetAttributeName(reading.id))});
        markRow(row,
                withChanges(vantrel::app::attributeHint(reading, verdict), store.ataChanges(smartSerial, reading)),
                verdict.verdict);
    }
}

void TForm1::fillScsiRows(const vantrel::reading::DriveReading& reading)
{
    if (!reading.scsi)
        return;
    const vantrel::app::HistoryStore store;
    for (drive::ScsiRow& scsiRow : drive::scsiHealthRows(*reading.scsi)) {
        const std::string name = scsiRow.cells.name;
        vcl::TListItem* row = addAttributeRow(std::move(scsiRow.cells));
        row->setData(AttributeRowData{scsiRow.code, false, name, true});
        std::string hint = scsiRow.hint;
        if (scsiRow.verdict.verdict != drive::Verdict::Fine)
            hint = vantrel::reading::reasonLine(scsiRow.verdict) + "\n" + hint;
        if (const std::string changes = store.scsiChanges(smartSerial, scsiRow.code, *reading.scsi); !changes.empty())
            hint += "\n" + changes;
        markRow(row, std::move(hint), scsiRow.verdict.verdict);
    }
}

void TForm1::markRow(vcl::TListItem* row, std::string hint, drive::Verdict verdict)
{
    row->setHint(std::move(hint));
    row->setTone(vantrel::app::toneOf(verdict), kStatusColumn);
}

void TForm1::setAttributeColumns()
{
    setColumns(kAttributeColumns);
}

vcl::TListItem* TForm1::addAttributeRow(drive::AttributeCells cells)
{
    vcl::TListItem* row = lvwData->Items()->Add();
    row->setCaption(std::move(cells.code));
    row->setImageIndex(kAttributeImage);
    row->SubItems()->setCapacity(5);
    for (std::string* cell : {&cells.name, &cells.current, &cells.threshold, &cells.worst, &cells.status})
        row->SubItems()->Add(std::move(*cell));
    return row;
}

void TForm1::ShowSmartInfo(BYTE drive)
{
    smartShown = true;
    setAttributeColumns();

    ChannelHandle channel(OpenSmartDevice());
    if (!channel) {
        vcl::MessageBoxA(window(), "SMARTVSD.VXD was not found !\nPlease see Help for details.", "Error",
                         vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_HELP);
        return;
    }

    GETVERSIONINPARAMS version;
    std::memset(&version, 0, sizeof version);
    GetSmartVersion(channel.get(), &version);
    const vantrel::platform::DriveMap map = vantrel::platform::driveMapFrom(version);
    smartKind = map.at(drive);
    smartIsNvme = smartKind == vantrel::platform::DriveKind::Nvme;

    // The command block is zero before its first use, whichever path runs.
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    smartSerial.clear();
    smartModel.clear();
    smartDeviceNumber = vantrel::platform::kernelDriveAt(channel.get(), drive).deviceNumber;
    if (map.present(drive)) {
        const BYTE identifyCommand = smartKind == vantrel::platform::DriveKind::Atapi
                                         ? vantrel::ata::IDENTIFY_PACKET_DEVICE
                                         : vantrel::ata::IDENTIFY_DEVICE;
        std::memset(&identifyResult, 0, sizeof identifyResult);
        if (IdentifyDrive(channel.get(), &command, drive, identifyCommand, &identifyResult))
            takeSmartIdentity();
    }

    std::memset(&valuesResult, 0, sizeof valuesResult);
    std::memset(&thresholdsResult, 0, sizeof thresholdsResult);
    // A SCSI disk's health is its log pages, not a SMART block: read through
    // typed requests, one row a value, as NVMe rows are.
    if (smartKind == vantrel::platform::DriveKind::Scsi) {
        if (const auto bus = vantrel::platform::typedBusOf(channel.get()))
            fillScsiRows(vantrel::reading::readDrive(*bus, drive, smartKind));
        channel.close();
        return;
    }
    if (ReadAttributeValues(channel.get(), &command, drive, &valuesResult)) {
        ReadAttributeThresholds(channel.get(), &command, drive, &thresholdsResult);
        FillAttributeRows(valuesResult.bBuffer, thresholdsResult.bBuffer);
    }
    channel.close();
}

void TForm1::mnuFileCheckSmartClick(TObject*)
{
    if (viewMode != vmSmart)
        currentDrive = 0;
    setStatusText("Getting S.M.A.R.T. information... please wait");
    ShowSmartInfo(currentDrive);
    setStatusText("Finished getting S.M.A.R.T. information");
}

void TForm1::showSmartEntry(int entry)
{
    if (busy)
        return;
    const BYTE drive = smartDrives[entry];
    setStatusText("Getting S.M.A.R.T. information... please wait");
    ShowSmartInfo(drive);
    setStatusText("Finished getting S.M.A.R.T. information");
    viewMode = vmSmart;
    currentDrive = drive;
}

void TForm1::mnuPopDisks0(TObject*) { showSmartEntry(0); }
void TForm1::mnuPopDisks1(TObject*) { showSmartEntry(1); }
void TForm1::mnuPopDisks2(TObject*) { showSmartEntry(2); }
void TForm1::mnuPopDisks3(TObject*) { showSmartEntry(3); }

void TForm1::mnuPopDisksMore(TObject* Sender)
{
    if (const auto* entry = dynamic_cast<vcl::TComponent*>(Sender); entry && entry->Tag < smartMenuCount)
        showSmartEntry(entry->Tag);
}
