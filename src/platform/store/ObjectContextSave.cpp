// Writing the changes: the pairs of lists, the UPDATEs, the held write (beginWrite, flush, save) and
// the merge of another context's save.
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

std::array<SqlStatement*, ObjectContext::kJoinStatements>* ObjectContext::joinStatements(
    const RelationshipDescription& r, Error* error) {
    auto& statements = joinStatements_[&r];
    if (!statements[PairedKeys]) {
        SqlConnection* c = connection(error);
        if (!c) return nullptr;
        std::string mine = r.joinSourceFirst ? "Z_SRC" : "Z_DST", theirs = r.joinSourceFirst ? "Z_DST" : "Z_SRC";
        std::string table = quoteName(r.joinTable);
        statements[AddPair] =
            c->statement("INSERT OR IGNORE INTO " + table + " (" + mine + ", " + theirs + ") VALUES (?, ?)", error);
        statements[RemovePair] =
            c->statement("DELETE FROM " + table + " WHERE " + mine + " = ? AND " + theirs + " = ?", error);
        statements[PairedKeys] = c->statement("SELECT " + theirs + " FROM " + table + " WHERE " + mine + " = ?", error);
        for (SqlStatement* s : statements)
            if (!s) {
                statements = {};
                return nullptr;
            }
    }
    return &statements;
}

void ObjectContext::addUnpackedMembers(ManagedObject::ToMany& st, const RelationshipDescription& r, int64_t owner) {
    std::array<SqlStatement*, kJoinStatements>* statements = joinStatements(r, nullptr);
    if (!statements) return;
    SqlStatement* s = (*statements)[PairedKeys];
    StatementUse use(s);
    s->bindInt(1, owner);
    while (s->step() == SQLITE_ROW) {
        const int64_t pk = s->columnInt(0);
        if (ManagedObject* o = registered(*r.target, pk); o && o->inserted_ && o->linksStored_ && !o->deleted_)
            st.members.insert(pk);
    }
}

bool ObjectContext::writeJoinChanges(ManagedObject& o, Error* error) {
    SqlConnection* c = connection_.get();
    for (const RelationshipDescription& r : o.entity_->relationships()) {
        const ManagedObject::ToMany* st = o.toManyIfMade(r);
        if (r.joinTable.empty() || !st || (st->added.empty() && st->removed.empty())) continue;
        // A pair of lists that are each other's inverse notes each change on both sides: the side
        // whose keys come first in the table writes it.
        if (r.inverse && r.inverse != &r && r.inverse->joinTable == r.joinTable && !r.joinSourceFirst) continue;
        std::array<SqlStatement*, kJoinStatements>* statements = joinStatements(r, error);
        if (!statements) return false;
        SqlStatement *add = (*statements)[AddPair], *remove = (*statements)[RemovePair];
        for (auto [statement, keys] : {std::pair{add, &st->added}, std::pair{remove, &st->removed}}) {
            for (int64_t pk : *keys) {
                ManagedObject* t = registered(*r.target, pk);
                if (statement == add && t && t->deleted_) continue;
                StatementUse use(statement);
                statement->bindInt(1, o.primaryKey_);
                statement->bindInt(2, pk);
                if (statement->step() != SQLITE_DONE) {
                    Error::set(error, c->lastError());
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {
Error conflictError(const ManagedObject& o) {
    return Error(kObjectStoreErrorDomain, kStoreConflict,
                 "Could not merge changes: " + o.description() + " was changed or deleted by another context");
}
} // namespace

SqlStatement* ObjectContext::updateStatement(const ManagedObject& o, UpdateForm form, Error* error) {
    // One statement per entity, form and set of changed columns, found by a short key (the
    // entity, the form and the changed slots) instead of by its text.
    const EntityDescription& e = *o.entity_;
    std::string key(sizeof(size_t) + 1, '\0');
    const size_t index = e.index();
    std::memcpy(key.data(), &index, sizeof index);
    key[sizeof index] = static_cast<char>(form);
    key.append(reinterpret_cast<const char*>(o.changed_.data()), o.changed_.size());
    SqlStatement*& slot = updateStatements_[key];
    if (slot) return slot;
    std::string sql = "UPDATE " + quoteName(e.name()) + " SET Z_OPT = Z_OPT + 1";
    const size_t attributes = e.attributes().size();
    for (const auto& a : e.attributes())
        if (o.changed_[a.index]) sql += ", " + quoteName(a.name) + " = ?";
    for (const auto& r : e.relationships())
        if (!r.toMany && o.changed_[attributes + r.index]) sql += ", " + quoteName(r.name) + " = ?";
    switch (form) {
    case UpdateForm::Checked: sql += " WHERE Z_PK = ? AND Z_OPT = ? RETURNING Z_OPT"; break;
    case UpdateForm::Returning: sql += " WHERE Z_PK = ? RETURNING Z_OPT"; break;
    case UpdateForm::Plain: sql += " WHERE Z_PK = ?"; break;
    }
    SqlConnection* c = connection(error);
    slot = c ? c->statement(sql, error) : nullptr;
    SqlStatement* made = slot;
    if (!made) updateStatements_.erase(key);
    return made;
}

void ObjectContext::bindInsert(SqlStatement& s, const EntityDescription& e, int64_t pk,
                               const std::vector<Value>& values, const std::vector<int64_t>& toOnes) {
    int n = 1;
    s.bindInt(n++, pk);
    for (const Value& v : values) s.bindInPlace(n++, v);
    bindToOnes(s, e, n, toOnes);
}

void ObjectContext::bindToOnes(SqlStatement& s, const EntityDescription& e, int first,
                               const std::vector<int64_t>& toOnes) {
    int n = first;
    for (const auto& r : e.relationships())
        if (!r.toMany) {
            if (toOnes[r.index]) s.bindInt(n++, toOnes[r.index]);
            else s.bindNull(n++);
        }
}

bool ObjectContext::writeChanges(std::vector<int64_t>& versions, bool flushing, Error* error) {
    SqlConnection* c = connection_.get();
    bool checkVersion = mergePolicy_ == MergePolicy::Error;
    auto stepDone = [&](SqlStatement* s) {
        if (s->step() == SQLITE_DONE) return true;
        Error::set(error, c->lastError());
        return false;
    };
    versions.assign(changed_.size(), 0);
    for (size_t i = 0; i < changed_.size(); ++i) {
        ManagedObject& o = *changed_[i];
        const EntityDescription& e = *o.entity_;
        noteWritten(e, o.primaryKey_);
        if (o.deleted_) {
            if (writeHeld_) noteDeletedInWrite(e);
            // A held row never reached the file; its lists did.
            if (!o.linksStored_) {
                SqlStatement* s = entityStatement(EntityStatement::Delete, e, error);
                if (!s) return false;
                {
                    StatementUse use(s);
                    s->bindInt(1, o.primaryKey_);
                    if (checkVersion) s->bindInt(2, o.version_);
                    if (!stepDone(s)) return false;
                }
                if (checkVersion && c->changes() == 0) {
                    Error::set(error, conflictError(o));
                    return false;
                }
            }
            if (!deleteRowLinks(e, o.primaryKey_, error)) return false;
        } else if (o.inserted_ && flushing && holdsInserts(e)) {
            // Held back: packed once no one else holds the object, else left for a later flush.
            if (changed_[i].use_count() > 1) {
                versions[i] = kKeptRow;
                continue;
            }
            if (!writeJoinChanges(o, error)) return false;
            heldWrite_.rows(e).put(o.primaryKey_, o.values_, o.toOnes_);
            versions[i] = kPackedRow;
        } else if (o.inserted_) {
            SqlStatement* s = entityStatement(EntityStatement::Insert, e, error);
            if (!s) return false;
            StatementUse use(s);
            bindInsert(*s, e, o.primaryKey_, o.values_, o.toOnes_);
            if (!stepDone(s)) return false;
            versions[i] = 1;
            if (!writeJoinChanges(o, error)) return false;
        } else {
            const UpdateForm form = checkVersion ? UpdateForm::Checked
                                    : writeHeld_ ? UpdateForm::Plain
                                                 : UpdateForm::Returning;
            // Inside a held write a row whose columns are as stored (only a list it shares with
            // others changed) is left alone: its pairs are written, its version stays.
            if (form == UpdateForm::Plain && std::find(o.changed_.begin(), o.changed_.end(), 1) == o.changed_.end()) {
                versions[i] = o.version_;
                if (!writeJoinChanges(o, error)) return false;
                continue;
            }
            SqlStatement* s = updateStatement(o, form, error);
            if (!s) return false;
            StatementUse use(s);
            int n = 1;
            const size_t attributes = e.attributes().size();
            for (const auto& a : e.attributes())
                if (o.changed_[a.index]) s->bindInPlace(n++, o.values_[a.index]);
            for (const auto& r : e.relationships())
                if (!r.toMany && o.changed_[attributes + r.index]) {
                    if (o.toOnes_[r.index]) s->bindInt(n++, o.toOnes_[r.index]);
                    else s->bindNull(n++);
                }
            s->bindInt(n++, o.primaryKey_);
            if (checkVersion) s->bindInt(n++, o.version_);
            if (form == UpdateForm::Plain) {
                // Inside a held write, where this context's changes win: the row's new version
                // is one past the one read, unless another context saved it before the write
                // began, when the next read of the row takes its stored state again. No row:
                // another context deleted it.
                if (!stepDone(s)) return false;
                versions[i] = c->changes() > 0 ? o.version_ + 1 : o.version_;
            } else if (int rc = s->step(); rc == SQLITE_ROW) {
                versions[i] = s->columnInt(0);
                if (!stepDone(s)) return false;
            } else if (rc == SQLITE_DONE) {
                // No row: another context deleted it (or, under "error", changed it first).
                if (checkVersion) {
                    Error::set(error, conflictError(o));
                    return false;
                }
                versions[i] = o.version_;
            } else {
                Error::set(error, c->lastError());
                return false;
            }
            if (!writeJoinChanges(o, error)) return false;
        }
    }
    return true;
}

bool ObjectContext::writePending(ObjectContextChanges& changes, std::vector<int64_t>& versions, bool flushing,
                                 Error* error) {
    if (!settleHeldBatch(error)) return false;
    // The pairs held for held rows' lists go before a change of the file that could meet them.
    if (changesMeetHeldPairs() && !writeHeldRows(error, false, true)) return false;
    // Rows deleted by key go first: new rows may take their keys.
    return writeDoomedRows(changes, error) && writeChanges(versions, flushing, error) && writeHeldRows(error, flushing);
}

void ObjectContext::markSaved(const std::vector<int64_t>& versions, ObjectContextChanges& changes) {
    // Keys freed by deleted rows serve the inserts still to come inside a held write.
    std::vector<FreeKeys> freeKeys;
    if (writeHeld_) freeKeys.swap(freeKeys_);
    forgetDoomed(false);
    if (writeHeld_) freeKeys_.swap(freeKeys);
    std::vector<ManagedObjectPtr> done;
    done.swap(changed_);
    for (auto& list : changedByEntity_) list.clear();
    changedByLink_.clear();
    std::vector<ManagedObjectPtr> kept;
    for (size_t i = 0; i < done.size(); ++i) {
        ManagedObject& o = *done[i];
        if (versions[i] == kKeptRow) {
            kept.push_back(done[i]);
            continue;
        }
        if (versions[i] == kPackedRow) {
            detach(o); // its row is held now, and unpacked from there when asked for
            continue;
        }
        o.linksStored_ = false;
        if (o.deleted_) {
            changes.deleted.push_back(o.objectID());
            detach(o);
            o.inserted_ = o.updated_ = false;
            continue;
        }
        (o.inserted_ ? changes.inserted : changes.updated).push_back(o.objectID());
        if (writeHeld_) o.flushedInWrite_ = writeNumber_;
        o.version_ = versions[i];
        o.inserted_ = o.updated_ = false;
        o.snapshot_.reset();
        std::fill(o.changed_.begin(), o.changed_.end(), 0);
        for (auto& t : o.toManys_)
            if (t) {
                t->added.clear();
                t->removed.clear();
            }
    }
    changedAgain_ = 0;
    for (const ManagedObjectPtr& o : kept) noteChanged(*o);
    carried_ = kept.size();
    heldWrite_.clearInsertedCount();
}

bool ObjectContext::beginWrite(Error* error) {
    if (writeHeld_) return true;
    endRead();
    if (connection_ && connection_->isReadOnly()) closeConnection();
    SqlConnection* c = connection(error);
    if (!c || !c->exec("BEGIN IMMEDIATE", error)) return false;
    writeHeld_ = true;
    ++writeNumber_;
    changedAgain_ = 0;
    writeFailure_.reset();
    flushed_ = ObjectContextChanges{};
    heldWrite_.begin();
    return true;
}

bool ObjectContext::endWrite(bool commit, Error* error) {
    std::optional<Error> failure = heldWrite_.joinBatch();
    if (!writeHeld_) return !commit;
    writeHeld_ = false;
    heldWrite_.clear();
    forgetWriteNotes();
    if (failure) Error::set(error, *failure);
    else if (commit && buildDeferredIndexes(error) && connection_->commitCheckpointingBeside(error)) return true;
    deferredIndexes_.clear(); // the rollback brings them back
    connection_->exec("ROLLBACK", nullptr);
    flushed_ = ObjectContextChanges{};
    heldWrite_.forgetWritten();
    return false;
}

bool ObjectContext::flush(Error* error) {
    if (writeFailure_) {
        Error::set(error, *writeFailure_);
        return false;
    }
    if (!writeHeld_) return save(error);
    std::vector<int64_t> versions;
    Error failure;
    // The rows written join those of the flushes before, for the commit's notification.
    if (!writePending(flushed_, versions, true, &failure)) {
        failWrite(failure);
        Error::set(error, failure);
        return false;
    }
    markSaved(versions, flushed_);
    return true;
}

bool ObjectContext::save(Error* error) {
    if (writeFailure_) {
        Error::set(error, *writeFailure_);
        return false;
    }
    if (!writeHeld_ && !hasChanges()) return true;
    ObjectContextChanges changes;
    std::vector<int64_t> versions;
    Error failure;
    if (writeHeld_) {
        changes = std::move(flushed_);
        flushed_ = ObjectContextChanges{};
        if (!writePending(changes, versions, false, &failure) || !endWrite(true, &failure)) {
            failWrite(failure);
            Error::set(error, failure);
            return false;
        }
        markSaved(versions, changes);
        heldWrite_.listWritten(changes);
    } else {
        endRead();
        // A connection opened while the file was read-only stays so: try a new one.
        if (connection_ && connection_->isReadOnly()) closeConnection();
        SqlConnection* c = connection(error);
        if (!c) return false;
        // The file is written first and the objects marked saved only once it committed: a
        // failure leaves both as they were.
        if (!c->exec("BEGIN IMMEDIATE", &failure) || !writePending(changes, versions, false, &failure) ||
            !c->exec("COMMIT", &failure)) {
            c->exec("ROLLBACK", nullptr);
            Error::set(error, failure);
            return false;
        }
        markSaved(versions, changes);
    }
    changes.store = store_.get();
    changes.context = this;
    NotificationCenter::defaultCenter().post(
        Notification{kDidSaveNotification, std::any(std::move(changes)), {}, this});
    return true;
}

void ObjectContext::mergeChanges(const Notification& didSave) {
    const auto* changes = std::any_cast<ObjectContextChanges>(&didSave.object);
    if (!changes || changes->store != store_.get() || changes->context == this) return;
    auto gone = [&](ManagedObject& o) {
        if (o.hasChanges()) forgetChanged(o);
        detach(o);
        o.deleted_ = true;
        o.inserted_ = o.updated_ = false;
    };
    for (const ObjectID& id : changes->deleted)
        if (ManagedObjectPtr o = registeredPtr(*id.entity(), id.primaryKey())) gone(*o);
    for (const EntityDescription* emptied : changes->emptied) {
        std::vector<ManagedObjectPtr> rows;
        // Rows this context inserted and has not saved were never in the table.
        registered_.forEachOf(emptied->index(), [&](ManagedObject& o) {
            if (!o.inserted_) rows.push_back(o.shared_from_this());
        });
        for (const ManagedObjectPtr& o : rows) gone(*o);
    }
    changes->forEachUpdated([&](const ObjectID& id) {
        ManagedObjectPtr o = registeredPtr(*id.entity(), id.primaryKey());
        if (!o) return;
        SqlStatement* s = entityStatement(EntityStatement::ByKey, *id.entity(), nullptr);
        if (!s) return;
        StatementUse use(s);
        s->bindInt(1, id.primaryKey());
        if (s->step() != SQLITE_ROW) {
            gone(*o);
            return;
        }
        if (!o->hasChanges()) {
            readRow(*id.entity(), *s, o->values_, o->toOnes_, o->version_);
            return;
        }
        // Unsaved changes of this context stay on top of the stored values.
        std::vector<Value> values(o->values_.size());
        std::vector<int64_t> toOnes(o->toOnes_.size());
        int64_t version = 0;
        readRow(*id.entity(), *s, values, toOnes, version);
        size_t attributes = values.size();
        for (size_t i = 0; i < values.size(); ++i)
            if (!o->slotChanged(i)) o->values_[i] = values[i];
        unindexLinks(*o);
        for (size_t i = 0; i < toOnes.size(); ++i)
            if (!o->slotChanged(attributes + i)) o->toOnes_[i] = toOnes[i];
        indexLinks(*o);
        if (o->snapshot_) *o->snapshot_ = ManagedObject::Snapshot{std::move(values), std::move(toOnes), version};
        o->version_ = version;
    });
    dropToManyCaches();
}

} // namespace tavlo
