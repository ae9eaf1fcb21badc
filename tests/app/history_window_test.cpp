// The history store in the window: what changed since the earliest stored
// value in the hover texts of the SMART view and the disk table, the context
// menu's history entries (and why one is disabled), and the history dialog's
// title, table, plot and point texts, on a store the report's writer made.

#include "app/Unit1.h"
#include "app/history_dialog.h"
#include "app_harness.h"
#include "drive/nvme_readings.h"
#include "history_runs.h"
#include "history/store_path.h"
#include "history/writer.h"
#include "reading/drive_reading.h"
#include "temp_dir.h"

#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vantrel::testing {
namespace {

using Strings = std::vector<std::string>;

// Noon UTC, so the day is the same in every time zone the tests run in.
constexpr std::int64_t kOctober11 = 1791720000;   // 2026-10-11 12:00 UTC
// 22 days of 86400 seconds after kOctober11; kNovember20 follows 18 days later. The hover texts
// name the earlier day of a store, the dialog's table both.
constexpr std::int64_t kNovember2 = 1793620800;   // 2026-11-02 12:00 UTC
constexpr std::int64_t kNovember20 = 1795176000;  // 2026-11-20 12:00 UTC

// Points the window at a store of the test's own for the test's length.
class StoreFile {
public:
    // VANTREL_HISTORY must already be set at this point, since saved_ is built straight from what
    // getenv returns. The old value is kept before the body overwrites the variable, and dir_ is
    // declared before saved_ so that shown() has a directory to name.
    StoreFile() : saved_(std::getenv("VANTREL_HISTORY"))
    {
        ::setenv("VANTREL_HISTORY", shown().c_str(), 1);
    }
    // The body runs before dir_ is destroyed, so the variable no longer names the directory by the
    // time that goes. Tests declare the StoreFile ahead of the AppHarness for the same reason: the
    // window is gone before the variable changes back.
    ~StoreFile() { ::setenv("VANTREL_HISTORY", saved_.c_str(), 1); }
    std::string path() const { return dir_ / "history.sqlite3"; }
    // The copy the window reads.
    std::string shown() const { return history::publishedPath(path()); }

    // Appends the runs in the order given, and the callers pass the oldest first. The writer works
    // on path() while the window reads shown(), so a test that wants to spoil what the window sees
    // must change shown(). A failed ASSERT leaves this function but not the test that called it.
    void write(const std::vector<history::Run>& runs) const
    {
        std::string error;
        const auto writer = history::Writer::open(path(), error);
        ASSERT_TRUE(writer) << error;
        for (const history::Run& run : runs)
            ASSERT_TRUE(writer->append(run, error)) << error;
    }

private:
    TempDir dir_;
    std::string saved_;
};

std::vector<drive::AttributeReading> readingsOf(const sim::SimDrive& d)
{
    return drive::decodeAttributes(d.smartData, d.smartThresholds);
}

// Turns decoded readings into what a stored run holds for an ATA drive. The five values are given
// by position, so their order has to match the members of AtaValue. The kind keeps its default,
// unlike in nvmeSnapshot, and endurance is left unset.
history::DriveSnapshot ataSnapshot(const std::string& serial, const std::vector<drive::AttributeReading>& readings)
{
    history::DriveSnapshot s;
    s.serial = serial;
    s.model = "Meridian MD8020-A";
    for (const drive::AttributeReading& r : readings)
        s.attributes.push_back({r.id, r.current, r.worst, r.threshold, r.raw});
    return s;
}

history::DriveSnapshot nvmeSnapshot(const std::string& serial, const drive::NvmeHealth& health)
{
    history::DriveSnapshot s;
    s.serial = serial;
    s.kind = history::DriveKind::Nvme;
    // Goes from the critical warning row to the error log row, both included. The result of
    // readNvmeRow is dereferenced unchecked, so every code in this range must have a row.
    for (BYTE code = drive::kNvmeRowCriticalWarning; code <= drive::kNvmeRowErrorLogEntries; ++code)
        s.nvme.push_back({code, drive::readNvmeRow(code, health)->raw});
    return s;
}

// Gives a reference into the snapshot, so that a caller can alter one stored value in place. The
// attribute must be present, as the result of the search is dereferenced without a check, and the
// reference lasts only while the vector is not resized.
history::AtaValue& attribute(history::DriveSnapshot& s, BYTE id)
{
    return *std::find_if(s.attributes.begin(), s.attributes.end(), [id](const auto& a) { return a.id == id; });
}

// The NVMe counterpart of attribute(), with the same demand that the code is present. It returns
// the 128-bit value itself, of which the callers change the low half.
history::UInt128& field(history::DriveSnapshot& s, BYTE code)
{
    return std::find_if(s.nvme.begin(), s.nvme.end(), [code](const auto& v) { return v.code == code; })->value;
}

// History is looked up by serial number: a store that holds another serial gives this drive no
// history, as EntriesSayWhyThereIsNoHistory checks. These two must therefore equal the serials of
// the sample drives.
const char* const kWornSerial = "ME80W0RN7Q4X19B3T6C1";
const char* const kNvmeSerial = "MN71B0X4K2Q8L3T0J9R5";

// worn-disk's first disk as it is now, and on 2 November with 32 fewer
// reallocated sectors (current value 2 higher), 100 fewer power-on hours and
// another temperature.
void writeWornDiskStore(const StoreFile& store, const sim::SimDrive& disk)
{
    // The later run is the disk's real state and the earlier one is worked back from it, so the
    // expected differences hold whatever the sample's values are, as long as the raw values are at
    // least as large as what is taken off. Attribute 05 changes in both raw and current value and
    // gives two lines of hint; 09 changes in raw value alone and gives one.
    const history::DriveSnapshot now = ataSnapshot(kWornSerial, readingsOf(disk));
    history::DriveSnapshot then = now;
    attribute(then, 0x05).raw -= 32;
    attribute(then, 0x05).current += 2;
    attribute(then, 0x09).raw -= 100;
    attribute(then, 0xC2).raw -= 5;
    store.write({{kNovember2, {then}}, {kNovember20, {now}}});
}

// ide-nvme's worn NVMe drive as it is now, and on 11 October with 10 more
// percent of spare, 3 fewer media errors and 1000 fewer data units written.
void writeNvmeStore(const StoreFile& store, const sim::SimDrive& ssd)
{
    const history::DriveSnapshot now = nvmeSnapshot(kNvmeSerial, drive::decodeNvmeHealth(ssd.nvmeHealth));
    history::DriveSnapshot then = now;
    field(then, 0x03).low += 10;
    field(then, 0x0E).low -= 3;
    field(then, 0x07).low -= 1000;
    // The temperature is stored in kelvin and was 4 lower. It must not appear in the hover texts,
    // yet the dialog has to show it. All four changes touch the low half with no carry or borrow,
    // so the values must be large enough for the subtraction.
    field(then, 0x02).low -= 4;
    store.write({{kOctober11, {then}}, {kNovember20, {now}}});
}

// Finds a row of the SMART view by reading its caption as a hexadecimal number, so "C2" matches
// 0xC2, that is 194. A missing code is recorded as a failure with ADD_FAILURE, because ASSERT
// cannot be used in a function that returns a value; row 0 is then returned so that the caller can
// go on.
int rowWithCode(TForm1& f, int code)
{
    for (int i = 0; i < f.lvwData->Items()->Count(); ++i)
        if (std::strtol(f.lvwData->Items()->Item(i)->Caption().c_str(), nullptr, 16) == code)
            return i;
    ADD_FAILURE() << "no row " << code;
    return 0;
}

std::string hintOf(TForm1& f, int row)
{
    return f.lvwData->Items()->Item(row)->Hint();
}

// The history part of the context menu opened on `row`: each entry's
// caption, "(disabled)" after a disabled one's.
Strings historyEntries(TForm1& f, int row)
{
    // Opening the menu is what fills in the history entries for the row, so each call shows the
    // state of the store at that moment.
    f.lvwData->ContextPopup(f.lvwData->Items()->Item(row));
    Strings entries;
    bool past = false;
    for (int i = 0; i < f.popDrive->Items()->Count(); ++i) {
        const vcl::TMenuItem* item = f.popDrive->Items()->Items(i);
        if (past)
            entries.push_back(item->Caption() + (item->Enabled() ? "" : " (disabled)"));
        // Set after the test above, so the first separator starts the history part without being
        // listed in it. With no separator in the menu the result is empty.
        past = past || item->Caption() == "-";
    }
    f.popDrive->menu()->hide();
    return entries;
}

// Looks for an exact caption among the entries of the menu as last opened, so ContextPopup must
// have run for the wanted row. Gives null when there is no such entry.
vcl::TMenuItem* entry(TForm1& f, const std::string& caption)
{
    for (int i = 0; i < f.popDrive->Items()->Count(); ++i)
        if (f.popDrive->Items()->Items(i)->Caption() == caption)
            return f.popDrive->Items()->Items(i);
    return nullptr;
}

// Copies of what the dialog showed, taken while it was up, so that the tests can check them once
// it has closed.
struct ShownHistory {
    std::string caption, status;
    std::vector<Row> rows;
    std::vector<vcl::TPlotSeries> series;
    std::vector<std::string> tips;  // at each point's place, series by series
};

// Opens the menu on `row`, clicks the entry with this caption and returns what the dialog then
// holds. The modal handler stands in for running the dialog: it gets the form, copies its contents
// into `shown` and answers mrOk. It has to be in place before the click, which does not return
// until the handler has run.
ShownHistory showHistory(TForm1& f, int row, const std::string& caption)
{
    historyEntries(f, row);
    f.lvwData->ContextPopup(f.lvwData->Items()->Item(row));
    ShownHistory shown;
    vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
        auto* dialog = dynamic_cast<TfrmHistory*>(request.form);
        EXPECT_TRUE(dialog);
        // EXPECT_TRUE records a failure but goes on, so a null dialog still has to be kept from
        // the lines below.
        if (!dialog)
            return vcl::mrOk;
        shown.caption = dialog->Caption();
        shown.status = dialog->StatusBar1->SimpleText();
        shown.rows = AppHarness::rowsOf(*dialog->lvwPoints);
        // Gives the plot a definite size before any point's position is asked for, as the
        // positions are places within the widget.
        dialog->pltHistory->widget()->resize(600, 300);
        shown.series = dialog->pltHistory->Series();
        // The texts follow one another series by series: with two points in each, tips[0] and
        // tips[1] belong to the first series and tips[2] begins the second. Asking at the point's
        // own position tests the plot's hit finding along with the text.
        for (std::size_t s = 0; s < shown.series.size(); ++s)
            for (std::size_t i = 0; i < shown.series[s].points.size(); ++i)
                shown.tips.push_back(dialog->pltHistory->TipAt(dialog->pltHistory->PointPosition(s, i)));
        return vcl::mrOk;
    });
    vcl::TMenuItem* item = entry(f, caption);
    EXPECT_TRUE(item) << caption;
    // Without the entry nothing is clicked and an empty ShownHistory comes back; the failure has
    // been recorded by then.
    if (item)
        item->Click();
    f.popDrive->menu()->hide();
    return shown;
}

TEST(HistoryHover, SmartViewRowsTellWhatChangedSinceTheEarliestStoredValue)
{
    // The store exists before the window, but is written after it, because its contents are worked
    // out from the drive in the harness's own bus.
    StoreFile store;
    AppHarness app(AppHarness::sample("worn-disk"));
    writeWornDiskStore(store, *app.bus().model().drives[0]);
    TForm1& f = app.form();
    f.mnuPopDisks0(nullptr);
    struct Case {
        int code;
        const char* changes;  // the hint's last lines; null: no line of history
    };
    // The earlier run had a raw value 32 lower and a current value 2 higher, so the first goes up
    // and the second down. The expected text covers both lines, which also fixes their order.
    const Case cases[] = {
        {0x05, "Raw value up by 32 since 2026-11-02\nCurrent value down by 2 since 2026-11-02"},
        {0x09, "Raw value up by 100 since 2026-11-02"},
        {0xC2, nullptr},  // a temperature's start says nothing of wear
        {0x01, nullptr},  // stored, unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string hint = hintOf(f, rowWithCode(f, c.code));
        if (!c.changes) {
            EXPECT_EQ(hint.find(" since "), std::string::npos) << hint;
            continue;
        }
        // Strictly greater, so that the character before the expected ending exists when it is
        // read two lines below.
        ASSERT_GT(hint.size(), std::strlen(c.changes)) << hint;
        EXPECT_EQ(hint.substr(hint.size() - std::strlen(c.changes)), c.changes);
        EXPECT_EQ(hint[hint.size() - std::strlen(c.changes) - 1], '\n') << "a line of its own";
    }
}

// In this sample the IDE disk is row 0 of the disk table and the NVMe drive row 1. The disk table
// tells the spare and the media errors alone, while the SMART view also tells the data written;
// the temperature is told in neither, though it differs between the runs.
TEST(HistoryHover, NvmeRowsAndDiskTableTellTheirChanges)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("ide-nvme"));
    writeNvmeStore(store, *app.bus().model().drives[1]);
    TForm1& f = app.form();
    f.btnDisksClick(nullptr);
    const std::string watched =
        "Available spare down by 10 since 2026-10-11\nMedia and data integrity errors up by 3 since 2026-10-11";
    // Compares the end of the hint with both lines at once, so an additional line after or between
    // them would fail the test.
    const std::string diskHint = hintOf(f, 1);
    ASSERT_GT(diskHint.size(), watched.size());
    EXPECT_EQ(diskHint.substr(diskHint.size() - watched.size()), watched);
    EXPECT_EQ(diskHint.find("Data written"), std::string::npos) << "only the watched counts";
    EXPECT_EQ(hintOf(f, 0).find(" since "), std::string::npos) << "the IDE disk has no history";

    f.mnuPopDisks1(nullptr);
    const std::string written = hintOf(f, rowWithCode(f, 0x07));
    // The leading newline in the text searched for makes sure that the change starts a line of its
    // own.
    EXPECT_NE(written.find("\nData written up by 1000 since 2026-10-11"), std::string::npos) << written;
    EXPECT_NE(hintOf(f, rowWithCode(f, 0x03)).find("\nAvailable spare down by 10 since 2026-10-11"),
              std::string::npos);
    EXPECT_EQ(hintOf(f, rowWithCode(f, 0x02)).find(" since "), std::string::npos) << "temperature";
}

// Power On Hours is the useful counterexample: it went up by 100 in the store and the SMART view
// says so, but the disk table must not.
TEST(HistoryHover, DiskTableTellsTheWatchedCountsOnly)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("worn-disk"));
    writeWornDiskStore(store, *app.bus().model().drives[0]);
    TForm1& f = app.form();
    f.btnDisksClick(nullptr);
    const std::string hint = hintOf(f, 0);
    EXPECT_NE(hint.find("\nReallocated Sector Count up by 32 since 2026-11-02"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("Power On Hours Count up"), std::string::npos) << "not a watched count";
}

// Takes one window through a series of stores: none, one of another drive, one of this drive, one
// of a newer version and a file that is no database. The window is not rebuilt in between, so the
// menu must look at the store afresh whenever it opens.
TEST(HistoryMenu, EntriesSayWhyThereIsNoHistory)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("worn-disk"));
    const sim::SimDrive& disk = *app.bus().model().drives[0];
    TForm1& f = app.form();
    // The message names the copy the window reads, not the file the writer works on. It takes the
    // place of all the history entries, so one disabled entry is expected even in the disk table,
    // which otherwise offers several.
    const std::string noStore = "No history: there is no history store at " + store.shown() + " yet (disabled)";
    EXPECT_EQ(historyEntries(f, 0), Strings{noStore}) << "disk table";
    f.mnuPopDisks0(nullptr);
    EXPECT_EQ(historyEntries(f, rowWithCode(f, 0x05)), Strings{noStore}) << "SMART view";

    // A store of another drive: this one has none.
    store.write({{kNovember2, {ataDrive("OTHER SERIAL", 0, 10)}}});
    EXPECT_EQ(historyEntries(f, rowWithCode(f, 0x05)),
              Strings{"No history of Reallocated Sector Count is stored for this drive (disabled)"});
    // Both the writer's file and the copy are removed, so that the next store starts without the
    // other drive's run.
    std::filesystem::remove(store.path());
    std::filesystem::remove(store.shown());

    writeWornDiskStore(store, disk);
    EXPECT_EQ(historyEntries(f, rowWithCode(f, 0x05)), Strings{"History of Reallocated Sector Count..."});
    EXPECT_EQ(historyEntries(f, rowWithCode(f, 0x09)), Strings{"History of Power On Hours Count..."});
    f.btnDisksClick(nullptr);
    // An entry needs stored values, not a change: of these four attributes writeWornDiskStore
    // alters the reallocated sectors only, and the other three are offered as well.
    EXPECT_EQ(historyEntries(f, 0),
              (Strings{"History of Reallocated Sector Count...", "History of Current Pending Sector Count...",
                       "History of Off-line Scan Uncorrectable Sector Count...",
                       "History of Reported Uncorrectable Errors..."}));

    // A newer store, then one that is not SQLite: refused, and said why.
    queryText(store.shown(), "PRAGMA user_version = 1000");
    const Strings newer = historyEntries(f, 0);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_NE(newer[0].find("newer"), std::string::npos) << newer[0];
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the menu reads it.
    std::ofstream(store.shown(), std::ios::trunc) << "not a database, but a note";
    const Strings damaged = historyEntries(f, 0);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged[0].find("is not an SQLite database"), std::string::npos) << damaged[0];
    EXPECT_TRUE(damaged[0].starts_with("No history: ") && damaged[0].ends_with("(disabled)"));
}

TEST(HistoryDialog, AtaTitleTablePlotAndPointTexts)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("worn-disk"));
    const std::vector<drive::AttributeReading> now = readingsOf(*app.bus().model().drives[0]);
    // Refers to an element of `now`, which must therefore stay alive and unchanged to the end of
    // the test.
    const drive::AttributeReading& realloc = *std::find_if(now.begin(), now.end(), [](auto& r) { return r.id == 5; });
    writeWornDiskStore(store, *app.bus().model().drives[0]);
    TForm1& f = app.form();
    f.mnuPopDisks0(nullptr);
    const ShownHistory shown = showHistory(f, rowWithCode(f, 0x05), "History of Reallocated Sector Count...");

    EXPECT_EQ(shown.caption, "History: Reallocated Sector Count - Meridian MD8020-A");
    const auto text = [](unsigned long long v) { return std::to_string(v); };
    // Oldest row first, with time, raw value, current value, worst value and threshold. Worst
    // value and threshold are the same in both rows because the earlier snapshot was copied from
    // the later one and these two were left alone.
    EXPECT_EQ(shown.rows,
              (std::vector<Row>{{app::timeText(kNovember2), text(realloc.raw - 32), text(realloc.current + 2u),
                                 text(realloc.worst), text(realloc.threshold)},
                                {app::timeText(kNovember20), text(realloc.raw), text(realloc.current),
                                 text(realloc.worst), text(realloc.threshold)}}));
    EXPECT_EQ(shown.status, "2 stored values from " + app::timeText(kNovember2) + " to "
                                + app::timeText(kNovember20) + "; each holds until the next.");
    // Raw value, current value and threshold, each a line of both points.
    ASSERT_EQ(shown.series.size(), 3u);
    Strings names;
    for (const vcl::TPlotSeries& s : shown.series) {
        names.push_back(s.name);
        EXPECT_EQ(s.points.size(), 2u);
    }
    EXPECT_EQ(names, (Strings{"Raw value (left scale)", "Current value (right scale)", "Threshold (right scale)"}));
    // Points run from old to new, so index 1 is the disk as it is now and index 0 the state of 2
    // November, whose current value was 2 higher.
    EXPECT_EQ(shown.series[0].points[1].value, static_cast<double>(realloc.raw));
    EXPECT_EQ(shown.series[1].points[0].value, realloc.current + 2.0);
    EXPECT_EQ(shown.series[2].points[0].value, static_cast<double>(realloc.threshold));
    EXPECT_EQ(shown.tips[0], app::timeText(kNovember2) + ": raw value " + text(realloc.raw - 32));
    EXPECT_EQ(shown.tips[1], app::timeText(kNovember20) + ": raw value " + text(realloc.raw));
}

// An NVMe value has no current value or threshold beside it, so the table has two columns and the
// plot one series. Numbers are compared as decimal text, which keeps all digits of a 128-bit count
// where a double could lose some.
TEST(HistoryDialog, NvmeValueExactlyAsStored)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("ide-nvme"));
    const drive::NvmeHealth health = drive::decodeNvmeHealth(app.bus().model().drives[1]->nvmeHealth);
    writeNvmeStore(store, *app.bus().model().drives[1]);
    TForm1& f = app.form();
    f.mnuPopDisks1(nullptr);
    const ShownHistory written = showHistory(f, rowWithCode(f, 0x07), "History of Data Units Written...");
    EXPECT_TRUE(written.caption.starts_with("History: Data Units Written - ")) << written.caption;
    // A copy, lowered by the same 1000 that writeNvmeStore takes off for 11 October.
    history::UInt128 before = health.dataUnitsWritten;
    before.low -= 1000;
    const std::string after = drive::decimalText(health.dataUnitsWritten);
    EXPECT_EQ(written.rows, (std::vector<Row>{{app::timeText(kOctober11), drive::decimalText(before)},
                                              {app::timeText(kNovember20), after}}));
    ASSERT_EQ(written.series.size(), 1u);
    EXPECT_EQ(written.tips[1], app::timeText(kNovember20) + ": value " + drive::decimalText(health.dataUnitsWritten));

    // The temperature as the view shows it, in degrees Celsius.
    const ShownHistory temperature = showHistory(f, rowWithCode(f, 0x02), "History of Composite Temperature...");
    ASSERT_EQ(temperature.rows.size(), 2u);
    EXPECT_EQ(temperature.rows[1][1], std::to_string(drive::kelvinToCelsius(health.temperatureKelvin)));
    // The earlier run is 4 kelvin lower, which is also 4 degrees Celsius lower, so the difference
    // survives the conversion.
    EXPECT_EQ(temperature.rows[0][1], std::to_string(drive::kelvinToCelsius(health.temperatureKelvin) - 4));
}

// The entry is enabled when the menu opens, and the store is spoilt before the click. The dialog
// must read the store itself, show no points and give the reason in its status bar, while its
// title still names the value and the drive.
TEST(HistoryDialog, StoreDamagedAfterTheMenuOpenedSaysWhy)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("worn-disk"));
    writeWornDiskStore(store, *app.bus().model().drives[0]);
    TForm1& f = app.form();
    f.mnuPopDisks0(nullptr);
    const int row = rowWithCode(f, 0x05);
    f.lvwData->ContextPopup(f.lvwData->Items()->Item(row));
    f.popDrive->menu()->hide();
    std::ofstream(store.shown(), std::ios::trunc) << "damaged";
    ShownHistory shown;
    vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
        auto* dialog = dynamic_cast<TfrmHistory*>(request.form);
        shown.status = dialog ? dialog->StatusBar1->SimpleText() : "";
        shown.caption = dialog ? dialog->Caption() : "";
        // A missing dialog counts as -1, so it cannot pass for a dialog with an empty table.
        EXPECT_EQ(dialog ? dialog->lvwPoints->Items()->Count() : -1, 0);
        return vcl::mrOk;
    });
    // Hiding the menu leaves its entries in place, so the entry can still be found and clicked. It
    // is dereferenced without a check and must be there.
    entry(f, "History of Reallocated Sector Count...")->Click();
    EXPECT_EQ(shown.caption, "History: Reallocated Sector Count - Meridian MD8020-A");
    EXPECT_NE(shown.status.find("is not an SQLite database"), std::string::npos) << shown.status;
}

// ssd-statistics' drive at `position` as the listing reads it: at 0 the SATA
// SSD at 93% used with 25.4 TB written, at 2 an IDE disk without log 04h,
// at 3 an NVMe SSD.
reading::DriveReading ssdStatisticsDrive(int position, platform::DriveKind kind = platform::DriveKind::Ata)
{
    // Opens the sample anew on each call and returns the reading by value, so the result does not
    // depend on a window or on a bus kept by the test. For position 3 the caller has to pass the
    // NVMe kind, as the default is ATA.
    const auto bus = AppHarness::sample("ssd-statistics");
    const auto session = bus->opener()({"test", 0, 0, 0});
    return reading::readDrive(*session, position, kind);
}

// The drive's life used and bytes written on 2 and 20 November.
void writeWearStore(const StoreFile& store, const reading::DriveReading& drive, std::int64_t lifeUsedThen,
                    std::uint64_t writtenThen)
{
    // The second run takes its figures from the drive itself, so the arguments alone decide how
    // much has changed. No attributes are stored, which lets a test tell a drive with endurance
    // history from one with attribute history.
    const reading::Endurance now = reading::enduranceOf(drive);
    history::DriveSnapshot then;
    then.serial = drive.serial;
    then.model = drive.model;
    then.endurance = {lifeUsedThen, writtenThen};
    history::DriveSnapshot later = then;
    later.endurance = {now.lifeUsed, now.bytesWritten};
    store.write({{kNovember2, {then}}, {kNovember20, {later}}});
}

TEST(HistoryHover, DiskTableTellsLifeUsedUpSinceTheEarliestStoredValue)
{
    const reading::DriveReading ssd = ssdStatisticsDrive(0);
    // The expected lines below are worked out from 93, so the test stops here if the sample gives
    // another figure.
    ASSERT_EQ(reading::enduranceOf(ssd).lifeUsed, 93);
    // From 80 to 93 is 13 points, and from 92 it is 1, which takes the singular. An equal value
    // gives no line, and neither does 95, from which the drive went down by 2.
    const struct {
        std::int64_t then;
        const char* line;  // null: no line of it
    } cases[] = {
        {80, "Life used up by 13 points since 2026-11-02"},
        {92, "Life used up by 1 point since 2026-11-02"},
        {93, nullptr},
        {95, nullptr},  // fell: the drive's own reckoning, no wear undone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        // A store for each case, made before HistoryStore is constructed, because that finds the
        // file through VANTREL_HISTORY.
        StoreFile store;
        writeWearStore(store, ssd, c.then, 20000000000000);
        // The whole text is compared, not its end. Bytes written went up from 20 TB to 25.4 TB in
        // the same store, so this also shows that their change is not told.
        EXPECT_EQ(app::HistoryStore().watchedChanges(ssd), c.line ? c.line : "");
    }
    // The serial matches, so the drive has a stored run, but one with attributes in place of
    // endurance figures.
    StoreFile none;
    none.write({{kNovember2, {ataDrive(ssd.serial, 0, 10)}}});
    EXPECT_EQ(app::HistoryStore().watchedChanges(ssd), "") << "no life used stored";
}

TEST(HistoryMenu, DiskTableOffersLifeUsedAndBytesWrittenWhereTheDriveGivesThem)
{
    const auto names = [](const std::vector<app::HistoryValue>& values) {
        Strings n;
        for (const app::HistoryValue& v : values)
            n.push_back(v.name);
        return n;
    };
    const reading::DriveReading ssd = ssdStatisticsDrive(0);
    // The attributes come first, then life used at index 4 and bytes written at index 5. The tests
    // below pick values by these positions, so a change of order has to be carried through to
    // them.
    EXPECT_EQ(names(app::watchedValues(ssd)),
              (Strings{"Reallocated Sector Count", "Current Pending Sector Count",
                       "Off-line Scan Uncorrectable Sector Count", "Reported Uncorrectable Errors", "Life Used",
                       "Bytes Written"}));
    EXPECT_EQ(names(app::watchedValues(ssdStatisticsDrive(2))),
              (Strings{"Reallocated Sector Count", "Current Pending Sector Count",
                       "Off-line Scan Uncorrectable Sector Count", "Reported Uncorrectable Errors"}))
        << "no log 04h";
    EXPECT_EQ(names(app::watchedValues(ssdStatisticsDrive(3, platform::DriveKind::Nvme))),
              (Strings{"Available Spare", "Media and Data Integrity Errors", "Life Used", "Bytes Written"}));

    StoreFile store;
    writeWearStore(store, ssd, 80, 1);
    // Constructed after the store is written, so that it finds the runs. holds() asks about one
    // value, not the drive: the same run has life used and bytes written but no reallocated
    // sectors.
    const app::HistoryStore shown;
    const std::vector<app::HistoryValue> values = app::watchedValues(ssd);
    EXPECT_TRUE(shown.holds(values[4]));
    EXPECT_TRUE(shown.holds(values[5]));
    EXPECT_FALSE(shown.holds(values[0])) << "no attribute stored";
}

TEST(HistoryDialog, LifeUsedInPercentAndBytesWrittenInTerabytes)
{
    const reading::DriveReading ssd = ssdStatisticsDrive(0);
    ASSERT_EQ(reading::enduranceOf(ssd).bytesWritten, 25400000000000u);
    StoreFile store;
    // 20000499999999 bytes are 20000.499999999 GB. The fraction is dropped, which leaves 20000 GB
    // and is shown as 20.000 TB; the exact count stands in a column of its own.
    writeWearStore(store, ssd, 80, 20000499999999);  // rounds down to the GB
    const std::vector<app::HistoryValue> values = app::watchedValues(ssd);
    // Fills the dialog directly, with no main window, menu or modal handler. The value and a newly
    // constructed HistoryStore are all that showHistory needs here.
    const auto show = [](const app::HistoryValue& value) {
        TfrmHistory dialog(nullptr);
        dialog.showHistory(value, app::HistoryStore());
        dialog.pltHistory->widget()->resize(600, 300);
        ShownHistory shown;
        shown.caption = dialog.Caption();
        shown.status = dialog.StatusBar1->SimpleText();
        shown.rows = AppHarness::rowsOf(*dialog.lvwPoints);
        shown.series = dialog.pltHistory->Series();
        // at(0) throws if the dialog drew no series, which ends the test with a failure instead of
        // reading past an empty vector.
        for (std::size_t i = 0; i < shown.series.at(0).points.size(); ++i)
            shown.tips.push_back(dialog.pltHistory->TipAt(dialog.pltHistory->PointPosition(0, i)));
        return shown;
    };

    const ShownHistory used = show(values[4]);
    EXPECT_EQ(used.caption, "History: Life Used - Meridian MS9400 1TB");
    EXPECT_EQ(used.rows, (std::vector<Row>{{app::timeText(kNovember2), "80"}, {app::timeText(kNovember20), "93"}}));
    ASSERT_EQ(used.series.size(), 1u);
    EXPECT_EQ(used.series[0].points[1].value, 93.0);
    EXPECT_EQ(used.tips[1], app::timeText(kNovember20) + ": life used 93%");

    const ShownHistory bytes = show(values[5]);
    EXPECT_EQ(bytes.caption, "History: Bytes Written - Meridian MS9400 1TB");
    EXPECT_EQ(bytes.rows, (std::vector<Row>{{app::timeText(kNovember2), "20.000", "20000499999999"},
                                            {app::timeText(kNovember20), "25.400", "25400000000000"}}));
    ASSERT_EQ(bytes.series.size(), 1u);
    // The scale is in terabytes, so the byte count has been divided and is compared with a
    // tolerance of a few units in the last place. The life used above is a whole number and can be
    // compared exactly.
    EXPECT_DOUBLE_EQ(bytes.series[0].points[1].value, 25.4);  // TB on the scale
    EXPECT_EQ(bytes.tips[0], app::timeText(kNovember2) + ": written 20.000 TB");
    EXPECT_EQ(bytes.status, "2 stored values from " + app::timeText(kNovember2) + " to "
                                + app::timeText(kNovember20) + "; each holds until the next.");
}

// Follows the same figures through the real window: the row's hint, the menu's entries and the
// dialog opened from one of them. The tests above use HistoryStore, watchedValues and the dialog
// directly, so this one covers how the form joins them.
TEST(HistoryHover, DiskTableRowTellsLifeUsedUpAndOffersItsHistory)
{
    StoreFile store;
    AppHarness app(AppHarness::sample("ssd-statistics"));
    writeWearStore(store, ssdStatisticsDrive(0), 80, 20000000000000);
    TForm1& f = app.form();
    f.btnDisksClick(nullptr);
    const std::string hint = hintOf(f, 0);
    EXPECT_TRUE(hint.ends_with("\nLife used up by 13 points since 2026-11-02")) << hint;
    const Strings entries = historyEntries(f, 0);
    // An ASSERT, because the lines after it index up to 5.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[4], "History of Life Used...");
    EXPECT_EQ(entries[5], "History of Bytes Written...");
    const ShownHistory shown = showHistory(f, 0, "History of Bytes Written...");
    EXPECT_EQ(shown.caption, "History: Bytes Written - Meridian MS9400 1TB");
    EXPECT_EQ(shown.rows.size(), 2u);
}

}  // namespace
}  // namespace vantrel::testing
