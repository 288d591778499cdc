/*
 * Wraps an SQLite connection for the store: it opens the file with WAL and full sync, caches
 * prepared statements by their text, prepares one-off statements and copies a file through
 * SQLite's backup. SqlBeside runs one piece of work at a time on a single thread that it starts on
 * first use. Every connection and statement call first awaits that work, so a commit's checkpoint
 * can go on there while the caller waits only when it next touches the connection. SQLite errors
 * map to the store's error codes by their primary result code.
 */
#include "platform/store/SqlConnection.h"

#include "platform/store/StoreError.h"
#include "platform/store/TextMatch.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace tavlo {

// Extended result codes are on (see open), so only the low byte, the primary code, is matched:
// SQLITE_CONSTRAINT_UNIQUE (2067) & 0xFF is 19, SQLITE_CONSTRAINT. Any code not listed maps to
// kStoreFailed.
Error storeError(int sqliteCode, const std::string& message) {
    int code = kStoreFailed;
    switch (sqliteCode & 0xFF) {
    case SQLITE_READONLY: code = kStoreReadOnly; break;
    case SQLITE_FULL: code = kStoreFull; break;
    case SQLITE_CONSTRAINT: code = kStoreConstraint; break;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: code = kStoreCannotOpen; break;
    default: break;
    }
    return Error(kObjectStoreErrorDomain, code, message);
}

std::string quoteName(std::string_view name) {
    // Each embedded quote is doubled, so a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

SqlBeside::~SqlBeside() {
    {
        std::lock_guard lock(mutex_);
        // ending_ is set under the lock so serve's wait sees it. serve still takes work handed
        // over before this, because it returns only when work_ is empty.
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join(); // after the work handed over
}

void SqlBeside::run(std::function<void()> work) {
    // Only one piece of work runs at a time: the next one waits here for the one before to end.
    // running_ is set under the lock before the thread is woken, so an await on another thread
    // after run sees it busy.
    await();
    {
        std::lock_guard lock(mutex_);
        work_ = std::move(work);
        running_.store(true, std::memory_order_release);
    }
    if (thread_.joinable()) {
        changed_.notify_all();
        return;
    }
    // If the thread cannot start, the work is dropped and running_ is cleared so that no await
    // waits forever. The exception then goes on to the caller.
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        std::lock_guard lock(mutex_);
        work_ = nullptr;
        running_.store(false, std::memory_order_release);
        throw;
    }
}

void SqlBeside::wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !running_.load(std::memory_order_acquire); });
}

void SqlBeside::serve() {
    // Marks this thread as the one running this SqlBeside's work, so a connection call made from
    // inside the work passes await instead of waiting for itself.
    working_ = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || work_; });
        if (!work_) return;
        std::function<void()> work = std::exchange(work_, nullptr);
        // The lock is released while the work runs, so other threads can take it in wait
        // meanwhile.
        lock.unlock();
        work();
        work = nullptr; // what it holds goes before a waiting user goes on
        lock.lock();
        // running_ is cleared under the lock before the notify, so a waiter cannot miss the change
        // between its check and its wait.
        running_.store(false, std::memory_order_release);
        changed_.notify_all();
    }
}

SqlStatement::~SqlStatement() {
    // Waits so that the statement is not finalized while work beside may still be using the
    // connection.
    beside_.await();
    sqlite3_finalize(stmt_);
}

void SqlStatement::bind(int index, const Value& v) {
    beside_.await();
    switch (v.kind()) {
    case Value::Kind::Nil: sqlite3_bind_null(stmt_, index); break;
    // Booleans bind as integers and dates as reals, read through the Value's own conversions.
    case Value::Kind::Integer:
    case Value::Kind::Boolean: sqlite3_bind_int64(stmt_, index, v.integer()); break;
    case Value::Kind::Real:
    case Value::Kind::Date: sqlite3_bind_double(stmt_, index, v.real()); break;
    case Value::Kind::Text: {
        const std::string* s = v.textPointer();
        // SQLITE_TRANSIENT makes SQLite copy the text or bytes at once, so the Value, or the
        // temporary that binary() returns, may go right after the call.
        sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        break;
    }
    case Value::Kind::Binary: {
        auto b = v.binary();
        sqlite3_bind_blob(stmt_, index, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void SqlStatement::bindInPlace(int index, const Value& v) {
    if (v.kind() != Value::Kind::Text) {
        bind(index, v);
        return;
    }
    bindTextInPlace(index, *v.textPointer());
}

void SqlStatement::bindTextInPlace(int index, std::string_view text) {
    beside_.await();
    // With SQLITE_STATIC, SQLite keeps the pointer, so the text must outlive the step. reset
    // clears the binding.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void SqlStatement::bindBytesInPlace(int index, std::string_view bytes) {
    beside_.await();
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

void SqlStatement::bindReal(int index, double value) {
    beside_.await();
    sqlite3_bind_double(stmt_, index, value);
}

void SqlStatement::bindInt(int index, int64_t value) {
    beside_.await();
    sqlite3_bind_int64(stmt_, index, value);
}

void SqlStatement::bindNull(int index) {
    beside_.await();
    sqlite3_bind_null(stmt_, index);
}

int SqlStatement::step() {
    beside_.await();
    return sqlite3_step(stmt_);
}

void SqlStatement::reset() {
    beside_.await();
    sqlite3_reset(stmt_);
    // Clearing the bindings after the reset drops any pointer bound in place, so none is carried
    // into the next use.
    sqlite3_clear_bindings(stmt_);
}

bool SqlStatement::isNull(int c) const {
    beside_.await();
    return sqlite3_column_type(stmt_, c) == SQLITE_NULL;
}

int64_t SqlStatement::columnInt(int c) const {
    beside_.await();
    return sqlite3_column_int64(stmt_, c);
}

Value SqlStatement::column(int c, AttributeType type) const {
    beside_.await();
    int t = sqlite3_column_type(stmt_, c);
    // A NULL column reads as nil whatever the attribute type. Otherwise the attribute type, not
    // the stored one, picks SQLite's conversion.
    if (t == SQLITE_NULL) return {};
    switch (type) {
    case AttributeType::Text: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        // sqlite3_column_text is called before sqlite3_column_bytes, so the length is that of the
        // converted text.
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, c)));
    }
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64: return static_cast<int64_t>(sqlite3_column_int64(stmt_, c));
    case AttributeType::Boolean: return sqlite3_column_int64(stmt_, c) != 0;
    case AttributeType::Double:
    case AttributeType::Decimal: return sqlite3_column_double(stmt_, c);
    case AttributeType::Date: return Date(sqlite3_column_double(stmt_, c));
    case AttributeType::Binary: {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, c));
        return Bytes(p, p + sqlite3_column_bytes(stmt_, c));
    }
    }
    return {};
}

namespace {

// tavlo_text(op, options, text, pattern): the predicates' text operators, as in memory.
void textFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL text or pattern matches nothing: the result is 0, not SQL NULL.
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto op = static_cast<TextOperator>(sqlite3_value_int(argv[0]));
    auto options = TextOptions::fromBits(sqlite3_value_int(argv[1]));
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    int textLen = sqlite3_value_bytes(argv[2]);
    auto pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[3]));
    int patternLen = sqlite3_value_bytes(argv[3]);
    bool r = textMatches(op, std::string_view(text, static_cast<size_t>(textLen)),
                         std::string_view(pattern, static_cast<size_t>(patternLen)), options);
    sqlite3_result_int(ctx, r ? 1 : 0);
}

} // namespace

void SqlConnection::configureLibrary() {
    // SQLite keeps no count of the memory it takes: the count costs a lock at every allocation of
    // every connection, and nothing here reads it.
    static const bool configured = [] {
        // A function-local static runs its initializer once, even across threads. sqlite3_config
        // takes effect only before the library is initialized, so it must run before any open.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

std::unique_ptr<SqlConnection> SqlConnection::open(const std::filesystem::path& file, int64_t maxPageCount,
                                                   Error* error) {
    configureLibrary();
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection locking; the connection is used by one thread at a
    // time, and SqlBeside keeps it so.
    int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error::set(error, storeError(rc, "Unable to open the store " + file.string() + ": " +
                                             (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
        // A failed open may still return a handle that holds the message. The handle is closed
        // either way, and closing a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqlConnection> c(new SqlConnection(db));
    // Told at the opening, for good: SQLite opens a file it may not write for reading only.
    c->readOnly_ = sqlite3_db_readonly(db, "main") == 1;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 30000);
    sqlite3_create_function(db, "tavlo_text", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, textFunction, nullptr,
                            nullptr);
    // WAL lets readers of other contexts go on while one saves; FULL makes a commit survive a
    // power cut. A read-only file keeps its journal mode.
    c->exec("PRAGMA journal_mode=WAL", nullptr);
    // On failure c goes out of scope, and its destructor closes the handle.
    if (!c->exec("PRAGMA synchronous=FULL", error)) return nullptr;
    if (maxPageCount > 0 && !c->exec("PRAGMA max_page_count=" + std::to_string(maxPageCount), error)) return nullptr;
    return c;
}

bool SqlConnection::backup(const std::filesystem::path& source, const std::filesystem::path& destination,
                           Error* error) {
    configureLibrary();
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto fail = [&](sqlite3* db, int rc) {
        Error::set(error, storeError(rc, "Unable to copy the store " + source.string() + ": " +
                                             (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
        sqlite3_close(from);
        sqlite3_close(to);
        return false;
    };
    int rc = sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The source is opened without SQLITE_OPEN_CREATE, so a missing source fails instead of being
    // created empty.
    if (rc != SQLITE_OK) return fail(from, rc);
    sqlite3_busy_timeout(from, 30000);
    rc = sqlite3_open_v2(destination.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (rc != SQLITE_OK) return fail(to, rc);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    if (!copy) return fail(to, sqlite3_errcode(to));
    // An argument of -1 copies every page in one step. finish runs before rc is checked, so the
    // backup is released on failure too.
    rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) return fail(to, rc);
    // The copy stands alone: no write-ahead log beside it.
    rc = sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(to, rc);
    sqlite3_close(from);
    sqlite3_close(to);
    return true;
}

SqlConnection::~SqlConnection() {
    beside_.await();
    // Statements are finalized, each awaiting the work beside, before the close, so
    // sqlite3_close_v2 is not left waiting on them.
    statements_.clear();
    sqlite3_close_v2(db_);
}

SqlStatement* SqlConnection::statement(const std::string& sql, Error* error) {
    beside_.await();
    auto it = statements_.find(sql);
    // Statements are cached by their exact text. The map holds each one by unique_ptr, so a
    // returned pointer stays valid when later inserts rehash the map, until the connection ends.
    if (it != statements_.end()) return it->second.get();
    sqlite3_stmt* stmt = nullptr;
    int rc =
        sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Error::set(error, lastError());
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return statements_.emplace(sql, std::make_unique<SqlStatement>(stmt, beside_)).first->second.get();
}

std::unique_ptr<SqlStatement> SqlConnection::prepare(const std::string& sql, Error* error) {
    beside_.await();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        Error::set(error, lastError());
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return std::make_unique<SqlStatement>(stmt, beside_);
}

bool SqlConnection::exec(const std::string& sql, Error* error) {
    beside_.await();
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // The message that sqlite3_exec allocates is freed with sqlite3_free. When none was given,
        // the generic text for the code is used.
        Error::set(error, storeError(rc, msg ? msg : sqlite3_errstr(rc)));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

namespace {

// In place of SQLite's automatic checkpoint: notes how many pages the log holds after a commit.
int noteLogPages(void* pages, sqlite3*, const char*, int count) {
    *static_cast<int*>(pages) = count;
    // Registering this hook replaces SQLite's automatic checkpoint, which runs through the same
    // hook. Returning SQLITE_OK lets the commit stand.
    return SQLITE_OK;
}

void checkpoint(sqlite3* db) {
    // What a reader still needs stays in the log for the next checkpoint, as after an automatic one.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

} // namespace

bool SqlConnection::commitCheckpointingBeside(Error* error) {
    const std::optional<int64_t> mark = integerPragma("wal_autocheckpoint");
    // A mark of zero or less (automatic checkpoints off), or one that cannot be read, leaves the
    // commit to run as SQLite would run it.
    if (!mark || *mark <= 0) return exec("COMMIT", error);
    int logPages = 0;
    // The hook points at logPages on this stack. sqlite3_wal_autocheckpoint below puts the
    // automatic checkpoint back in its place, whether or not the commit succeeded, before anything
    // returns.
    sqlite3_wal_hook(db_, &noteLogPages, &logPages);
    const bool committed = exec("COMMIT", error);
    sqlite3_wal_autocheckpoint(db_, static_cast<int>(*mark));
    // Below the mark no checkpoint would have run. With the mark at 1000 and 3000 pages in the log
    // after the commit, one runs beside the caller.
    if (!committed || logPages < *mark) return committed;
    // Only the raw handle is captured; while the work runs, the connection's other uses await it.
    sqlite3* db = db_;
    try {
        runBeside([db] { checkpoint(db); });
        checkpointBeside_ = true;
    } catch (const std::system_error&) {
        checkpoint(db); // no thread to spare: here, as the commit would have
    }
    return true;
}

std::optional<int64_t> SqlConnection::integerPragma(const std::string& name) {
    SqlStatement* s = statement("PRAGMA " + name, nullptr);
    if (!s) return std::nullopt;
    // StatementUse resets the cached statement on either return, whether a row came back or not.
    StatementUse use(s);
    if (s->step() != SQLITE_ROW) return std::nullopt;
    return s->columnInt(0);
}

Error SqlConnection::lastError() const {
    beside_.await();
    return storeError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

bool SqlConnection::isIdle() const {
    // A checkpoint beside leaves none of the caller's transactions or statements open, so the
    // connection reads as idle without awaiting it. Any other work beside is awaited first.
    if (checkpointBeside_ && beside_.busy()) return true;
    beside_.await();
    if (!sqlite3_get_autocommit(db_)) return false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
        if (sqlite3_stmt_busy(s)) return false;
    return true;
}

FastSecureDelete::FastSecureDelete(SqlConnection& connection) : connection_(connection) {
    // The setting is switched only from ON (1). When it is already off or FAST, nothing changes
    // and nothing is put back.
    switched_ = connection.integerPragma("secure_delete") == 1 && connection.exec("PRAGMA secure_delete=FAST", nullptr);
}

FastSecureDelete::~FastSecureDelete() {
    if (switched_) connection_.exec("PRAGMA secure_delete=ON", nullptr);
}

int SqlConnection::changes() const {
    beside_.await();
    return sqlite3_changes(db_);
}

} // namespace tavlo
