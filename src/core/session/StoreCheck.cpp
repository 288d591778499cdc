#include "core/session/StoreCheck.h"

#include "core/util/TavloLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace tavlo {

namespace {

const char* const kQueue = "OrderQueue";
// The files SQLite keeps beside the store in write-ahead mode; the log holds committed work.
const char* const kCompanions[] = {"-wal", "-shm"};

struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close_v2(db); }
};

std::string sqliteError(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// What SQLite answers of a file whose bytes are wrong. Everything else (a full disk, a read-only
// file or folder, a lock another program holds, a log that cannot be made) says nothing of the
// file's pages.
bool isDamage(sqlite3* db, int rc) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return true;
    case SQLITE_IOERR: return code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ;
    default: return false;
    }
}

struct Finding {
    std::string problem; // empty: the store is sound
    bool damaged = false;
};

Finding failed(sqlite3* db, int rc) { return {sqliteError(db, rc), isDamage(db, rc)}; }

// The file's pages pass the quick check and a write goes through; else what failed, and whether
// it is the file's own damage.
Finding problemOf(const std::filesystem::path& path) {
    SqlConnection::configureLibrary();
    Database file;
    int rc = sqlite3_open_v2(path.c_str(), &file.db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return failed(file.db, rc);
    sqlite3_stmt* prepared = nullptr;
    rc = sqlite3_prepare_v2(file.db, "PRAGMA quick_check", -1, &prepared, nullptr);
    SqlStatement check(prepared);
    if (rc != SQLITE_OK) return failed(file.db, rc);
    std::string verdict;
    while ((rc = check.step()) == SQLITE_ROW) {
        const unsigned char* line = sqlite3_column_text(prepared, 0);
        if (!verdict.empty()) verdict += "; ";
        verdict += line ? reinterpret_cast<const char*>(line) : "";
    }
    if (rc != SQLITE_DONE) return failed(file.db, rc);
    if (verdict != "ok") return {verdict, true};
    if (sqlite3_db_readonly(file.db, "main") == 1) return {"attempt to write a readonly database", false};
    // A write that leaves nothing behind: a table made and dropped in one transaction.
    char* failure = nullptr;
    rc = sqlite3_exec(file.db, "BEGIN IMMEDIATE; CREATE TABLE Z_WRITE_CHECK (x); DROP TABLE Z_WRITE_CHECK; COMMIT;",
                      nullptr, nullptr, &failure);
    Finding written;
    if (rc != SQLITE_OK) written = {failure ? failure : sqlite3_errstr(rc), isDamage(file.db, rc)};
    sqlite3_free(failure);
    return written;
}

// Renames the store and its companions beside themselves; the new name, or nil with `failure`.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& path, std::string& failure) {
    const std::string stamp = DateFormatter::format(Date::now(), "yyyyMMdd-HHmmss");
    std::filesystem::path aside = path;
    aside += ".broken-" + stamp;
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    for (const char* suffix : kCompanions) {
        std::filesystem::path from = path, to = aside;
        from += suffix;
        to += suffix;
        std::error_code missing;
        if (std::filesystem::exists(from, missing)) std::rename(from.c_str(), to.c_str());
    }
    return aside;
}

// The rows of one entity put into the fresh store, by their key in the broken file.
struct Taken {
    std::map<int64_t, ManagedObjectPtr> rows;
    bool whole = true; // every row asked for was read
};

// Reads rows of the broken file into the fresh store's context, entity by entity.
class TakeBack {
public:
    TakeBack(sqlite3* file, const Model& model, ObjectContext& fresh) : file_(file), model_(model), fresh_(fresh) {}

    // The rows of `entity` that `condition` selects (every row when empty), with their links to
    // the rows taken of `parents` (by relationship name); a row whose parent was not taken is
    // left out. A row past a damaged page ends the reading; the rows before it are kept.
    Taken take(const char* entity, const std::string& condition = {},
               std::initializer_list<std::pair<const char*, const Taken*>> parents = {}) {
        Taken taken;
        const EntityDescription* description = model_.entityNamed(entity);
        if (!description) return taken;
        const std::string sql =
            "SELECT * FROM " + quoteName(entity) + (condition.empty() ? std::string() : " WHERE " + condition);
        sqlite3_stmt* prepared = nullptr;
        int rc = sqlite3_prepare_v2(file_, sql.c_str(), -1, &prepared, nullptr);
        SqlStatement rows(prepared);
        if (rc == SQLITE_OK) {
            const int columns = sqlite3_column_count(prepared);
            while ((rc = rows.step()) == SQLITE_ROW) {
                int64_t key = 0;
                std::vector<std::pair<const char*, ManagedObjectPtr>> links;
                bool orphan = false;
                for (int column = 0; column < columns; ++column) {
                    const std::string_view name = sqlite3_column_name(prepared, column);
                    if (name == "Z_PK") key = rows.columnInt(column);
                    for (const auto& [link, parent] : parents) {
                        if (name != link) continue;
                        auto found =
                            rows.isNull(column) ? parent->rows.end() : parent->rows.find(rows.columnInt(column));
                        if (found == parent->rows.end()) orphan = true;
                        else links.emplace_back(link, found->second);
                    }
                }
                if (orphan) continue;
                ManagedObjectPtr row = fresh_.insert(entity);
                for (int column = 0; column < columns; ++column)
                    if (const AttributeDescription* attribute =
                            description->attributeNamed(sqlite3_column_name(prepared, column)))
                        row->setValue(attribute->name, rows.column(column, attribute->type));
                for (const auto& [link, parent] : links) row->setToOne(link, parent);
                taken.rows.emplace(key, row);
            }
        }
        if (rc != SQLITE_DONE) {
            taken.whole = false;
            if (failure.empty()) failure = sqliteError(file_, rc);
        }
        return taken;
    }

    std::string failure; // the first read that failed

private:
    sqlite3* file_;
    const Model& model_;
    ObjectContext& fresh_;
};

// What SQLite can read in the broken file of the terminal's own work, put into a fresh store at
// `path`: the unsent queue rows, the card host's rows (its batch and transaction numbering), its
// open batches with their transactions, the card requests without an answer and the open
// business day.
void takeBack(const std::filesystem::path& broken, const std::filesystem::path& path, const Model& model,
              StoreCheck::Result& result) {
    result.cardBatchLost = true; // until its rows were read whole and saved
    SqlConnection::configureLibrary();
    Database file;
    int rc = sqlite3_open_v2(broken.c_str(), &file.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        result.takeBackFailure = sqliteError(file.db, rc);
        return;
    }
    Error error;
    std::shared_ptr<ObjectStore> fresh = ObjectStore::open(model, path, &error);
    if (!fresh) {
        result.takeBackFailure = error.localizedDescription();
        return;
    }
    ObjectContext context(fresh);
    TakeBack reader(file.db, model, context);
    const Taken queue = reader.take(kQueue, "sentDate IS NULL");
    const Taken hosts = reader.take("Host");
    const Taken batches = reader.take("Batch", "settled IS NULL", {{"host", &hosts}});
    const Taken transactions = reader.take("Transaction", {}, {{"batch", &batches}});
    const Taken fields = reader.take("TransactionField", {}, {{"transaction", &transactions}});
    const Taken attempts = reader.take("CardAttempt");
    const Taken days = reader.take("StoreBatch", "closedOn IS NULL");
    if (!context.save(&error)) {
        result.takeBackFailure = error.localizedDescription();
        return;
    }
    result.takeBackFailure = reader.failure;
    result.ordersTakenBack = static_cast<int>(queue.rows.size());
    result.cardTransactionsTakenBack = static_cast<int>(transactions.rows.size());
    result.cardRequestsTakenBack = static_cast<int>(attempts.rows.size());
    result.openDayTakenBack = !days.rows.empty();
    result.cardBatchLost = !(hosts.whole && batches.whole && transactions.whole && fields.whole && attempts.whole);
}

} // namespace

StoreCheck::Result StoreCheck::run(const std::filesystem::path& path, const Model& model) {
    Result result;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return result;
    const Finding finding = problemOf(path);
    if (finding.problem.empty()) return result;
    result.healthy = false;
    result.damaged = finding.damaged;
    result.problem = finding.problem;
    if (!result.damaged) {
        // Sound, and all it holds is still wanted: it is used again once it can be written.
        TAVLO_LOG_MAIL("The store %@ cannot be written: %@; it is kept as it is", path.string(), result.problem);
        return result;
    }
    TAVLO_LOG_MAIL("The store %@ failed its check: %@", path.string(), result.problem);
    result.setAside = setAside(path, result.setAsideFailure);
    if (!result.setAside) {
        TAVLO_LOG("Unable to set the store aside: %@", result.setAsideFailure);
        return result;
    }
    takeBack(*result.setAside, path, model, result);
    if (result.cardBatchLost)
        UserDefaults::standardUserDefaults().setObject(UserDefaults::Value(result.setAside->filename().string()),
                                                       kCardBatchLostKey);
    TAVLO_LOG("Store set aside as %@; taken back: %d unsent orders, %d card transactions, %d card requests, %@%@",
              result.setAside->string(), result.ordersTakenBack, result.cardTransactionsTakenBack,
              result.cardRequestsTakenBack, result.openDayTakenBack ? "the open day" : "no open day",
              result.takeBackFailure.empty() ? "" : " (" + result.takeBackFailure + ")");
    return result;
}

std::string StoreCheck::title(const Result& result) {
    if (result.healthy) return {};
    if (!result.damaged) return localized("Store cannot be written");
    return result.setAside ? localized("Store set aside") : localized("Store cannot be used");
}

std::string StoreCheck::message(const Result& result) {
    if (result.healthy) return {};
    if (!result.damaged)
        return format(localized("This terminal's store cannot be written (%@). It is kept as it is, with all it "
                                "holds: free space on the disk (or make the data folder writable, or close the "
                                "other program using it), then start the terminal again."),
                      result.problem);
    std::string text = format(localized("This terminal's store cannot be used (%@)."), result.problem);
    if (!result.setAside)
        return text + " " +
               format(localized("It could not be set aside (%@): move it away by hand, then start again."),
                      result.setAsideFailure);
    text += " " + format(localized("It was set aside as %@ and a new store started."), result.setAside->string());
    text += " " + format(localized("Unsent orders taken back: %d."), result.ordersTakenBack);
    if (result.cardTransactionsTakenBack > 0 || result.cardRequestsTakenBack > 0)
        text += " " + format(localized("Card payments of the open batch taken back: %d; card requests without an "
                                       "answer: %d."),
                             result.cardTransactionsTakenBack, result.cardRequestsTakenBack);
    if (result.openDayTakenBack) text += " " + localized("The open business day was taken back.");
    if (!result.takeBackFailure.empty())
        text += " " + format(localized("Not all could be read (%@)."), result.takeBackFailure);
    if (result.cardBatchLost)
        text += " " + localized("The card batch is taken again from the card gateway at the next sign-in.");
    return text + " " + localized("The store is loaded afresh from the store server.");
}

} // namespace tavlo
