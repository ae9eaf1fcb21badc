/*
 * Shows a drive's self-test log, error log or statistics in one shared list with a status bar line
 * beneath it. Each show method sets the caption, rebuilds the columns through setColumns, which
 * also empties the list, and then adds its rows and status text, so the methods can be called
 * again to redraw. Statistics first become plain rows in statisticRows, which hasStatistics uses
 * too. refreshEvery keeps a callback that the timer runs to bring the view up to date.
 */
#include "app/drive_log_dialog.h"

#include "drive/raw_readings.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace drive = vantrel::drive;

TfrmDriveLog::TfrmDriveLog(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
}

// The list gets no columns here and the form no caption; both depend on the log and come from the
// show method called afterwards.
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

// Old rows go together with the old columns, since their cells belong to the former layout. The
// show methods must therefore call this before adding rows.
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
        // The number is counted here from 1 in the order of the entries; it is not read from the
        // log.
        const drive::SelfTestCells cells = drive::formatSelfTest(entry, ++number);
        vcl::TListItem* row = lvwLog->Items()->Add();
        row->setCaption(cells.number);
        for (const std::string* cell : {&cells.test, &cells.status, &cells.remaining, &cells.hours, &cells.lba})
            row->SubItems()->Add(*cell);
        // Counting the caption as 0, cell 2 is the Status column.
        if (entry.status.failed())
            row->setTone(vcl::TItemTone::Alert, 2);
    }
    std::string status = log.entries.empty() ? "No self-tests have been logged." : "";
    // A running test replaces the message about an empty log, as a first test can be under way
    // before anything is logged.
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
        // The sense key is cut to its four bits, one hex digit. Key 3 with codes 11h and 00h reads
        // "3/11h/00h"; the longest form has 9 characters.
        std::snprintf(sense, sizeof sense, "%X/%02Xh/%02Xh", t.senseKey & 0xFu, unsigned{t.asc}, unsigned{t.ascq});
        // The texts are made for this list and live until the loop ends, so the references stay
        // valid. A missing first failure shows as "-", as does sense data whose key and first code
        // are both zero.
        for (const std::string& cell : {drive::scsiSelfTestCodeText(t.code), drive::scsiSelfTestResultText(t.result),
                                        std::to_string(t.powerOnHours),
                                        t.firstFailure ? std::to_string(*t.firstFailure) : std::string("-"),
                                        std::string(t.senseKey || t.asc ? sense : "-")})
            row->SubItems()->Add(cell);
        if (drive::scsiSelfTestFailed(t.result))
            row->setTone(vcl::TItemTone::Alert, 2);
    }
    // Only the first entry is asked whether it is in progress. The test for an empty list must
    // stand before front(), which needs an element.
    const bool running = !tests.empty() && tests.front().result == drive::kScsiSelfTestInProgress;
    StatusBar1->setSimpleText(tests.empty() ? "No self-tests have been logged." : running ? "Self-test in progress" : "");
}

namespace {

struct StatisticRow {
    std::string page, name, value, flags;
    bool alert = false;
};

const char* statisticsPageName(std::uint8_t page)
{
    static constexpr const char* kNames[] = {"List",           "General",     "Free-Fall", "Rotating Media",
                                             "General Errors", "Temperature", "Transport", "Solid State"};
    // The page number is the index, so the order of the names matters: page 7 is "Solid State",
    // and 8 or above falls to "Vendor".
    return page < std::size(kNames) ? kNames[page] : "Vendor";
}

// "18000000000 (9.2 TB)": the count, and what it comes to.
std::string withBytes(std::uint64_t count, std::uint64_t bytes)
{
    // The text of writtenText is reused for its size alone: everything up to and including the
    // first ": " is cut off. That separator must stay in its wording.
    std::string text = drive::writtenText(bytes);
    return std::to_string(count) + " (" + text.substr(text.find(": ") + 2) + ")";
}

std::string statisticValue(const drive::DeviceStatistic& s, std::uint64_t sectorBytes)
{
    // The value of a statistic not flagged valid has no meaning, so it is not shown, whatever its
    // unit.
    if (!s.flags.valid)
        return "-";
    const std::string n = std::to_string(s.value);
    switch (s.unit) {
    case drive::StatisticUnit::Hours: return n + " hours";
    case drive::StatisticUnit::Minutes: return n + " minutes";
    case drive::StatisticUnit::Milliseconds: return n + " ms";
    case drive::StatisticUnit::Celsius: return n + " " + drive::kDegreesCelsius;
    case drive::StatisticUnit::Percent: return n + "%";
    case drive::StatisticUnit::LogicalSectors:
        // The count is in sectors and the size in bytes: 18000000000 sectors of 512 bytes are
        // 9216000000000 bytes, shown as 9.2 TB.
        return withBytes(static_cast<std::uint64_t>(s.value), static_cast<std::uint64_t>(s.value) * sectorBytes);
    case drive::StatisticUnit::Count: break;
    }
    return n;
}

// Device statistics come first, then rows drawn from the NVMe health log or the SCSI log pages.
// Those added rows have no flags and show "-". The alert is set by drive::warns for a statistic
// and from 100% used for the wear rows; byte counts never set it.
std::vector<StatisticRow> statisticRows(const vantrel::reading::DriveReading& r)
{
    std::vector<StatisticRow> rows;
    char page[48];
    // Without identify data the sector size is taken as 512 bytes.
    const std::uint64_t sectorBytes = r.identifyData ? drive::logicalSectorBytes(*r.identifyData) : 512;
    for (const drive::DeviceStatistic& s : r.statistics) {
        std::snprintf(page, sizeof page, "%02Xh %s", unsigned{s.page}, statisticsPageName(s.page));
        rows.push_back({page, std::string(s.name), statisticValue(s, sectorBytes), drive::statisticFlagsText(s.flags),
                        drive::warns(s)});
    }
    const vantrel::reading::Endurance e = vantrel::reading::enduranceOf(r);
    if (r.nvme) {
        const std::string log = "Health log (02h)";
        rows.push_back({log, "Percentage Used", std::to_string(r.nvme->percentageUsed) + "%", "-",
                        r.nvme->percentageUsed >= 100});
        if (e.bytesWritten)
            rows.push_back({log, "Data Units Written", withBytes(r.nvme->dataUnitsWritten.low, *e.bytesWritten), "-"});
        if (e.bytesRead)
            rows.push_back({log, "Data Units Read", withBytes(r.nvme->dataUnitsRead.low, *e.bytesRead), "-"});
    } else if (r.scsi) {
        if (e.lifeUsed)
            rows.push_back({"Log page 11h", "Percentage Used", std::to_string(*e.lifeUsed) + "%", "-", *e.lifeUsed >= 100});
        // The figure is already in bytes, so it serves both as the count and as the size.
        if (e.bytesWritten)
            rows.push_back({"Log page 02h", "Bytes Processed (written)", withBytes(*e.bytesWritten, *e.bytesWritten), "-"});
        if (e.bytesRead)
            rows.push_back({"Log page 03h", "Bytes Processed (read)", withBytes(*e.bytesRead, *e.bytesRead), "-"});
    }
    return rows;
}

}  // namespace

// Builds the same rows that showStatistics lists, so the answer cannot differ from what the dialog
// would show for this reading.
bool hasStatistics(const vantrel::reading::DriveReading& reading)
{
    return !statisticRows(reading).empty();
}

void TfrmDriveLog::showStatistics(const vantrel::reading::DriveReading& reading)
{
    setCaption("Drive statistics");
    setClientSize(860, 380);  // the longest names and flags whole
    setColumns({{"Page", 125}, {"Statistic", 320}, {"Value", 165}, {"Flags", 225}});
    vcl::TListUpdate update(lvwLog->Items());
    const std::vector<StatisticRow> rows = statisticRows(reading);
    for (const StatisticRow& r : rows) {
        vcl::TListItem* row = lvwLog->Items()->Add();
        row->setCaption(r.page);
        for (const std::string* cell : {&r.name, &r.value, &r.flags})
            row->SubItems()->Add(*cell);
        if (r.alert)
            row->setTone(vcl::TItemTone::Warning, 2);
    }
    const vantrel::reading::Endurance e = vantrel::reading::enduranceOf(reading);
    std::string status = rows.empty() ? "The drive gives no statistics." : "";
    // Life used takes the place of the text set above; bytes written are added after it with a
    // comma.
    if (e.lifeUsed)
        status = drive::lifeUsedText(*e.lifeUsed);
    if (e.bytesWritten)
        status += (status.empty() ? "" : ", ") + drive::writtenText(*e.bytesWritten);
    StatusBar1->setSimpleText(status);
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
        // Cell 3, counted from the caption as 0, is the error register.
        if (entry.unreadable())
            row->setTone(vcl::TItemTone::Warning, 3);
    }
    // Both must be empty: a drive can count errors without giving entries, and the count is then
    // still reported.
    if (log.errorCount == 0 && log.entries.empty()) {
        StatusBar1->setSimpleText("No errors have been logged.");
        return;
    }
    const std::string count = std::to_string(log.errorCount) + (log.errorCount == 1 ? " error" : " errors");
    // The count and the number of entries are separate figures: a count of 12 with 5 entries reads
    // "12 errors logged; the newest 5 shown."
    StatusBar1->setSimpleText(count + " logged; the newest " + std::to_string(log.entries.size()) + " shown.");
}

// An empty function stops the refreshing, because the timer is enabled only when refresh_ holds
// something. The test reads refresh_ and not the parameter, which has been moved from by then.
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
