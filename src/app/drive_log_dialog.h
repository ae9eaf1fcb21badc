#pragma once
// A drive's own log as a table: the self-test log (newest first, a test in
// progress with its part left), the error log (the count and the newest
// entries), or the drive's statistics. Shown modally; while shown it asks for its contents anew on a
// timer, so a running test's progress and its end appear there.

#include "drive/error_log.h"
#include "reading/drive_reading.h"
#include "drive/scsi_health.h"
#include "drive/self_tests.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"

#include <functional>
#include <optional>

using vcl::TObject;

class TfrmDriveLog : public vcl::TForm {
public:
    explicit TfrmDriveLog(vcl::TComponent* owner);

    vcl::TListView* lvwLog;
    vcl::TStatusBar* StatusBar1;
    vcl::TTimer* tmrRefresh;

    // `running`: the drive's self-test execution status when it reads one.
    void showSelfTestLog(const vantrel::drive::SelfTestLog& log,
                         std::optional<vantrel::drive::SelfTestStatus> running);
    void showErrorLog(const vantrel::drive::ErrorLog& log);
    // A SCSI disk's self-test results, newest first.
    void showScsiSelfTests(const std::vector<vantrel::drive::ScsiSelfTest>& tests);
    // Every statistic the drive gives: an ATA disk's Device Statistics, an
    // NVMe controller's or a SCSI disk's endurance and bytes moved.
    void showStatistics(const vantrel::reading::DriveReading& reading);
    // Called every `intervalMs` while the dialog is shown; null: never.
    void refreshEvery(int intervalMs, std::function<void()> refresh);

    void tmrRefreshTimer(TObject* Sender);

private:
    void createComponents();
    void setColumns(std::initializer_list<std::pair<const char*, int>> columns);

    std::function<void()> refresh_;
};

// Whether the drive gives any statistic the statistics dialog shows.
bool hasStatistics(const vantrel::reading::DriveReading& reading);
