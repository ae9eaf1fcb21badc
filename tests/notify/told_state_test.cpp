/*
 * Checks that what the user was told about each drive survives a trip through a file.
 * saveToldState writes a header and a line per drive; loadToldState turns them back into a map and
 * puts any complaint into a warning string. Some tests write through the first and read through
 * the second, others lay the file text down by hand to play old formats, damage and oversized
 * input. A damaged line must not lose the whole state, and a file in an older format must not warn
 * for its age alone.
 */
#include "notify/told_state.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vantrel::notify {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Five drives over four levels. WD-ABC123 stands in it twice, with 0 and with 2, so a key that
// lost its number would merge two entries. Tests that append to the saved file count on exactly
// five lines after the header.
ToldState sample()
{
    WatchedCounts ata;
    ata.sectors = {3, 1, 0, 7};
    WatchedCounts nvme;
    // The largest 64-bit value: parsing through a signed or narrower type would break the round
    // trip.
    nvme.mediaErrors = 18446744073709551615ull;
    nvme.criticalWarning = 0x24;
    nvme.lifeUsedUp = true;
    WatchedCounts scsi;
    scsi.grownDefects = 9;
    scsi.uncorrectedErrors = 8;
    scsi.nonMediumErrors = 1;
    return {{{"WD-ABC123", 0}, {Level::Warning, ata}},
            {{"5000C500A1B2", 3}, {Level::Warning, scsi, 90}},
            {{"WD-ABC123", 2}, {Level::Fine, {}}},
            {{"S4EWNX0R", 4}, {Level::Failing, nvme, 100}},
            {{"Z1X", 1}, {Level::Unreadable, {}}}};
}

TEST(NotifyToldState, ReadsBackWhatWasWrittenInAFolderItCreates)
{
    TempDir dir;
    const std::string path = dir / "state/vantrel/notify-told";
    std::string error;
    ASSERT_TRUE(saveToldState(path, sample(), error)) << error;
    std::string warning;
    EXPECT_EQ(loadToldState(path, warning), sample());
    EXPECT_EQ(warning, "");
    // Only the file itself is left: the temporary was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "state/vantrel"), {}), 1);
}

TEST(NotifyToldState, AMissingFileIsNothingTold)
{
    TempDir dir;
    std::string warning;
    // A first run has no file yet, so its absence must give an empty state without a warning.
    EXPECT_TRUE(loadToldState(dir / "none", warning).empty());
    EXPECT_EQ(warning, "");
}

TEST(NotifyToldState, SkipsADamagedLineAndSaysWhich)
{
    TempDir dir;
    const std::string path = dir / "told";
    std::string error;
    ASSERT_TRUE(saveToldState(path, sample(), error));
    const std::string whole = readFile(path);  // a header and five lines
    // Ten fields is the oldest length, thirteen adds the SCSI counts and fourteen the wear mark;
    // eleven and fifteen fit none of them. The value 256 is one past what a byte holds. Apart from
    // their one fault the full-length rows are valid, so that fault alone can be what refuses
    // them.
    const struct {
        const char* name;
        const char* line;
    } damaged[] = {
        {"unknown level", "X9\t0\tdreadful\t0\t0\t0\t0\t0\t0\t0\n"},
        {"cut short", "X9\t0\twarning\t1\t2\n"},
        {"warning bits out of range", "X9\t0\twarning\t0\t0\t0\t0\t0\t256\t0\n"},
        {"a field too many", "X9\t0\twarning\t0\t0\t0\t0\t0\t0\t0\t9\n"},
        {"no serial", "\t0\tfine\t0\t0\t0\t0\t0\t0\t0\n"},
        {"a serial's escape cut short", "X9%4\t0\tfine\t0\t0\t0\t0\t0\t0\t0\n"},
        {"a serial's escape not hexadecimal", "X9%4G\t0\tfine\t0\t0\t0\t0\t0\t0\t0\n"},
        {"a count not a number", "X9\t0\tfine\t0\t0x1\t0\t0\t0\t0\t0\n"},
        {"a SCSI count not a number", "X9\t0\tfine\t0\t0\t0\t0\t0\t0\t0\t1\t-1\t0\n"},
        {"a wear mark that is none", "X9\t0\tfine\t0\t0\t0\t0\t0\t0\t0\t1\t1\t0\t95\n"},
        {"a field too many after the wear mark", "X9\t0\tfine\t0\t0\t0\t0\t0\t0\t0\t1\t1\t0\t90\t0\n"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        // Written afresh from the undamaged text, so rows do not pile up: header, five drives,
        // then the bad line as number 1 + 5 + 1 = 7.
        writeFile(path, whole + d.line);
        std::string warning;
        const ToldState loaded = loadToldState(path, warning);
        EXPECT_EQ(loaded, sample());
        EXPECT_NE(warning.find(path + ", line 7"), std::string::npos) << warning;
    }
}

TEST(NotifyToldState, KeepsAnySerialWholeOnItsOneLine)
{
    TempDir dir;
    const std::string path = dir / "told";
    // A drive's serial is its own text: whatever bytes it says.
    const std::string serials[] = {"AB\tCD\nEF", "CR\rLF\n", "100%", "%41", "#1", std::string("\x01\x7f\xb0\xff\0Z", 6),
                                   "A B"};
    // The serials hold the characters the format itself uses: tab between fields, line feed
    // between drives, % for escapes and # as on the header. A serial that is literally %41 must
    // come back as those three characters, not decoded to A.
    ToldState state;
    for (std::size_t i = 0; i < std::size(serials); ++i)
        state[{serials[i], static_cast<int>(i)}] = {Level::Warning, {}};
    std::string error;
    ASSERT_TRUE(saveToldState(path, state, error)) << error;
    std::string warning;
    EXPECT_EQ(loadToldState(path, warning), state);
    EXPECT_EQ(warning, "");
    // A header, then one line of fourteen fields a drive.
    const std::string text = readFile(path);
    // Seven serials give 8 line feeds and 7 * 13 = 91 tabs. A separator left raw inside a serial
    // would raise one of the counts.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ssize(serials) + 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), std::ssize(serials) * 13);
}

TEST(NotifyToldState, ReadsTheFirstFormatWhereItCanTellADrivesLine)
{
    TempDir dir;
    const std::string path = dir / "told";
    // As the first format wrote them: serials raw, so the serial AB<tab>CD<line feed>EF split its line.
    writeFile(path, "# vantrel-notify: what the user was told, per drive\n"
                    "WD-1\t0\twarning\t3\t1\t0\t7\t0\t0\t0\n"
                    "X%41\t1\tfine\t0\t0\t0\t0\t0\t0\t0\n"
                    "AB\tCD\n"
                    "EF\t2\twarning\t0\t2\t0\t0\t0\t0\t0\n"
                    "Z9\t3\tfailing\t0\t0\t0\t0\t5\t36\t1\n");
    // After the level come four sector counts, media errors, the warning bits and life used up, so
    // WD-1's 3 1 0 7 are its sectors and Z9's 5 36 1 fill the other three.
    WatchedCounts counts;
    counts.sectors = {3, 1, 0, 7};
    WatchedCounts worn;
    worn.mediaErrors = 5;
    worn.criticalWarning = 36;
    worn.lifeUsedUp = true;
    std::string warning;
    // Neither half of the split line is a drive's: "EF" may be the rest of it.
    // Percentage used at 100, told then, counts as the last wear mark told.
    EXPECT_EQ(loadToldState(path, warning), (ToldState{{{"WD-1", 0}, {Level::Warning, counts}},
                                                       {{"X%41", 1}, {Level::Fine, {}}},
                                                       {{"Z9", 3}, {Level::Failing, worn, 100}}}));
    EXPECT_EQ(warning, path + ", line 5: may be the rest of the damaged line before it; that drive counts as not told");
    // Written again in the encoded form, it reads the same.
    std::string error;
    const ToldState loaded = loadToldState(path, warning);
    // X%41 was read raw; its percent sign must be escaped on the way out, or the second load would
    // give XA.
    ASSERT_TRUE(saveToldState(path, loaded, error)) << error;
    EXPECT_EQ(loadToldState(path, warning), loaded);
}

TEST(NotifyToldState, ReadsLinesWrittenBeforeTheScsiCountsOrTheWearMarkWereKept)
{
    WatchedCounts pending;
    pending.sectors = {0, 2, 0, 0};
    WatchedCounts usedUp;
    usedUp.lifeUsedUp = true;
    WatchedCounts defects;
    defects.grownDefects = 9;
    const struct {
        const char* name;
        const char* line;
        // The third value is the last wear mark told. Lines too old to hold one get 100 when life
        // used up was told, and 0 otherwise.
        Told told;
    } cases[] = {
        {"before the SCSI counts", "A\t0\twarning\t0\t2\t0\t0\t0\t0\t0\n", {Level::Warning, pending, 0}},
        // Percentage used at 100 was told: the last wear mark was.
        {"before the SCSI counts, life used up", "A\t0\twarning\t0\t0\t0\t0\t0\t0\t1\n",
         {Level::Warning, usedUp, 100}},
        {"before the wear mark", "A\t0\twarning\t0\t0\t0\t0\t0\t0\t0\t9\t0\t0\n", {Level::Warning, defects, 0}},
        {"before the wear mark, life used up", "A\t0\twarning\t0\t0\t0\t0\t0\t0\t1\t0\t0\t0\n",
         {Level::Warning, usedUp, 100}},
        {"with the wear mark", "A\t0\tfine\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t90\n", {Level::Fine, {}, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "told";
        writeFile(path, "# vantrel-notify: what the user was told, per drive (serials percent-encoded)\n"
                            + std::string(c.line));
        std::string warning;
        EXPECT_EQ(loadToldState(path, warning), (ToldState{{{"A", 0}, c.told}}));
        EXPECT_EQ(warning, "");
    }
}

TEST(NotifyToldState, ReadsNoMoreThanAToldStateCanHold)
{
    const auto line = [](int i) { return "S" + std::to_string(i) + "\t0\tfine\t0\t0\t0\t0\t0\t0\t0\n"; };
    std::string manyDrives;
    // A line is at most 27 bytes, so 5000 of them stay near 135000 bytes: the limit on drives is
    // met well before the one on bytes.
    for (int i = 0; i < 5000; ++i)
        manyDrives += line(i);
    // In the second row the 3000 letters have no line feed, so they swallow S2's line and S1 and
    // S3 remain. In the third, the filler is 2097152 bytes, which puts S2 beyond the 1048576 that
    // are read.
    const struct {
        const char* name;
        std::string text;  // after the header
        std::size_t drives;
        const char* warning;  // {path}: the file's
    } cases[] = {
        {"more drives than anyone has", manyDrives, 4096, "{path} holds more than 4096 drives; the rest count as not told"},
        {"a line longer than a drive's", line(1) + std::string(3000, 'S') + line(2) + line(3), 2,
         "{path}, line 3: not a told state; that drive counts as not told"},
        {"more bytes than any told state", line(1) + "# " + std::string(2 << 20, 'x') + "\n" + line(2), 1,
         "{path} is longer than 1048576 bytes; only its lines within them are read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "told";
        writeFile(path, "# vantrel-notify: what the user was told, per drive (serials percent-encoded)\n" + c.text);
        std::string warning;
        EXPECT_EQ(loadToldState(path, warning).size(), c.drives);
        std::string expected = c.warning;
        expected.replace(expected.find("{path}"), 6, path);
        EXPECT_EQ(warning, expected);
    }
}

TEST(NotifyToldState, APathThatCannotBeWrittenIsAnErrorAndTheOldFileStays)
{
    TempDir dir;
    const std::string path = dir / "told";
    std::string error;
    ASSERT_TRUE(saveToldState(path, sample(), error));
    const std::string before = readFile(path);
    // A file where the folder should be (root included cannot write there).
    writeFile(dir / "blocked", "x");
    EXPECT_FALSE(saveToldState(dir / "blocked/told", {}, error));
    EXPECT_NE(error.find(dir / "blocked"), std::string::npos) << error;
    // A folder where the file should be.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(saveToldState(dir / "folder", {}, error));
    EXPECT_NE(error.find(dir / "folder"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), before);
}

TEST(NotifyToldState, LivesUnderTheUsersStateFolder)
{
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied before the first setenv, which may invalidate the pointer getenv gave. After that the
    // pointer serves just to tell a variable that was unset from one that was empty.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/tmp/st", 1);
    EXPECT_EQ(toldStatePath(), "/tmp/st/vantrel/notify-told");
    // A relative XDG path is invalid and ignored.
    ::setenv("XDG_STATE_HOME", "rel", 1);
    EXPECT_EQ(toldStatePath(), std::string(std::getenv("HOME")) + "/.local/state/vantrel/notify-told");
    saved ? ::setenv("XDG_STATE_HOME", keep.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace vantrel::notify
