/*
 * Writes runs through Writer and checks them from two sides: what Reader gives back, and which
 * rows the tables really hold. The first tests settle what is stored: changes only, exact 64-bit
 * and 128-bit figures, duplicates, and the thinning of old days. The later ones settle which files
 * and folders are accepted, what the published copy looks like, and how stores of older versions
 * are read and upgraded. Times count up from kStart, and tests that touch the disk work in a
 * TempDir of their own. Writer publishes a readable copy beside the private store, so some tests
 * read through publishedPath instead of the store itself.
 */
#include "history/reader.h"
#include "history/writer.h"

#include "history/store_path.h"
#include "history_runs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::history {
namespace {

using testing::ataDrive;
using testing::makeVersion1Store;
using testing::makeVersion3Store;
using testing::nvmeDrive;
using testing::queryInteger;
using testing::queryText;
using testing::scsiDrive;
using testing::readFile;
using testing::TempDir;
using testing::worn;
using testing::writeFile;

constexpr std::int64_t kDay = 86400;
// A whole number of days, so that hours 0 to 23 after it fall in one UTC day; the day sums in the
// thinning test rest on this.
constexpr std::int64_t kStart = 20000 * kDay;  // midnight, UTC

// Opens a new Writer for each run, so what counts as a change has to be worked out from the file
// and not from memory of the run before. A failed ASSERT leaves just this helper; the calling test
// goes on.
void append(const std::string& path, const Run& run)
{
    std::string error;
    const auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->append(run, error)) << error;
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller gets
// the null pointer.
std::unique_ptr<Reader> openReader(const std::string& path)
{
    std::string error;
    auto reader = Reader::open(path, error);
    EXPECT_TRUE(reader) << error;
    return reader;
}

// Takes any list whose elements have a `time`, series points and drive states alike.
std::vector<std::int64_t> times(const auto& points)
{
    std::vector<std::int64_t> t;
    for (const auto& p : points)
        t.push_back(p.time);
    return t;
}

// Only the ATA attributes are cleared. Endurance and NVMe values stay in the snapshot, so a test
// can hand over a sleeping drive with figures that the writer must ignore.
DriveSnapshot asleep(DriveSnapshot drive)
{
    drive.asleep = true;
    drive.verdict = Verdict::Unknown;
    drive.attributes.clear();
    return drive;
}

// Six runs, each with a known difference, so that the row counts show exactly what was stored. A
// run always gets its row; a value gets one when it differs from the drive's last stored value,
// and a state when anything in it differs. A drive missing from a run gets a state with present
// false, and another when it returns.
TEST(HistoryWriter, StoresEachRunButOnlyTheValuesThatChanged)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    const std::int64_t t0 = kStart, t1 = t0 + 900, t2 = t1 + 900, t3 = t2 + 900, t4 = t3 + 900, t5 = t4 + 900;
    append(path, {t0, {ataDrive("A", 0, 100), nvmeDrive("N", {1000, 0})}});
    append(path, {t1, {ataDrive("A   ", 0, 100), nvmeDrive("N", {1000, 0})}});   // nothing changed; IDENTIFY's padding
    append(path, {t2, {ataDrive("A", 0, 101), nvmeDrive("N", {1500, 0})}});      // one value each
    append(path, {t3, {asleep(ataDrive("A", 0, 0)), nvmeDrive("N", {1500, 0})}});  // asleep: no values
    append(path, {t4, {ataDrive("A", 8, 102)}});                                 // N missing
    append(path, {t5, {ataDrive("A", 8, 102), nvmeDrive("N", {1500, 0})}});      // N back

    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM run"), 6);
    // Three at t0, the hours at t2, and the hours and reallocated count at t4. Had the padded
    // serial at t1 made a drive of its own, there would be three more.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM ata_value"), 3 + 1 + 2);
    // Both fields at t0 and the written counter at t2. N's absence and return bring no value rows,
    // as the counter is still 1500.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM nvme_value"), 2 + 1);
    // A has states at t0, at t3 (asleep) and at t4 (awake, now with a warning); N at t0, at t4
    // (missing) and at t5 (back).
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM drive_state"), 3 + 3);

    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    std::string error;
    // Blanks round the serial are ignored in a lookup just as they are when storing.
    const auto hours = reader->ataSeries(" A ", 0x09, error);
    ASSERT_TRUE(hours) << error;
    EXPECT_EQ(times(hours->points), (std::vector<std::int64_t>{t0, t2, t4}));
    EXPECT_EQ(hours->points.back().raw, 102u);
    EXPECT_EQ(hours->points.back().current, 99);
    // The last point is at t4, but the drive was there at t5 with the same value. lastSeen is what
    // tells a reader how far the last point still holds.
    EXPECT_EQ(hours->lastSeen, t5);

    // Two levels: the outer result is empty when the read failed, the inner one when the drive has
    // no such value. Both have to be checked before the value is used.
    const auto reallocated = reader->earliestAta("A", 0x05, error);
    ASSERT_TRUE(reallocated && *reallocated) << error;
    EXPECT_EQ((*reallocated)->time, t0);
    EXPECT_EQ((*reallocated)->raw, 0u);
    EXPECT_EQ((*reallocated)->threshold, 36);

    const auto written = reader->nvmeSeries("N", 0x07, error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(times(written->points), (std::vector<std::int64_t>{t0, t2}));
    EXPECT_EQ(written->points.back().value, (UInt128{1500, 0}));

    const auto nvmeStates = reader->states("N", error);
    ASSERT_TRUE(nvmeStates) << error;
    ASSERT_EQ(times(*nvmeStates), (std::vector<std::int64_t>{t0, t4, t5}));
    EXPECT_FALSE((*nvmeStates)[1].present);
    EXPECT_TRUE((*nvmeStates)[2].present);
    const auto ataStates = reader->states("A", error);
    ASSERT_TRUE(ataStates) << error;
    ASSERT_EQ(times(*ataStates), (std::vector<std::int64_t>{t0, t3, t4}));
    EXPECT_TRUE((*ataStates)[1].asleep);
    EXPECT_EQ((*ataStates)[1].verdict, Verdict::Unknown);
    EXPECT_EQ((*ataStates)[2].verdict, Verdict::Warning);
    EXPECT_EQ((*ataStates)[2].assessment, Assessment::ThresholdsKept);

    const auto drives = reader->drives(error);
    ASSERT_TRUE(drives) << error;
    ASSERT_EQ(drives->size(), 2u);
    EXPECT_EQ((*drives)[0].serial, "A");
    EXPECT_EQ((*drives)[1].serial, "N");
    EXPECT_EQ((*drives)[1].kind, DriveKind::Nvme);
    EXPECT_EQ((*drives)[1].device, "nvme0");
    EXPECT_EQ((*drives)[1].firstSeen, t0);
    EXPECT_EQ((*drives)[1].lastSeen, t5);

    // A drive the store does not know is no error: the series comes back empty, with lastSeen 0.
    const auto unknown = reader->ataSeries("no such drive", 0x09, error);
    ASSERT_TRUE(unknown) << error;
    EXPECT_TRUE(unknown->points.empty());
    EXPECT_EQ(unknown->lastSeen, 0);
}

// From t0 to t2 the verdict stays Failing, so just the comparison of the reasons can tell that t2
// is a new state. Four runs give three states.
TEST(HistoryWriter, KeepsEachStatesReasonsAndTellsAChangeOfThemAsAChangeOfState)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    const std::vector<std::string> one = {
        "Failing: Reallocated Sectors Count (current value 5 is at or below the threshold 10)"};
    // The second reason holds a semicolon and a character outside ASCII, and both must come back
    // unchanged; the line feed alone separates reasons.
    const std::vector<std::string> two = {one[0], "Warning: the drive logged 7 errors at 52 \u00b0C; 2 of them UNC"};
    const auto drive = [](Verdict verdict, const std::vector<std::string>& reasons) {
        DriveSnapshot d = ataDrive("A", 0, 100);
        d.verdict = verdict;
        d.reasons = reasons;
        return d;
    };
    const std::int64_t t0 = kStart, t1 = t0 + 900, t2 = t1 + 900, t3 = t2 + 900;
    append(path, {t0, {drive(Verdict::Failing, one)}});
    append(path, {t1, {drive(Verdict::Failing, one)}});  // the same: nothing stored
    append(path, {t2, {drive(Verdict::Failing, two)}});  // a reason more, the verdict as it was
    append(path, {t3, {drive(Verdict::Fine, {})}});

    // One line each, joined by line feeds; none is null.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM drive_state"), 3);
    // OFFSET 1 picks the second stored state, the one of t2, whose two lines are one[0] and
    // two[1].
    EXPECT_EQ(queryText(path, "SELECT reasons FROM drive_state ORDER BY run LIMIT 1 OFFSET 1"), one[0] + "\n" + two[1]);
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM drive_state WHERE reasons IS NULL"), 1);

    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    std::string error;
    const auto states = reader->states("A", error);
    ASSERT_TRUE(states) << error;
    ASSERT_EQ(times(*states), (std::vector<std::int64_t>{t0, t2, t3}));
    EXPECT_EQ((*states)[0].reasons, one);
    EXPECT_EQ((*states)[1].reasons, two);
    EXPECT_EQ((*states)[1].verdict, Verdict::Failing);
    EXPECT_TRUE((*states)[2].reasons.empty());
}

// Each counter differs from the one before, so each of the six runs must add a point. A half of
// 2^63 or more is a negative number in SQLite, all bits set being -1, and has to come back as the
// same unsigned bits.
TEST(HistoryWriter, KeepsNvmeCountersExactToTheirLastBit)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    // Edges of the two signed 64-bit columns that hold a 128-bit counter.
    const std::vector<UInt128> values = {
        {0, 0}, {0x7fffffffffffffffull, 0}, {0x8000000000000000ull, 0}, {~0ull, 0}, {0, 1}, {~0ull, ~0ull}};
    // One second apart is enough to give the runs distinct times and a known order.
    for (std::size_t i = 0; i < values.size(); ++i)
        append(path, {kStart + static_cast<std::int64_t>(i), {nvmeDrive("N", values[i])}});

    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    std::string error;
    const auto series = reader->nvmeSeries("N", 0x07, error);
    ASSERT_TRUE(series) << error;
    ASSERT_EQ(series->points.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(drive::decimalText(values[i]));
        EXPECT_EQ(series->points[i].value, values[i]);
    }
    // 2^128 - 1, the largest value the pair can hold.
    EXPECT_EQ(drive::decimalText(series->points.back().value), "340282366920938463463374607431768211455");
    // SQLite turns an integer literal too large for 64 bits into a floating-point number, which
    // loses low bits, so the column types are checked besides the values.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM nvme_value WHERE typeof(low) <> 'integer'"
                                 " OR typeof(high) <> 'integer'"),
              0);
}

// Life used and bytes written are stored each by itself, when it changes. A figure that was not
// read, or a drive that sleeps, counts as no change, and the last stored figure stands. Life used
// may go past 100 and must not be cut there.
TEST(HistoryWriter, KeepsLifeUsedAndBytesWrittenOfEveryDriveClassWhenTheyChange)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    constexpr std::uint64_t kTB = 1000000000000;
    // Past 2^63 bytes SQLite's integer is negative: the bits must come back.
    constexpr std::uint64_t kMost = ~0ull;
    const std::int64_t t0 = kStart, t1 = t0 + 900, t2 = t1 + 900, t3 = t2 + 900;
    append(path, {t0, {worn(ataDrive("A", 0, 100), 93, 25 * kTB), worn(nvmeDrive("N", {1, 0}), 5, kTB),
                       worn(scsiDrive("S", 0, 40), 100, kMost)}});
    // Nothing changed but N's two.
    append(path, {t1, {worn(ataDrive("A", 0, 101), 93, 25 * kTB), worn(nvmeDrive("N", {2, 0}), 6, 2 * kTB),
                       worn(scsiDrive("S", 0, 40), 100, kMost)}});
    // A's statistics unread and N asleep: no change; S over 100.
    append(path, {t2, {ataDrive("A", 0, 102), asleep(worn(nvmeDrive("N", {2, 0}), 99, 9 * kTB)),
                       worn(scsiDrive("S", 0, 40), 101, kMost)}});
    // A's bytes grow by a single byte, which must count as a change. N is awake with the figures
    // of t1 and adds nothing, and S has none read. The rows are thus six at t0, two at t1 for N,
    // one at t2 for S and two here for A: 11.
    append(path, {t3, {worn(ataDrive("A", 0, 103), 94, 25 * kTB + 1), worn(nvmeDrive("N", {3, 0}), 6, 2 * kTB),
                       scsiDrive("S", 0, 40)}});

    // Both of each drive at first; then A's and N's two, and S's life used.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM endurance_value"), 3 * 2 + 2 + 2 + 1);
    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    std::string error;
    // `newest` is unsigned and 64 bits wide for both fields, so that one loop can compare a
    // percentage and a byte count that fills all the bits.
    const struct {
        const char* serial;
        EnduranceField field;
        std::vector<std::int64_t> times;
        std::uint64_t newest;
    } cases[] = {
        {"A", EnduranceField::LifeUsed, {t0, t3}, 94},
        {"A", EnduranceField::BytesWritten, {t0, t3}, 25 * kTB + 1},
        {"N", EnduranceField::LifeUsed, {t0, t1}, 6},
        {"N", EnduranceField::BytesWritten, {t0, t1}, 2 * kTB},
        {"S", EnduranceField::LifeUsed, {t0, t2}, 101},
        {"S", EnduranceField::BytesWritten, {t0}, kMost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + (c.field == EnduranceField::LifeUsed ? " life used" : " bytes written"));
        const auto series = reader->enduranceSeries(c.serial, c.field, error);
        ASSERT_TRUE(series) << error;
        EXPECT_EQ(times(series->points), c.times);
        EXPECT_EQ(series->points.back().value, c.newest);
        // This is when the drive was last in a run, not when the figure was last read: S had no
        // endurance at t3 and still gives t3.
        EXPECT_EQ(series->lastSeen, t3);
        const auto first = reader->earliestEndurance(c.serial, c.field, error);
        ASSERT_TRUE(first && *first) << error;
        EXPECT_EQ((*first)->time, t0);
        EXPECT_EQ((*first)->value, series->points.front().value);
    }
    // Each figure comes from its own newest row: S's 101 was stored at t2 and its byte count at
    // t0.
    EXPECT_EQ(reader->latestEndurance("S", error), (Endurance{101, kMost}));
    EXPECT_EQ(reader->latestEndurance("N", error), (Endurance{6, 2 * kTB}));
    // An unknown drive gives the empty Endurance here and, from earliestEndurance, a result that
    // succeeded but holds no value.
    EXPECT_EQ(reader->latestEndurance("unknown", error), Endurance{});
    const auto none = reader->earliestEndurance("unknown", EnduranceField::LifeUsed, error);
    ASSERT_TRUE(none) << error;
    EXPECT_FALSE(*none);
}

// The order within the run settles duplicates. Of two drives called A the first stays, so the
// twin's count of 40 and position 3 are lost; of two slots with ID 5 the first stays, so the 77 is
// lost. The drive with the empty serial is not stored at all, or the drive count would be 2.
TEST(HistoryWriter, KeepsTheFirstOfDrivesOrValuesThatShareAKey)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    DriveSnapshot twin = ataDrive("A", 40, 5);
    twin.position = 3;
    DriveSnapshot a = ataDrive("A", 0, 100);
    a.attributes.push_back({0x05, 1, 1, 1, 77});  // a second slot of the same ID
    append(path, {kStart, {ataDrive("", 1, 1), a, twin}});

    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM drive"), 1);
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM ata_value WHERE attribute = 5"), 1);
    EXPECT_EQ(queryInteger(path, "SELECT raw FROM ata_value WHERE attribute = 5"), 0);
    // 0 is the first drive's position, so the state too was taken from it and not from the twin.
    EXPECT_EQ(queryInteger(path, "SELECT position FROM drive_state"), 0);
}

// Follows a store through thinning: runs of a day that lies wholly outside the kept year shrink to
// the day's last one, and the values and states that held at that moment have to survive under
// that run's time. One Writer is kept open for all the runs.
TEST(HistoryWriter, ThinsValuesOlderThanAYearToTheLastOfEachDay)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    std::string error;
    const auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    // Hourly runs over three days, power-on hours rising each run and the
    // reallocated count once on the first day; then a run a year after the
    // second day, which leaves the first two days outside the kept year.
    for (int hour = 0; hour < 72; ++hour) {
        // 0 for the first ten runs, then 8, so the drive goes from Fine to Warning at 10:00 on the
        // first day, at a run that thinning later removes. Life used equals the hour, and the
        // bytes written stay 0.
        const std::uint64_t reallocated = hour >= 10 ? 8 : 0;
        ASSERT_TRUE(writer->append({kStart + hour * 3600, {worn(ataDrive("A", reallocated, 1000 + hour), hour, 0)}},
                                   error))
            << error;
    }
    // 365 days before this is 01:00 on the third day. The first two days are wholly older and get
    // thinned; the third is older in part and so keeps all its runs, even the one at midnight.
    const std::int64_t newest = kStart + 367 * kDay + 3600;
    ASSERT_TRUE(writer->append({newest, {ataDrive("A", 8, 5000)}}, error)) << error;

    // The last hourly runs of the first two days, at 23:00: hours 23 and 47.
    const std::int64_t endOfDay0 = kStart + 23 * 3600, endOfDay1 = endOfDay0 + kDay;
    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    const auto runs = reader->runTimes(0, error);
    ASSERT_TRUE(runs) << error;
    // One run for each thinned day, 24 for the third day and the newest: 27.
    ASSERT_EQ(runs->size(), 1u + 1 + 24 + 1);
    EXPECT_EQ((*runs)[0], endOfDay0);
    EXPECT_EQ((*runs)[1], endOfDay1);
    EXPECT_EQ((*runs)[2], kStart + 2 * kDay);

    // Each thinned day keeps its last value, at its last run; the kept year all.
    const auto hours = reader->ataSeries("A", 0x09, error);
    ASSERT_TRUE(hours) << error;
    ASSERT_EQ(hours->points.size(), 1u + 1 + 24 + 1);
    EXPECT_EQ(hours->points[0].time, endOfDay0);
    // 1000 + 23, the last value of the first day. The second day ends with 1000 + 47, and the kept
    // day begins with 1048.
    EXPECT_EQ(hours->points[0].raw, 1023u);
    EXPECT_EQ(hours->points[1].time, endOfDay1);
    EXPECT_EQ(hours->points[1].raw, 1047u);
    EXPECT_EQ(hours->points[2].raw, 1048u);
    const auto reallocated = reader->ataSeries("A", 0x05, error);
    ASSERT_TRUE(reallocated) << error;
    // The 0 of the morning goes with its runs. The 8 was stored at 10:00 and has to move to 23:00,
    // since the run it pointed to is gone. The second day also ended with 8, which is no change
    // and gets no point.
    ASSERT_EQ(reallocated->points.size(), 1u);
    EXPECT_EQ(reallocated->points[0].time, endOfDay0);
    EXPECT_EQ(reallocated->points[0].raw, 8u);
    const auto lifeUsed = reader->enduranceSeries("A", EnduranceField::LifeUsed, error);
    ASSERT_TRUE(lifeUsed) << error;
    ASSERT_EQ(lifeUsed->points.size(), 1u + 1 + 24);  // the newest run read none
    EXPECT_EQ(lifeUsed->points[0].time, endOfDay0);
    EXPECT_EQ(lifeUsed->points[0].value, 23u);
    EXPECT_EQ(lifeUsed->points[1].value, 47u);
    const auto written = reader->enduranceSeries("A", EnduranceField::BytesWritten, error);
    ASSERT_TRUE(written) << error;
    // The 0 was stored once, at the first run. That run is gone, so the point now stands at the
    // day's last run instead of being lost.
    ASSERT_EQ(written->points.size(), 1u);
    EXPECT_EQ(written->points[0].time, endOfDay0);
    const auto states = reader->states("A", error);
    ASSERT_TRUE(states) << error;
    // The morning's Fine state is dropped and the Warning has moved from 10:00 to 23:00. Later
    // runs bring the same state, so it stays the only one.
    EXPECT_EQ(times(*states), (std::vector<std::int64_t>{endOfDay0}));
    EXPECT_EQ(states->front().reasons, ataDrive("A", 8, 0).reasons);  // the day's last state, reasons and all

    // A thinned day is not thinned again; the next day goes when its time comes.
    ASSERT_TRUE(writer->append({newest + 900, {ataDrive("A", 8, 5000)}}, error)) << error;
    // The 27 runs and this one: a quarter of an hour on, the third day is still partly inside the
    // year.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM run"), 28);
    ASSERT_TRUE(writer->append({newest + kDay, {ataDrive("A", 8, 5000)}}, error)) << error;
    // A day on, the third day lies wholly outside and its 24 runs shrink to one. That leaves three
    // thinned days and the three runs of the last year: newest, 900 seconds later and a day later.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM run"), 1 + 1 + 1 + 3);
    EXPECT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");
}

// A umask of 077 would take the read bits from the copy, and a umask of 0 would leave wide modes
// as they are. Both files must come out the same under either, so the modes may not be left to the
// umask.
TEST(HistoryStore, IsPrivateAndPublishedReadableByAllWhateverTheUmask)
{
    for (const mode_t umask : {mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(umask);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        // The umask belongs to the whole process, so it is put back as soon as the run is written.
        // The loop variable hides the function's name, hence the leading colons.
        const mode_t saved = ::umask(umask);
        append(path, {kStart, {ataDrive("A", 0, 1)}});
        ::umask(saved);
        const std::string copy = publishedPath(path);
        EXPECT_EQ(copy, dir / "history.public.sqlite3");
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type from st_mode and keeps the permission bits with the setuid,
        // setgid and sticky bits, so a stray special bit would show as well.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        // In WAL mode SQLite needs further files beside the database, which someone who may only
        // read the folder could not create. The copy therefore has to be in rollback-journal mode.
        EXPECT_EQ(queryText(copy, "PRAGMA journal_mode"), "delete");
        EXPECT_EQ(queryInteger(copy, "SELECT count(*) FROM run"), 1);
        // Nothing but the store and its copy is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
}

// Anyone may read the copy and so hold a lock on it for any length of time. The writer's run must
// succeed all the same, and the reader opened earlier must go on seeing what it opened, which fits
// a copy that is replaced and not written into.
TEST(HistoryStore, AReaderHoldingATransactionOnTheCopyNeitherDelaysNorStopsTheWriter)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    const std::string copy = publishedPath(path);
    append(path, {kStart, {ataDrive("A", 0, 1)}});
    const auto reader = openReader(copy);
    ASSERT_TRUE(reader);
    // As `sqlite3 -readonly` would: a read transaction, held for the whole run.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // BEGIN alone takes no lock; the SELECT starts the read transaction, and the shared lock then
    // lasts until the COMMIT. A writer changing this very file could not commit meanwhile.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM run", nullptr, nullptr, nullptr), SQLITE_OK);

    std::string error;
    const auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(writer->append({kStart + 900, {ataDrive("A", 0, 2)}}, error)) << error;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    // An open reader keeps the copy it opened; the next one sees the run.
    const auto before = reader->ataSeries("A", 9, error);
    ASSERT_TRUE(before) << error;
    EXPECT_EQ(before->points.size(), 1u);
    // Opened anew by name, and so finds the copy with both runs, while the earlier reader still
    // has one point.
    const auto series = openReader(copy)->ataSeries("A", 9, error);
    ASSERT_TRUE(series) << error;
    EXPECT_EQ(series->points.size(), 2u);
}

// Changing the mode in place would not be enough, since someone who opened the file while it was
// readable keeps that access. So the path has to lead to a new file with mode 0600 and the old
// runs in it.
TEST(HistoryStore, AStoreOthersMayReadIsReplacedByAPrivateOneThatKeepsItsRuns)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    append(path, {kStart, {ataDrive("A", 0, 1)}});
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // Takes away the copy made by the first run, so that the check at the end can pass just with
    // one made by the new writer.
    std::remove(publishedPath(path).c_str());
    // Opened while it was readable: its locks must not reach the new file.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN; SELECT count(*) FROM run", nullptr, nullptr, nullptr), SQLITE_OK);

    std::string error;
    const auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The holder still has its shared lock on the old file, which would block a commit there. That
    // this succeeds shows that the writer works on another file.
    EXPECT_TRUE(writer->append({kStart + 900, {ataDrive("A", 0, 2)}}, error)) << error;
    // Closing the connection also ends the transaction that was never committed.
    sqlite3_close(holder);
    // The run from before the replacement and the one after it.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM run"), 2);
    EXPECT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(queryInteger(publishedPath(path), "SELECT count(*) FROM run"), 2);
}

// The word goes before the last extension of the file name, or at the end when there is none. The
// dot in the folder name a.b is left alone, and the leading dot of .history does not begin an
// extension.
TEST(HistoryStore, ThePublishedCopysNameIsDerivedFromTheStoresName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/var/lib/vantrel/history.sqlite3", "/var/lib/vantrel/history.public.sqlite3"},
        {"runs", "runs.public"},
        {"/srv/a.b/runs.db", "/srv/a.b/runs.public.db"},
        {"/srv/.history", "/srv/.history.public"},
    };
    for (const auto& [store, copy] : cases)
        EXPECT_EQ(publishedPath(store), copy) << store;
}

// Makes a file at `path` that is no store this program may use.
using Maker = std::function<void(const TempDir&, const std::string& path)>;

// The hours and the counter change with each of the forty runs, so that the file grows over
// several pages. The damage cases below need at least four pages of 4096 bytes; keep that in mind
// when making this smaller.
void makeStore(const std::string& path)
{
    for (int i = 0; i < 40; ++i)
        append(path, {kStart + i * 900, {ataDrive("A", 0, i), ataDrive("B", 0, i), nvmeDrive("N", {1000u + i, 0})}});
}

// Both kinds of file are valid databases that belong to someone else, so refusing is not enough:
// the bytes are compared after Writer and Reader have each tried, and must not have changed.
TEST(HistoryStore, RefusesANewerStoreOrAnotherProgramsDatabaseAndLeavesItAlone)
{
    struct Case {
        const char* name;
        Maker make;
        const char* message;
    };
    const Case cases[] = {
        {"a newer store", [](const TempDir&, const std::string& path) {
             makeStore(path);
             // One above the version that Writer stores. Just the number is raised and the tables
             // stay as they were, so the refusal has to come from the number. When the store gets
             // a new version, this number and both in the message move along.
             queryText(path, "PRAGMA user_version = 5");
         },
         "was written by a newer Vantrel (store version 5, this one knows up to 4); it is left as it is"},
        {"another program's database", [](const TempDir&, const std::string& path) {
             queryText(path, "SELECT 1");  // creates it
             // sqlite3_open opens for reading and writing and makes a missing file, so the foreign
             // table can be created right away.
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
         },
         "is an SQLite database but not a Vantrel history store; it is left as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        c.make(dir, path);
        const std::string before = readFile(path);
        // With an empty file the comparison at the end would prove little.
        ASSERT_FALSE(before.empty());

        std::string error;
        EXPECT_FALSE(Writer::open(path, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Emptied so that the writer's message cannot satisfy the check on the reader's.
        error.clear();
        EXPECT_FALSE(Reader::open(path, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(readFile(path), before);
    }
}

// Writer has to find each of these when opening, before a run is added to a broken file, and has
// to leave regular files as they were. Reader is held to less: it may open a damaged store, as
// long as a read that fails names the file.
TEST(HistoryStore, RefusesWhatIsNotAWholeStoreWithAMessage)
{
    struct Case {
        const char* name;
        Maker make;
        const char* message;  // the writer's
    };
    const Case cases[] = {
        {"a text file", [](const TempDir&, const std::string& path) {
             // More than the 100 bytes of an SQLite header, so the file is refused for what it
             // holds and not for being short.
             writeFile(path, std::string(200, 'x') + "\nnot a database\n");
         },
         "is not an SQLite database"},
        {"zeros", [](const TempDir&, const std::string& path) { writeFile(path, std::string(8192, '\0')); },
         "is not an SQLite database"},
        {"a page of garbage", [](const TempDir&, const std::string& path) {
             makeStore(path);
             std::string bytes = readFile(path);
             // Overwrites bytes 8192 to 16383, the third and fourth pages. The first page with the
             // header stays whole, so the file still passes for an SQLite database and the damage
             // shows only when the other pages are checked.
             std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 4 * 4096, '\xa5');
             writeFile(path, bytes);
         },
         "is damaged"},
        {"a cut-off store", [](const TempDir&, const std::string& path) {
             makeStore(path);
             // Cuts at a page boundary and keeps the header, which still gives the longer page
             // count.
             std::filesystem::resize_file(path, 3 * 4096);
         },
         "is damaged"},
        {"a link to a store", [](const TempDir& dir, const std::string& path) {
             makeStore(dir / "real.sqlite3");
             std::filesystem::create_symlink(dir / "real.sqlite3", path);
         },
         "is a symbolic link, which is not followed"},
        {"a folder", [](const TempDir&, const std::string& path) { std::filesystem::create_directory(path); },
         "is not a regular file"},
        {"a pipe", [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        c.make(dir, path);
        // Contents are read for regular files alone: a folder cannot be read, and opening a pipe
        // that nobody writes to would block the test. The check follows links, so for the link
        // case the store behind it is what gets compared.
        const std::string before = std::filesystem::is_regular_file(path) ? readFile(path) : "";

        std::string error;
        EXPECT_FALSE(Writer::open(path, error));
        EXPECT_NE(error.find("the history store " + path), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        if (std::filesystem::is_regular_file(path)) {
            EXPECT_EQ(readFile(path), before);
        }

        // A reader may get as far as the damage; each read then says so.
        error.clear();
        // Both outcomes are allowed. If the reader opens and both reads succeed, nothing more is
        // asked, since the damage may lie on pages they do not touch.
        if (const auto reader = Reader::open(path, error)) {
            const auto drives = reader->drives(error);
            const auto series = reader->ataSeries("A", 9, error);
            if (!drives || !series) {
                EXPECT_NE(error.find(path), std::string::npos) << error;
            }
        } else {
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
    }
}

// Neither side makes what is missing: Reader leaves no empty file behind, and Writer refuses a
// path whose folder does not exist instead of creating the folder.
TEST(HistoryStore, ReaderSaysWhenThereIsNoStoreYet)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(Reader::open(dir / "missing.sqlite3", error));
    EXPECT_EQ(error, "there is no history store at " + (dir / "missing.sqlite3") + " yet");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite3"));
    error.clear();
    // The slash binds before the plus, so the file name is added to the finished text of the
    // folder's path.
    EXPECT_FALSE(Writer::open(dir / "no folder" + "/history.sqlite3", error));
    EXPECT_NE(error.find("its folder " + (dir / "no folder") + " does not exist"), std::string::npos) << error;
}

// Whoever may write in a folder can rename or replace the files in it, whatever modes those files
// have. Writer therefore looks at the folder as well, and must refuse before it has created
// anything there.
TEST(HistoryStore, RefusesAFolderThatOthersCouldChangeUnderIt)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;  // makes dir/"way"
        const char* message;
    };
    const Case cases[] = {
        {"a link on the way", [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "real");
             std::filesystem::create_directory_symlink(dir / "real", dir / "way");
         },
         "is refused: its folder {way} is a symbolic link, which is not followed"},
        {"a folder all may write", [](const TempDir& dir) {
             // The mode is set by chmod afterwards, because the mode of a newly created folder is
             // narrowed by the umask.
             std::filesystem::create_directory(dir / "way");
             ::chmod((dir / "way").c_str(), 0777);
         },
         "is refused: others may write in its folder {way}"},
        {"a sticky folder all may write", [](const TempDir& dir) {
             // The sticky bit keeps others from removing files they do not own, but still lets
             // them add new ones, so this folder is refused like the one before.
             std::filesystem::create_directory(dir / "way");
             ::chmod((dir / "way").c_str(), 01777);
         },
         "is refused: others may write in its folder {way}"},
        {"a folder its group may write", [](const TempDir& dir) {
             // Write permission for the group is enough to be refused, and the message counts the
             // group among the others.
             std::filesystem::create_directory(dir / "way");
             ::chmod((dir / "way").c_str(), 0775);
         },
         "is refused: others may write in its folder {way}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        std::string message = c.message;
        // The folder's path is known only once the TempDir exists, so it is filled in here; 5 is
        // the length of {way}.
        message.replace(message.find("{way}"), 5, dir / "way");
        std::string error;
        EXPECT_FALSE(Writer::open(dir / "way" + "/history.sqlite3", error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
        // For the link case this is the folder behind the link, which must not have received a
        // store either. In the other cases there is no such folder.
        EXPECT_FALSE(std::filesystem::exists(dir / "real/history.sqlite3"));
        EXPECT_FALSE(std::filesystem::exists(dir / "way" + "/history.sqlite3"));
    }
}

// The link stands once at the end of the path and once on the way to it, and each has its own
// message. The store behind both is a whole one, so the link is the one reason left for refusing.
TEST(HistoryStore, ReaderFollowsNoLink)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    makeStore(dir / "real/history.sqlite3");
    std::filesystem::create_directory_symlink(dir / "real", dir / "way");
    std::filesystem::create_symlink(dir / "real/history.sqlite3", dir / "link.sqlite3");
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir / "link.sqlite3", " is a symbolic link, which is not followed"},
        {dir / "way" + "/history.sqlite3", " is reached through a symbolic link, which is not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(Reader::open(c.path, error));
        EXPECT_EQ(error, "the history store " + c.path + c.message);
    }
}

// A variable that is set but empty counts as not set. The default is the published copy that
// everyone may read, not the private store.
TEST(HistoryStore, PathComesFromTheEnvironmentWhenSet)
{
    const char* saved = std::getenv("VANTREL_HISTORY");
    // Copied at once, because a later setenv may change or free the text that getenv points to.
    const std::string old = saved ? saved : "";
    ::setenv("VANTREL_HISTORY", "/tmp/demo.sqlite3", 1);
    EXPECT_EQ(storePath(), "/tmp/demo.sqlite3");
    ::setenv("VANTREL_HISTORY", "", 1);
    EXPECT_EQ(storePath(), "/var/lib/vantrel/history.public.sqlite3");
    ::unsetenv("VANTREL_HISTORY");
    EXPECT_EQ(storePath(), "/var/lib/vantrel/history.public.sqlite3");
    // Nothing to do when the variable was unset before, as it has just been removed. A failed
    // EXPECT does not end the test, so this is reached all the same.
    if (saved)
        ::setenv("VANTREL_HISTORY", old.c_str(), 1);
}

}  // namespace
}  // namespace vantrel::history

namespace vantrel::history {
namespace {

// The latest values are put together one by one, each from the last run that stored it, so they
// can come from different runs. They come in order of their ID or code, and the comparisons rely
// on that order.
TEST(HistoryStore, GivesEachDrivesNewestValues)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    append(path, {kStart, {ataDrive("S1", 0, 100), nvmeDrive("N1", {5, 0}), scsiDrive("C1", 0, 40)}});
    append(path, {kStart + 900, {ataDrive("S1", 8, 101), nvmeDrive("N1", {7, 1}), scsiDrive("C1", 3, 40)}});
    // Asleep: nothing read, the last values stand.
    DriveSnapshot asleep = ataDrive("S1", 0, 0);
    // The local variable hides the helper of the same name, so the fields are set by hand; the
    // verdict stays Fine here.
    asleep.asleep = true;
    asleep.attributes.clear();
    // C1 is not in this run at all, and its last values must still be given below.
    append(path, {kStart + 1800, {asleep, nvmeDrive("N1", {7, 1})}});
    const auto reader = openReader(path);
    std::string error;
    const auto ata = reader->latestAta("S1", error);
    ASSERT_TRUE(ata) << error;
    // 0x05 and 0x09 come from the second run, 0xC2 from the first, where it was last stored. The
    // sleeping third run takes nothing away.
    EXPECT_EQ(*ata, (std::vector<AtaValue>{{0x05, 100, 100, 36, 8}, {0x09, 99, 99, 0, 101}, {0xC2, 35, 20, 0, 35}}));
    const auto nvme = reader->latestNvme("N1", error);
    ASSERT_TRUE(nvme) << error;
    // The counter is 2^64 + 7, so both halves have to come from the same newest row.
    EXPECT_EQ(*nvme, (std::vector<NvmeValue>{{0x03, {100, 0}}, {0x07, {7, 1}}}));
    EXPECT_EQ(reader->latestScsi("C1", error), (std::vector<ScsiValue>{{0x02, 40}, {0x05, 3}, {0x07, 0}}));
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM scsi_value"), 3 + 1);  // only the defects changed
    EXPECT_EQ(reader->latestAta("unknown", error), std::vector<AtaValue>{});
}

}  // namespace
}  // namespace vantrel::history

namespace vantrel::history {
namespace {

// A and N every quarter of an hour, A's reallocated count 8 from the second run.
std::vector<Run> version1Runs(int count)
{
    // Going from 0 to 8 takes A from Fine to Warning at the second run, which gives two distinct
    // states. The hours and N's counter change with each run: two runs end with 101 hours.
    std::vector<Run> runs;
    for (int i = 0; i < count; ++i)
        runs.push_back({kStart + i * 900, {ataDrive("A", i ? 8 : 0, 100 + i), nvmeDrive("N", {1000u + i, 0})}});
    return runs;
}

// Reading must not upgrade, as the unchanged bytes show at the end. Reader has to do without the
// reasons column, which version 1 lacks, and give the verdicts all the same.
TEST(HistoryStore, ReadsAVersion1StoreAsKeepingNoReasonsAndLeavesItAlone)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    ASSERT_EQ(makeVersion1Store(path, version1Runs(2)), "");
    const std::string before = readFile(path);

    const auto reader = openReader(path);
    ASSERT_TRUE(reader);
    std::string error;
    const auto drives = reader->drives(error);
    ASSERT_TRUE(drives) << error;
    EXPECT_EQ(drives->size(), 2u);
    const auto states = reader->states("A", error);
    ASSERT_TRUE(states) << error;
    ASSERT_EQ(states->size(), 2u);
    // The verdict is kept although its reason is not: the second run had one, and makeOldStore
    // drops it for this version.
    EXPECT_EQ((*states)[1].verdict, Verdict::Warning);
    EXPECT_EQ((*states)[1].assessment, Assessment::ThresholdsKept);
    EXPECT_TRUE((*states)[0].reasons.empty());
    EXPECT_TRUE((*states)[1].reasons.empty());
    const auto hours = reader->ataSeries("A", 0x09, error);
    ASSERT_TRUE(hours) << error;
    EXPECT_EQ(hours->points.back().raw, 101u);
    EXPECT_EQ(readFile(path), before);
}

// A version 2 store as version 2 made it from a version 1 store.
std::string makeVersion2Store(const std::string& path, const std::vector<Run>& runs)
{
    // Starts from version 1 because ALTER TABLE edits the stored text of the CREATE statement. A
    // store made this way therefore has a schema text of its own, which has to be accepted too.
    if (std::string error = makeVersion1Store(path, runs); !error.empty())
        return error;
    // Neither statement gives a row, so two successes join to an empty string and a failure leaves
    // SQLite's message. They do not depend on each other, so it does not matter which runs first.
    return queryText(path, "ALTER TABLE drive_state ADD COLUMN reasons TEXT") + queryText(path, "PRAGMA user_version = 2");
}

// Each older version holds none of what came after it.
TEST(HistoryStore, ReadsAnOlderStoreAsHoldingNoScsiDiskNorEndurance)
{
    // Both makers have the same signature, so the loop can go over pointers to them.
    for (const auto make : {&makeVersion2Store, &makeVersion3Store}) {
        const bool version3 = make == &makeVersion3Store;
        SCOPED_TRACE(version3 ? "version 3" : "version 2");
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        std::vector<history::Run> runs = version1Runs(2);
        // Both makers get the SCSI disk, but version 2 is built on version 1, which leaves it out;
        // a version 3 store keeps it.
        runs[1].drives.push_back(scsiDrive("S", 9, 41));
        for (history::Run& run : runs)
            run.drives[0] = worn(run.drives[0], 93, 1000);  // which neither kept
        ASSERT_EQ(make(path, runs), "");
        const auto reader = openReader(path);
        ASSERT_TRUE(reader);
        std::string error;
        EXPECT_EQ(reader->latestScsi("S", error),
                  version3 ? (std::vector<ScsiValue>{{0x02, 41}, {0x05, 9}, {0x07, 0}}) : std::vector<ScsiValue>{})
            << error;
        // A is in the store but is no SCSI disk, so the read succeeds without a value, in the
        // version 2 store even though the table is not there.
        const auto earliest = reader->earliestScsi("A", 0x05, error);
        ASSERT_TRUE(earliest) << error;
        EXPECT_FALSE(*earliest);
        // Neither version has a table for these figures; that has to read as nothing known and not
        // as an error.
        EXPECT_EQ(reader->latestEndurance("A", error), Endurance{}) << error;
        const auto lifeUsed = reader->earliestEndurance("A", EnduranceField::LifeUsed, error);
        ASSERT_TRUE(lifeUsed) << error;
        EXPECT_FALSE(*lifeUsed);
        const auto series = reader->enduranceSeries("A", EnduranceField::BytesWritten, error);
        ASSERT_TRUE(series) << error;
        EXPECT_TRUE(series->points.empty());
    }
}

// Every older version goes to the newest with the next run: every drive
// keeps its id and series, SCSI disks are kept from then on, and so are life
// used and bytes written.
TEST(HistoryWriter, UpgradesAnOlderStoreToKeepScsiDisksAndEndurance)
{
    for (const auto make : {&makeVersion1Store, &makeVersion2Store, &makeVersion3Store}) {
        SCOPED_TRACE(make == &makeVersion1Store ? "version 1" : make == &makeVersion2Store ? "version 2" : "version 3");
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        ASSERT_EQ(make(path, version1Runs(2)), "");
        // Joins each id with its serial, giving text such as 1A,2N. The same query after the
        // upgrade leaves out the new disk S, so a renumbered or lost drive would show.
        const std::string ids = queryText(path, "SELECT group_concat(id || serial) FROM drive");

        std::string error;
        auto writer = Writer::open(path, error);
        ASSERT_TRUE(writer) << error;
        // The run that upgrades also brings a SCSI disk and endurance figures, so the new tables
        // must be ready before its values are stored.
        ASSERT_TRUE(writer->append({kStart + 2 * 900, {worn(ataDrive("A", 8, 102), 93, 5000), scsiDrive("S", 9, 41)}},
                                   error))
            << error;
        EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), 4);
        EXPECT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");
        // The check gives a row for each reference that leads nowhere, so empty text means that
        // the old values still find their drives and runs.
        EXPECT_EQ(queryText(path, "PRAGMA foreign_key_check"), "");
        EXPECT_EQ(queryText(path, "SELECT group_concat(id || serial) FROM drive WHERE serial <> 'S'"), ids);
        // Closes the first writer before the second opens, so that the upgraded file is examined
        // afresh.
        writer.reset();
        // The upgraded store is one this program accepts, both as root's and as the copy.
        writer = Writer::open(path, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->append({kStart + 3 * 900, {worn(ataDrive("A", 8, 103), 94, 5000),
                                                        worn(scsiDrive("S", 10, 41), 3, 7000)}},
                                   error))
            << error;

        // Read through the copy, so the published file has to carry the upgraded tables as well.
        const auto reader = openReader(publishedPath(path));
        ASSERT_TRUE(reader);
        const auto drives = reader->drives(error);
        ASSERT_TRUE(drives) << error;
        // A, N and S. N is in neither of the new runs and still has to be listed.
        ASSERT_EQ(drives->size(), 3u);
        EXPECT_EQ(drives->back().kind, DriveKind::Scsi);
        EXPECT_EQ(reader->latestScsi("S", error), (std::vector<ScsiValue>{{0x02, 41}, {0x05, 10}, {0x07, 0}}));
        const auto hours = reader->ataSeries("A", 0x09, error);
        ASSERT_TRUE(hours) << error;
        // Two points from the old store and one from each new run: the series runs on across the
        // upgrade.
        EXPECT_EQ(hours->points.size(), 4u);
        const auto lifeUsed = reader->enduranceSeries("A", EnduranceField::LifeUsed, error);
        ASSERT_TRUE(lifeUsed) << error;
        // The old versions kept no endurance, so the series begins with the run that upgraded the
        // store.
        EXPECT_EQ(times(lifeUsed->points), (std::vector<std::int64_t>{kStart + 2 * 900, kStart + 3 * 900}));
        EXPECT_EQ(reader->latestEndurance("A", error), (Endurance{94, 5000}));
        EXPECT_EQ(reader->latestEndurance("S", error), (Endurance{3, 7000}));
    }
}

// Opening leaves the version at 1, and the first appended run raises it straight to 4. The old
// states stay without reasons, while the new one keeps its own.
TEST(HistoryWriter, UpgradesAVersion1StoreWithTheNextRun)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    ASSERT_EQ(makeVersion1Store(path, version1Runs(2)), "");

    std::string error;
    auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), 1);  // opening alone changes nothing
    const DriveSnapshot worse = ataDrive("A", 16, 102);
    ASSERT_TRUE(writer->append({kStart + 2 * 900, {worse, nvmeDrive("N", {1002, 0})}}, error)) << error;
    EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), 4);
    // The table function lists the columns as rows, so 1 means that the column was added, and just
    // once.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM pragma_table_info('drive_state') WHERE name = 'reasons'"), 1);
    EXPECT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");

    const auto reader = openReader(publishedPath(path));
    ASSERT_TRUE(reader);
    const auto states = reader->states("A", error);
    ASSERT_TRUE(states) << error;
    ASSERT_EQ(states->size(), 3u);
    EXPECT_TRUE((*states)[1].reasons.empty());
    // Guards the next comparison, which two empty lists would also pass.
    ASSERT_FALSE(worse.reasons.empty());
    EXPECT_EQ((*states)[2].reasons, worse.reasons);
    const auto hours = reader->ataSeries("A", 0x09, error);
    ASSERT_TRUE(hours) << error;
    EXPECT_EQ(times(hours->points), (std::vector<std::int64_t>{kStart, kStart + 900, kStart + 1800}));

    // From here on as any store: the same state again is no change.
    ASSERT_TRUE(writer->append({kStart + 3 * 900, {ataDrive("A", 16, 103), nvmeDrive("N", {1003, 0})}}, error))
        << error;
    // makeOldStore wrote a state for both drives in both runs, which makes four, and the upgrading
    // run added A's with a count of 16. N's state did not change then, and the last run moves just
    // the hours and the counter.
    EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM drive_state"), 2 + 2 + 1);
}

}  // namespace
}  // namespace vantrel::history
