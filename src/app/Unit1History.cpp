// The history store in the window: the context menu's entry for the history
// of the row's values, and the dialog it opens. The hover texts' changes are
// added where the rows are filled (Unit1Smart.cpp, Unit1Health.cpp).

#include "app/Unit1.h"
#include "app/history_dialog.h"
#include "drive/identify.h"
#include "drive/nvme_attributes.h"
#include "drive/verdicts.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace drive = vantrel::drive;
using vantrel::app::HistoryValue;
using vantrel::app::withoutFiller;

constexpr int kTypeColumn = 0;  // of the disk table's subitems
constexpr int kModelColumn = 1;
constexpr int kSerialColumn = 3;
constexpr int kNameColumn = 0;  // of the SMART view's subitems

}  // namespace

void TForm1::takeSmartIdentity()
{
    // A copy: the block stays as the drive sent it for whoever reads it next.
    std::array<BYTE, 512> sector{};
    std::memcpy(sector.data(), identifyResult.bBuffer, sector.size());
    auto take = [&sector](drive::AtaTextField field) {
        drive::SwapBytePairs(reinterpret_cast<char*>(sector.data() + field.offset), field.length);
        return drive::ataFieldText(sector, field);
    };
    smartSerial = take(drive::kSerialNumber);
    smartModel = withoutFiller(take(drive::kModelNumber));
}

// The SMART view: the selected row's value. The disk table: the drive's
// watched counts, as its hover text names them.
std::vector<HistoryValue> TForm1::historyValues() const
{
    const vcl::TListItem* row = lvwData->Selected();
    if (!row)
        return {};
    if (smartShown) {
        if (smartSerial.empty() || row->SubItems()->Count() <= kNameColumn)
            return {};
        const int code = static_cast<int>(std::strtoul(row->Caption().c_str(), nullptr, 16));
        return {{smartSerial, smartIsNvme, code, withoutFiller(row->SubItems()->Strings(kNameColumn)), smartModel}};
    }
    if (viewMode == vmVolumes || row->SubItems()->Count() <= kSerialColumn)
        return {};
    const std::string& type = row->SubItems()->Strings(kTypeColumn);
    const std::string& serial = row->SubItems()->Strings(kSerialColumn);
    if (withoutFiller(serial).empty())
        return {};  // not a drive the store can key
    const std::string model = withoutFiller(row->SubItems()->Strings(kModelColumn));
    std::vector<HistoryValue> values;
    if (type == "IDE" || type == "USB")
        for (const BYTE id : drive::kDamageCounts)
            values.push_back({serial, false, id, withoutFiller(drive::GetAttributeName(id)), model});
    else if (type == "NVMe")
        for (const BYTE code : vantrel::app::kWatchedNvmeFields)
            values.push_back({serial, true, code, drive::nvmeRowName(code), model});
    return values;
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
