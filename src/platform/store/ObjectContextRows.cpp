// Stored rows read as tables of values, without objects (fetchRows, fetchMembers).
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace tavlo {

namespace {

// Adds the row's columns from `first` on, one per type, each as the attribute's type reads it
// (SqlStatement::column), without a Value: the column's value taken once, then read as its type
// (the statement is this thread's alone).
void addColumns(StoredRows& rows, SqlStatement& row, int first, const std::vector<AttributeType>& types) {
    // The text pointer is only good until the statement steps again, so each value is added right
    // away.
    sqlite3_stmt* statement = row.handle();
    for (size_t i = 0; i < types.size(); ++i) {
        const int column = first + static_cast<int>(i);
        const AttributeType type = types[i];
        sqlite3_value* v = sqlite3_column_value(statement, column);
        // NULL is checked before the type, so a NULL column of any type becomes nil.
        if (sqlite3_value_type(v) == SQLITE_NULL) {
            rows.addNil();
            continue;
        }
        switch (type) {
        case AttributeType::Text:
            rows.addText(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                          static_cast<size_t>(sqlite3_value_bytes(v))));
            break;
        case AttributeType::Int16:
        case AttributeType::Int32:
        // All three integer widths are read as 64-bit integers.
        case AttributeType::Int64: rows.addInteger(sqlite3_value_int64(v)); break;
        case AttributeType::Boolean: rows.addBoolean(sqlite3_value_int64(v) != 0); break;
        case AttributeType::Double:
        case AttributeType::Decimal: rows.addReal(sqlite3_value_double(v)); break;
        case AttributeType::Date: rows.addDate(Date(sqlite3_value_double(v))); break;
        // Binary goes through SqlStatement::column instead of the raw value.
        case AttributeType::Binary: rows.addValue(row.column(column, type)); break;
        }
    }
}

} // namespace

StoredRows ObjectContext::fetchRows(const FetchRequest& request, const std::vector<std::string>& properties,
                                    Error* error) {
    // A fresh table whose columns are the given properties.
    StoredRows rows(properties);
    fetchRows(request, rows, error);
    return rows;
}

void ObjectContext::fetchRows(const FetchRequest& request, StoredRows& rows, Error* error) {
    // A batch of 0 with no callback leaves every row in `rows`.
    fetchRows(request, rows, 0, nullptr, error);
}

// Example: batch 100 and 250 matching rows call each with 100, 100 and then 50 rows, and `rows`
// keeps the last 50. With batch 0 the size never equals the batch after an add, so each is called
// only once, at the end.
void ObjectContext::fetchRows(const FetchRequest& request, StoredRows& rows, size_t batch,
                              const std::function<void(const StoredRows&)>& each, Error* error) {
    rows.clear();
    const std::vector<std::string>& properties = rows.properties();
    const EntityDescription& e = model().requireEntity(request.entityName);
    const Predicate* predicate = request.predicate ? &*request.predicate : nullptr;
    // Of the entity's own rows, only the columns compared, sorted by and read could differ by the
    // updates held: updates of others go on waiting for the flush.
    const bool ownTableOnly = readsOwnTableOnly(e, request, properties);
    // A bitmask of the columns whose held updates must reach the file before the query runs. All
    // bits means everything.
    uint64_t columns = ~uint64_t{0};
    if (ownTableOnly) {
        // A predicate that meets held updates needs all of them written. Otherwise only the sort
        // keys and read properties count. columnBitOf gives 0 for Z_PK and all bits for a name it
        // does not know.
        columns = predicate && heldUpdatesMeet(e, predicate->root()) ? ~uint64_t{0} : 0;
        for (const SortDescriptor& sort : request.sortDescriptors) columns |= columnBitOf(e, sort.keyPath);
        for (const std::string& property : properties) columns |= columnBitOf(e, property);
    }
    writeHeldRowsBefore(e, ownTableOnly, columns);
    std::vector<Value> aggregates;
    if (predicate && !predicate->aggregates().empty()) {
        bool ok = true;
        aggregates = aggregateValues(e, *predicate, error, ok);
        // When the aggregates fail, this returns with `rows` already cleared.
        if (!ok) return;
    }
    // A negative fetchLimit is treated as 0, which means no limit here.
    const int64_t limit = std::max<int64_t>(request.fetchLimit, 0);
    QueryCacheEntry& q = compiled(e, request, QueryCompiler::Answer::Values, limit > 0, properties);
    // The unwritten reader is used only for own-table reads without aggregates.
    SqlConnection* const reader = ownTableOnly && aggregates.empty() ? unwrittenReader(e) : nullptr;
    runQuery(
        q, predicate, aggregates, limit,
        [&](SqlStatement& row) {
            // Column 0 is the row's key. The second value is 0 because these rows belong to no
            // owner.
            rows.add(row.columnInt(0), 0);
            addColumns(rows, row, 1, q.types);
            if (rows.size() == batch) {
                each(rows);
                rows.clear();
            }
        },
        error, reader);
    if (each && !rows.empty()) each(rows);
}

// Returns the target rows whose inverse to-one column holds one of the owners. Each row's second
// value is its owner. Throws for a missing relationship, a to-one, or a list kept in a table of
// pairs.
StoredRows ObjectContext::fetchMembers(std::string_view entity, std::string_view relationship,
                                       const std::vector<int64_t>& owners, const std::vector<std::string>& properties,
                                       Error* error) {
    const EntityDescription& e = model().requireEntity(entity);
    const RelationshipDescription* r = e.relationshipNamed(relationship);
    if (!r || !r->toMany || !r->storedByInverse)
        throw std::invalid_argument("Entity " + e.name() + " has no to-many kept by its members named \"" +
                                    std::string(relationship) + "\"");
    return rowsByColumn(*r->target, r->inverse->name, owners, properties, error);
}

StoredRows ObjectContext::fetchRows(std::string_view entity, const std::vector<int64_t>& keys,
                                    const std::vector<std::string>& properties, Error* error) {
    // Looked up by Z_PK, so each row's second value is 0.
    return rowsByColumn(model().requireEntity(entity), "Z_PK", keys, properties, error);
}

StoredRows ObjectContext::fetchRowsLinkedTo(std::string_view entity, std::string_view toOne,
                                            const std::vector<int64_t>& targets,
                                            const std::vector<std::string>& properties, Error* error) {
    StoredRows rows(properties);
    fetchRowsLinkedTo(entity, toOne, targets, rows, error);
    return rows;
}

void ObjectContext::fetchRowsLinkedTo(std::string_view entity, std::string_view toOne, std::vector<int64_t> targets,
                                      StoredRows& rows, Error* error) {
    const EntityDescription& e = model().requireEntity(entity);
    const RelationshipDescription* r = e.relationshipNamed(toOne);
    // Unknown names and to-manys are rejected. The rows are found by the to-one's column, and each
    // row carries its target.
    if (!r || r->toMany)
        throw std::invalid_argument("Entity " + e.name() + " has no to-one named \"" + std::string(toOne) + "\"");
    rowsByColumn(e, r->name, std::move(targets), rows, error);
}

StoredRows ObjectContext::rowsByColumn(const EntityDescription& e, const std::string& column, std::vector<int64_t> keys,
                                       const std::vector<std::string>& properties, Error* error) {
    StoredRows rows(properties);
    rowsByColumn(e, column, std::move(keys), rows, error);
    return rows;
}

void ObjectContext::rowsByColumn(const EntityDescription& e, const std::string& column, std::vector<int64_t> keys,
                                 StoredRows& rows, Error* error) {
    rows.clear();
    const std::vector<std::string>& properties = rows.properties();
    // Only the columns read, and the one they are found by, could differ by the updates held.
    uint64_t columns = columnBitOf(e, column);
    for (const std::string& property : properties) columns |= columnBitOf(e, property);
    writeHeldRowsBefore(e, readsOwnTableOnly(e, FetchRequest(e.name()), properties), columns);
    // Keys must be sorted and unique for binary_search and the range test below.
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end()); // most come in order
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Names are joined with a \x01 byte, one cached entry per entity, column and property list.
    std::string cacheKey = e.name() + "\x01" + column;
    for (const std::string& property : properties) cacheKey += "\x01" + property;
    RowsStatement& cached = rowsStatements_[cacheKey];
    SqlConnection* const reader = unwrittenReader(e);
    auto statement = [&](KeySet set) -> SqlStatement* {
        // Statements for the unwritten reader use a second bank of slots, offset by kKeySetSlots.
        // A failed prepare leaves the slot null and is tried again.
        SqlStatement*& slot = cached.byKeySet[keySetSlot(set) + (reader ? kKeySetSlots : 0)];
        if (slot) return slot;
        SqlConnection* c = reader ? reader : connection(error);
        if (!c) return nullptr;
        // compile refills the types, which are the same for every key set of this entry.
        cached.types.clear();
        CompiledQuery q =
            QueryCompiler::compile(e, nullptr, {}, QueryCompiler::Answer::Values, false, properties, &cached.types);
        const std::string byColumn = "t0." + quoteName(column);
        const size_t from = q.sql.find(" FROM ");
        // Placing the column right before FROM puts it last. Example: with two properties, column
        // 0 is the key, columns 1 and 2 are the properties, and column 3 is the one the rows are
        // found by.
        q.sql.insert(from, ", " + byColumn); // the column's value last in each row
        slot = c->statement(q.sql + " WHERE " + keyCondition(byColumn, set), error);
        return slot;
    };
    const bool members = column != "Z_PK";
    const int byColumn = static_cast<int>(properties.size()) + 1;
    rows.reserve(keys.size()); // about one row per key
    // Rows that arrive ascending by value and then by key need no sort afterwards.
    bool ordered = true;       // by the column's value, then by key
    int64_t lastBy = 0, lastKey = 0;
    // A range also gives rows not asked for; keys without a gap take every value of theirs.
    const bool everyKeyBetween = keys.empty() || keys.back() - keys.front() == static_cast<int64_t>(keys.size()) - 1;
    auto asked = [&](int64_t by) {
        if (everyKeyBetween) return !keys.empty() && by >= keys.front() && by <= keys.back();
        return std::binary_search(keys.begin(), keys.end(), by);
    };
    const bool read = readByKeys(keys, statement, [&](SqlStatement& row) {
        const int64_t by = row.columnInt(byColumn), key = row.columnInt(0);
        // Drops rows that a range condition returned but were not asked for.
        if (!asked(by)) return;
        if (by < lastBy || (by == lastBy && key < lastKey)) ordered = false;
        lastBy = by;
        lastKey = key;
        rows.add(key, members ? by : 0);
        addColumns(rows, row, 1, cached.types);
    });
    // Only a failure on the unwritten reader is reported through failUnwrittenRead.
    if (!read && reader) failUnwrittenRead(*reader);
    if (!ordered) rows.sort();
}

// The relationship must be a list kept in a table of pairs and must belong to this context's
// model, or this throws. Held pairs are written first, so the table is complete.
bool ObjectContext::readStoredPairs(const RelationshipDescription& r, const std::function<void(int64_t, int64_t)>& each,
                                    Error* error, std::optional<int64_t> owner) {
    if (!r.toMany || r.joinTable.empty() || !r.source || &model().requireEntity(r.source->name()) != r.source)
        throw std::invalid_argument("\"" + r.name + "\" is not a list kept in a table of pairs of this context");
    writeHeldPairsBefore(r);
    SqlConnection* c = connection(error);
    if (!c) return false;
    // Which table column holds the owner depends on joinSourceFirst.
    const char *mine = r.joinSourceFirst ? "Z_SRC" : "Z_DST", *theirs = r.joinSourceFirst ? "Z_DST" : "Z_SRC";
    std::string sql = std::string("SELECT ") + mine + ", " + theirs + " FROM " + quoteName(r.joinTable);
    // Without an owner, ORDER BY groups each owner's pairs together.
    sql += owner ? std::string(" WHERE ") + mine + " = ?" : std::string(" ORDER BY ") + mine;
    SqlStatement* s = c->statement(sql, error);
    if (!s) return false;
    StatementUse use(s);
    if (owner) s->bindInt(1, *owner);
    int rc;
    while ((rc = s->step()) == SQLITE_ROW) each(s->columnInt(0), s->columnInt(1));
    // On a failed step the error is set and false is returned, but each may already have been
    // called for earlier pairs.
    if (rc == SQLITE_DONE) return true;
    Error::set(error, c->lastError());
    return false;
}

} // namespace tavlo
