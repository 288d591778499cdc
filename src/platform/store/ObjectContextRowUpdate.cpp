// A row's attributes and to-ones set by its key inside a held write, without making its object
// (updateRow).
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavlo {

namespace {

bool sameValue(const Value& a, const Value& b) { return a.kind() == b.kind() && a == b; }

// Whether a column of the attribute has its entries in an index of the table (a to-one's always has).
bool isIndexed(const EntityDescription& e, const AttributeDescription& a) {
    if (a.indexed) return true;
    for (const std::vector<std::string>& columns : e.compoundIndexes())
        if (std::find(columns.begin(), columns.end(), a.name) != columns.end()) return true;
    return false;
}

} // namespace

SqlStatement* ObjectContext::rowUpdateStatement(const EntityDescription& e, std::span<const HeldValue> values,
                                                std::span<const HeldLink> toOnes, RowStatement kind,
                                                const std::vector<char>* changed, Error* error) {
    // One statement per entity, kind and set of columns, found by a short key: the entity, the
    // kind, the attributes' slots, a mark, the to-ones' slots. Rows are set by the hundred
    // thousand: the key is made in the same room each time.
    thread_local std::string key;
    key.assign(sizeof(size_t) + 1, '\0');
    const size_t index = e.index();
    std::memcpy(key.data(), &index, sizeof index);
    key[sizeof index] = static_cast<char>(kind);
    auto columnAt = [&](size_t i) -> const std::string& {
        return i < values.size() ? values[i].first->name : toOnes[i - values.size()].first->name;
    };
    auto written = [&](size_t i) { return kind != RowStatement::WriteChanged || (*changed)[i]; };
    const size_t columns = values.size() + toOnes.size();
    for (size_t i = 0; i < columns; ++i) {
        if (i == values.size()) key += '/';
        if (!written(i)) continue;
        const size_t slot = i < values.size() ? values[i].first->index : toOnes[i - values.size()].first->index;
        key.append(reinterpret_cast<const char*>(&slot), sizeof slot);
    }
    SqlStatement*& slot = rowUpdateStatements_[key];
    if (slot) return slot;
    std::string sql;
    if (kind == RowStatement::Read) {
        sql = "SELECT Z_PK";
        for (size_t i = 0; i < columns; ++i) sql += ", " + quoteName(columnAt(i));
        sql += " FROM " + quoteName(e.name()) + " WHERE Z_PK = ?";
    } else if (kind == RowStatement::ReadDiffers) {
        sql = "SELECT ";
        for (size_t i = 0; i < columns; ++i)
            sql += (i ? " OR " : "") + quoteName(columnAt(i)) + " IS NOT ?" + std::to_string(i + 1);
        sql += " FROM " + quoteName(e.name()) + " WHERE Z_PK = ?" + std::to_string(columns + 1);
    } else {
        int n = 0;
        sql = "UPDATE " + quoteName(e.name()) + " SET Z_OPT = Z_OPT + 1";
        for (size_t i = 0; i < columns; ++i)
            if (written(i)) sql += ", " + quoteName(columnAt(i)) + " = ?" + std::to_string(++n);
        sql += " WHERE Z_PK = ?" + std::to_string(n + 1);
        for (size_t i = 0; kind == RowStatement::WriteIfDiffers && i < columns; ++i)
            sql += (i ? " OR " : " AND (") + quoteName(columnAt(i)) + " IS NOT ?" + std::to_string(i + 1) +
                   (i + 1 == columns ? ")" : "");
    }
    SqlConnection* c = connection(error);
    slot = c ? c->statement(sql, error) : nullptr;
    SqlStatement* made = slot;
    if (!made) rowUpdateStatements_.erase(key);
    return made;
}

bool ObjectContext::updateRow(const EntityDescription& e, int64_t pk, std::span<const HeldValue> values,
                              std::span<const HeldLink> toOnes, RowKnown known) {
    checkRowParts(e, values, toOnes);
    if (!writeHeld_) throw std::logic_error("A row is set by its key only inside a held write");
    if (writeFailure_) return false;
    noteWritten(e, pk);
    // A link of the row to a row deleted by key is set nil first, as a read of the row would.
    if (!toOnes.empty()) applyNullifiedLinks();
    if (ManagedObject* o = registered(e, pk)) {
        // Its object holds the row for this context: set as any change of it, written by a flush.
        if (o->deleted_) return false;
        for (const auto& [a, value] : values) o->setValue(*a, value);
        for (const auto& [r, target] : toOnes) o->setToOne(*r, target ? ObjectID(r->target, target) : ObjectID());
        return true;
    }
    if (isDoomed(e, pk)) return false;
    if (isHeld(e, pk)) return changeHeldRow(e, pk, values, toOnes);
    if (known == RowKnown::InFile && values.size() + toOnes.size() > 0 && mayHoldUpdate(e, toOnes))
        return holdUpdate(e, pk, values, toOnes);
    if (!settleHeldBatch(nullptr)) return false;
    writeHeldUpdatesOf(e); // the row as the updates held before leave it
    if (writeFailure_) return false;

    // A stored row: read the columns, and write those that change (as a flush writes an object's).
    thread_local std::vector<Value> made;
    thread_local std::vector<char> changed;
    thread_local std::vector<int64_t> linkedBefore;
    made.clear();
    made.reserve(values.size());
    for (const auto& [a, value] : values) made.push_back(ManagedObject::storable(value, *a, e.name()));
    const size_t columns = values.size() + toOnes.size();
    changed.assign(columns, 0);
    linkedBefore.assign(toOnes.size(), 0);
    Error failure;
    bool any = false;
    if (SqlStatement* read = rowUpdateStatement(e, values, toOnes, RowStatement::Read, nullptr, &failure)) {
        StatementUse use(read);
        read->bindInt(1, pk);
        const int rc = read->step();
        if (rc == SQLITE_DONE) return false; // no such row in the file
        if (rc == SQLITE_ROW) {
            for (size_t i = 0; i < values.size(); ++i)
                if (!sameValue(read->column(static_cast<int>(i) + 1, values[i].first->type), made[i]))
                    changed[i] = any = true;
            for (size_t i = 0; i < toOnes.size(); ++i) {
                const int column = static_cast<int>(values.size() + i) + 1;
                linkedBefore[i] = read->isNull(column) ? 0 : read->columnInt(column);
                if (linkedBefore[i] != toOnes[i].second) changed[values.size() + i] = any = true;
            }
            if (!any) return true;
        } else {
            failure = connection_->lastError();
        }
    }
    if (any)
        if (SqlStatement* write =
                rowUpdateStatement(e, values, toOnes, RowStatement::WriteChanged, &changed, &failure)) {
            StatementUse use(write);
            int n = 1;
            for (size_t i = 0; i < values.size(); ++i)
                if (changed[i]) write->bindInPlace(n++, made[i]);
            for (size_t i = 0; i < toOnes.size(); ++i) {
                if (!changed[values.size() + i]) continue;
                if (toOnes[i].second) write->bindInt(n++, toOnes[i].second);
                else write->bindNull(n++);
            }
            write->bindInt(n, pk);
            if (write->step() == SQLITE_DONE) {
                flushed_.updated.emplace_back(&e, pk);
                // A read row that lists the row in a loaded list its column keeps sees it move.
                for (size_t i = 0; i < toOnes.size(); ++i)
                    tellInverse(*toOnes[i].first, pk, linkedBefore[i], toOnes[i].second);
                return true;
            }
            failure = connection_->lastError();
        }
    // The file refused: the held write is over, as when a flush fails.
    failWrite(failure);
    return false;
}

bool ObjectContext::mayHoldUpdate(const EntityDescription& e, std::span<const HeldLink> toOnes) const {
    if (deletedInWrite(e)) return false;
    for (const auto& [r, target] : toOnes) {
        if (!r->inverse) continue;
        // The list it leaves or joins is loaded in a read row (or may be), or it joins a row new
        // to the context, which then reads its list from the file too.
        if (listsRead_.count(r->inverse)) return false;
        if (const ManagedObject* joined = target ? registered(*r->target, target) : nullptr;
            joined && joined->inserted_)
            return false;
    }
    return true;
}

bool ObjectContext::holdUpdate(const EntityDescription& e, int64_t pk, std::span<const HeldValue> values,
                               std::span<const HeldLink> toOnes) {
    noteWritten(e, pk);
    if (heldUpdateStatements_.size() <= e.index()) heldUpdateStatements_.resize(model().entities().size());
    HeldUpdateStatements& last = heldUpdateStatements_[e.index()];
    auto sameColumns = [&] {
        if (!last.exists || last.columns.size() != values.size() + toOnes.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (last.columns[i] != values[i].first) return false;
        for (size_t i = 0; i < toOnes.size(); ++i)
            if (last.columns[values.size() + i] != toOnes[i].first) return false;
        return true;
    };
    if (!sameColumns() && !heldUpdateStatementsFor(e, values, toOnes, last)) return false;
    uint64_t columns = 0;
    // The values as the file stores them, then the to-ones' keys, packed where they lie.
    thread_local std::vector<const Value*> row;
    thread_local std::vector<Value> made;
    row.clear();
    made.clear();
    made.reserve(values.size() + toOnes.size()); // the row points into it
    for (const auto& [a, value] : values) {
        // A text, bytes or a date of the attribute's kind is packed from where it lies, not copied.
        const Value::Kind kind = value.kind();
        if (value.isNil()) row.push_back(nullptr);
        else if ((a->type == AttributeType::Text && kind == Value::Kind::Text) ||
                 (a->type == AttributeType::Binary && kind == Value::Kind::Binary) ||
                 (a->type == AttributeType::Date && kind == Value::Kind::Date))
            row.push_back(&value);
        else row.push_back(&made.emplace_back(ManagedObject::storable(value, *a, e.name())));
        columns |= columnBit(a->index);
    }
    for (const auto& [r, target] : toOnes) {
        row.push_back(target ? &made.emplace_back(target) : nullptr);
        columns |= columnBit(e.attributes().size() + r->index);
    }
    heldWrite_.holdUpdate({&e, last.write, last.exists, last.unindexed, last.indexed, pk, 0, 0}, row, columns);
    return true;
}

bool ObjectContext::heldUpdateStatementsFor(const EntityDescription& e, std::span<const HeldValue> values,
                                            std::span<const HeldLink> toOnes, HeldUpdateStatements& found) {
    uint64_t indexed = 0;
    thread_local std::vector<HeldValue> indexedValues, unindexedValues;
    indexedValues.clear();
    unindexedValues.clear();
    const size_t columns = values.size() + toOnes.size();
    if (columns <= 64) {
        for (size_t i = 0; i < values.size(); ++i) {
            const bool inIndex = isIndexed(e, *values[i].first);
            (inIndex ? indexedValues : unindexedValues).push_back(values[i]);
            if (inIndex) indexed |= uint64_t{1} << i;
        }
        for (size_t i = values.size(); i < columns; ++i) indexed |= uint64_t{1} << i;
    }
    Error failure;
    SqlStatement* write = rowUpdateStatement(e, values, toOnes, RowStatement::WriteIfDiffers, nullptr, &failure);
    SqlStatement* exists =
        !write    ? nullptr
        : indexed ? rowUpdateStatement(e, indexedValues, toOnes, RowStatement::ReadDiffers, nullptr, &failure)
                  : rowUpdateStatement(e, {}, {}, RowStatement::Read, nullptr, &failure);
    const bool splits = exists && indexed && !unindexedValues.empty();
    SqlStatement* unindexed =
        splits ? rowUpdateStatement(e, unindexedValues, {}, RowStatement::WriteIfDiffers, nullptr, &failure) : nullptr;
    if (!exists || (splits && !unindexed)) {
        failWrite(failure);
        return false;
    }
    found.columns.clear();
    for (const auto& value : values) found.columns.push_back(value.first);
    for (const auto& link : toOnes) found.columns.push_back(link.first);
    found.write = write;
    found.exists = exists;
    found.unindexed = unindexed;
    found.indexed = indexed;
    return true;
}

uint64_t ObjectContext::columnBitOf(const EntityDescription& e, const std::string& property) {
    if (property == "Z_PK") return 0;
    if (const AttributeDescription* a = e.attributeNamed(property)) return columnBit(a->index);
    if (const RelationshipDescription* r = e.relationshipNamed(property); r && !r->toMany)
        return columnBit(e.attributes().size() + r->index);
    return ~uint64_t{0};
}

} // namespace tavlo
