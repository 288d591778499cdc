// The context's life, its connection and read scopes, and the changes it keeps until a save
// (insert, delete, rollback, reset).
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

ObjectContext::ObjectContext(std::shared_ptr<ObjectStore> store)
    : store_(std::move(store)), registered_(store_ ? store_->model().entities().size() : 0),
      heldWrite_(store_ ? store_->model().entities().size() : 0) {
    if (!store_) throw std::invalid_argument("A context needs a store");
    size_t entities = model().entities().size();
    // These per-entity tables are indexed by EntityDescription::index(), so each holds one slot
    // per entity of the model.
    changedByEntity_.resize(entities);
    entityStatements_.resize(entities);
    doomed_.resize(entities);
    freeKeys_.resize(entities);
}

// The held write is undone and the read transaction committed before the connection goes back to
// the store, so the next context that gets it starts with no transaction open.
ObjectContext::~ObjectContext() {
    endWrite(false, nullptr);
    endRead();
    dropUnwrittenReader();
    store_->giveBack(std::move(connection_)); // the next context reads with its statements
    // Objects can outlive the context through their shared pointers; clearing context_ keeps them
    // from reaching a destroyed context.
    registered_.forEach([](ManagedObject& o) { o.context_ = nullptr; });
    for (auto& o : changed_) o->context_ = nullptr;
    for (auto& o : doomedObjects_) o->context_ = nullptr;
}

SqlConnection* ObjectContext::connection(Error* error) {
    // A failed connect leaves connection_ null, so the next call tries again.
    if (!connection_) connection_ = store_->connect(error);
    return connection_.get();
}

ObjectContext::ReadScope::ReadScope(ObjectContext& context, Hold hold)
    : context_(context), held_(hold == Hold::Objects) {
    if (held_) ++context_.holdingReads_;
    // Only the outermost scope opens a transaction: the post-increment makes the first scope see
    // 0.
    if (context_.readScopes_++ > 0) return;
    SqlConnection* c = context_.connection(nullptr);
    // No autocommit means a transaction, such as a held write, is already open; readOpen_ then
    // stays false, so endRead never commits a transaction the scope did not begin.
    if (!c || !sqlite3_get_autocommit(c->handle())) return;
    if (SqlStatement* begin = c->statement("BEGIN", nullptr)) {
        StatementUse use(begin);
        context_.readOpen_ = begin->step() == SQLITE_DONE;
    }
}

ObjectContext::ReadScope::~ReadScope() {
    // Held objects go when the last holding scope ends, even while outer non-holding scopes
    // remain.
    if (held_ && --context_.holdingReads_ == 0) context_.heldReads_.clear();
    if (--context_.readScopes_ == 0) context_.endRead();
}

void ObjectContext::endRead() {
    if (!readOpen_) return;
    readOpen_ = false;
    if (!connection_) return;
    if (SqlStatement* commit = connection_->statement("COMMIT", nullptr)) {
        StatementUse use(commit);
        commit->step();
    }
}

// The statement caches hold raw pointers prepared on connection_, so they are emptied before the
// connection is reset.
void ObjectContext::closeConnection() {
    endRead();
    dropUnwrittenReader();
    queries_.clear();
    for (auto& slots : entityStatements_) slots.fill(nullptr);
    toManyStatements_.clear();
    joinStatements_.clear();
    updateStatements_.clear();
    rowUpdateStatements_.clear();
    heldUpdateStatements_.clear();
    byKeysStatements_.clear();
    rowsStatements_.clear();
    rowCleanups_.clear();
    connection_.reset();
}

// ---- changes ----

ManagedObjectPtr ObjectContext::insert(std::string_view entityName) {
    return insert(model().requireEntity(entityName));
}

int64_t ObjectContext::newPrimaryKey(const EntityDescription& e) {
    // Keys of rows deleted by key come first: a store emptied and filled again keeps small keys.
    FreeKeys& freeKeys = freeKeys_[e.index()];
    // Example: with range {5..7} and keys {9, 3}, take answers 3 (the smallest, last), then 5, 6,
    // 7, then 9.
    return freeKeys.empty() ? store_->nextPrimaryKey(e) : freeKeys.take();
}

ManagedObjectPtr ObjectContext::insert(const EntityDescription& e) {
    // The entity must be the very description at its index in this model, not just one with a
    // matching name.
    if (e.index() >= model().entities().size() || model().entities()[e.index()].get() != &e)
        throw std::invalid_argument("Entity " + e.name() + " is not of this context's model");
    auto o = std::make_shared<ManagedObject>(this, &e, newPrimaryKey(e));
    o->inserted_ = true;
    registerObject(o);
    noteChanged(*o);
    return o;
}

void ObjectContext::deleteObject(const ManagedObjectPtr& object) {
    if (!object) return;
    if (object->context_ != this) throw std::invalid_argument("The object belongs to another context");
    ManagedObject& o = *object;
    // deleted_ is set before the relationships are walked, so a cascade that leads back here
    // returns at once.
    if (o.deleted_) return;
    o.willChange();
    o.deleted_ = true;
    for (const RelationshipDescription& r : o.entity_->relationships()) {
        const RelationshipDescription* inv = r.inverse;
        // The keys are copied because cascading and primitiveRemove may change the list being
        // walked.
        std::vector<int64_t> targets;
        if (!r.toMany) {
            if (o.toOnes_[r.index]) targets.push_back(o.toOnes_[r.index]);
        } else {
            const auto& m = o.members(r);
            targets.assign(m.begin(), m.end());
        }
        for (int64_t pk : targets) {
            ManagedObjectPtr t = objectFor(*r.target, pk);
            if (!t || t->deleted_) continue;
            if (r.deleteRule == DeleteRule::Cascade) {
                deleteObject(t);
            } else if (inv) {
                if (!inv->toMany) {
                    // The inverse is cleared only while it still names this object.
                    if (t->toOnes_[inv->index] == o.primaryKey_) t->primitiveSetToOne(*inv, 0);
                } else {
                    t->primitiveRemove(*inv, o.primaryKey_);
                }
            }
        }
    }
    // Such an object leaves the change list and the context instead of staying as a deletion to
    // write.
    if (o.inserted_ && !o.linksStored_) {
        forgetChanged(o);
        detach(o);
    }
}

// Rows doomed by key and rows held packed count as changes even with no changed object.
bool ObjectContext::hasChanges() const { return !changed_.empty() || doomedCount_ > 0 || heldWrite_.holdsRows(); }

std::vector<ManagedObjectPtr> ObjectContext::insertedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& o : changed_)
        if (o->inserted_ && !o->deleted_) out.push_back(o);
    return out;
}

std::vector<ManagedObjectPtr> ObjectContext::updatedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& o : changed_)
        if (o->isUpdated()) out.push_back(o);
    return out;
}

std::vector<ManagedObjectPtr> ObjectContext::deletedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& o : changed_)
        if (o->deleted_ && !o->inserted_) out.push_back(o);
    return out;
}

void ObjectContext::rollback() {
    // After a held write the file no longer matches the snapshots, so everything is forgotten
    // instead of restored.
    if (writeHeld_ || writeFailure_) {
        endWrite(false, nullptr);
        writeFailure_.reset();
        reset();
        return;
    }
    std::vector<ManagedObjectPtr> changed;
    // changed_ is emptied first; the local list keeps the objects alive while they are restored.
    changed.swap(changed_);
    carried_ = 0;
    changedAgain_ = 0;
    for (auto& list : changedByEntity_) list.clear();
    changedByLink_.clear();
    for (auto& o : changed) {
        if (o->inserted_) {
            detach(*o);
        } else if (o->snapshot_) {
            o->values_ = std::move(o->snapshot_->values);
            o->toOnes_ = std::move(o->snapshot_->toOnes);
            o->version_ = o->snapshot_->version;
        }
        o->inserted_ = o->updated_ = o->deleted_ = false;
        o->snapshot_.reset();
        std::fill(o->changed_.begin(), o->changed_.end(), 0);
        // Lists are dropped so that they are read again from the restored state.
        for (auto& t : o->toManys_) t.reset();
    }
    forgetDoomed(true);
    dropToManyCaches();
}

void ObjectContext::reset() {
    // The batch being written beside the caller is waited for before the held rows it uses are
    // cleared.
    if (writeHeld_) settleHeldBatch(nullptr);
    heldReads_.clear();
    heldWrite_.clear();
    forgetWriteNotes();
    registered_.forEach([](ManagedObject& o) { o.context_ = nullptr; });
    for (auto& o : changed_) o->context_ = nullptr;
    registered_.clear();
    listsRead_.clear();
    changed_.clear();
    carried_ = 0;
    changedAgain_ = 0;
    heldWrite_.clearInsertedCount();
    for (auto& list : changedByEntity_) list.clear();
    changedByLink_.clear();
    forgetDoomed(false);
}

} // namespace tavlo
