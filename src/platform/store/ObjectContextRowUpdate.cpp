// A row's attributes set by its key inside a held write, without making its object (updateRow).
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace tavlo {

namespace {

bool sameValue(const Value& a, const Value& b) { return a.kind() == b.kind() && a == b; }

} // namespace

SqlStatement* ObjectContext::rowUpdateStatement(const EntityDescription& e, std::span<const HeldValue> values,
                                                const std::vector<char>* changed, Error* error) {
    // One statement per entity, kind and set of attributes, found by a short key: the entity, the
    // kind, the attributes' slots.
    std::string key(sizeof(size_t) + 1, '\0');
    const size_t index = e.index();
    std::memcpy(key.data(), &index, sizeof index);
    key[sizeof index] = changed ? 'U' : 'S';
    for (size_t i = 0; i < values.size(); ++i)
        if (!changed || (*changed)[i])
            key.append(reinterpret_cast<const char*>(&values[i].first->index), sizeof(size_t));
    SqlStatement*& slot = rowUpdateStatements_[key];
    if (slot) return slot;
    std::string sql;
    if (changed) {
        sql = "UPDATE " + quoteName(e.name()) + " SET Z_OPT = Z_OPT + 1";
        for (size_t i = 0; i < values.size(); ++i)
            if ((*changed)[i]) sql += ", " + quoteName(values[i].first->name) + " = ?";
        sql += " WHERE Z_PK = ?";
    } else {
        sql = "SELECT Z_PK";
        for (const auto& [a, value] : values) sql += ", " + quoteName(a->name);
        sql += " FROM " + quoteName(e.name()) + " WHERE Z_PK = ?";
    }
    SqlConnection* c = connection(error);
    slot = c ? c->statement(sql, error) : nullptr;
    SqlStatement* made = slot;
    if (!made) rowUpdateStatements_.erase(key);
    return made;
}

bool ObjectContext::updateRow(const EntityDescription& e, int64_t pk, std::span<const HeldValue> values) {
    checkRowParts(e, values, {});
    if (!writeHeld_) throw std::logic_error("A row is set by its key only inside a held write");
    if (writeFailure_) return false;
    if (ManagedObject* o = registered(e, pk)) {
        // Its object holds the row for this context: set as any change of it, written by a flush.
        if (o->deleted_) return false;
        for (const auto& [a, value] : values) o->setValue(*a, value);
        return true;
    }
    if (isDoomed(e, pk)) return false;
    if (isHeld(e, pk)) return changeHeldRow(e, pk, values, {});

    // A stored row: read the columns, and write those that change (as a flush writes an object's).
    thread_local std::vector<Value> made;
    thread_local std::vector<char> changed;
    made.clear();
    made.reserve(values.size());
    for (const auto& [a, value] : values) made.push_back(ManagedObject::storable(value, *a, e.name()));
    changed.assign(values.size(), 0);
    Error failure;
    bool any = false;
    if (SqlStatement* read = rowUpdateStatement(e, values, nullptr, &failure)) {
        StatementUse use(read);
        read->bindInt(1, pk);
        const int rc = read->step();
        if (rc == SQLITE_DONE) return false; // no such row in the file
        if (rc == SQLITE_ROW) {
            for (size_t i = 0; i < values.size(); ++i)
                if (!sameValue(read->column(static_cast<int>(i) + 1, values[i].first->type), made[i]))
                    changed[i] = any = true;
            if (!any) return true;
        } else {
            failure = connection_->lastError();
        }
    }
    if (any)
        if (SqlStatement* write = rowUpdateStatement(e, values, &changed, &failure)) {
            StatementUse use(write);
            int n = 1;
            for (size_t i = 0; i < values.size(); ++i)
                if (changed[i]) write->bindInPlace(n++, made[i]);
            write->bindInt(n, pk);
            if (write->step() == SQLITE_DONE) {
                flushed_.updated.emplace_back(&e, pk);
                return true;
            }
            failure = connection_->lastError();
        }
    // The file refused: the held write is over, as when a flush fails.
    endWrite(false, nullptr);
    writeFailure_ = failure;
    return false;
}

} // namespace tavlo
