#include "notify/told_state.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vantrel::notify {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

ToldState sample()
{
    WatchedCounts ata;
    ata.sectors = {3, 1, 0, 7};
    WatchedCounts nvme;
    nvme.mediaErrors = 18446744073709551615ull;
    nvme.criticalWarning = 0x24;
    nvme.lifeUsedUp = true;
    return {{{"WD-ABC123", 0}, {Level::Warning, ata}},
            {{"WD-ABC123", 2}, {Level::Fine, {}}},
            {{"S4EWNX0R", 4}, {Level::Failing, nvme}},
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
    EXPECT_TRUE(loadToldState(dir / "none", warning).empty());
    EXPECT_EQ(warning, "");
}

TEST(NotifyToldState, SkipsADamagedLineAndSaysWhich)
{
    TempDir dir;
    const std::string path = dir / "told";
    std::string error;
    ASSERT_TRUE(saveToldState(path, sample(), error));
    const std::string whole = readFile(path);  // a header and four lines
    const struct {
        const char* name;
        const char* line;
    } damaged[] = {
        {"unknown level", "X9\t0\tdreadful\t0\t0\t0\t0\t0\t0\t0\n"},
        {"cut short", "X9\t0\twarning\t1\t2\n"},
        {"warning bits out of range", "X9\t0\twarning\t0\t0\t0\t0\t0\t256\t0\n"},
        {"a field too many", "X9\t0\twarning\t0\t0\t0\t0\t0\t0\t0\t9\n"},
        {"no serial", "\t0\tfine\t0\t0\t0\t0\t0\t0\t0\n"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        writeFile(path, whole + d.line);
        std::string warning;
        const ToldState loaded = loadToldState(path, warning);
        EXPECT_EQ(loaded, sample());
        EXPECT_NE(warning.find(path + ", line 6"), std::string::npos) << warning;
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
