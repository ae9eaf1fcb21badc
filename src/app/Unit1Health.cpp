// Health at a glance: once the listing has sent its own requests, every disk
// with SMART data is read by the one drive reading the report uses, and its
// row gets the one verdict, shown as the SMART view shows a row's, in the
// SMART Enabled cell. A running self-test's progress is in the row's hover
// text. The drives are read beside the window's events, so a slow one does
// not freeze it.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "platform/drive_bus.h"
#include "vcl/thread.h"

#include <string>
#include <vector>

namespace {

namespace drive = vantrel::drive;
namespace reading = vantrel::reading;

constexpr int kSmartEnabledColumn = 5;

}  // namespace

void TForm1::readDiskHealth(HANDLE channel)
{
    std::vector<vcl::TListItem*> rows;
    std::vector<reading::DriveReading> drives;
    for (int k = 0; k < lvwData->Items()->Count(); ++k) {
        vcl::TListItem* row = lvwData->Items()->Item(k);
        const auto* data = row->DataAs<DiskRowData>();
        if (data && data->drive.hasSmart() && !data->drive.asleep) {
            rows.push_back(row);
            drives.push_back(data->drive);
        }
    }
    const std::shared_ptr<vantrel::platform::DriveBus> bus = vantrel::platform::typedBusOf(channel);
    if (rows.empty() || !bus)
        return;
    vcl::RunBesideEvents([&] {
        for (reading::DriveReading& drive : drives)
            reading::readHealth(*bus, drive);
    });
    const vantrel::app::HistoryStore store;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        showDiskVerdict(rows[k], drives[k], store);
        // Only disks that report their health count: a SCSI disk without a
        // health page has a row, but nothing to show in its SMART view.
        if (drives[k].reportsNoHealth())
            --ideDiskCount;
    }
}

void TForm1::showDiskVerdict(vcl::TListItem* row, const reading::DriveReading& drive,
                             const vantrel::app::HistoryStore& store)
{
    row->setData(DiskRowData{drive});
    const reading::Judgement judgement = reading::judge(drive);
    std::string hint = reading::diskHint(drive, judgement);
    if (judgement.verdict) {
        if (drive.selfTestNow && drive.selfTestNow->running())
            hint += "\nSelf-test in progress: " + std::to_string(drive.selfTestNow->remainingPercent()) + "% left";
        const std::string changes = store.watchedChanges(drive);
        if (!changes.empty())
            hint += "\n" + changes;
        row->setTone(vantrel::app::toneOf(*judgement.verdict), kSmartEnabledColumn);
    }
    row->setHint(hint);
}
