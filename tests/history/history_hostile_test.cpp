// Stores that someone other than the report may have made or changed: the
// writer (root) must not run what they hold, and no reader may be hung by them.

#include "history/database.h"
#include "history/reader.h"
#include "history/writer.h"

#include "history_runs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::history {
namespace {

using namespace std::chrono_literals;
using testing::ataDrive;
using testing::makeVersion1Store;
using testing::makeVersion3Store;
using testing::nvmeDrive;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr std::int64_t kStart = 20000 * 86400;
// Far more than any cut-off takes; the crafted stores hung a reader for minutes.
constexpr auto kGenerous = 10s;
// Who the tests hand a file to when they may (as root).
constexpr uid_t kNobody = 65534;

void append(const std::string& path, std::int64_t time)
{
    std::string error;
    const auto writer = Writer::open(path, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->append({time, {ataDrive("A", 0, 1), nvmeDrive("N", {5, 0})}}, error)) << error;
}

// Runs SQL as any other program could; SQLite's message, empty when done.
std::string exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
}

std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    if (const auto at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), by);
    return text;
}

TEST(HistoryHostile, TheWriterRefusesAStoreOrJournalThatOthersMayWrite)
{
    struct Case {
        const char* name;
        // Changes the store at the path; false when this user cannot.
        std::function<bool(const std::string& path)> change;
        const char* message;  // {journal}: the journal's path
    };
    const auto journal = [](const std::string& path, mode_t mode) {
        writeFile(path + "-journal", std::string(512, '\x5a'));
        return ::chmod((path + "-journal").c_str(), mode) == 0;
    };
    const Case cases[] = {
        {"a store all may write", [](const std::string& path) { return ::chmod(path.c_str(), 0666) == 0; },
         "is refused: others may write it"},
        {"a store its group may write", [](const std::string& path) { return ::chmod(path.c_str(), 0664) == 0; },
         "is refused: others may write it"},
        {"another user's store", [](const std::string& path) { return ::chown(path.c_str(), kNobody, kNobody) == 0; },
         "is refused: it belongs to another user"},
        {"a journal all may write", [&](const std::string& path) { return journal(path, 0666); },
         "is refused: others may write its journal {journal}"},
        {"another user's journal", [&](const std::string& path) {
             return journal(path, 0644) && ::chown((path + "-journal").c_str(), kNobody, kNobody) == 0;
         },
         "is refused: its journal {journal} belongs to another user"},
        {"a journal that is a link", [](const std::string& path) {
             return ::symlink(path.c_str(), (path + "-journal").c_str()) == 0;
         },
         "is refused: its journal {journal} is a symbolic link, which is not followed"},
        {"a journal that is a folder", [](const std::string& path) {
             return ::mkdir((path + "-journal").c_str(), 0755) == 0;
         },
         "is refused: its journal {journal} is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        append(path, kStart);
        if (!c.change(path))
            continue;  // giving a file away takes root
        const std::string before = readFile(path);
        std::string error;
        EXPECT_FALSE(Writer::open(path, error));
        EXPECT_EQ(error, "the history store " + path + " " + replaced(c.message, "{journal}", path + "-journal"));
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(HistoryHostile, AStoreOnlyItsOwnerMayWriteIsWritten)
{
    for (const mode_t mode : {0644, 0600}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        append(path, kStart);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        append(path, kStart + 900);
        EXPECT_EQ(testing::queryInteger(path, "SELECT count(*) FROM run"), 2);
    }
}

// A store whose schema was changed after the report made it. The writer must
// neither run nor keep what was added, and no reader may be held up by it.
TEST(HistoryHostile, AStoreWithAnythingButAStoresTablesAndIndexesIsRefusedUnread)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* message;
    };
    const auto changed = [](const char* sql) {
        return [sql](const std::string& path) {
            append(path, kStart);
            ASSERT_EQ(exec(path, sql), "");
        };
    };
    const Case cases[] = {
        {"a trigger that rewrites every model",
         changed("CREATE TRIGGER owned AFTER INSERT ON drive_state BEGIN UPDATE drive_state SET model = 'owned'; END"),
         "it holds trigger \"owned\", which no Vantrel store has"},
        {"an endless view named like a table",
         changed("DROP TABLE drive; CREATE VIEW drive(id, serial, kind) AS WITH RECURSIVE r(n) AS"
                 " (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n, 'S' || n, 'ata' FROM r"),
         "it holds view \"drive\", which no Vantrel store has"},
        {"a view of thirty million runs",
         changed("DROP TABLE run; CREATE VIEW run(id, time) AS WITH RECURSIVE r(n) AS"
                 " (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 30000000) SELECT n, n FROM r"),
         "it holds view \"run\", which no Vantrel store has"},
        {"an index more", changed("CREATE INDEX by_kind ON drive(kind)"),
         "it holds index \"by_kind\", which no Vantrel store has"},
        {"a table more", changed("CREATE TABLE notes(text TEXT)"), "it holds table \"notes\", which no Vantrel store has"},
        {"a table less", changed("DROP TABLE thinned"), "it lacks table \"thinned\""},
        {"a table's default that calls a function",
         changed("DROP TABLE thinned; CREATE TABLE thinned(day INTEGER NOT NULL DEFAULT (random()))"),
         "its table \"thinned\" is not as Vantrel makes it"},
        {"version 1's tables said to be version 2", [](const std::string& path) {
             ASSERT_EQ(makeVersion1Store(path, {{kStart, {ataDrive("A", 0, 1)}}}), "");
             ASSERT_EQ(exec(path, "PRAGMA user_version = 2"), "");
         },
         "its table \"drive_state\" is not as Vantrel makes it"},
        {"version 3's tables said to be version 4", [](const std::string& path) {
             ASSERT_EQ(makeVersion3Store(path, {{kStart, {ataDrive("A", 0, 1)}}}), "");
             ASSERT_EQ(exec(path, "PRAGMA user_version = 4"), "");
         },
         "it lacks table \"endurance_value\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "history.sqlite3";
        c.make(path);
        const std::string before = readFile(path);
        const std::string message = "the history store " + path + " is refused: " + c.message + "; it is left as it is";

        std::string error;
        EXPECT_FALSE(Writer::open(path, error));
        EXPECT_EQ(error, message);
        EXPECT_EQ(readFile(path), before);

        error.clear();
        const auto start = std::chrono::steady_clock::now();
        if (const auto reader = Reader::open(path, error)) {
            ADD_FAILURE() << "a reader took it";
            reader->drives(error);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerous);
        EXPECT_EQ(error, message);
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(HistoryHostile, VersionsThisProgramMadeOrUpgradedAreTaken)
{
    TempDir dir;
    const std::string fresh = dir / "fresh.sqlite3", old = dir / "old.sqlite3", upgraded = dir / "upgraded.sqlite3";
    const std::string old3 = dir / "old3.sqlite3", upgraded3 = dir / "upgraded3.sqlite3";
    append(fresh, kStart);
    ASSERT_EQ(makeVersion1Store(old, {{kStart, {ataDrive("A", 0, 1)}}}), "");
    ASSERT_EQ(makeVersion1Store(upgraded, {{kStart, {ataDrive("A", 0, 1)}}}), "");
    append(upgraded, kStart + 900);
    ASSERT_EQ(makeVersion3Store(old3, {{kStart, {ataDrive("A", 0, 1)}}}), "");
    ASSERT_EQ(makeVersion3Store(upgraded3, {{kStart, {ataDrive("A", 0, 1)}}}), "");
    append(upgraded3, kStart + 900);
    for (const std::string& path : {fresh, old, upgraded, old3, upgraded3}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_TRUE(Reader::open(path, error)) << error;
        EXPECT_TRUE(Writer::open(path, error)) << error;
    }
}

// Every connection to a store, the writer's and the readers', distrusts what
// the file's schema may hold.
TEST(HistoryHostile, EveryConnectionIsDefensiveAndTrustsNoSchema)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    append(path, kStart);
    const struct {
        int option;
        int value;
    } settings[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                    {SQLITE_DBCONFIG_ENABLE_VIEW, 0}};
    for (const int flags : {SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE}) {
        SCOPED_TRACE(flags);
        detail::Database db(path, flags);
        for (const auto& s : settings) {
            SCOPED_TRACE(s.option);
            int value = -1;
            ASSERT_EQ(sqlite3_db_config(db.handle(), s.option, -1, &value), SQLITE_OK);
            EXPECT_EQ(value, s.value);
        }
        EXPECT_EQ(db.integer("PRAGMA trusted_schema"), 0);
    }
}

// What no store of the right schema can be made to do in a test: a read that
// would not end. The reader's reads run within this same limit.
TEST(HistoryHostile, AReadThatRunsTooLongIsStoppedWithAMessageNamingTheStore)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    append(path, kStart);
    detail::Database db(path, SQLITE_OPEN_READONLY);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    try {
        detail::RunTimeLimit limit(db, detail::kReadLimit);
        detail::Statement endless(db.handle(),
                                  "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r",
                                  path);
        endless.step();
    } catch (const detail::StoreError& e) {
        error = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerous);
    EXPECT_EQ(error, "the history store " + path + " took longer than 1 s to read; the read was stopped");
    // The next read has its own time.
    detail::RunTimeLimit limit(db, detail::kReadLimit);
    EXPECT_EQ(db.integer("SELECT count(*) FROM run"), 1);
}

// Waiting for the report's commit is not reading: a read kept waiting longer
// than the limit still reads.
TEST(HistoryHostile, AReaderTakesNoLockSoNoOtherProcesssLockHoldsItUp)
{
    TempDir dir;
    const std::string path = dir / "history.sqlite3";
    append(path, kStart);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string error;
    const auto reader = Reader::open(path, error);
    const auto hours = reader ? reader->ataSeries("A", 0x09, error) : std::nullopt;
    sqlite3_close(holder);
    ASSERT_TRUE(hours) << error;
    EXPECT_EQ(hours->points.size(), 1u);
}

}  // namespace
}  // namespace vantrel::history
