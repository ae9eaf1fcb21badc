// vantrel-report --history: the run kept in the history store alongside the
// other outputs, and the exit bits when one of them cannot be written.

#include "report/history_record.h"

#include "ata_blocks.h"
#include "history/reader.h"
#include "history/store_path.h"
#include "platform/sim/sim_bus.h"
#include "report/report_command.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vantrel::report {
namespace {

using platform::ScopedPlatform;
using sim::SimBus;
using sim::SimBusModel;
using sim::SimDrive;
using testing::TempDir;

// An ATA disk with attribute 05h in slot 0, threshold 36, and 09h in slot 1, threshold 0. Both
// current values stand above their thresholds, so the verdict turns on the reallocated count
// alone: 0 is fine, 8 gives a warning.
SimDrive disk(const std::string& serial, BYTE reallocated)
{
    SimDrive d;
    testing::putAtaText(d.identify, 54, 40, "HISTORY DISK");
    testing::putAtaText(d.identify, 20, 20, serial);
    testing::putAtaText(d.identify, 46, 8, "FW1");
    testing::putAttribute(d.smartData, 0, 0x05, 0x0033, 100, 100);
    testing::putThreshold(d.smartThresholds, 0, 0x05, 36);
    // The attribute table starts at byte 2 and the raw value 5 bytes into an entry, so slot 0's
    // low raw byte is byte 7. Being one byte, the count can go no higher than 255.
    d.smartData[2 + 5] = reallocated;  // the raw value's low byte
    testing::putAttribute(d.smartData, 1, 0x09, 0x0032, 99, 99);
    testing::putThreshold(d.smartThresholds, 1, 0x09, 0);
    return d;
}

struct Outcome {
    // Holds -1 until runReport returns, a value none of the exit bits can be mistaken for.
    int status = -1;
    std::string out, err;
};

// Each call builds a new simulated bus from the model, so nothing but the files named in the
// arguments carries over from one run to the next. The platform object must outlive runReport,
// which opens its drives through it.
Outcome run(const SimBusModel& model, const std::vector<std::string>& args)
{
    auto bus = std::make_shared<SimBus>(model);
    ScopedPlatform platform(bus->opener());
    std::ostringstream out, err;
    Outcome r;
    r.status = runReport(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Counts the runs a reader can see from time 0 on. A missing store, a file that does not open and
// a failed query all give 0, so a caller that must tell them apart has to open the reader itself.
std::size_t storedRuns(const std::string& path)
{
    std::string error;
    const auto reader = history::Reader::open(path, error);
    const auto runs = reader ? reader->runTimes(0, error) : std::nullopt;
    return runs ? runs->size() : 0;
}

TEST(ReportHistory, EachRunIsKeptWithOnlyWhatChanged)
{
    TempDir dir;
    const std::string store = dir / "history.sqlite3";
    SimBusModel model;
    model.drives[0] = disk("S0", 0);
    model.drives[1] = disk("S1", 0);
    ASSERT_EQ(run(model, {"--history", store}).status, 0);
    // Between the two runs S1's count goes from 0 to 8 while S0 stays as it was. That is the whole
    // difference the store may record.
    model.drives[1] = disk("S1", 8);
    const Outcome second = run(model, {"--history=" + store});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");  // the store alone was asked for
    EXPECT_EQ(second.err, "");

    std::string error;
    const auto reader = history::Reader::open(store, error);
    ASSERT_TRUE(reader) << error;
    // Both runs are on record even though S0 added no point in the second: the list of runs is
    // kept apart from the series of values.
    EXPECT_EQ(reader->runTimes(0, error)->size(), 2u);
    const auto unchanged = reader->ataSeries("S0", 0x05, error);
    const auto grown = reader->ataSeries("S1", 0x05, error);
    ASSERT_TRUE(unchanged && grown) << error;
    // Two runs but one point for S0, since its value did not change; S1 has two, 0 and then 8.
    EXPECT_EQ(unchanged->points.size(), 1u);
    ASSERT_EQ(grown->points.size(), 2u);
    EXPECT_EQ(grown->points[0].raw, 0u);
    EXPECT_EQ(grown->points[1].raw, 8u);
    EXPECT_EQ(grown->points[1].threshold, 36);
    const auto states = reader->states("S1", error);
    ASSERT_TRUE(states) << error;
    EXPECT_EQ(states->back().verdict, history::Verdict::Warning);
    // The reasons as the report gives them, each line whole.
    EXPECT_TRUE(states->front().reasons.empty());
    ASSERT_EQ(states->back().reasons.size(), 1u);
    const std::string& reason = states->back().reasons[0];
    EXPECT_EQ(reason.rfind("Warning: ", 0), 0u) << reason;
    // The model still has the 8 sectors, so a plain JSON run must contain the stored reason
    // between quotes, word for word. This run names no store and adds nothing to it.
    EXPECT_NE(run(model, {"--json"}).out.find('"' + reason + '"'), std::string::npos) << reason;
}

TEST(ReportHistory, ExitBitsSayWhichOutputWasNotWritten)
{
    SimBusModel model;
    model.drives[0] = disk("S0", 0);
    SimBusModel failing = model;
    // A current value of 36 against a threshold of 36 already fails: reaching the threshold is
    // enough.
    testing::putAttribute(failing.drives[0]->smartData, 0, 0x05, 0x0033, 36, 36);  // at its threshold

    struct Case {
        const char* what;
        SimBusModel model;
        // A bad store is a file of 512 x characters, which SQLite cannot open as a database. A bad
        // metrics path lies in a folder that does not exist.
        bool goodStore, goodMetrics;
        std::vector<std::string> args;  // {store} and {metrics} stand for the files
        int status;
        std::string message;  // on standard error; empty: nothing
        bool printed;         // standard output
    };
    // As long as another output got through, a refused store adds kExitHistoryNotWritten to
    // whatever the drives' state sets, as the failing drive's row shows. When no output got
    // through, the status is kExitNothingWritten alone, and then even the JSON is held back. A
    // metrics file that fails while the history is kept leaves the status at 0 and is told on
    // standard error.
    const Case cases[] = {
        {"history alone", model, true, true, {"--history", "{store}"}, 0, "", false},
        {"history and JSON", model, true, true, {"--json", "--history", "{store}"}, 0, "", true},
        {"history not written, JSON was", model, false, true, {"--json", "--history", "{store}"},
         kExitHistoryNotWritten, "is not an SQLite database; the history was not written", true},
        {"history not written, metrics were", model, false, true, {"--prometheus", "{metrics}", "--history", "{store}"},
         kExitHistoryNotWritten, "; the history was not written", false},
        {"a failing drive, history not written", failing, false, true, {"--json", "--history", "{store}"},
         kExitFailing | kExitHistoryNotWritten, "; the history was not written", true},
        {"history alone, not written", model, false, true, {"--history", "{store}"}, kExitNothingWritten,
         "is not an SQLite database; nothing was written", false},
        {"no textfile folder, history written", model, true, false, {"--prometheus", "{metrics}", "--history", "{store}"},
         0, "; {metrics} is left as it was", false},
        {"neither written", model, false, false, {"--json", "--prometheus", "{metrics}", "--history", "{store}"},
         kExitNothingWritten, "nothing was written", false},
        {"--history without a file", model, true, true, {"--history"}, kExitNothingWritten, "--history needs a file name",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = dir / "history.sqlite3";
        const std::string metrics = c.goodMetrics ? dir / "vantrel.prom" : dir / "no folder/vantrel.prom";
        // Put there before the run, so that the writer meets a foreign file instead of creating a
        // new store.
        if (!c.goodStore)
            testing::writeFile(store, std::string(512, 'x'));
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            a = a == "{store}" ? store : a == "{metrics}" ? metrics : a;

        std::string message = c.message;
        // The metrics path is known only now, since each case has its own folder; the 9 is the
        // length of the placeholder.
        if (const auto at = message.find("{metrics}"); at != std::string::npos)
            message.replace(at, 9, metrics);

        const Outcome r = run(c.model, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!message.empty()) {
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(!r.out.empty(), c.printed) << r.out;
        // A usable path is not enough: with --history lacking its file name the command stops
        // before writing, and the store stays without runs.
        const bool storeWritten = c.goodStore && c.status != kExitNothingWritten;
        EXPECT_EQ(storedRuns(store), storeWritten ? 1u : 0u);
        if (!c.goodStore) {
            // A file that is no store keeps its bytes, 512 of them, whether or not the other
            // outputs succeeded.
            EXPECT_EQ(testing::readFile(store), std::string(512, 'x'));
        }
    }
}

// The value of the sample line that starts with `name` and a blank; empty
// when there is none.
std::string sample(const std::string& metrics, const std::string& name)
{
    std::istringstream lines(metrics);
    // The blank after the name keeps out longer names that begin the same way, and also samples
    // with labels, where a brace follows the name. HELP and TYPE lines start with a hash and do
    // not match either.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ' '))
            return line.substr(name.size() + 1);
    return {};
}

TEST(ReportHistory, MetricsSayWhetherTheRunWasStoredAndWhenTheNewestStoredRunWas)
{
    TempDir dir;
    const std::string store = dir / "history.sqlite3";
    const std::string metrics = dir / "vantrel.prom";
    SimBusModel model;
    model.drives[0] = disk("S0", 0);
    const std::vector<std::string> args = {"--prometheus", metrics, "--history", store};

    ASSERT_EQ(run(model, args).status, 0);
    std::string text = testing::readFile(metrics);
    const std::string firstRun = sample(text, "vantrel_report_time_seconds");
    ASSERT_FALSE(firstRun.empty()) << text;
    EXPECT_EQ(sample(text, "vantrel_history_stored"), "1");
    // Compared as text with the report's own time: the run just stored is the newest one, so both
    // samples must print the same figure.
    EXPECT_EQ(sample(text, "vantrel_history_last_stored_timestamp_seconds"), firstRun);

    // A store the writer refuses: readers still see the first run.
    testing::writeFile(store, std::string(512, 'x'));
    // Writing over the store leaves the published copy in its own file, which is why the first
    // run's time can still be given while the stored flag drops to 0.
    const Outcome refused = run(model, args);
    EXPECT_EQ(refused.status, kExitHistoryNotWritten) << refused.err;
    text = testing::readFile(metrics);
    EXPECT_EQ(sample(text, "vantrel_history_stored"), "0");
    EXPECT_EQ(sample(text, "vantrel_history_last_stored_timestamp_seconds"), firstRun);
    EXPECT_EQ(testing::readFile(store), std::string(512, 'x'));

    // Nothing ever published: no time to give.
    std::filesystem::remove(history::publishedPath(store));
    run(model, args);
    text = testing::readFile(metrics);
    EXPECT_EQ(sample(text, "vantrel_history_stored"), "0");
    // The searched name ends in a blank, so it would match a HELP line as well as a sample. The
    // whole family has to be absent, not merely its value.
    EXPECT_EQ(text.find("vantrel_history_last_stored_timestamp_seconds "), std::string::npos) << text;

    // Without a history, neither family.
    ASSERT_EQ(run(model, {"--prometheus", metrics}).status, 0);
    EXPECT_EQ(testing::readFile(metrics).find("vantrel_history_"), std::string::npos);
}

TEST(ReportHistory, RunTakesEveryDriveWithSmartDataAndItsExactValues)
{
    Report report;
    report.time = 1767225600;
    reading::DriveReading ata;
    ata.kind = DriveKind::Ata;
    ata.position = 0;
    ata.serial = "  ATA1";
    ata.device = "sda";
    ata.model = "DISK";
    ata.identified = ata.dataRead = ata.thresholdsRead = true;
    ata.assessment = drive::Assessment::ThresholdsKept;
    // The raw value has more than the count in it: the low word is 8, while the bytes AA and BB
    // above it must reach the history unchanged.
    ata.attributes = {{0x05, 0x33, 99, 98, 36, 0x0000BBAA0008, 0}};  // 8 reallocated sectors
    // Still carries the attribute list copied from the first disk. The empty list expected for it
    // later therefore shows that the dataRead flag decides, not a lack of values; the sleeping
    // copy works the same way.
    reading::DriveReading unread = ata;
    unread.serial = "ATA2";
    unread.dataRead = false;
    reading::DriveReading asleep = ata;
    asleep.serial = "ATA3";
    asleep.asleep = true;
    asleep.assessment = drive::Assessment::Unknown;
    reading::DriveReading cd;
    cd.kind = DriveKind::Atapi;
    cd.serial = "CD";
    cd.identified = true;
    reading::DriveReading nvme;
    nvme.kind = DriveKind::Nvme;
    nvme.position = 4;
    nvme.serial = "NV1";
    nvme.identified = nvme.dataRead = nvme.thresholdsRead = true;
    nvme.nvme = drive::NvmeHealth{};
    nvme.nvme->availableSpare = 97;
    nvme.nvme->temperatureKelvin = 310;
    // Low half first, then high. In bytes this figure would need more than 64 bits, so the
    // endurance must leave it out while the raw pair is kept whole.
    nvme.nvme->dataUnitsWritten = {0xFFFFFFFFFFFFFFFFull, 0x2};
    reading::DriveReading sas;
    sas.kind = DriveKind::Scsi;
    sas.position = 5;
    sas.serial = "SAS1";
    sas.identified = sas.dataRead = sas.thresholdsRead = true;
    sas.scsi = drive::ScsiHealth{};
    sas.scsi->temperature = 41;
    sas.scsi->grownDefects = 9;
    sas.scsi->read.uncorrected = 8;
    sas.scsi->write.bytesProcessed = 4000000000000;
    sas.scsi->percentageUsed = 12;
    // A disk that answers no health page: it has nothing to keep, and is
    // not stored as unreadable.
    reading::DriveReading virtualDisk = sas;
    virtualDisk.serial = "QM00005";
    virtualDisk.scsi = drive::ScsiHealth{};
    // The order sets the indexes used below. With the CD dropped, the NVMe drive moves from 4 to 3
    // and the SAS disk from 5 to 4 in the run; the report itself keeps all seven, with the virtual
    // disk at 6.
    for (const reading::DriveReading& d : {ata, unread, asleep, cd, nvme, sas, virtualDisk})
        report.drives.push_back(recordOf(d));

    const history::Run r = historyRun(report);
    EXPECT_EQ(r.time, report.time);
    ASSERT_EQ(r.drives.size(), 5u);  // no ATAPI, no disk without health
    EXPECT_EQ(r.drives[0].serial, "  ATA1");  // the store trims it
    EXPECT_EQ(r.drives[0].device, "sda");
    EXPECT_EQ(r.drives[0].verdict, history::Verdict::Warning);
    EXPECT_EQ(r.drives[0].reasons, report.drives[0].reasons());
    EXPECT_EQ(r.drives[0].reasons.size(), 1u);
    EXPECT_EQ(r.drives[0].assessment, history::Assessment::ThresholdsKept);
    ASSERT_EQ(r.drives[0].attributes.size(), 1u);
    EXPECT_EQ(r.drives[0].attributes[0], (history::AtaValue{0x05, 99, 98, 36, 0x0000BBAA0008}));
    EXPECT_EQ(r.drives[1].verdict, history::Verdict::Unknown);
    EXPECT_TRUE(r.drives[1].reasons.empty());
    EXPECT_TRUE(r.drives[1].attributes.empty());  // no answer is no change
    EXPECT_TRUE(r.drives[2].asleep);  // recorded as asleep, without values
    EXPECT_EQ(r.drives[2].verdict, history::Verdict::Unknown);
    EXPECT_TRUE(r.drives[2].attributes.empty());
    const history::DriveSnapshot& n = r.drives[3];
    EXPECT_EQ(n.kind, history::DriveKind::Nvme);
    EXPECT_EQ(n.verdict, history::Verdict::Fine);
    EXPECT_TRUE(n.reasons.empty());
    ASSERT_EQ(n.nvme.size(), 15u);
    EXPECT_EQ(n.nvme[1], (history::NvmeValue{0x02, {310, 0}}));  // kelvin, as the log holds it
    EXPECT_EQ(n.nvme[2], (history::NvmeValue{0x03, {97, 0}}));
    EXPECT_EQ(n.nvme[6], (history::NvmeValue{0x07, {0xFFFFFFFFFFFFFFFFull, 0x2}}));
    // Life used 0; bytes written past 64 bits are not a figure to keep.
    EXPECT_EQ(n.endurance, (history::Endurance{0, std::nullopt}));
    const history::DriveSnapshot& s = r.drives[4];
    EXPECT_EQ(s.kind, history::DriveKind::Scsi);
    EXPECT_EQ(s.verdict, history::Verdict::Warning);
    // The figures the disk did not give have no entry at all, rather than a zero. Its bytes
    // processed by writes appear in the endurance instead.
    EXPECT_EQ(s.scsi, (std::vector<history::ScsiValue>{{0x02, 41}, {0x05, 9}, {0x07, 8}, {0x0D, 12}}));
    EXPECT_EQ(s.endurance, (history::Endurance{12, 4000000000000}));
    // The report's other outputs say why the disk without health has no verdict.
    EXPECT_EQ(report.drives[6].reasons(), std::vector<std::string>{reading::kScsiNoHealth});
}

TEST(ReportHistory, RunKeepsEachDrivesReasonsAsTheReportWordsThem)
{
    reading::DriveReading worn;
    worn.kind = DriveKind::Ata;
    worn.serial = "WORN";
    worn.identified = worn.dataRead = worn.thresholdsRead = true;
    worn.assessment = drive::Assessment::ThresholdsExceeded;
    // Value 5 is below the threshold 10, which fails; the 3 raw sectors of C5h give a warning.
    // With the drive's own word that thresholds are exceeded, that makes two failing reasons and
    // one warning.
    worn.attributes = {{0x05, 0x33, 5, 5, 10, 0, 0}, {0xC5, 0x32, 100, 100, 0, 3, 0}};
    // Unreadable, yet failing by the drive's own word: that reason alone.
    reading::DriveReading unread = worn;
    unread.serial = "UNREAD";
    unread.dataRead = false;
    unread.attributes.clear();
    Report report;
    report.drives = {recordOf(worn), recordOf(unread)};

    const history::Run r = historyRun(report);
    ASSERT_EQ(r.drives.size(), 2u);
    EXPECT_EQ(r.drives[0].verdict, history::Verdict::Failing);
    ASSERT_EQ(r.drives[0].reasons.size(), 3u);  // two failing, then the warning
    EXPECT_EQ(r.drives[0].reasons, report.drives[0].reasons());
    EXPECT_EQ(r.drives[0].reasons[2].rfind("Warning: ", 0), 0u) << r.drives[0].reasons[2];
    // Without data the verdict would be unknown, as for an unread drive elsewhere in these tests,
    // but the drive's own assessment is known and outranks that.
    EXPECT_EQ(r.drives[1].verdict, history::Verdict::Failing);
    EXPECT_EQ(r.drives[1].reasons, report.drives[1].reasons());
    ASSERT_EQ(r.drives[1].reasons.size(), 1u);
}

}  // namespace
}  // namespace vantrel::report
