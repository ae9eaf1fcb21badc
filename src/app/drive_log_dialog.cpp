#include "app/drive_log_dialog.h"

#include <cstdio>
#include <string>

namespace drive = vantrel::drive;

TfrmDriveLog::TfrmDriveLog(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
}

void TfrmDriveLog::createComponents()
{
    setName("frmDriveLog");
    setBorderStyle(vcl::TFormBorderStyle::bsSizeable);
    setPosition(vcl::TPosition::poScreenCenter);
    setClientSize(660, 260);
    lvwLog = new vcl::TListView(this);
    lvwLog->setName("lvwLog");
    StatusBar1 = new vcl::TStatusBar(this);
    tmrRefresh = new vcl::TTimer(this);
    tmrRefresh->OnTimer = vcl::bind(this, &TfrmDriveLog::tmrRefreshTimer);
}

void TfrmDriveLog::setColumns(std::initializer_list<std::pair<const char*, int>> columns)
{
    lvwLog->Columns()->Clear();
    lvwLog->Items()->Clear();
    for (const auto& [caption, width] : columns)
        lvwLog->Columns()->Add(caption, width);
}

void TfrmDriveLog::showSelfTestLog(const drive::SelfTestLog& log, std::optional<drive::SelfTestStatus> running)
{
    setCaption("Self-test log");
    setColumns({{"No.", 40}, {"Test", 120}, {"Status", 190}, {"Left", 45}, {"Power-on hours", 95},
                {"LBA of first error", 110}});
    vcl::TListUpdate update(lvwLog->Items());
    std::size_t number = 0;
    for (const drive::SelfTestEntry& entry : log.entries) {
        const drive::SelfTestCells cells = drive::formatSelfTest(entry, ++number);
        vcl::TListItem* row = lvwLog->Items()->Add();
        row->setCaption(cells.number);
        for (const std::string* cell : {&cells.test, &cells.status, &cells.remaining, &cells.hours, &cells.lba})
            row->SubItems()->Add(*cell);
        if (entry.status.failed())
            row->setTone(vcl::TItemTone::Alert, 2);
    }
    std::string status = log.entries.empty() ? "No self-tests have been logged." : "";
    if (running && running->running())
        status = "Self-test in progress: " + std::to_string(running->remainingPercent()) + "% left";
    StatusBar1->setSimpleText(status);
}

void TfrmDriveLog::showScsiSelfTests(const std::vector<drive::ScsiSelfTest>& tests)
{
    setCaption("Self-test log");
    setColumns({{"No.", 40}, {"Test", 130}, {"Status", 175}, {"Power-on hours", 95}, {"LBA of first error", 110},
                {"Sense", 95}});
    vcl::TListUpdate update(lvwLog->Items());
    char sense[32];
    for (const drive::ScsiSelfTest& t : tests) {
        vcl::TListItem* row = lvwLog->Items()->Add();
        row->setCaption(std::to_string(t.entry));
        std::snprintf(sense, sizeof sense, "%X/%02Xh/%02Xh", t.senseKey & 0xFu, unsigned{t.asc}, unsigned{t.ascq});
        for (const std::string& cell : {drive::scsiSelfTestCodeText(t.code), drive::scsiSelfTestResultText(t.result),
                                        std::to_string(t.powerOnHours),
                                        t.firstFailure ? std::to_string(*t.firstFailure) : std::string("-"),
                                        std::string(t.senseKey || t.asc ? sense : "-")})
            row->SubItems()->Add(cell);
        if (drive::scsiSelfTestFailed(t.result))
            row->setTone(vcl::TItemTone::Alert, 2);
    }
    const bool running = !tests.empty() && tests.front().result == drive::kScsiSelfTestInProgress;
    StatusBar1->setSimpleText(tests.empty() ? "No self-tests have been logged." : running ? "Self-test in progress" : "");
}

void TfrmDriveLog::showErrorLog(const drive::ErrorLog& log)
{
    setCaption("Error log");
    setColumns({{"Error", 50}, {"Power-on hours", 95}, {"Command", 170}, {"Error register", 110}, {"LBA", 90},
                {"Status", 50}});
    vcl::TListUpdate update(lvwLog->Items());
    for (const drive::ErrorLogEntry& entry : log.entries) {
        const drive::ErrorCells cells = drive::formatError(entry);
        vcl::TListItem* row = lvwLog->Items()->Add();
        row->setCaption(cells.number);
        for (const std::string* cell : {&cells.hours, &cells.command, &cells.error, &cells.lba, &cells.status})
            row->SubItems()->Add(*cell);
        if (entry.unreadable())
            row->setTone(vcl::TItemTone::Warning, 3);
    }
    if (log.errorCount == 0 && log.entries.empty()) {
        StatusBar1->setSimpleText("No errors have been logged.");
        return;
    }
    const std::string count = std::to_string(log.errorCount) + (log.errorCount == 1 ? " error" : " errors");
    StatusBar1->setSimpleText(count + " logged; the newest " + std::to_string(log.entries.size()) + " shown.");
}

void TfrmDriveLog::refreshEvery(int intervalMs, std::function<void()> refresh)
{
    refresh_ = std::move(refresh);
    tmrRefresh->setInterval(intervalMs);
    tmrRefresh->setEnabled(static_cast<bool>(refresh_));
}

void TfrmDriveLog::tmrRefreshTimer(TObject*)
{
    if (refresh_)
        refresh_();
}
