// A report killed in the middle of writing a run: the child process is
// killed with SIGKILL just before its Nth write, sync, truncation or file
// deletion (a VFS in front of SQLite's own counts them), for every N until a
// run completes. The store must then be whole and the run in or out.

#include "history/reader.h"
#include "history/writer.h"

#include "history_runs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::history {
namespace {

using testing::ataDrive;
using testing::makeOldStore;
using testing::nvmeDrive;
using testing::queryInteger;
using testing::queryText;
using testing::TempDir;
using testing::worn;

// Steps left before the kill; the VFS is only ever installed in a child.
int stepsLeft = 0;
sqlite3_vfs* realVfs = nullptr;

void step()
{
    if (--stepsLeft == 0)
        ::kill(::getpid(), SIGKILL);
}

struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
CountedFile* counted(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f); }
const sqlite3_io_methods* realMethods(sqlite3_file* f) { return counted(f)->real()->pMethods; }

int fileClose(sqlite3_file* f) { return realMethods(f)->xClose(counted(f)->real()); }
int fileRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realMethods(f)->xRead(counted(f)->real(), b, n, o); }
int fileWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    step();
    return realMethods(f)->xWrite(counted(f)->real(), b, n, o);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    step();
    return realMethods(f)->xTruncate(counted(f)->real(), size);
}
int fileSync(sqlite3_file* f, int flags)
{
    step();
    return realMethods(f)->xSync(counted(f)->real(), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return realMethods(f)->xFileSize(counted(f)->real(), size); }
int fileLock(sqlite3_file* f, int l) { return realMethods(f)->xLock(counted(f)->real(), l); }
int fileUnlock(sqlite3_file* f, int l) { return realMethods(f)->xUnlock(counted(f)->real(), l); }
int fileCheckLock(sqlite3_file* f, int* out) { return realMethods(f)->xCheckReservedLock(counted(f)->real(), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return realMethods(f)->xFileControl(counted(f)->real(), op, arg); }
int fileSectorSize(sqlite3_file* f) { return realMethods(f)->xSectorSize(counted(f)->real()); }
int fileDevice(sqlite3_file* f) { return realMethods(f)->xDeviceCharacteristics(counted(f)->real()); }

// Version 1: no shared memory (no WAL) and no memory mapping.
const sqlite3_io_methods kCountedMethods = {
    1, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock, fileCheckLock,
    fileControl, fileSectorSize, fileDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    CountedFile* file = counted(f);
    const int code = realVfs->xOpen(realVfs, name, file->real(), flags, outFlags);
    file->base.pMethods = file->real()->pMethods ? &kCountedMethods : nullptr;
    return code;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    step();  // deleting the journal is what commits a run
    return realVfs->xDelete(realVfs, name, syncDir);
}

void installCountingVfs(int steps)
{
    stepsLeft = steps;
    realVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs = *realVfs;
    vfs.zName = "vantrel-kill";
    vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + realVfs->szOsFile;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.pAppData = nullptr;
    sqlite3_vfs_register(&vfs, 1);
}

// Appends `run` in a child killed before its `steps`th step. True when the
// child was killed, false when it finished first.
bool appendKilledAt(const std::string& path, const Run& run, int steps)
{
    const pid_t child = ::fork();
    if (child == 0) {
        installCountingVfs(steps);
        std::string error;
        const auto writer = Writer::open(path, error);
        const bool written = writer && writer->append(run, error);
        ::_exit(written ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
}

Run runAt(std::int64_t time, std::uint64_t hours)
{
    return {time, {worn(ataDrive("A", hours / 10, hours), static_cast<std::int64_t>(hours / 100), hours << 30),
                   nvmeDrive("N", {hours * 1000, 0})}};
}

TEST(HistoryKill, ARunKilledAtAnyStepIsWhollyInOrOut)
{
    constexpr std::int64_t kStart = 20000 * 86400;
    struct Case {
        const char* name;
        int before;             // runs stored before the killed one
        std::int64_t interval;  // seconds between runs
        int madeBy = 0;         // those runs stored by a report of this older version
    };
    // The first run also makes the tables; a run a year on also thins; a run
    // into an older store also upgrades it.
    const Case cases[] = {{"into a new file", 0, 900},
                          {"after others", 3, 900},
                          {"one that thins", 3, 200 * 86400},
                          {"one that upgrades version 1", 3, 900, 1},
                          {"one that upgrades version 3", 3, 900, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int steps = 1;
        for (bool killed = true; killed; ++steps) {
            SCOPED_TRACE("killed before step " + std::to_string(steps));
            TempDir dir;
            const std::string path = dir / "history.sqlite3";
            std::string error;
            if (c.madeBy) {
                std::vector<history::Run> runs;
                for (int i = 0; i < c.before; ++i)
                    runs.push_back(runAt(kStart + i * c.interval, 100 + i));
                ASSERT_EQ(makeOldStore(path, runs, c.madeBy), "");
            } else if (c.before) {
                const auto writer = Writer::open(path, error);
                ASSERT_TRUE(writer) << error;
                for (int i = 0; i < c.before; ++i)
                    ASSERT_TRUE(writer->append(runAt(kStart + i * c.interval, 100 + i), error)) << error;
            }
            const history::Run run = runAt(kStart + c.before * c.interval, 999);
            killed = appendKilledAt(path, run, steps);
            ASSERT_LT(steps, 500) << "the run never completed";

            // Opening read-write rolls back what the killed run left.
            ASSERT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");
            const std::int64_t newest = queryInteger(path, "SELECT max(time) FROM run");
            const bool in = newest == run.time;
            EXPECT_TRUE(in || killed) << "a completed run is missing";
            if (in) {
                const auto reader = Reader::open(path, error);
                ASSERT_TRUE(reader) << error;
                const auto hours = reader->ataSeries("A", 0x09, error);
                const auto written = reader->nvmeSeries("N", 0x07, error);
                ASSERT_TRUE(hours && written) << error;
                EXPECT_EQ(hours->points.back().raw, 999u);
                EXPECT_EQ(hours->points.back().time, run.time);
                EXPECT_EQ(written->points.back().value, (UInt128{999000, 0}));
                const auto bytes = reader->enduranceSeries("A", EnduranceField::BytesWritten, error);
                ASSERT_TRUE(bytes) << error;
                ASSERT_FALSE(bytes->points.empty());
                EXPECT_EQ(bytes->points.back().value, 999ull << 30);
                EXPECT_EQ(bytes->points.back().time, run.time);
                const auto states = reader->states("A", error);
                ASSERT_TRUE(states) << error;
                EXPECT_EQ(states->back().reasons, run.drives[0].reasons);
            } else if (c.before) {
                EXPECT_EQ(newest, kStart + (c.before - 1) * c.interval);
            }
            if (c.madeBy) {
                // Upgraded with the run, or not at all.
                EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), in ? 4 : c.madeBy);
            }
            // And the store takes the next run.
            const auto writer = Writer::open(path, error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->append(runAt(run.time + 900, 1000), error)) << error;
            EXPECT_EQ(queryText(path, "PRAGMA integrity_check"), "ok");
        }
        EXPECT_GT(steps, 3) << "too few steps to be a real write";
    }
}

}  // namespace
}  // namespace vantrel::history
