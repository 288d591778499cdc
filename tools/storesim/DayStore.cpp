/*
 * Keeps the store's day in a SQLite file with two tables: rows kept by kind and key, and an
 * ordered log of work steps numbered by seq. Changes records put, erase, eraseAll and work steps
 * in the order made; write replays them inside one immediate transaction that either commits whole
 * or is rolled back. Alongside the file it holds, per kind, the seq of that kind's last work step;
 * the constructor reads it from the file and write updates it only after a commit. The reads and
 * write share one mutex, so a read never sees a write half done.
 */
#include "DayStore.h"
#include "FolderDatabase.h"

#include "platform/foundation/Error.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace tavlo::storesim {

namespace {

constexpr char kSeparator = '\x1f'; // the unit separator, which no text of a request holds

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS kept (kind TEXT NOT NULL, key TEXT NOT NULL, "
                                "value TEXT NOT NULL, PRIMARY KEY (kind, key));"
                                "CREATE TABLE IF NOT EXISTS work (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL);"
                                "CREATE INDEX IF NOT EXISTS work_key ON work (kind, key);";

using simhttp::columnText;

} // namespace

void DayStore::Changes::put(const std::string& kind, const std::string& key, const std::string& value) {
    steps_.push_back({Op::Put, kind, key, value});
}

void DayStore::Changes::erase(const std::string& kind, const std::string& key) {
    steps_.push_back({Op::Erase, kind, key, ""});
}

void DayStore::Changes::eraseAll(const std::string& kind) { steps_.push_back({Op::EraseAll, kind, "", ""}); }

void DayStore::Changes::work(Work step) {
    steps_.push_back({Op::Work, std::move(step.kind), std::move(step.key), std::move(step.value)});
}

void DayStore::Changes::add(const Changes& more) {
    steps_.insert(steps_.end(), more.steps_.begin(), more.steps_.end());
}

DayStore::DayStore(const std::filesystem::path& folder, double busySeconds)
    : connection_(simhttp::openInFolder(folder, kFileName, kSchema, "storesim", "its day")) {
    // The timeout is in milliseconds: the default 2 seconds gives 2000, and a fraction below one
    // millisecond is dropped by the cast.
    sqlite3_busy_timeout(connection_->handle(), static_cast<int>(busySeconds * 1000));
    Error error;
    // MAX(seq) per kind rebuilds lastWorkOfKind_, so a store opened again replaces work steps
    // along the same boundaries as before without reading the whole log.
    SqlStatement* statement = connection_->statement("SELECT kind, MAX(seq) FROM work GROUP BY kind", &error);
    if (!statement)
        throw std::runtime_error("storesim: cannot read its day in " + (folder / kFileName).string() + ": " +
                                 error.localizedDescription());
    StatementUse use(statement);
    while (use->step() == SQLITE_ROW) lastWorkOfKind_[columnText(*statement, 0)] = statement->columnInt(1);
}

DayStore::~DayStore() = default;

std::optional<std::string> DayStore::write(const Changes& changes) {
    if (changes.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    Error error;
    // IMMEDIATE takes the file's write lock at the start, so a file held elsewhere fails here,
    // after the busy timeout, before any step runs.
    if (!connection_->exec("BEGIN IMMEDIATE", &error)) return error.localizedDescription();
    // Binds the given texts to parameters 1, 2, … in order and steps once; any result other than
    // SQLITE_DONE leaves the connection's error in `error`, which the rollback path returns.
    auto run = [&](const std::string& sql, std::initializer_list<const std::string*> values) {
        SqlStatement* statement = connection_->statement(sql, &error);
        if (!statement) return false;
        StatementUse use(statement);
        int index = 1;
        for (const std::string* value : values) use->bindTextInPlace(index++, *value);
        if (use->step() == SQLITE_DONE) return true;
        error = connection_->lastError();
        return false;
    };
    // Put in lastWorkOfKind_ only once the changes are committed: a write rolled back leaves the
    // file's steps as they were.
    std::map<std::string, int64_t> lastWorkOfKind = lastWorkOfKind_;
    bool written = true;
    for (const Changes::Step& step : changes.steps()) {
        switch (step.op) {
        case Changes::Op::Put:
            written = run("INSERT OR REPLACE INTO kept (kind, key, value) VALUES (?, ?, ?)",
                          {&step.kind, &step.key, &step.value});
            break;
        case Changes::Op::Erase:
            written = run("DELETE FROM kept WHERE kind = ? AND key = ?", {&step.kind, &step.key});
            break;
        case Changes::Op::EraseAll: written = run("DELETE FROM kept WHERE kind = ?", {&step.kind}); break;
        case Changes::Op::Work: {
            // Work rows of the same kind and key numbered above the last step of any other kind
            // are deleted before the new one goes in. Example: the file holds order A at seq 5,
            // open at 6, order A at 7; a new order A step gets since = 6, deletes seq 7 and is
            // inserted as 8, while seq 5 stays because a step of another kind follows it. A step
            // with an empty key never replaces one.
            const std::string since = std::to_string(lastWorkOfOtherKinds(lastWorkOfKind, step.kind));
            written = run("DELETE FROM work WHERE kind = ? AND key = ? AND key != '' AND seq > ?",
                          {&step.kind, &step.key, &since}) &&
                      run("INSERT INTO work (kind, key, value) VALUES (?, ?, ?)", {&step.kind, &step.key, &step.value});
            // The local copy takes the new seq at once, so later steps of the same write measure
            // `since` against it.
            if (written) lastWorkOfKind[step.kind] = sqlite3_last_insert_rowid(connection_->handle());
            break;
        }
        }
        // The first failed step ends the loop; the transaction is then rolled back rather than
        // committed.
        if (!written) break;
    }
    if (written && connection_->exec("COMMIT", &error)) {
        lastWorkOfKind_ = std::move(lastWorkOfKind);
        return std::nullopt;
    }
    // An error from ROLLBACK is set aside so the reason returned stays the one that stopped the
    // write.
    Error ignored;
    connection_->exec("ROLLBACK", &ignored);
    return error.localizedDescription();
}

int64_t DayStore::lastWorkOfOtherKinds(const std::map<std::string, int64_t>& lastWorkOfKind, const std::string& kind) {
    int64_t last = 0;
    for (const auto& [other, seq] : lastWorkOfKind)
        if (other != kind) last = std::max(last, seq);
    return last;
}

std::string DayStore::joined(const std::vector<std::string>& fields) {
    std::string out;
    // The separator goes only between fields: {"a", "b"} gives "a", separator, "b", and an empty
    // list gives an empty text.
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? std::string(1, kSeparator) : std::string()) + fields[i];
    return out;
}

std::vector<std::string> DayStore::split(const std::string& value) {
    // Starting from one empty field means n separators always give n + 1 fields; an empty value
    // splits to one empty field.
    std::vector<std::string> out(1);
    for (char c : value) {
        if (c == kSeparator) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

std::map<std::string, std::string> DayStore::all(const std::string& kind) {
    return rows("SELECT key, value FROM kept WHERE kind = ?", {kind});
}

std::map<std::string, std::string> DayStore::allSince(const std::string& kind, const std::string& dayKind, long day) {
    // Each row of `kind` is joined to the `dayKind` row of the same key; it is kept when there is
    // none or its day is no earlier. The casts compare numbers, not text: day "10" is no earlier
    // than 9, though as text "10" sorts before "9".
    return rows("SELECT kept.key, kept.value FROM kept LEFT JOIN kept AS day ON day.kind = ? AND day.key = kept.key "
                "WHERE kept.kind = ? AND (day.value IS NULL OR CAST(day.value AS INTEGER) >= CAST(? AS INTEGER))",
                {dayKind, kind, std::to_string(day)});
}

std::map<std::string, std::string> DayStore::rows(const std::string& sql, const std::vector<std::string>& values) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> out;
    Error error;
    SqlStatement* statement = connection_->statement(sql, &error);
    if (!statement) throw std::runtime_error(error.localizedDescription());
    StatementUse use(statement);
    for (size_t i = 0; i < values.size(); ++i) use->bindTextInPlace(static_cast<int>(i + 1), values[i]);
    int step = SQLITE_ROW;
    while ((step = use->step()) == SQLITE_ROW) out[columnText(*statement, 0)] = columnText(*statement, 1);
    // A step that ends in an error throws instead of returning the rows read so far.
    if (step != SQLITE_DONE) throw std::runtime_error(connection_->lastError().localizedDescription());
    return out;
}

std::vector<DayStore::Work> DayStore::work(int64_t after) {
    std::lock_guard lock(mutex_);
    std::vector<Work> out;
    Error error;
    SqlStatement* statement =
        connection_->statement("SELECT kind, key, value, seq FROM work WHERE seq > ? ORDER BY seq", &error);
    if (!statement) throw std::runtime_error(error.localizedDescription());
    StatementUse use(statement);
    use->bindInt(1, after);
    int step = SQLITE_ROW;
    while ((step = use->step()) == SQLITE_ROW)
        out.push_back(
            {columnText(*statement, 0), columnText(*statement, 1), columnText(*statement, 2), statement->columnInt(3)});
    if (step != SQLITE_DONE) throw std::runtime_error(connection_->lastError().localizedDescription());
    return out;
}

int64_t DayStore::lastWork() {
    std::lock_guard lock(mutex_);
    // With an empty kind every kind counts, unless a work kind is itself empty.
    return lastWorkOfOtherKinds(lastWorkOfKind_, "");
}

} // namespace tavlo::storesim
