#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Value.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tavlo {

// Work on a connection handed to a thread of its own, beside the connection's user
// (SqlConnection::runBeside): until it has ended, a use of the connection or of its statements
// from any other thread waits for it. A connection is used by one thread at a time, and this
// keeps it so while a write goes on beside the thread that reads the data it writes. The thread
// is started by the first work and waits for the next until the connection closes: a load hands
// it a batch of rows every few hundred, and a thread started for each would cost the reading
// more than the wait for the work. Like the connection, it does not pass into a forked process.
class SqlBeside {
public:
    SqlBeside() = default;
    ~SqlBeside();
    SqlBeside(const SqlBeside&) = delete;
    SqlBeside& operator=(const SqlBeside&) = delete;

    // Hands the work to its thread, once the work before it has ended. The work must not throw.
    void run(std::function<void()> work);
    // One that never runs any: that of a statement on a raw handle, outside any SqlConnection.
    static const SqlBeside& none() {
        static const SqlBeside never;
        return never;
    }
    // True while the work handed over runs.
    bool busy() const { return running_.load(std::memory_order_acquire); }
    // Returns once the work handed over has ended: at once when none runs, or on its own thread.
    void await() const {
        if (busy() && working_ != this) wait();
    }

private:
    void wait() const;
    // The thread's loop: each work handed over, until the end.
    void serve();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // work handed over, ended, or the end
    std::function<void()> work_;              // handed over, not taken yet
    bool ending_ = false;
    std::atomic<bool> running_{false}; // work handed over has not ended yet
    std::thread thread_;
    static inline thread_local const SqlBeside* working_ = nullptr; // the work this thread runs
};

// One prepared statement, kept by its connection and reused; reset after each use. A use waits
// for work its connection runs beside its user.
class SqlStatement {
public:
    SqlStatement(sqlite3_stmt* stmt, const SqlBeside& beside) : stmt_(stmt), beside_(beside) {}
    explicit SqlStatement(sqlite3_stmt* stmt) : SqlStatement(stmt, SqlBeside::none()) {}
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    void bind(int index, const Value& value); // 1-based
    // The same without a copy of a text: the value must stay as it is until the statement is
    // reset (a row's values, bound for one step of its write).
    void bindInPlace(int index, const Value& value);
    // A text or bytes bound in place likewise.
    void bindTextInPlace(int index, std::string_view text);
    void bindBytesInPlace(int index, std::string_view bytes);
    void bindReal(int index, double value);
    void bindInt(int index, int64_t value);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    bool isNull(int column) const;
    int64_t columnInt(int column) const;
    Value column(int column, AttributeType type) const;
    sqlite3_stmt* handle() const {
        beside_.await();
        return stmt_;
    }

private:
    sqlite3_stmt* stmt_;
    const SqlBeside& beside_;
};

// Resets a statement when it goes out of scope, so no read stays open between calls.
class StatementUse {
public:
    explicit StatementUse(SqlStatement* s) : s_(s) {}
    ~StatementUse() {
        if (s_) s_->reset();
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    SqlStatement* operator->() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    SqlStatement* s_;
};

// One SQLite connection (WAL, synchronous=FULL) with its statements prepared once and cached by
// their text. Used by one thread at a time.
class SqlConnection {
public:
    static std::unique_ptr<SqlConnection> open(const std::filesystem::path& file, int64_t maxPageCount, Error* error);
    // Sets up the SQLite library for the program, once, before its first file is opened (after
    // that SQLite keeps its set-up); open() does it, and so does any other opener of a file.
    static void configureLibrary();
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // The cached statement for `sql`, prepared on first use; null (and `error`) when it fails.
    SqlStatement* statement(const std::string& sql, Error* error);
    // A statement used once (texts that vary with their data, such as long IN lists).
    std::unique_ptr<SqlStatement> prepare(const std::string& sql, Error* error);
    size_t statementCount() const { return statements_.size(); }
    // Runs statements without caching them (schema work, transactions).
    bool exec(const std::string& sql, Error* error);
    // Commits the open transaction. When the commit takes the log past the connection's mark for
    // an automatic checkpoint, the checkpoint (the copy of the log's pages into the file) runs
    // beside the caller (runBeside) instead of inside the commit: a write of thousands of pages (a
    // store load) returns once it is safe in the log, and its checkpoint, which takes about as long
    // as its commit, goes on meanwhile.
    bool commitCheckpointingBeside(Error* error);
    // The value a pragma of the connection reads as now ("cache_size"), if it reads one.
    std::optional<int64_t> integerPragma(const std::string& name);
    Error lastError() const;
    int changes() const;
    // True when the file could only be opened for reading.
    bool isReadOnly() const { return readOnly_; }
    // True outside a transaction, with no statement in the middle of its rows. A connection whose
    // only work beside is the checkpoint after its commit is idle without waiting for it.
    bool isIdle() const;
    sqlite3* handle() const {
        beside_.await();
        return db_;
    }

    // Runs `work` on a thread of its own, beside this connection's user, once the work handed over
    // before has ended; until it has, every other use of the connection waits for it (SqlBeside).
    void runBeside(std::function<void()> work) {
        beside_.run(std::move(work));
        checkpointBeside_ = false;
    }
    // Returns once the work run beside has ended.
    void awaitBeside() const { beside_.await(); }
    // True while work handed over to run beside has not ended.
    bool busyBeside() const { return beside_.busy(); }

    // A consistent copy of the database file `source` (what its write-ahead log holds included)
    // written to `destination`, through SQLite's backup; false with `error` when it fails.
    static bool backup(const std::filesystem::path& source, const std::filesystem::path& destination, Error* error);

private:
    explicit SqlConnection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    bool readOnly_ = false;
    SqlBeside beside_;
    bool checkpointBeside_ = false; // the work beside is the checkpoint after a commit
    std::unordered_map<std::string, std::unique_ptr<SqlStatement>> statements_;
};

// While it lives, pages the connection frees whole go on the file's free list as they stand, where
// the SQLite in use may overwrite each with zeros first (secure_delete=ON) and so write every page
// of an emptied table once more, to the log. For tables a write empties only to fill them again:
// their new rows take those pages and overwrite them. Rows deleted from pages that stay in use are
// still overwritten (secure_delete=FAST). The setting before is put back as it ends.
class FastSecureDelete {
public:
    explicit FastSecureDelete(SqlConnection& connection);
    ~FastSecureDelete();
    FastSecureDelete(const FastSecureDelete&) = delete;
    FastSecureDelete& operator=(const FastSecureDelete&) = delete;

private:
    SqlConnection& connection_;
    bool switched_ = false; // secure_delete was ON and is FAST until the end
};

// Quotes a name for SQL ("Order" is a keyword).
std::string quoteName(std::string_view name);

} // namespace tavlo
