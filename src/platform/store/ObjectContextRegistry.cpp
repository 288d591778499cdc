// The registry of read objects (one per row, by entity and key), the index of changed objects by
// their links, and a row read by its key into its object.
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

// Returns a borrowed pointer, or null when no object of that entity is registered under that key.
// The registry only stores raw pointers; owning references live elsewhere, such as holdRead and
// changed_.
ManagedObject* ObjectContext::registered(const EntityDescription& entity, int64_t pk) const {
    return registered_.find(entity.index(), pk); // kept alive by its holders (changed_ holds changed ones)
}

// Makes a shared reference through the object's own shared_from_this, so the caller keeps it alive
// after this returns. This needs each registered object to be owned by a shared_ptr, as the
// make_shared in objectFromRow makes it.
ManagedObjectPtr ObjectContext::registeredPtr(const EntityDescription& entity, int64_t pk) const {
    ManagedObject* o = registered_.find(entity.index(), pk);
    return o ? o->shared_from_this() : nullptr;
}

// Only the raw pointer is stored: the caller must keep a ManagedObjectPtr somewhere else, or the
// entry will outlive the object.
void ObjectContext::registerObject(const ManagedObjectPtr& object) {
    registered_.set(object->entity_->index(), object->primaryKey_, object.get());
}

// Removes only the registry entry. changed_ and the link index are left to forgetChanged.
void ObjectContext::unregister(const ManagedObject& object) {
    registered_.erase(object.entity_->index(), object.primaryKey_, &object);
}

// changed_ takes a strong reference, so a changed object lives until it is saved or forgotten.
// changedAgain_ counts objects already flushed in the current held write that changed again. The
// object is then indexed under its current link targets.
void ObjectContext::noteChanged(ManagedObject& object) {
    changed_.push_back(object.shared_from_this());
    changedByEntity_[object.entity_->index()].push_back(&object);
    if (writeHeld_ && object.flushedInWrite_ == writeNumber_) ++changedAgain_;
    indexLinks(object);
}

// Undoes noteChanged in reverse. Links are unindexed first, while toOnes_ still holds the targets
// they were indexed under. changed_ is erased last: if it held the only strong reference, the
// object may be destroyed there, so every use of `object` comes before it.
void ObjectContext::forgetChanged(ManagedObject& object) {
    unindexLinks(object);
    auto& list = changedByEntity_[object.entity_->index()];
    std::erase(list, &object);
    if (writeHeld_ && object.flushedInWrite_ == writeNumber_ && changedAgain_ > 0) --changedAgain_;
    std::erase_if(changed_, [&](const ManagedObjectPtr& p) { return p.get() == &object; });
}

// Picks a to-one whose inverse is a to-many stored by its members' column. Only these links go
// into changedByLink_, so an owner's list can find changed members by target key.
bool ObjectContext::listsInverse(const RelationshipDescription& r) {
    return !r.toMany && r.inverse && r.inverse->toMany && r.inverse->storedByInverse;
}

// Indexing is treated as a move from 0 (no target) to the current target.
void ObjectContext::indexLinks(ManagedObject& object) {
    for (const RelationshipDescription& r : object.entity_->relationships())
        if (listsInverse(r)) linkMoved(object, r, 0, object.toOnes_[r.index]);
}

// Unindexing is treated as a move from the current target to 0.
void ObjectContext::unindexLinks(ManagedObject& object) {
    for (const RelationshipDescription& r : object.entity_->relationships())
        if (listsInverse(r)) linkMoved(object, r, object.toOnes_[r.index], 0);
}

// Here 0 means no target. Example: a to-one moving from 5 to 9 removes the object from byKey[5],
// erases that list if it became empty, and appends the object to byKey[9].
void ObjectContext::linkMoved(ManagedObject& object, const RelationshipDescription& r, int64_t from, int64_t to) {
    if (from == to) return;
    auto indexed = changedByLink_.find(&r);
    if (indexed == changedByLink_.end()) return; // not indexed: no list of it read since the last save
    auto& byKey = indexed->second;
    if (from) {
        auto list = byKey.find(from);
        if (list != byKey.end()) {
            auto& objects = list->second;
            if (auto at = std::find(objects.begin(), objects.end(), &object); at != objects.end()) {
                *at = objects.back();
                objects.pop_back();
            }
            // An empty list is erased, so a key stays in byKey only while some object links to it.
            if (objects.empty()) byKey.erase(list);
        }
    }
    // The object is appended with no duplicate check.
    if (to) byKey[to].push_back(&object);
}

// The object keeps its values and stays alive through its other holders, but no longer belongs to
// a context.
void ObjectContext::detach(ManagedObject& object) {
    unregister(object);
    object.context_ = nullptr;
}

void ObjectContext::dropToManyCaches(ManagedObject& o) {
    // Cleared in place: a member list being filled further up the stack stays valid.
    for (auto& t : o.toManys_)
        if (t) {
            // Marks the list for a fresh read on its next use. Its added and removed sets are left
            // alone.
            t->loaded = false;
            t->members.clear();
        }
}

void ObjectContext::dropToManyCaches() {
    // Also clears listsRead_, which mayHoldUpdate checks before it holds back an update.
    registered_.forEach([](ManagedObject& o) { dropToManyCaches(o); });
    listsRead_.clear();
}

SqlStatement* ObjectContext::entityStatement(EntityStatement kind, const EntityDescription& e, Error* error) {
    // Binding the slot by reference makes the assignment below fill the cache. A failed prepare
    // leaves the slot null, so the next call tries again.
    auto& slot = entityStatements_[e.index()][static_cast<size_t>(kind)];
    if (slot) return slot;
    SqlConnection* c = connection(error);
    if (!c) return nullptr;
    slot = c->statement(entitySql(kind, e), error);
    return slot;
}

// Column order is Z_PK, Z_OPT, the attributes in order, then the to-ones in order; readRow and
// bindInsert depend on this order. Example: attributes title and size plus to-one owner give
// INSERT (Z_PK, Z_OPT, "title", "size", "owner") VALUES (?, 1, ?, ?, ?), so a new row starts at
// version 1.
std::string ObjectContext::entitySql(EntityStatement kind, const EntityDescription& e) {
    std::string table = quoteName(e.name());
    std::string sql;
    switch (kind) {
    case EntityStatement::ByKey:
        sql = "SELECT " + QueryCompiler::columns(e, "t0") + " FROM " + table + " t0 WHERE t0.Z_PK = ?";
        break;
    case EntityStatement::Insert: {
        std::string names = "Z_PK, Z_OPT", marks = "?, 1";
        for (const auto& a : e.attributes()) {
            names += ", " + quoteName(a.name);
            marks += ", ?";
        }
        for (const auto& r : e.relationships())
            if (!r.toMany) {
                names += ", " + quoteName(r.name);
                marks += ", ?";
            }
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
        break;
    }
    case EntityStatement::Delete:
        // An unbound ?2 is NULL, which deletes the row whatever its version. A bound ?2 deletes it
        // only while Z_OPT still equals that version.
        sql = "DELETE FROM " + table + " WHERE Z_PK = ?1 AND (?2 IS NULL OR Z_OPT = ?2)";
        break;
    case EntityStatement::Exists: sql = "SELECT 1 FROM " + table + " WHERE Z_PK = ?"; break;
    }
    return sql;
}

// Example: with two attributes and one to-one, the attributes are read from columns 2 and 3 and
// the to-one from column 4. A NULL link is read as 0.
void ObjectContext::readRow(const EntityDescription& e, SqlStatement& row, std::vector<Value>& values,
                            std::vector<int64_t>& toOnes, int64_t& version) {
    version = row.columnInt(1);
    int column = 2;
    for (const auto& a : e.attributes()) values[a.index] = row.column(column++, a.type);
    for (const auto& r : e.relationships())
        if (!r.toMany) {
            toOnes[r.index] = row.isNull(column) ? 0 : row.columnInt(column);
            ++column;
        }
}

ManagedObjectPtr ObjectContext::objectFromRow(const EntityDescription& e, SqlStatement& row) {
    // Checking the registry first keeps a single object per row. An object with unsaved changes
    // keeps them even if the stored version has moved on.
    int64_t pk = row.columnInt(0);
    if (ManagedObjectPtr o = registeredPtr(e, pk)) {
        // A read object without changes takes the stored state when another context saved it.
        if (!o->hasChanges() && o->version_ != row.columnInt(1)) {
            readRow(e, row, o->values_, o->toOnes_, o->version_);
            dropToManyCaches(*o);
        }
        return o;
    }
    // A new object is registered and then kept alive by holdRead, because the registry alone does
    // not own it.
    auto o = std::make_shared<ManagedObject>(this, &e, pk);
    readRow(e, row, o->values_, o->toOnes_, o->version_);
    registerObject(o);
    holdRead(o);
    return o;
}

bool ObjectContext::isDoomed(const EntityDescription& e, int64_t pk) const {
    const auto& doomed = doomed_[e.index()];
    // The empty check skips the lookup in the common case where no rows of the entity were deleted
    // by key.
    return !doomed.empty() && doomed.contains(pk);
}

// The lookup order matters. A doomed key returns null before anything can unpack or read it. Held
// updates of the row and nullified links are written before the read, so the file shows this
// context's state.
ManagedObjectPtr ObjectContext::objectFor(const EntityDescription& e, int64_t pk) {
    if (ManagedObjectPtr o = registeredPtr(e, pk)) return o;
    if (isDoomed(e, pk)) return nullptr;
    if (ManagedObjectPtr o = unpackHeld(e, pk)) return o;
    writeHeldUpdatesOf(e, pk);
    applyNullifiedLinks();
    SqlConnection* reader = nullptr;
    SqlStatement* s = byKeyStatement(e, pk, reader);
    if (!s) return nullptr;
    StatementUse use(s);
    s->bindInt(1, pk);
    const int rc = s->step();
    if (rc == SQLITE_ROW) return objectFromRow(e, *s);
    // A failing step on the unwritten reader is reported through failUnwrittenRead. SQLITE_DONE
    // means there is no such row and just returns null.
    if (reader && rc != SQLITE_DONE) failUnwrittenRead(*reader);
    return nullptr;
}

bool ObjectContext::rowExists(const EntityDescription& e, int64_t pk, RowKnown known) {
    // A registered object that is marked deleted counts as gone, even if its row is still in the
    // file.
    if (const ManagedObject* o = registered(e, pk)) return !o->deleted_;
    if (isDoomed(e, pk)) return false;
    if (isHeld(e, pk)) return true;
    // With RowKnown::InFile and an entity that vouches for its file rows, the query is skipped.
    if (known == RowKnown::InFile && vouchesForFileRows(e)) return true;
    SqlStatement* s = entityStatement(EntityStatement::Exists, e, nullptr);
    // A statement that cannot be prepared answers false, and its error is not reported.
    if (!s) return false;
    StatementUse use(s);
    s->bindInt(1, pk);
    return s->step() == SQLITE_ROW;
}

// True when this context holds nothing that differs from the file. That means either a registered
// object without changes, or a key that is not registered, not doomed and not held.
bool ObjectContext::seesAsStored(const EntityDescription& e, int64_t pk) {
    writeHeldUpdatesOf(e);
    applyNullifiedLinks();
    if (const ManagedObject* o = registered(e, pk)) return !o->hasChanges();
    return !isDoomed(e, pk) && !isHeld(e, pk);
}

ManagedObjectPtr ObjectContext::objectWithID(const ObjectID& id) {
    // Rejects IDs whose entity pointer is not this model's entity of that name, as well as invalid
    // IDs.
    if (!id.isValid() || model().entityNamed(id.entityName()) != id.entity()) return nullptr;
    return objectFor(*id.entity(), id.primaryKey());
}

} // namespace tavlo
