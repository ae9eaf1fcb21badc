#pragma once
// The few pieces of SQLite's C interface the store uses, owned by small
// objects. Failures throw StoreError with a sentence for people; the public
// calls catch it and hand the sentence back.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::history::detail {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How long one of a reader's calls may run before it is stopped: a store
// made to hang its readers must not hang the window or the agent.
inline constexpr std::chrono::seconds kReadLimit{1};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql, const std::string& path);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds parameters from 1 on, and leaves the statement ready to step.
    Statement& reset();
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindNull(int index);
    // True while rows come; false once done, when the statement is reset
    // so that it holds no lock.
    bool step();
    void run() { while (step()) {} }

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    const std::string& path_;
};

class Database {
public:
    // flags as sqlite3_open_v2 takes them; SQLITE_OPEN_NOFOLLOW is always added.
    // The connection is defensive and trusts nothing the file's schema holds:
    // no functions of the schema's, no triggers, no views.
    // An immutable one takes no locks and reads no journal: for a file that
    // is only ever replaced whole, never written in place.
    enum Sharing { Locking, Immutable };
    Database(const std::string& path, int flags, Sharing sharing = Locking);
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    std::int64_t integer(const char* sql);  // the first column of the first row
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(int code) const;

    // Retries a locked file for up to `timeout`, then gives up with SQLITE_BUSY.
    void waitForLocks(std::chrono::milliseconds timeout);
    // From now, statements that have run for `limit` in all stop with
    // SQLITE_INTERRUPT; until unlimited().
    void limitRunTime(std::chrono::milliseconds limit);
    void unlimited();

private:
    static int onProgress(void* self);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

// A run-time limit for the scope of one read.
class RunTimeLimit {
public:
    RunTimeLimit(Database& db, std::chrono::milliseconds limit) : db_(db) { db_.limitRunTime(limit); }
    ~RunTimeLimit() { db_.unlimited(); }
    RunTimeLimit(const RunTimeLimit&) = delete;
    RunTimeLimit& operator=(const RunTimeLimit&) = delete;

private:
    Database& db_;
};

// "the history store PATH is damaged (...)" and the like, from SQLite's
// (extended) result code and message.
std::string describe(const std::string& path, int code, const char* message);

// BEGIN IMMEDIATE (a write) or BEGIN (reads that must see one state of the
// file), then COMMIT; rolled back when left without commit().
class Transaction {
public:
    enum Kind { Write, Read };
    explicit Transaction(Database& db, Kind kind = Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool open_ = true;
};

}  // namespace vantrel::history::detail
