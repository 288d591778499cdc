/*
 * Corrupts store files for tests. damageBytes overwrites a span of a file in place, and
 * damageTable looks up a table's root page in the SQLite schema, then calls damageBytes on the
 * start of that page.
 */
#include "support/StoreDamage.h"

#include <sqlite3.h>

#include <cstdint>

namespace tavlo::test {

void damageBytes(const std::filesystem::path& file, std::streamoff offset, size_t bytes) {
    // Opened for reading as well as writing so the file is not truncated; everything outside the
    // span stays as it was.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // A negative offset counts from the end: -100 starts writing 100 bytes before the end.
    out.seekp(offset, offset < 0 ? std::ios::end : std::ios::beg);
    out << std::string(bytes, '\x5A');
}

bool damageTable(const std::filesystem::path& store, const std::string& table) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A handle may exist even when opening failed, so it is closed either way.
        sqlite3_close(db);
        return false;
    }
    auto number = [db](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        // The first column of the first row, or 0 when the statement gives no row.
        const int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        return value;
    };
    const int64_t pageSize = number("PRAGMA page_size");
    const int64_t root = number("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    sqlite3_close(db);
    // 0 means no such table was found; page 1 holds the schema itself and is refused too.
    if (root <= 1) return false;
    // Pages are numbered from 1, so root page 3 with 4096-byte pages starts at byte 8192.
    damageBytes(store, (root - 1) * pageSize, 64);
    return true;
}

} // namespace tavlo::test
