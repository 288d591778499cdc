#include "sync/storeload/StoreLoadReader.h"

#include "core/util/TavloLog.h"
#include "xml/XmlChildStream.h"
#include "xml/XmlHelper.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_set>

namespace tavlo {

xmlNodePtr StoreLoadReader::next(xmlNodePtr node) { return XmlChildStream::nextElement(node); }

bool StoreLoadReader::isNamed(xmlNodePtr node, std::string_view name) { return XmlHelper::isElementNamed(node, name); }

void StoreLoadReader::removeObjectsNotReceived(xmlNodePtr parent, std::string_view entity, std::string_view idField) {
    std::vector<std::string> listed = XmlFields(parent, doc_).runTexts(idField);
    std::unordered_set<std::string> kept(listed.begin(), listed.end());
    for (const ManagedObjectPtr& row : context_.fetchAll(entity)) {
        std::optional<std::string> id = row->text(idField);
        if (!id || !kept.count(*id)) context_.deleteObject(row);
    }
}

void StoreLoadReader::flushWhenDue() {
    // Objects per flush: enough that a flush costs little beside its rows, few enough that they
    // weigh little beside the reply. A packed row weighs a fraction of an object.
    constexpr size_t kObjectsPerFlush = 2048, kPackedRowsPerFlush = 4 * kObjectsPerFlush;
    if (flushFailure_ || !context_.isWriting()) return;
    // Objects a flush wrote and the load changed again are held at hand: flushed again, they
    // would be written again and again, and free nothing.
    const size_t objects = context_.newlyChangedCount(),
                 rows = context_.heldInsertedCount() + context_.heldUpdateCount();
    // While the rows of the flush before are still written beside, a flush would wait for them:
    // the reading goes on instead, up to twice the rows of a flush. A writer beside with nothing to
    // write takes the rows held as soon as there are a few hundred: it then writes while the reply
    // is read instead of in bursts, and a read of the file, which waits for the rows written beside
    // (a row read as its object, a walk of link rows), waits for a short batch instead of a whole
    // flush begun just before.
    constexpr size_t kRowsForIdleWriter = kPackedRowsPerFlush / 16;
    const bool due = context_.isWritingBeside() ? objects >= 2 * kObjectsPerFlush || rows >= 2 * kPackedRowsPerFlush
                                                : objects >= kObjectsPerFlush || rows >= kRowsForIdleWriter;
    if (!due) return;
    Error error;
    if (!context_.flush(&error)) flushFailure_ = error;
}

void StoreLoadReader::finishHeldInserts(std::span<const std::string_view> entities) {
    if (flushFailure_ || !context_.isWriting()) return;
    bool finished = false;
    for (std::string_view entity : entities) finished = context_.finishHeldInserts(entity) || finished;
    if (!finished) return;
    Error error;
    if (!context_.flush(&error)) flushFailure_ = error;
}

ManagedObjectPtr StoreLoadReader::rowFor(xmlNodePtr element, std::string_view entity, std::string_view idAttribute,
                                         bool* inserted) {
    flushWhenDue();
    std::optional<std::string> id = XmlFields(element, doc_).attribute("id");
    if (!id) {
        TAVLO_LOG("Skipping %s element without an id", reinterpret_cast<const char*>(element->name));
        return nullptr;
    }
    return index_.findOrInsert(entity, {idAttribute}, {*id}, inserted);
}

ObjectID StoreLoadReader::storedRowFor(xmlNodePtr element, std::string_view entity, std::string_view idAttribute,
                                       std::optional<std::string>& id) {
    flushWhenDue();
    id = XmlFields(element, doc_).attribute("id");
    return id ? index_.findStored(entity, idAttribute, *id) : ObjectID();
}

std::optional<std::string> StoreLoadReader::newHeldRowId(xmlNodePtr element, const EntityDescription& entity,
                                                         std::string_view idAttribute, StoreLoadIndex::Keyed& table) {
    if (!context_.holdsInserts(entity)) return std::nullopt;
    flushWhenDue();
    std::optional<std::string> id = XmlFields(element, doc_).attribute("id");
    if (!id) return std::nullopt;
    if (!table) table = index_.keyed(entity.name(), {idAttribute});
    if (index_.findID(table, *id).isValid()) return std::nullopt;
    return id;
}

bool StoreLoadReader::holdsListed(const ManagedObject& owner, const RelationshipDescription& list,
                                  std::string_view targetEntity, std::string_view targetId,
                                  const std::vector<std::string>& ids,
                                  const std::function<void(const std::string& id)>& missing) {
    // Rows new to the store hold what their objects say, not what the file held.
    return !owner.isInserted() &&
           holdsListed(owner.entity(), owner.objectID().primaryKey(), list, targetEntity, targetId, ids, missing);
}

bool StoreLoadReader::holdsListed(const ObjectID& owner, const RelationshipDescription& list,
                                  std::string_view targetEntity, std::string_view targetId,
                                  const std::vector<std::string>& ids,
                                  const std::function<void(const std::string& id)>& missing) {
    if (!list.toMany || !owner.isValid() || list.source != owner.entity())
        throw std::invalid_argument("\"" + list.name + "\" is no list of the owner's");
    return holdsListed(*owner.entity(), owner.primaryKey(), list, targetEntity, targetId, ids, missing);
}

bool StoreLoadReader::holdsListed(const EntityDescription& owner, int64_t key, const RelationshipDescription& list,
                                  std::string_view targetEntity, std::string_view targetId,
                                  const std::vector<std::string>& ids,
                                  const std::function<void(const std::string& id)>& missing) {
    // Rows of a table a clean emptied (whose keys serve new rows) hold what their objects say,
    // not what the file held.
    if (list.joinTable.empty() || context_.isEmptied(owner) || context_.isEmptied(*list.target)) return false;
    StoredList& stored = storedLists_[&list];
    if (stored.state == StoredList::State::Unread && ++stored.ownersAsked > kListsReadOneByOne) {
        Error error;
        if (!context_.readStoredPairs(
                list, [&](int64_t from, int64_t to) { stored.pairs.emplace_back(from, to); }, &error)) {
            TAVLO_LOG("Unable to read the stored %s lists: %s", list.name.c_str(),
                      error.localizedDescription().c_str());
            stored.pairs = {};
            stored.state = StoredList::State::Unreadable; // every list through its objects
            return false;
        }
        std::sort(stored.pairs.begin(), stored.pairs.end());
        stored.state = StoredList::State::Read;
    }
    if (stored.state == StoredList::State::Unreadable || stored.changed.count(key)) return false;
    // The owner's pairs: among those read at once, or read for it alone.
    std::span<const std::pair<int64_t, int64_t>> pairs;
    if (stored.state == StoredList::State::Read) {
        const auto from = std::lower_bound(stored.pairs.begin(), stored.pairs.end(),
                                           std::pair(key, std::numeric_limits<int64_t>::min()));
        pairs = std::span(
            from, std::upper_bound(from, stored.pairs.end(), std::pair(key, std::numeric_limits<int64_t>::max())));
    } else {
        ownerPairs_.clear();
        if (!context_.readStoredPairs(
                list, [&](int64_t ownerKey, int64_t member) { ownerPairs_.emplace_back(ownerKey, member); }, nullptr,
                key))
            return false; // the object reads it, and tells
        std::sort(ownerPairs_.begin(), ownerPairs_.end());
        pairs = ownerPairs_;
    }
    listed_.clear();
    bool allFound = true;
    for (const std::string& id : ids) {
        const ObjectID target = index_.findID(targetEntity, targetId, id);
        if (target.isValid()) listed_.push_back(target.primaryKey());
        else allFound = false;
    }
    std::sort(listed_.begin(), listed_.end());
    listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
    if (pairs.size() != listed_.size() ||
        !std::equal(pairs.begin(), pairs.end(), listed_.begin(),
                    [](const auto& pair, int64_t member) { return pair.second == member; }))
        return false;
    if (!allFound)
        for (const std::string& id : ids)
            if (!index_.findID(targetEntity, targetId, id).isValid()) missing(id);
    return true;
}

void StoreLoadReader::associate(const ManagedObjectPtr& owner, std::string_view relation, std::string_view targetEntity,
                                std::string_view targetId, const std::vector<std::string>& ids, bool deleteDropped,
                                const std::function<void(const std::string& id)>& missing) {
    const RelationshipDescription* list = owner->entity().relationshipNamed(relation);
    if (list && list->toMany && holdsListed(*owner, *list, targetEntity, targetId, ids, missing)) return;
    // The object holds the list from now on.
    if (list && !list->joinTable.empty()) storedLists_[list].changed.insert(owner->objectID().primaryKey());
    std::unordered_set<std::string> listed(ids.begin(), ids.end());
    for (const ManagedObjectPtr& member : owner->toMany(relation)) {
        std::optional<std::string> id = member->text(targetId);
        if (id && listed.count(*id)) continue;
        owner->removeFrom(relation, member);
        if (deleteDropped) context_.deleteObject(member);
    }
    for (const std::string& id : ids) {
        ManagedObjectPtr target = index_.find(targetEntity, targetId, id);
        if (!target) missing(id);
        else owner->addTo(relation, target);
    }
}

std::string StoreLoadReader::shortName(const std::optional<std::string>& name) {
    if (!name || name->empty()) return " ";
    // Characters, not bytes: a cut never splits a UTF-8 sequence.
    size_t characters = 0, cut = std::string::npos;
    for (size_t i = 0; i < name->size(); ++i) {
        if ((static_cast<unsigned char>((*name)[i]) & 0xC0) == 0x80) continue;
        if (characters == 31) cut = i;
        ++characters;
    }
    return characters >= 33 ? name->substr(0, cut) : *name;
}

} // namespace tavlo
