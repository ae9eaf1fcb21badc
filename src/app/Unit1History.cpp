// The history store in the window: the context menu's entry for the history
// of the row's values, and the dialog it opens. The hover texts' changes are
// added where the rows are filled (Unit1Smart.cpp, Unit1Health.cpp).

#include "app/Unit1.h"
#include "app/history_dialog.h"
#include "drive/identify.h"
#include "drive/nvme_attributes.h"
#include "drive/scsi_health.h"
#include "drive/verdicts.h"

#include <string>

namespace {

namespace drive = vantrel::drive;
using vantrel::app::HistoryValue;
using vantrel::app::withoutFiller;

}  // namespace

void TForm1::takeSmartIdentity()
{
    smartSerial = takeAtaText(identifyResult.bBuffer, drive::kSerialNumber);
    smartModel = withoutFiller(takeAtaText(identifyResult.bBuffer, drive::kModelNumber));
}

// The SMART view: the selected row's value. The disk table: the drive's
// watched counts and its endurance, as its hover text names them.
std::vector<HistoryValue> TForm1::historyValues() const
{
    const vcl::TListItem* row = lvwData->Selected();
    if (!row)
        return {};
    if (smartShown) {
        const auto* attribute = row->DataAs<AttributeRowData>();
        if (smartSerial.empty() || !attribute)
            return {};
        return {{smartSerial, attribute->nvme, attribute->code, attribute->name, smartModel, attribute->scsi}};
    }
    const auto* disk = viewMode == vmVolumes ? nullptr : row->DataAs<DiskRowData>();
    if (!disk || withoutFiller(disk->drive.serial).empty() || !disk->drive.hasSmart() || disk->drive.reportsNoHealth())
        return {};  // not a drive the store can key
    return vantrel::app::watchedValues(disk->drive);
}

void TForm1::addHistoryEntries()
{
    historyEntries = historyValues();
    if (historyEntries.empty())
        return;
    auto add = [this](const std::string& caption, int tag) {
        auto* item = new vcl::TMenuItem;
        item->setCaption(caption);
        item->Tag = tag;
        if (tag >= 0)
            item->OnClick = vcl::bind(this, &TForm1::mnuHistoryClick);
        else
            item->setEnabled(false);
        popDrive->Items()->Add(item);
    };
    add("-", -1);
    const vantrel::app::HistoryStore store;
    if (!store.readable()) {
        add("No history: " + store.error(), -1);
        return;
    }
    for (std::size_t k = 0; k < historyEntries.size(); ++k) {
        const HistoryValue& value = historyEntries[k];
        if (store.holds(value))
            add("History of " + value.name + "...", static_cast<int>(k));
        else
            add("No history of " + value.name + " is stored for this drive", -1);
    }
}

void TForm1::mnuHistoryClick(TObject* Sender)
{
    const auto* entry = dynamic_cast<vcl::TComponent*>(Sender);
    if (!entry || entry->Tag < 0 || entry->Tag >= static_cast<int>(historyEntries.size()))
        return;
    TfrmHistory dialog(nullptr);
    dialog.showHistory(historyEntries[static_cast<std::size_t>(entry->Tag)], vantrel::app::HistoryStore());
    dialog.ShowModal();
}
