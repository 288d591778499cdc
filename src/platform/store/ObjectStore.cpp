/*
 * Opens the SQLite store file, brings its schema up to the model, and then serves contexts with
 * connections and keys. open finalizes the model, makes the directory and opens one connection. It
 * runs migrate on that connection and turns the byte limit into a page cap for later connections.
 * migrate gathers the CREATE and ALTER statements for whatever the file lacks and runs them in one
 * immediate transaction. It then seeds an atomic key counter per entity from MAX(Z_PK). connect
 * and giveBack share a small pool of idle connections under idleLock_.
 */
#include "platform/store/ObjectStore.h"

#include "platform/foundation/Directories.h"
#include "platform/store/SqlConnection.h"
#include "platform/store/StoreError.h"

#include <sqlite3.h>
#include <unistd.h>

#include <set>

namespace tavlo {

namespace {

// Decimal and Date are stored as REAL and Boolean as INTEGER; a value outside the switch yields an
// empty type, giving a column with no declared type.
const char* columnType(AttributeType t) {
    switch (t) {
    case AttributeType::Text: return "TEXT";
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64:
    case AttributeType::Boolean: return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Decimal:
    case AttributeType::Date: return "REAL";
    case AttributeType::Binary: return "BLOB";
    }
    return "";
}

} // namespace

ObjectStore::ObjectStore(Model model, std::filesystem::path path, Options options)
    : model_(std::move(model)), path_(std::move(path)), options_(options) {}

ObjectStore::~ObjectStore() = default;

std::filesystem::path ObjectStore::defaultPath() { return documentsDirectory() / "TavloMobile.sqlite"; }

std::shared_ptr<ObjectStore> ObjectStore::open(Model model, const std::filesystem::path& file, Error* error,
                                               Options options) {
    if (!model.isFinalized()) model.finalize();
    std::error_code ec;
    // A failure here stays in `ec` unread; the open below is what reports a missing directory.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::shared_ptr<ObjectStore> store(new ObjectStore(std::move(model), file, options));
    // This connection serves only the migration and page-size query, and it is destroyed when open
    // returns.
    std::unique_ptr<SqlConnection> connection = SqlConnection::open(file, 0, error);
    if (!connection) return nullptr;
    if (!store->migrate(*connection, error)) return nullptr;
    // Example: a limit of 10,000,000 bytes with 4096-byte pages gives 2441 pages. The cap is at
    // least 1, so a limit below one page still caps rather than becoming 0, the value passed when
    // there is no limit.
    if (options.maxFileBytes > 0) {
        const int64_t pageSize = connection->integerPragma("page_size").value_or(4096);
        store->maxPageCount_ = std::max<int64_t>(1, options.maxFileBytes / pageSize);
    }
    return store;
}

// Example: entity Note and column title give Z_Note_title.
std::string ObjectStore::indexName(const EntityDescription& entity, std::string_view column) {
    return "Z_" + entity.name() + "_" + std::string(column);
}

bool ObjectStore::migrate(SqlConnection& c, Error* error) {
    std::vector<std::string> work;
    auto existingColumns = [&](const std::string& table, bool& exists) {
        std::set<std::string> columns;
        exists = false;
        SqlStatement* s = c.statement("SELECT name FROM pragma_table_info(?1)", nullptr);
        if (!s) return columns;
        StatementUse use(s);
        s->bind(1, table);
        while (s->step() == SQLITE_ROW) {
            exists = true;
            columns.insert(*s->column(0, AttributeType::Text).text());
        }
        return columns;
    };
    std::set<std::string> joinTables, indexes;
    // Existing index names, so index() queues only the ones the file lacks.
    if (SqlStatement* s = c.statement("SELECT name FROM sqlite_master WHERE type = 'index'", nullptr)) {
        StatementUse use(s);
        while (s->step() == SQLITE_ROW) indexes.insert(*s->column(0, AttributeType::Text).text());
    }
    auto index = [&](const std::string& name, const std::string& table, const std::string& columns) {
        if (!indexes.count(name))
            work.push_back("CREATE INDEX " + quoteName(name) + " ON " + table + " (" + columns + ")");
    };
    for (const auto& e : model_.entities()) {
        bool exists = false;
        std::set<std::string> have = existingColumns(e->name(), exists);
        std::string table = quoteName(e->name());
        // Z_PK is the rowid alias and Z_OPT starts at 1. To-many relationships get no column here.
        if (!exists) {
            std::string sql = "CREATE TABLE " + table + " (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL DEFAULT 1";
            for (const auto& a : e->attributes()) sql += ", " + quoteName(a.name) + " " + columnType(a.type);
            for (const auto& r : e->relationships())
                if (!r.toMany) sql += ", " + quoteName(r.name) + " INTEGER";
            work.push_back(sql + ")");
        } else {
            for (const auto& a : e->attributes())
                if (!have.count(a.name))
                    work.push_back("ALTER TABLE " + table + " ADD COLUMN " + quoteName(a.name) + " " +
                                   columnType(a.type));
            for (const auto& r : e->relationships())
                if (!r.toMany && !have.count(r.name))
                    work.push_back("ALTER TABLE " + table + " ADD COLUMN " + quoteName(r.name) + " INTEGER");
        }
        for (const auto& a : e->attributes())
            if (a.indexed) index(indexName(*e, a.name), table, quoteName(a.name));
        // Example: columns {a, b} of entity E give an index named Z_E_a_b on the quoted columns
        // "a", "b".
        for (const auto& columns : e->compoundIndexes()) {
            std::string name = "Z_" + e->name(), list;
            for (const std::string& column : columns) {
                name += "_" + column;
                list += (list.empty() ? "" : ", ") + quoteName(column);
            }
            index(name, table, list);
        }
        for (const auto& r : e->relationships()) {
            if (!r.toMany) index(indexName(*e, r.name), table, quoteName(r.name));
            // A join table named by more than one relationship is checked and created once.
            if (!r.joinTable.empty() && joinTables.insert(r.joinTable).second) {
                bool joinExists = false;
                existingColumns(r.joinTable, joinExists);
                // The pair primary key answers reads by source, and the Z_DST index answers reads
                // by destination.
                if (!joinExists) {
                    work.push_back("CREATE TABLE " + quoteName(r.joinTable) +
                                   " (Z_SRC INTEGER NOT NULL, Z_DST INTEGER NOT NULL, PRIMARY KEY (Z_SRC, Z_DST))"
                                   " WITHOUT ROWID");
                    work.push_back("CREATE INDEX " + quoteName(r.joinTable + "_DST") + " ON " + quoteName(r.joinTable) +
                                   " (Z_DST)");
                }
            }
        }
    }
    if (!work.empty()) {
        // All or nothing: a half-migrated file would lose the next open's checks.
        if (!c.exec("BEGIN IMMEDIATE", error)) return false;
        for (const std::string& sql : work) {
            if (!c.exec(sql, error)) {
                c.exec("ROLLBACK", nullptr);
                // The description is read from `error` before it is overwritten, so the new
                // message wraps the SQLite one.
                if (error)
                    *error = Error(kObjectStoreErrorDomain, kStoreCannotOpen,
                                   "Unable to bring the store up to the model: " + error->localizedDescription());
                return false;
            }
        }
        if (!c.exec("COMMIT", error)) {
            c.exec("ROLLBACK", nullptr);
            return false;
        }
    }
    // Runs even when nothing was migrated. Example: rows up to key 41 give a next key of 42.
    nextKeys_ = std::make_unique<std::atomic<int64_t>[]>(model_.entities().size());
    for (const auto& e : model_.entities()) {
        SqlStatement* s = c.statement("SELECT MAX(Z_PK) FROM " + quoteName(e->name()), error);
        if (!s) return false;
        StatementUse use(s);
        int64_t max = s->step() == SQLITE_ROW ? s->columnInt(0) : 0;
        nextKeys_[e->index()].store(max + 1);
    }
    return true;
}

// Reuses the most recently returned idle connection, else opens a new one with the page cap.
std::unique_ptr<SqlConnection> ObjectStore::connect(Error* error) const {
    {
        std::lock_guard<std::mutex> lock(idleLock_);
        // A file made read-only since is opened anew, to be found so.
        if (!idle_.empty() && ::access(path_.c_str(), W_OK) != 0) idle_.clear();
        if (!idle_.empty()) {
            std::unique_ptr<SqlConnection> c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    return SqlConnection::open(path_, maxPageCount_, error);
}

void ObjectStore::giveBack(std::unique_ptr<SqlConnection> connection) const {
    // A busy or read-only connection is dropped, and so is one past kIdleConnections; it is
    // destroyed when this returns.
    if (!connection || !connection->isIdle() || connection->isReadOnly()) return;
    std::lock_guard<std::mutex> lock(idleLock_);
    if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

// fetch_add returns the old value, so threads never receive the same key; keysGiven reads the
// counter minus one.
int64_t ObjectStore::nextPrimaryKey(const EntityDescription& entity) { return nextKeys_[entity.index()].fetch_add(1); }

std::optional<ObjectID> ObjectStore::objectIDForURIRepresentation(std::string_view uri) const {
    constexpr std::string_view prefix = "x-tavlo-object:///";
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    uri.remove_prefix(prefix.size());
    size_t slash = uri.rfind("/p");
    if (slash == std::string_view::npos) return std::nullopt;
    const EntityDescription* entity = model_.entityNamed(uri.substr(0, slash));
    std::string_view digits = uri.substr(slash + 2);
    // At most 18 digits keeps the key below 10^18, so the loop cannot overflow int64.
    if (!entity || digits.empty() || digits.size() > 18) return std::nullopt;
    int64_t pk = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pk = pk * 10 + (c - '0');
    }
    // Rejects all-zero digits such as "p0", since keys start at 1.
    if (pk <= 0) return std::nullopt;
    return ObjectID(entity, pk);
}

} // namespace tavlo
