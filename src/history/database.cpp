#include "history/database.h"

#include <cctype>

namespace vantrel::history::detail {
namespace {

// The file's schema is not trusted: a store's tables need no functions, and a
// store has no triggers or views (one that has is refused, and these keep any
// from running before that). Defensive: no SQL may damage the file on purpose.
constexpr int kNoTrust[][2] = {
    {SQLITE_DBCONFIG_DEFENSIVE, 1},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
    {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
};

// How often, in virtual machine steps, a limited statement looks at the clock.
constexpr int kProgressSteps = 1000;

// "file:" and the path, every byte but the unreserved ones and '/' escaped,
// so that no '?', '#' or '%' of a file name is read as part of the URI.
std::string immutableUri(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

std::string describe(const std::string& path, int code, const char* message)
{
    const std::string store = "the history store " + path;
    const std::string detail = message ? std::string(" (") + message + ")" : "";
    if (code == SQLITE_CANTOPEN_SYMLINK)
        return store + " is reached through a symbolic link, which is not followed";
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return store + " is not an SQLite database";
    case SQLITE_CORRUPT:
        return store + " is damaged" + detail;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return store + " is kept busy by another process" + detail;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return store + " cannot be written" + detail;
    case SQLITE_CANTOPEN:
        return store + " cannot be opened" + detail;
    case SQLITE_FULL:
        return store + " cannot grow: the disk is full";
    case SQLITE_INTERRUPT:
        return store + " took longer than " + std::to_string(kReadLimit.count())
               + " s to read; the read was stopped";
    default:
        return store + ": " + (message ? message : sqlite3_errstr(code));
    }
}

Database::Database(const std::string& path, int flags, Sharing sharing) : path_(path)
{
    const std::string name = sharing == Immutable ? immutableUri(path) : path;
    if (sharing == Immutable)
        flags |= SQLITE_OPEN_URI;
    if (sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        // No destructor runs for an object whose constructor throws.
        const StoreError error(describe(path, db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM,
                                        db_ ? sqlite3_errmsg(db_) : nullptr));
        sqlite3_close_v2(db_);
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    for (const auto& [option, value] : kNoTrust)
        if (sqlite3_db_config(db_, option, value, nullptr) != SQLITE_OK) {
            const StoreError error(describe(path, SQLITE_ERROR, "this SQLite cannot distrust a file's schema"));
            sqlite3_close_v2(db_);
            throw error;
        }
}

void Database::waitForLocks(std::chrono::milliseconds timeout)
{
    sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Database::limitRunTime(std::chrono::milliseconds limit)
{
    deadline_ = std::chrono::steady_clock::now() + limit;
    sqlite3_progress_handler(db_, kProgressSteps, &Database::onProgress, this);
}

void Database::unlimited() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

int Database::onProgress(void* self)
{
    return std::chrono::steady_clock::now() > static_cast<Database*>(self)->deadline_ ? 1 : 0;
}

void Database::fail(int code) const
{
    throw StoreError(describe(path_, code, db_ ? sqlite3_errmsg(db_) : nullptr));
}

void Database::exec(const char* sql)
{
    if (const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); code != SQLITE_OK)
        fail(code);
}

std::int64_t Database::integer(const char* sql)
{
    Statement statement(db_, sql, path_);
    const std::int64_t value = statement.step() ? statement.integer(0) : 0;
    statement.reset();
    return value;
}

Statement::Statement(sqlite3* db, std::string_view sql, const std::string& path) : db_(db), path_(path)
{
    const int code = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &stmt_, nullptr);
    if (code != SQLITE_OK)
        throw StoreError(describe(path_, code, sqlite3_errmsg(db)));
}

Statement& Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step()
{
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW)
        return true;
    if (code != SQLITE_DONE) {
        StoreError error(describe(path_, code, sqlite3_errmsg(db_)));
        sqlite3_reset(stmt_);
        throw error;
    }
    sqlite3_reset(stmt_);
    return false;
}

std::string Statement::text(int column) const
{
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), sqlite3_column_bytes(stmt_, column)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) { db_.exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN"); }

Transaction::~Transaction()
{
    if (open_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

}  // namespace vantrel::history::detail
