// Fetching: compiled queries, the rows they answer and this context's unsaved changes over them.
#include "platform/store/ObjectContext.h"

#include "platform/foundation/Text.h"
#include "platform/store/PredicateEvaluation.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/SqlConnection.h"
#include "platform/store/StoreError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tavlo {

// Looks up or compiles the query for one request shape. The cache key is the compiler's shape key
// plus each requested property name, and the compiled entry lives behind a unique_ptr in queries_,
// so the returned reference stays valid as later entries are added.
ObjectContext::QueryCacheEntry& ObjectContext::compiled(const EntityDescription& e, const FetchRequest& request,
                                                        QueryCompiler::Answer answer, bool limited,
                                                        const std::vector<std::string>& properties) {
    std::string key = QueryCompiler::shapeKey(e, request, answer, limited);
    // The \x01 before each property keeps lists apart that would otherwise join to the same text,
    // such as "ab","c" and "a","bc", as long as no name itself holds \x01.
    for (const std::string& property : properties) key += "\x01" + property;
    auto it = queries_.find(key);
    if (it != queries_.end()) return *it->second;
    auto entry = std::make_unique<QueryCacheEntry>();
    // The compiler fills entry->types through the pointer, while the SQL and its bind list go to
    // entry->query.
    entry->query = QueryCompiler::compile(e, request.predicate ? &*request.predicate : nullptr, request.sortDescriptors,
                                          answer, limited, properties, &entry->types);
    return *queries_.emplace(std::move(key), std::move(entry)).first->second;
}

// Binds every compiled parameter in order, then steps the statement and hands each row to onRow.
// It returns true at SQLITE_DONE and false on a preparation or step error. A non-null predicate is
// needed whenever the query has Argument or Element binds.
bool ObjectContext::runQuery(QueryCacheEntry& entry, const Predicate* predicate, const std::vector<Value>& aggregates,
                             int64_t limit, const std::function<void(SqlStatement&)>& onRow, Error* error,
                             SqlConnection* reader) {
    // Prepared on the connection at its first use there: a preparation on connection_ waits for the
    // batch written beside too.
    if (reader && !entry.unwrittenStatement) entry.unwrittenStatement = reader->statement(entry.query.sql, nullptr);
    // If the statement can't be prepared on the reader, that failure is not reported and the read
    // falls back to connection_.
    if (reader && !entry.unwrittenStatement) reader = nullptr;
    // The statement is prepared lazily once per cache entry and then reused on every later run.
    if (!reader && !entry.statement) {
        SqlConnection* c = connection(error);
        entry.statement = c ? c->statement(entry.query.sql, error) : nullptr;
        if (!entry.statement) return false;
    }
    SqlStatement* s = reader ? entry.unwrittenStatement : entry.statement;
    StatementUse use(s);
    // SQLite numbers parameters from 1.
    int n = 1;
    for (const CompiledQuery::Bind& b : entry.query.binds) {
        Value v;
        switch (b.kind) {
        case CompiledQuery::Bind::Kind::Constant: v = b.constant; break;
        // A one-off expression naming the argument and its conversion lets argumentValue apply the
        // same conversion the predicate uses when evaluated in memory.
        case CompiledQuery::Bind::Kind::Argument: {
            PredicateExpression e;
            e.argument = b.index;
            e.conversion = b.conversion;
            v = predicate->argumentValue(e);
            break;
        }
        case CompiledQuery::Bind::Kind::Element:
            // Picks one element of an array argument. For argument ["a","b"] with element 1, the
            // bound value is "b".
            v = predicate->arguments()[static_cast<size_t>(b.index)].array()[static_cast<size_t>(b.element)];
            break;
        case CompiledQuery::Bind::Kind::Aggregate: v = aggregates[static_cast<size_t>(b.index)]; break;
        case CompiledQuery::Bind::Kind::Limit: v = limit; break;
        }
        s->bind(n++, b.coerce ? coerceForAttribute(v, b.type) : v);
    }
    for (;;) {
        int rc = s->step();
        if (rc == SQLITE_ROW) onRow(*s);
        else if (rc == SQLITE_DONE) return true;
        else if (reader) {
            // A failed step on the reader is reported from the reader and handed to
            // failUnwrittenRead, not to connection_.
            Error::set(error, reader->lastError());
            failUnwrittenRead(*reader);
            return false;
        } else {
            Error::set(error, connection_->lastError());
            return false;
        }
    }
}

// Computes each aggregate of the predicate from the file, then folds in this context's unsaved
// objects. On failure ok becomes false and the values gathered so far are returned.
std::vector<Value> ObjectContext::aggregateValues(const EntityDescription& e, const Predicate& predicate, Error* error,
                                                  bool& ok) {
    std::vector<Value> out;
    ok = true;
    SqlConnection* c = connection(error);
    if (!c) {
        ok = false;
        return out;
    }
    // Stored rows this context changed or deleted count by their values here, not the stored ones.
    const auto& pending = changedByEntity_[e.index()];
    // Only rows not inserted here are skipped by key; inserted objects join through the in-memory
    // pass below.
    std::unordered_set<int64_t> excluded;
    for (ManagedObject* o : pending)
        if (!o->inserted_) excluded.insert(o->primaryKey_);
    // When rows must be skipped, the aggregate query returns ranked rows with the key in column 0
    // and the value in column 1, rather than a single value.
    bool skipping = !excluded.empty() || !doomed_[e.index()].empty();
    for (const Predicate::Aggregate& a : predicate.aggregates()) {
        AttributeType type;
        SqlStatement* s = c->statement(QueryCompiler::aggregate(e, a, skipping, &type), error);
        if (!s) {
            ok = false;
            return out;
        }
        Value v;
        {
            StatementUse use(s);
            int rc;
            // Ranked rows when some are skipped: the first row not skipped holds the aggregate.
            while ((rc = s->step()) == SQLITE_ROW) {
                if (!skipping) {
                    v = s->column(0, type);
                    break;
                }
                int64_t pk = s->columnInt(0);
                // For example, a stored max of 10 on key 5, where key 5 was changed to 3: that row
                // is skipped, the next row, 8, is taken, and the later in-memory pass keeps 8
                // because 3 does not exceed it.
                if (excluded.count(pk) || isDoomed(e, pk)) continue;
                v = s->column(1, type);
                break;
            }
            // Breaking out of the loop leaves rc at SQLITE_ROW. With no rows at all, v stays nil.
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                Error::set(error, c->lastError());
                ok = false;
                return out;
            }
        }
        // Any function other than Max is folded as a minimum.
        bool max = a.function == PredicateExpression::Function::Max;
        for (ManagedObject* o : pending) {
            if (o->deleted_) continue;
            Value mine = keyPathValue(*o, a.keyPath);
            if (mine.isNil()) continue;
            // A nil value from the file is replaced by the first non-nil value held in memory.
            int order = v.isNil() ? 0 : compareValues(mine, v);
            if (v.isNil() || (max ? order > 0 : order < 0)) v = mine;
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Shared path for fetch, fetchFirst and count. It writes held rows the read could see, then counts
// or fetches in SQL. When unsaved objects exist, it drops their stored rows and judges the objects
// in memory, then sorts and trims.
std::vector<ManagedObjectPtr> ObjectContext::fetchObjects(const FetchRequest& request, bool countOnly, bool first,
                                                          size_t* count, Error* error) {
    std::vector<ManagedObjectPtr> out;
    const EntityDescription& e = model().requireEntity(request.entityName);
    const Predicate* predicate = request.predicate ? &*request.predicate : nullptr;
    const auto& pending = changedByEntity_[e.index()];
    const auto& doomed = doomed_[e.index()];
    // A count the file answers alone sees which rows there are and the columns its predicate
    // compares: updates held of other columns go on waiting for the flush.
    const bool fileCounts = countOnly && pending.empty() && doomed.empty() && nullified_.empty();
    const bool updatesMeet = !fileCounts || (predicate && heldUpdatesMeet(e, predicate->root()));
    // A mask of all ones counts every held column as relevant to the read; 0 counts none.
    writeHeldRowsBefore(e, readsOwnTableOnly(e, request), updatesMeet ? ~uint64_t{0} : 0);
    applyNullifiedLinks();
    const bool overlay = !pending.empty() || !doomed.empty();
    // first gives 1, a positive fetchLimit gives itself, and anything else gives 0, meaning no
    // limit. A fetchLimit of -3 gives 0.
    int64_t limit = first ? 1 : request.fetchLimit > 0 ? request.fetchLimit : 0;
    std::vector<Value> aggregates;
    if (predicate && !predicate->aggregates().empty()) {
        bool ok = true;
        aggregates = aggregateValues(e, *predicate, error, ok);
        if (!ok) return out;
    }
    // Only without unsaved objects can SQL count alone; the count is capped by the limit, so 40
    // rows with a limit of 25 give 25.
    if (countOnly && !overlay) {
        QueryCacheEntry& q = compiled(e, request, QueryCompiler::Answer::Count, false);
        int64_t n = 0;
        if (!runQuery(
                q, predicate, aggregates, 0, [&](SqlStatement& row) { n = row.columnInt(0); }, error))
            return out;
        *count = static_cast<size_t>(limit ? std::min(n, limit) : n);
        return out;
    }
    int64_t sqlLimit = limit;
    // With a limit of 10, two changed stored objects and one doomed row, SQL is asked for 13 rows.
    if (overlay && limit) {
        // Rows of changed objects are judged in memory, so the store may have to give that many more.
        for (ManagedObject* o : pending)
            if (!o->inserted_) ++sqlLimit;
        sqlLimit += static_cast<int64_t>(doomed.size());
    }
    // Limited and unlimited forms compile separately, because the limited flag is part of the
    // cache key.
    QueryCacheEntry& q = compiled(e, request, QueryCompiler::Answer::Rows, sqlLimit > 0);
    bool ok = runQuery(
        q, predicate, aggregates, sqlLimit,
        [&](SqlStatement& row) {
            if (overlay) {
                int64_t pk = row.columnInt(0);
                if (isDoomed(e, pk)) return;
                ManagedObject* known = registered(e, pk);
                // Changed registered objects are judged from their in-memory values below, so
                // their stored rows are dropped here to avoid stale matches and duplicates.
                if (known && known->hasChanges()) return;
            }
            out.push_back(objectFromRow(e, row));
        },
        error);
    // On failure any rows already gathered are discarded.
    if (!ok) return {};
    if (overlay) {
        // A conjunct "attribute == value" passes over most changed objects at the cost of one compare.
        const AttributeDescription* quick = nullptr;
        Value quickValue;
        if (predicate) quick = equalityConjunct(e, *predicate, predicate->root(), quickValue);
        // The loop walks a copy, so changes to the pending set while predicates run don't reach
        // it.
        std::vector<ManagedObject*> candidates(pending.begin(), pending.end());
        for (ManagedObject* o : candidates) {
            if (o->deleted_) continue;
            if (quick) {
                const Value& v = o->values_[quick->index];
                // The quick conjunct sits under a chain of Ands, so failing it fails the whole
                // predicate.
                if (v.isNil() || compareValues(v, quickValue) != 0) continue;
            }
            if (!predicate || predicate->evaluate(*o, aggregates)) out.push_back(o->shared_from_this());
        }
        // Rows from SQL and rows from memory are merged, so the order is rebuilt and the limit
        // applied only after sorting.
        if (!request.sortDescriptors.empty()) sortObjects(out, request.sortDescriptors);
        if (limit && static_cast<int64_t>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
    }
    // For a count with unsaved objects, the number is the length of the merged and trimmed list.
    if (count) *count = out.size();
    return out;
}

// Finds, depth first through And nodes only, the first exact equality between a single-step
// attribute and a constant or scalar argument. Or and Not nodes give null.
const AttributeDescription* ObjectContext::equalityConjunct(const EntityDescription& e, const Predicate& p,
                                                            const PredicateNode& n, Value& value) {
    if (n.kind == PredicateNode::Kind::And) {
        for (const PredicateNode& c : n.children)
            if (auto a = equalityConjunct(e, p, c, value)) return a;
        return nullptr;
    }
    // Case- or diacritic-insensitive matches are excluded because the quick check compares values
    // exactly.
    if (n.kind != PredicateNode::Kind::Comparison || n.op != PredicateNode::Operator::Equal ||
        n.options.caseInsensitive || n.options.diacriticInsensitive || n.lhs.keyPath.size() != 1 ||
        n.lhs.kind != PredicateExpression::Kind::KeyPath)
        return nullptr;
    const AttributeDescription* a = e.attributeNamed(n.lhs.keyPath[0]);
    if (!a) return nullptr;
    if (n.rhs.kind == PredicateExpression::Kind::Constant) value = n.rhs.constant;
    else if (n.rhs.kind == PredicateExpression::Kind::Argument &&
             !p.arguments()[static_cast<size_t>(n.rhs.argument)].isArray())
        value = p.argumentValue(n.rhs);
    else return nullptr;
    // A nil target is refused: the quick check skips objects whose value is nil, so nil == nil
    // would wrongly drop matches.
    if (value.isNil()) return nullptr;
    // Coerced to the attribute's type, so the compare sees the same kind as the object's stored
    // value.
    value = coerceForAttribute(value, a->type);
    return a;
}

// Computes each object's sort keys once, sorts the pairs, then moves the objects back. In
// ascending order nil sorts first, so ascending "age" gives nil, 3, 7 and descending gives 7, 3,
// nil.
void ObjectContext::sortObjects(std::vector<ManagedObjectPtr>& objects, const std::vector<SortDescriptor>& sorts) {
    std::vector<std::vector<std::string>> paths;
    for (const SortDescriptor& s : sorts) paths.push_back(split(s.keyPath, "."));
    std::vector<std::pair<std::vector<Value>, ManagedObjectPtr>> keyed;
    keyed.reserve(objects.size());
    for (auto& o : objects) {
        std::vector<Value> keys;
        for (const auto& p : paths) keys.push_back(keyPathValue(*o, p));
        keyed.emplace_back(std::move(keys), std::move(o));
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        for (size_t i = 0; i < sorts.size(); ++i) {
            const Value& x = a.first[i];
            const Value& y = b.first[i];
            int c = x.isNil() ? (y.isNil() ? 0 : -1) : y.isNil() ? 1 : compareValues(x, y, sorts[i].caseInsensitive);
            if (c != 0) return sorts[i].ascending ? c < 0 : c > 0;
        }
        // Full ties fall back to ascending primary key in either direction, so the order is
        // deterministic.
        return a.second->primaryKey_ < b.second->primaryKey_;
    });
    for (size_t i = 0; i < objects.size(); ++i) objects[i] = std::move(keyed[i].second);
}

std::vector<ManagedObjectPtr> ObjectContext::fetch(const FetchRequest& request, Error* error) {
    return fetchObjects(request, false, false, nullptr, error);
}

std::vector<ObjectID> ObjectContext::fetchObjectIDs(const FetchRequest& request, Error* error) {
    std::vector<ObjectID> out;
    const EntityDescription& e = model().requireEntity(request.entityName);
    const Predicate* predicate = request.predicate ? &*request.predicate : nullptr;
    writeHeldRowsBefore(e, readsOwnTableOnly(e, request));
    applyNullifiedLinks();
    // Unsaved objects or aggregates need in-memory judgement, so those cases reuse fetch and keep
    // only the IDs.
    if (!changedByEntity_[e.index()].empty() || !doomed_[e.index()].empty() ||
        (predicate && !predicate->aggregates().empty())) {
        // Changed objects are judged in memory, so the fetch takes whole objects.
        for (const ManagedObjectPtr& o : fetch(request, error)) out.push_back(o->objectID());
        return out;
    }
    // A negative fetchLimit is clamped to 0, meaning no limit.
    const int64_t limit = std::max<int64_t>(request.fetchLimit, 0);
    QueryCacheEntry& q = compiled(e, request, QueryCompiler::Answer::Keys, limit > 0);
    bool ok = runQuery(
        q, predicate, {}, limit, [&](SqlStatement& row) { out.emplace_back(&e, row.columnInt(0)); }, error);
    if (!ok) return {};
    return out;
}

ManagedObjectPtr ObjectContext::fetchFirst(const FetchRequest& request, Error* error) {
    auto objects = fetchObjects(request, false, true, nullptr, error);
    return objects.empty() ? nullptr : objects.front();
}

size_t ObjectContext::count(const FetchRequest& request, Error* error) {
    size_t n = 0;
    // If the fetch fails before counting, n stays 0.
    fetchObjects(request, true, false, &n, error);
    return n;
}

// Answers from the file alone: unlike aggregateValues, unsaved objects in memory are not folded
// in. It returns nil when there are no rows or on error.
Value ObjectContext::max(std::string_view entity, std::string_view keyPath, Error* error) {
    const EntityDescription& e = model().requireEntity(entity);
    // A key path without a dot reads only the entity's own table.
    writeHeldRowsBefore(e, keyPath.find('.') == std::string_view::npos);
    AttributeType type;
    std::string sql =
        QueryCompiler::aggregate(e, {PredicateExpression::Function::Max, split(keyPath, ".")}, false, &type);
    SqlConnection* c = connection(error);
    SqlStatement* s = c ? c->statement(sql, error) : nullptr;
    if (!s) return {};
    StatementUse use(s);
    int rc = s->step();
    if (rc == SQLITE_ROW) return s->column(0, type);
    if (rc != SQLITE_DONE) Error::set(error, c->lastError());
    return {};
}

} // namespace tavlo
