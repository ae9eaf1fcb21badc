#pragma once
// Small runs for the store's tests, and a look at the store's tables
// through SQLite itself.

#include "history/run.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vantrel::testing {

inline history::DriveSnapshot ataDrive(const std::string& serial, std::uint64_t reallocated, std::uint64_t hours)
{
    history::DriveSnapshot d;
    d.serial = serial;
    d.kind = history::DriveKind::Ata;
    d.device = "sda";
    d.model = "VANTREL TEST DISK";
    d.firmware = "1.0";
    d.verdict = reallocated ? history::Verdict::Warning : history::Verdict::Fine;
    d.assessment = history::Assessment::ThresholdsKept;
    d.attributes = {{0x05, 100, 100, 36, reallocated}, {0x09, 99, 99, 0, hours}, {0xC2, 35, 20, 0, 35}};
    return d;
}

inline history::DriveSnapshot nvmeDrive(const std::string& serial, history::UInt128 written)
{
    history::DriveSnapshot d;
    d.serial = serial;
    d.kind = history::DriveKind::Nvme;
    d.position = 1;
    d.device = "nvme0";
    d.model = "VANTREL NVME";
    d.firmware = "2.0";
    d.verdict = history::Verdict::Fine;
    d.nvme = {{0x03, {100, 0}}, {0x07, written}};
    return d;
}

// The first column of the first row, opened read-only; -1 when the query fails.
inline std::int64_t queryInteger(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// Runs SQL read-write (rolling back a hot journal first); returns the first
// column of the first row as text, or SQLite's message.
inline std::string queryText(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            value = sqlite3_errmsg(db);
        else if (const int code = sqlite3_step(s); code == SQLITE_ROW && sqlite3_column_text(s, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else if (code != SQLITE_ROW && code != SQLITE_DONE)
            value = sqlite3_errmsg(db);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace vantrel::testing
