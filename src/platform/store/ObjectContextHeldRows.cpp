// Inserts held back from the flushes of a held write until its save (holdInserts).
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tavlo {

namespace {

// Whether the value is stored as it is (ManagedObject::storable would answer the same value).
bool storedAsIs(const Value& v, const AttributeDescription& a) {
    using K = Value::Kind;
    switch (a.type) {
    case AttributeType::Text: return v.kind() == K::Text || v.isNil();
    case AttributeType::Int16:
    case AttributeType::Int32:
    case AttributeType::Int64: return v.kind() == K::Integer || v.isNil();
    case AttributeType::Boolean: return v.kind() == K::Boolean || v.isNil();
    case AttributeType::Double:
    case AttributeType::Decimal: return v.kind() == K::Real || v.isNil();
    case AttributeType::Date: return v.kind() == K::Date || v.isNil();
    case AttributeType::Binary: return v.kind() == K::Binary || v.isNil();
    }
    return false;
}

} // namespace

void ObjectContext::holdInserts(std::string_view entity, Hold until) {
    const EntityDescription& e = model().requireEntity(entity);
    if (!writeHeld_) throw std::logic_error("Inserts are held only inside a held write");
    heldWrite_.holdInserts(e, until == Hold::UntilFlush);
}

bool ObjectContext::holdsInserts(std::string_view entity) const { return holdsInserts(model().requireEntity(entity)); }

ManagedObjectPtr ObjectContext::unpackHeld(const EntityDescription& e, int64_t pk) {
    if (!isHeld(e, pk)) return nullptr;
    auto o = std::make_shared<ManagedObject>(this, &e, pk);
    heldWrite_.rows(e).take(pk, o->values_, o->toOnes_);
    o->inserted_ = true;
    o->linksStored_ = true;
    registerObject(o);
    noteChanged(*o);
    return o;
}

std::optional<int64_t> ObjectContext::heldToOne(const EntityDescription& e, int64_t pk,
                                                const RelationshipDescription& toOne) const {
    if (toOne.source != &e || toOne.toMany)
        throw std::invalid_argument("Entity " + e.name() + " has no to-one relationship \"" + toOne.name + "\"");
    thread_local std::vector<int64_t> toOnes;
    toOnes.assign(e.relationships().size(), 0);
    if (!holdsInserts(e) || !heldWrite_.rows(e).readToOnes(pk, e.attributes().size(), toOnes)) return std::nullopt;
    return toOnes[toOne.index];
}

void ObjectContext::checkRowParts(const EntityDescription& e, std::span<const HeldValue> values,
                                  std::span<const HeldLink> toOnes) {
    for (const auto& [a, value] : values)
        if (!a || a->index >= e.attributes().size() || &e.attributes()[a->index] != a)
            throw std::invalid_argument("Entity " + e.name() + " has no such attribute of its own");
    for (const auto& [r, key] : toOnes) {
        if (!r || r->source != &e || r->toMany)
            throw std::invalid_argument("Entity " + e.name() + " has no such to-one relationship");
        if (r->inverse && !(r->inverse->toMany && r->inverse->storedByInverse))
            throw std::logic_error(e.name() + "." + r->name + " is changed through its row's object");
    }
}

void ObjectContext::tellInverse(const RelationshipDescription& r, int64_t pk, int64_t from, int64_t to) {
    // As a to-one's setter tells the list its column keeps: only a loaded list of a read row.
    if (!r.inverse || from == to) return;
    if (ManagedObject* o = from ? registered(*r.target, from) : nullptr) o->primitiveRemove(*r.inverse, pk);
    if (ManagedObject* o = to ? registered(*r.target, to) : nullptr) {
        // A row new to the context reads its list from the file too from now on, where the held
        // row that names it is written first.
        if (o->inserted_) o->linksStored_ = true;
        o->primitiveAdd(*r.inverse, pk);
    }
}

bool ObjectContext::changeHeld(const EntityDescription& e, int64_t pk, std::initializer_list<HeldValue> values,
                               std::initializer_list<HeldLink> toOnes) {
    return changeHeldRow(e, pk, values, toOnes);
}

bool ObjectContext::changeHeldRow(const EntityDescription& e, int64_t pk, std::span<const HeldValue> values,
                                  std::span<const HeldLink> toOnes) {
    checkRowParts(e, values, toOnes);
    if (!isHeld(e, pk)) return false;
    // Packed again from its own bytes: the values not set are not unpacked. Rows held are
    // changed by the hundred thousand: the lists are made once.
    thread_local std::vector<Value> made;
    thread_local std::vector<const Value*> set;
    thread_local std::vector<int64_t> links;
    made.clear();
    made.reserve(values.size()); // the pointers into it stay put
    set.assign(e.attributes().size(), nullptr);
    for (const auto& [a, value] : values)
        set[a->index] =
            storedAsIs(value, *a) ? &value : &made.emplace_back(ManagedObject::storable(value, *a, e.name()));
    thread_local std::vector<std::pair<size_t, int64_t>> setLinks;
    setLinks.clear();
    for (const auto& [r, key] : toOnes) setLinks.emplace_back(r->index, key);
    // Packed again as it reads the to-ones it had, which the lists of their inverses then follow.
    links.assign(e.relationships().size(), 0);
    heldWrite_.rows(e).rewrite(pk, set, setLinks, links);
    for (const auto& [r, key] : toOnes) {
        const int64_t old = links[r->index];
        if (old == key) continue;
        links[r->index] = key;
        tellInverse(*r, pk, old, key);
    }
    return true;
}

ObjectID ObjectContext::insertHeld(const EntityDescription& e, std::span<const HeldValue> values,
                                   std::span<const HeldLink> toOnes) {
    checkRowParts(e, values, toOnes);
    // After a failure the held write is over, and refuses every row as it refuses saves.
    if (writeFailure_) return {};
    if (!holdsInserts(e)) throw std::logic_error("Inserts of " + e.name() + " are not held");
    noteWritten(e);
    // Rows deleted by key leave the file first: the new row may take one of their keys, and a
    // read may write it before the next flush.
    if (doomedCount_ > 0 && !flush(nullptr)) return {};
    // Rows are held by the hundred thousand: each is laid out in the same two lists, its values
    // packed where they lie unless they must be made storable first.
    thread_local std::vector<const Value*> row;
    thread_local std::vector<Value> made;
    thread_local std::vector<int64_t> links;
    row.assign(e.attributes().size(), nullptr);
    made.clear();
    made.reserve(values.size()); // the pointers into it stay put
    for (const auto& [a, value] : values)
        row[a->index] =
            storedAsIs(value, *a) ? &value : &made.emplace_back(ManagedObject::storable(value, *a, e.name()));
    links.assign(e.relationships().size(), 0);
    for (const auto& [r, key] : toOnes) links[r->index] = key;
    const int64_t pk = newPrimaryKey(e);
    heldWrite_.rows(e).put(pk, row, links);
    heldWrite_.countInserted();
    for (const auto& [r, key] : toOnes) tellInverse(*r, pk, 0, key);
    return ObjectID(&e, pk);
}

bool ObjectContext::addToHeld(const RelationshipDescription& r, int64_t pk, std::span<const int64_t> members) {
    if (!r.toMany || r.joinTable.empty() || !r.source || &model().requireEntity(r.source->name()) != r.source)
        throw std::invalid_argument("\"" + r.name + "\" is not a list kept in a table of pairs of this context");
    if (writeFailure_ || !isHeld(*r.source, pk)) return false;
    Error failure;
    std::array<SqlStatement*, kJoinStatements>* statements = joinStatements(r, &failure);
    if (!statements) {
        failWrite(failure);
        return false;
    }
    for (int64_t member : members) {
        heldWrite_.holdPair(r, (*statements)[AddPair], pk, member);
        // As good as stored (any read that could see the pair writes it first): a loaded inverse
        // list takes the row in as read, not as a change to write, and a new row reads its lists
        // from the file too from now on.
        if (ManagedObject* o = r.inverse ? registered(*r.target, member) : nullptr) {
            if (o->inserted_) o->linksStored_ = true;
            if (ManagedObject::ToMany* list = o->toManyIfMade(*r.inverse); list && list->loaded)
                list->members.insert(pk);
        }
    }
    return true;
}

bool ObjectContext::writeHeldRows(Error* error, bool atFlush, bool pairsOnly) {
    if (!settleHeldBatch(error)) return false;
    heldWrite_.beginBatch();
    for (const auto& entity : model().entities()) {
        const EntityDescription& e = *entity;
        if (pairsOnly || !holdsInserts(e) || heldWrite_.rows(e).empty() ||
            (atFlush && !heldWrite_.writesAtEachFlush(e)))
            continue;
        SqlStatement* s = entityStatement(EntityStatement::Insert, e, error);
        if (!s) return false;
        heldWrite_.batchRows(e, s);
    }
    heldWrite_.batchPairsAndUpdates();
    if (atFlush && !pairsOnly) takeFinishedIndexes(heldWrite_.batchIndexes());
    if (heldWrite_.batchIsEmpty()) return true;
    if (atFlush && heldWrite_.writeBeside(*connection_)) return true;
    heldWrite_.write(*connection_);
    if (std::optional<Error> failure = heldWrite_.joinBatch()) {
        Error::set(error, *failure);
        return false;
    }
    return true;
}

void ObjectContext::releaseHeldRoom() {
    if (writeHeld_) heldWrite_.releaseRoom();
}

bool ObjectContext::settleHeldBatch(Error* error) {
    std::optional<Error> failure = heldWrite_.joinBatch();
    if (!failure) return true;
    failWrite(*failure);
    Error::set(error, *failure);
    return false;
}

std::vector<ObjectID> ObjectContextChanges::updatedIDs() const {
    std::vector<ObjectID> ids;
    forEachUpdated([&](const ObjectID& id) { ids.push_back(id); });
    return ids;
}

std::vector<ObjectID> ObjectContextChanges::insertedIDs() const {
    std::vector<ObjectID> ids = inserted;
    for (const KeyRun& run : insertedRuns)
        for (int64_t pk = run.first; pk < run.first + run.count; ++pk) ids.emplace_back(run.entity, pk);
    return ids;
}

namespace {

// Whether a key path names a column of the entity's own table: an attribute, or a to-one's key.
bool ownColumn(const EntityDescription& e, const std::vector<std::string>& keyPath) {
    if (keyPath.size() != 1) return false;
    if (e.attributeNamed(keyPath.front())) return true;
    const RelationshipDescription* r = e.relationshipNamed(keyPath.front());
    return r && !r->toMany;
}

bool readsOwnColumns(const EntityDescription& e, const PredicateNode& node) {
    for (const PredicateNode& child : node.children)
        if (!readsOwnColumns(e, child)) return false;
    if (node.kind != PredicateNode::Kind::Comparison) return true;
    for (const PredicateExpression* side : {&node.lhs, &node.rhs}) {
        if (side->kind == PredicateExpression::Kind::Aggregate) return false;
        if (side->kind == PredicateExpression::Kind::KeyPath && !ownColumn(e, side->keyPath)) return false;
    }
    return true;
}

} // namespace

void ObjectContext::writeHeldPairsBefore(const RelationshipDescription& list) {
    if (writeFailure_ || !heldWrite_.holdsPairsIn(list.joinTable)) return;
    Error failure;
    if (!writeHeldRows(&failure, false, true)) failWrite(failure);
}

bool ObjectContext::changesMeetHeldPairs() const {
    if (!heldWrite_.holdsPairs()) return false;
    if (doomedCount_ > 0) return true; // rows deleted by key, with their pairs
    for (const ManagedObjectPtr& o : changed_)
        for (const RelationshipDescription& r : o->entity_->relationships()) {
            if (!heldWrite_.holdsPairsIn(r.joinTable)) continue;
            // A deleted row's pairs go with it; a list changed through its object adds and removes pairs.
            const ManagedObject::ToMany* list = o->toManyIfMade(r);
            if (o->deleted_ || (list && (!list->added.empty() || !list->removed.empty()))) return true;
        }
    return false;
}

bool ObjectContext::readsOwnTableOnly(const EntityDescription& e, const FetchRequest& request,
                                      const std::vector<std::string>& properties) {
    if (request.predicate && !readsOwnColumns(e, request.predicate->root())) return false;
    for (const SortDescriptor& sort : request.sortDescriptors)
        if (sort.keyPath.find('.') != std::string::npos) return false;
    for (const std::string& property : properties)
        if (property.find('.') != std::string::npos) return false;
    return true;
}

bool ObjectContext::heldUpdatesMeet(const EntityDescription& e, const PredicateNode& node) const {
    if (!heldWrite_.holdsUpdates()) return false;
    for (const PredicateNode& child : node.children)
        if (heldUpdatesMeet(e, child)) return true;
    if (node.kind != PredicateNode::Kind::Comparison) return false;
    for (const PredicateExpression* side : {&node.lhs, &node.rhs}) {
        if (side->kind == PredicateExpression::Kind::Aggregate) return true;
        if (side->kind != PredicateExpression::Kind::KeyPath) continue;
        const EntityDescription* at = &e;
        for (const std::string& step : side->keyPath) {
            if (heldWrite_.columnsHeldOf(*at) & columnBitOf(*at, step)) return true;
            const RelationshipDescription* link = at->relationshipNamed(step);
            if (!link || link->toMany) break;
            at = link->target;
        }
    }
    return false;
}

void ObjectContext::writeHeldRowsBefore(const EntityDescription& e, bool ownTableOnly, uint64_t columns) {
    if (writeFailure_) return;
    const bool updates =
        heldWrite_.holdsUpdates() && (ownTableOnly ? heldWrite_.columnsHeldOf(e) & columns : columns != 0);
    const bool rows = ownTableOnly ? heldWrite_.holdsInserts(e) && !heldWrite_.rows(e).empty()
                                   : heldWrite_.holdsPairs() || heldWrite_.holdsRows();
    if (!rows && !updates) return;
    Error failure;
    // Updates alone go with the held pairs, not with rows held until the save.
    if (!writeHeldRows(&failure, false, !rows)) failWrite(failure);
}

} // namespace tavlo
