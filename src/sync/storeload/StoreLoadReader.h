#pragma once

#include "platform/store/ObjectContext.h"
#include "sync/storeload/StoreLoadIndex.h"
#include "xml/XmlFields.h"

#include <libxml/tree.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavlo {

// What the readers of one store-data reply share: the reply's document, the load's context, the
// index of the rows they look up, and the walk over the reply's runs.
//
// Runs: a reader starts at the first element of a run of sibling elements with its name and
// reads each in turn up to the first element of another name, which it returns (null at the
// end). Text and comments between elements are passed over. The reply is read as a stream
// (XmlChildStream): next() on the element the stream gave last reads the one after it and frees
// it, so a reader must not use an element of the reply's root once it has moved past it.
class StoreLoadReader {
public:
    StoreLoadReader(xmlDocPtr doc, ObjectContext& context) : doc_(doc), context_(context), index_(context) {}
    StoreLoadReader(const StoreLoadReader&) = delete;
    StoreLoadReader& operator=(const StoreLoadReader&) = delete;

    xmlDocPtr doc() const { return doc_; }
    ObjectContext& context() const { return context_; }
    StoreLoadIndex& index() { return index_; }

    // ---- walking the reply ----

    // The next element after the node (null at the end); see Runs above. The values of an element
    // read through XmlFields, and so do the runs of its children.
    static xmlNodePtr next(xmlNodePtr node);
    static bool isNamed(xmlNodePtr node, std::string_view name);

    // ---- rows ----

    // The row of a run element: looked up by the element's attribute "id" under `idAttribute` and
    // inserted with it when missing. Null, with a log line, for an element without an id.
    ManagedObjectPtr rowFor(xmlNodePtr element, std::string_view entity, std::string_view idAttribute,
                            bool* inserted = nullptr);
    // The stored row of a run element, found by the element's id (`id`, null when it has none)
    // without reading the row, when the context holds no object of it (StoreLoadIndex::findStored):
    // a reader sets such a row by its key. Invalid for any other element, which rowFor reads.
    ObjectID storedRowFor(xmlNodePtr element, std::string_view entity, std::string_view idAttribute,
                          std::optional<std::string>& id);
    // The id of a run element whose row is to be new and held packed: the context holds the
    // entity's inserts and no row has the id yet (StoreLoadIndex::insertHeld then inserts it in
    // `table`, the index's table of the entity by the id attribute, found here at the first).
    // Nullopt for any other element, which rowFor reads.
    std::optional<std::string> newHeldRowId(xmlNodePtr element, const EntityDescription& entity,
                                            std::string_view idAttribute, StoreLoadIndex::Keyed& table);
    // A link list: members of the owner's to-many whose `targetId` the ids do not list leave it
    // (and are deleted when `deleteDropped`); then each listed row found by `targetId` joins it,
    // in order; `missing` hears each id that names no row. A list kept in a table of pairs that
    // already holds what the ids name is left alone, without reading it into objects: its pairs
    // are read owner by owner, and all at once by a sync that names many owners.
    void associate(const ManagedObjectPtr& owner, std::string_view relation, std::string_view targetEntity,
                   std::string_view targetId, const std::vector<std::string>& ids, bool deleteDropped,
                   const std::function<void(const std::string& id)>& missing);

    // Whether the list of a stored row found by storedRowFor already holds exactly the rows the
    // ids name, by the pairs the file holds, as associate compares them (false changes nothing);
    // `missing` then hears the ids that name no row. A list that does not hold them is set
    // through the owner's object (associate).
    bool holdsListed(const ObjectID& owner, const RelationshipDescription& list, std::string_view targetEntity,
                     std::string_view targetId, const std::vector<std::string>& ids,
                     const std::function<void(const std::string& id)>& missing);

    // Lists of one kind whose pairs are read owner by owner before the pairs of all are read at
    // once: a sync of a few changes reads only the lists it names.
    static constexpr size_t kListsReadOneByOne = 256;

    // Deletes the entity's rows whose id the parent's consecutive `idField` children do not list
    // (every row when it lists none).
    void removeObjectsNotReceived(xmlNodePtr parent, std::string_view entity, std::string_view idField);
    // The first failure of a flush of the load's held write (a full disk), if one failed; the
    // load then fails, and nothing of it is kept.
    const std::optional<Error>& flushFailure() const { return flushFailure_; }
    // Once the reply holds no more rows of the entities (held until the save, or with their
    // indexes deferred): one flush now writes the rows held, and builds their tables' deferred
    // indexes, beside the rest of the reading. A load that holds none of their rows and deferred
    // none of their indexes (a sync) flushes when due, as before.
    void finishHeldInserts(std::span<const std::string_view> entities);

    // Names of preparations, groups, recipes and items: " " for none, the first 31 characters of
    // one of 33 or more.
    static std::string shortName(const std::optional<std::string>& name);

private:
    // Inside a held write of the context, writes the rows read so far once they are many, so
    // that they need not stand in memory until the save.
    void flushWhenDue();

    // What the file held of a list kept in a table of pairs, once the load has asked about the
    // lists of many stored rows: its pairs (owner, member), sorted, sixteen bytes each, and the
    // owners whose list this load set through their objects (which then hold it).
    struct StoredList {
        enum class State { Unread, Read, Unreadable } state = State::Unread;
        size_t ownersAsked = 0;
        std::vector<std::pair<int64_t, int64_t>> pairs;
        std::unordered_set<int64_t> changed;
    };
    // Whether the owner's list already holds exactly the rows the ids name (each found as
    // `associate` finds it), by the pairs the file holds; `missing` then hears the ids not found.
    bool holdsListed(const ManagedObject& owner, const RelationshipDescription& list, std::string_view targetEntity,
                     std::string_view targetId, const std::vector<std::string>& ids,
                     const std::function<void(const std::string& id)>& missing);
    // The same of the owner's row by its key.
    bool holdsListed(const EntityDescription& owner, int64_t key, const RelationshipDescription& list,
                     std::string_view targetEntity, std::string_view targetId, const std::vector<std::string>& ids,
                     const std::function<void(const std::string& id)>& missing);

    xmlDocPtr doc_;
    ObjectContext& context_;
    StoreLoadIndex index_;
    std::optional<Error> flushFailure_;
    std::unordered_map<const RelationshipDescription*, StoredList> storedLists_;
    std::vector<int64_t> listed_;
    std::vector<std::pair<int64_t, int64_t>> ownerPairs_; // an owner's pairs read for it alone
};

} // namespace tavlo
