// Reading a row's lists and the rows many owners lead to (toMany, prefetch), by their keys.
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

namespace {

using LinkIndex = std::unordered_map<int64_t, std::vector<ManagedObject*>>;

// The changed objects by the key their to-one `r` holds. A relationship is indexed from the first
// read of one of its lists (made then from the entity's changed objects) until the next save, so a
// load that reads no list keeps no index.
const LinkIndex& linksOf(std::unordered_map<const RelationshipDescription*, LinkIndex>& indexes,
                         const std::vector<ManagedObject*>& changedOfEntity, const RelationshipDescription& r,
                         const std::function<int64_t(const ManagedObject&)>& keyOf) {
    auto [indexed, made] = indexes.try_emplace(&r);
    if (made)
        for (ManagedObject* o : changedOfEntity)
            if (int64_t key = keyOf(*o)) indexed->second[key].push_back(o);
    return indexed->second;
}

} // namespace

// The condition on a column for the keys a statement takes.
std::string ObjectContext::keyCondition(const std::string& column, KeySet keys) {
    switch (keys) {
    case KeySet::One: return column + " = ?";
    case KeySet::Range: return column + " BETWEEN ?1 AND ?2";
    case KeySet::List:
    case KeySet::FewList: break;
    }
    std::string marks = "?";
    for (size_t i = 1; i < (keys == KeySet::List ? kPrefetchOwners : kFewKeys); ++i) marks += ", ?";
    return column + " IN (" + marks + ")";
}

// Runs `each` over the rows of `statement(keySet)` for every key of `keys` (sorted, each once):
// a run of keys close together (most keys between its ends wanted) is read as a range, which
// may give rows of keys not asked for; the scattered keys in lists of kPrefetchOwners.
bool ObjectContext::readByKeys(const std::vector<int64_t>& keys, const std::function<SqlStatement*(KeySet)>& statement,
                               const std::function<void(SqlStatement&)>& each) {
    constexpr int64_t kGap = 2;    // keys this close belong to one run
    constexpr size_t kMinRun = 32; // a shorter run goes into the lists
    bool read = true;
    auto run = [&](SqlStatement* s, const std::function<void(SqlStatement&)>& bind) {
        if (!s) return;
        StatementUse use(s);
        bind(*s);
        int rc;
        while ((rc = s->step()) == SQLITE_ROW) each(*s);
        read = read && rc == SQLITE_DONE;
    };
    std::vector<int64_t> scattered;
    for (size_t from = 0; from < keys.size();) {
        size_t to = from + 1;
        while (to < keys.size() && keys[to] - keys[to - 1] <= kGap) ++to;
        if (to - from >= kMinRun) {
            run(statement(KeySet::Range), [&](SqlStatement& s) {
                s.bindInt(1, keys[from]);
                s.bindInt(2, keys[to - 1]);
            });
        } else {
            scattered.insert(scattered.end(), keys.begin() + static_cast<std::ptrdiff_t>(from),
                             keys.begin() + static_cast<std::ptrdiff_t>(to));
        }
        from = to;
    }
    for (size_t at = 0; at < scattered.size(); at += kPrefetchOwners) {
        const bool few = scattered.size() - at <= kFewKeys;
        const size_t marks = few ? kFewKeys : kPrefetchOwners;
        run(statement(few ? KeySet::FewList : KeySet::List), [&](SqlStatement& s) { // the last repeats its last key
            for (size_t i = 0; i < marks; ++i)
                s.bindInt(static_cast<int>(i + 1), scattered[std::min(at + i, scattered.size() - 1)]);
        });
    }
    return read;
}

SqlStatement* ObjectContext::toManyStatement(const RelationshipDescription& r, KeySet keys) {
    SqlStatement*& slot = toManyStatements_[&r][static_cast<size_t>(keys)];
    if (slot) return slot;
    SqlConnection* c = connection(nullptr);
    if (!c) return nullptr;
    const EntityDescription& target = *r.target;
    // One owner's members in key order, as its index gives them: the members' own keys beside the
    // column that names the owner, or the pairs' other column beside the owner's (the same key,
    // which the pairs' key or index keeps in order where the member's would take a sort).
    std::string owner, order = "t0.Z_PK", from = " FROM " + quoteName(target.name()) + " t0";
    if (r.storedByInverse) {
        owner = "t0." + quoteName(r.inverse->name);
    } else {
        std::string mine = r.joinSourceFirst ? "Z_SRC" : "Z_DST", theirs = r.joinSourceFirst ? "Z_DST" : "Z_SRC";
        owner = "j." + mine;
        order = "j." + theirs;
        from += " JOIN " + quoteName(r.joinTable) + " j ON t0.Z_PK = " + order;
    }
    std::string sql = "SELECT " + QueryCompiler::columns(target, "t0");
    if (keys == KeySet::One) sql += from + " WHERE " + keyCondition(owner, keys) + " ORDER BY " + order;
    else // the owner's key last in each row; members are kept in key order
        sql += ", " + owner + from + " WHERE " + keyCondition(owner, keys);
    slot = c->statement(sql, nullptr);
    return slot;
}

SqlStatement* ObjectContext::byKeysStatement(const EntityDescription& e, KeySet keys) {
    SqlStatement*& slot = byKeysStatements_[&e][keySetSlot(keys)];
    if (slot) return slot;
    SqlConnection* c = connection(nullptr);
    if (!c) return nullptr;
    slot = c->statement("SELECT " + QueryCompiler::columns(e, "t0") + " FROM " + quoteName(e.name()) + " t0 WHERE " +
                            keyCondition("t0.Z_PK", keys),
                        nullptr);
    return slot;
}

std::vector<ManagedObjectPtr> ObjectContext::prefetch(const std::vector<ManagedObjectPtr>& owners,
                                                      std::string_view keyPath) {
    std::vector<ManagedObjectPtr> step = owners;
    for (const std::string& name : split(keyPath, ".")) {
        if (step.empty()) break;
        const EntityDescription& e = step.front()->entity();
        for (const ManagedObjectPtr& o : step)
            if (&o->entity() != &e) throw std::invalid_argument("Owners of more than one entity");
        const RelationshipDescription* r = e.relationshipNamed(name);
        if (!r) throw std::invalid_argument("Entity " + e.name() + " has no relationship \"" + name + "\"");
        writeHeldRowsBefore(*r->target, true);
        writeHeldPairsBefore(*r);
        applyNullifiedLinks();
        step = r->toMany ? prefetchMembers(step, *r) : prefetchTargets(step, *r);
        // Each object once, in the order first reached: owners may share a member of a table of
        // pairs (a list kept by the members' column holds each row once, each owner answers once).
        if (r->toMany && !r->storedByInverse && step.size() > 1) {
            std::unordered_set<const ManagedObject*> seen;
            std::erase_if(step, [&](const ManagedObjectPtr& o) { return !seen.insert(o.get()).second; });
        }
    }
    return step;
}

std::vector<ManagedObjectPtr> ObjectContext::prefetchTargets(const std::vector<ManagedObjectPtr>& owners,
                                                             const RelationshipDescription& r) {
    const EntityDescription& target = *r.target;
    std::unordered_set<int64_t> wanted;
    for (const ManagedObjectPtr& o : owners) {
        int64_t pk = o->context_ == this ? o->toOnes_[r.index] : 0;
        if (pk && !registered(target, pk) && !isDoomed(target, pk)) wanted.insert(pk);
    }
    std::vector<int64_t> keys(wanted.begin(), wanted.end());
    std::sort(keys.begin(), keys.end());
    std::vector<ManagedObjectPtr> read; // alive until handed out below
    readByKeys(
        keys, [&](KeySet set) { return byKeysStatement(target, set); },
        [&](SqlStatement& row) {
            if (wanted.count(row.columnInt(0))) read.push_back(objectFromRow(target, row));
        });
    // The targets, each once, in the order first named.
    std::vector<ManagedObjectPtr> out;
    std::unordered_set<int64_t> named;
    for (const ManagedObjectPtr& o : owners) {
        int64_t pk = o->context_ == this ? o->toOnes_[r.index] : 0;
        if (!pk || !named.insert(pk).second) continue;
        if (ManagedObjectPtr t = objectFor(target, pk); t && !t->deleted_) out.push_back(std::move(t));
    }
    return out;
}

std::vector<ManagedObjectPtr> ObjectContext::prefetchMembers(const std::vector<ManagedObjectPtr>& owners,
                                                             const RelationshipDescription& r) {
    // The stored owners whose lists are not read yet, with the members read for them; the others
    // read their own (inserted ones have nothing stored).
    struct Read {
        std::vector<ManagedObjectPtr> members;
        bool whole = false;  // the list is these members, nothing unsaved added or taken away
        bool handed = false; // answered already (an owner given twice answers once)
    };
    std::unordered_map<int64_t, Read> stored;
    for (const ManagedObjectPtr& o : owners) {
        const ManagedObject::ToMany* st = o->toManyIfMade(r);
        if (!o->inserted_ && o->context_ == this && !(st && st->loaded)) stored.try_emplace(o->primaryKey_);
    }
    const EntityDescription& target = *r.target;
    const int ownerColumn = 2 + static_cast<int>(target.attributes().size()) +
                            static_cast<int>(std::count_if(target.relationships().begin(), target.relationships().end(),
                                                           [](const RelationshipDescription& t) { return !t.toMany; }));
    std::vector<int64_t> keys;
    keys.reserve(stored.size());
    for (const auto& [pk, read] : stored) keys.push_back(pk);
    std::sort(keys.begin(), keys.end());
    std::vector<ManagedObjectPtr> held; // alive until handed out below
    readByKeys(
        keys, [&](KeySet set) { return toManyStatement(r, set); },
        [&](SqlStatement& row) {
            auto read = stored.find(row.columnInt(ownerColumn));
            if (read == stored.end() || isDoomed(target, row.columnInt(0))) return;
            ManagedObjectPtr member = objectFromRow(target, row);
            // A changed member of a list kept by its column counts by its current key, below.
            if (!r.storedByInverse || !member->hasChanges()) read->second.members.push_back(member);
            else held.push_back(std::move(member));
        });
    // A list kept by its members' column gains or loses members unsaved only by changed objects.
    const bool noneChanged = r.storedByInverse && changedByEntity_[r.inverse->source->index()].empty();
    auto byKey = [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) { return a->primaryKey_ < b->primaryKey_; };
    for (const ManagedObjectPtr& o : owners) {
        auto read = stored.find(o->primaryKey_);
        if (read == stored.end()) continue;
        ManagedObject::ToMany& st = o->toManyState(r);
        if (st.loaded) continue;
        std::vector<ManagedObjectPtr>& members = read->second.members;
        std::sort(members.begin(), members.end(), byKey);
        st.members.clear();
        for (const ManagedObjectPtr& m : members) st.members.insert(st.members.end(), m->primaryKey_);
        read->second.whole = noneChanged || (!r.storedByInverse && st.added.empty() && st.removed.empty());
        if (read->second.whole) markLoaded(st, r);
        else addUnsavedMembers(st, r, o->primaryKey_);
    }
    std::vector<ManagedObjectPtr> out;
    std::vector<int64_t> keysOfOne;                        // a copy: reading a member may drop lists
    std::unordered_set<const ManagedObject*> listedBefore; // owners whose lists were read before
    for (const ManagedObjectPtr& o : owners) {
        if (o->context_ != this) continue;
        if (auto read = stored.find(o->primaryKey_); read != stored.end()) {
            if (std::exchange(read->second.handed, true)) continue;
            if (read->second.whole) {
                for (ManagedObjectPtr& member : read->second.members)
                    if (!member->deleted_) out.push_back(std::move(member));
                continue;
            }
        } else if (!listedBefore.insert(o.get()).second) {
            continue;
        }
        const std::set<int64_t>& members = o->members(r);
        keysOfOne.assign(members.begin(), members.end());
        for (int64_t pk : keysOfOne)
            if (ManagedObjectPtr member = objectFor(target, pk); member && !member->deleted_)
                out.push_back(std::move(member));
    }
    return out;
}

size_t ObjectContext::preparedStatements() const { return connection_ ? connection_->statementCount() : 0; }

void ObjectContext::addUnsavedMembers(ManagedObject::ToMany& st, const RelationshipDescription& r, int64_t owner) {
    if (r.storedByInverse) {
        // Changed objects count by their current key, stored or not.
        const RelationshipDescription& link = *r.inverse;
        const LinkIndex& byKey = linksOf(changedByLink_, changedByEntity_[link.source->index()], link,
                                         [&](const ManagedObject& o) { return o.toOnes_[link.index]; });
        if (auto linked = byKey.find(owner); linked != byKey.end())
            for (ManagedObject* o : linked->second)
                if (!o->deleted_) st.members.insert(o->primaryKey_);
    } else {
        for (int64_t pk : st.added) st.members.insert(pk);
        for (int64_t pk : st.removed) st.members.erase(pk);
    }
    markLoaded(st, r);
}

bool ObjectContext::hasChangedLinksTo(const RelationshipDescription& toOne, int64_t target) {
    if (toOne.toMany || !toOne.inverse || !toOne.inverse->storedByInverse || !toOne.source ||
        &model().requireEntity(toOne.source->name()) != toOne.source)
        throw std::invalid_argument("\"" + toOne.name + "\" is not a to-one of this context whose column keeps a list");
    const LinkIndex& byKey = linksOf(changedByLink_, changedByEntity_[toOne.source->index()], toOne,
                                     [&](const ManagedObject& o) { return o.toOnes_[toOne.index]; });
    auto linked = byKey.find(target);
    return linked != byKey.end() && std::any_of(linked->second.begin(), linked->second.end(),
                                                [](const ManagedObject* o) { return !o->deleted_; });
}

void ObjectContext::loadToMany(const ManagedObject& owner, const RelationshipDescription& r,
                               std::vector<ManagedObjectPtr>* read) {
    applyNullifiedLinks();
    ManagedObject::ToMany& st = owner.toManyState(r);
    st.members.clear();
    const EntityDescription& target = *r.target;
    // A row not in the file yet has no stored members, unless it was held back with its lists written.
    const bool stored = !owner.inserted_ || owner.linksStored_;
    if (stored) {
        // A list of a table of pairs takes its members from the pairs: updates held for the
        // members' columns leave it as it is, and stay held (a member so updated is not made from
        // its row below: objectFor makes it, writing them first). A list kept by the members'
        // column is read with them written.
        writeHeldRowsBefore(target, true, r.storedByInverse ? ~uint64_t{0} : 0);
        writeHeldPairsBefore(r);
    }
    if (SqlStatement* s = stored ? toManyStatement(r, KeySet::One) : nullptr) {
        StatementUse use(s);
        s->bindInt(1, owner.primaryKey_);
        while (s->step() == SQLITE_ROW) {
            const int64_t member = s->columnInt(0);
            if (isDoomed(target, member)) continue;
            if (!r.storedByInverse && heldWrite_.holdsUpdateOf(target, member)) {
                st.members.insert(member);
                continue;
            }
            ManagedObjectPtr o = objectFromRow(target, *s);
            // A changed member of a list kept by its column counts by its current key, below.
            if (!r.storedByInverse || !o->hasChanges()) st.members.insert(o->primaryKey_);
            if (read) read->push_back(std::move(o));
        }
    }
    if (stored && !r.storedByInverse && holdsInserts(target)) addUnpackedMembers(st, r, owner.primaryKey_);
    addUnsavedMembers(st, r, owner.primaryKey_);
}

} // namespace tavlo
