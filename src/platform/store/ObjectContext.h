#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/HeldRows.h"
#include "platform/store/HeldWrite.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectContextChanges.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/ObjectStore.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/RowKeySet.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoredRows.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavlo {

class SqlConnection;
class SqlStatement;
struct CompiledQuery;

// A scratch pad over the store: the objects it read (one object per row: an identity map) and
// the changes not yet saved. Used only by the thread that made it; any number of contexts share
// one store, each with its own SQLite connection (a context that ends leaves its connection, and
// the statements prepared on it, to the next one made).
//
//   auto store = ObjectStore::open(model, ObjectStore::defaultPath(), &error);
//   ObjectContext context(store);
//   context.setMergePolicy(ObjectContext::MergePolicy::Overwrite);
//   auto param = context.fetchFirst("StoreParam", "name == %@", name);
//   if (!param) { param = context.insert("StoreParam"); param->setValue("name", name); }
//   param->setValue("value", value);
//   if (!context.save(&error)) ...
//   FetchRequest request("Order", Predicate::format("closed == nil && storeBatch.closedOn == nil"),
//                        {{"type"}, {"name"}});
//   for (const ManagedObjectPtr& order : context.fetch(request)) ...
class ObjectContext {
public:
    // Posted on the saving thread after each save; object: ObjectContextChanges, sender: the context.
    static constexpr const char* kDidSaveNotification = "ObjectContextDidSave";

    enum class MergePolicy {
        Error,     // a save over a row changed or deleted by another context since it was read fails
        Overwrite, // this context's changes win, attribute by attribute
    };

    explicit ObjectContext(std::shared_ptr<ObjectStore> store);
    ~ObjectContext();
    ObjectContext(const ObjectContext&) = delete;
    ObjectContext& operator=(const ObjectContext&) = delete;

    const std::shared_ptr<ObjectStore>& store() const { return store_; }
    const Model& model() const { return store_->model(); }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }

    // Changes. An unknown entity name throws std::invalid_argument.
    ManagedObjectPtr insert(std::string_view entityName);
    // The same for an entity of this context's model.
    ManagedObjectPtr insert(const EntityDescription& entity);
    // Deletes the object and applies the delete rules (cascade, nullify) of its relationships.
    void deleteObject(const ManagedObjectPtr& object);
    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;
    // Holds one read transaction of the file for its life: the fetches inside see one state of
    // the file and take the file's locks once instead of once each. Scopes nest; a save inside
    // ends the transaction first. With Hold::Objects the context also keeps every object it reads
    // inside alive until the outermost scope ends, so that a walk over many rows (a day's orders
    // and what they hold) reads each row once, whoever holds it meanwhile.
    class ReadScope {
    public:
        enum class Hold { Nothing, Objects };
        explicit ReadScope(ObjectContext& context, Hold hold = Hold::Nothing);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        ObjectContext& context_;
        bool held_ = false;
    };

    // Writes every change in one transaction and posts kDidSaveNotification. On failure answers
    // false with `error`, keeps every change in the context and leaves the file as it was.
    // Inside a held write (beginWrite) it writes what is left, commits and ends the write; on
    // failure the whole write is undone (see beginWrite).
    bool save(Error* error = nullptr);
    // Forgets the unsaved changes: objects return to their stored values, inserts go away. Inside
    // or after a held write: the write is undone and the context forgets every object.
    void rollback();

    // A held write, for a change too large to keep in objects until one save (the store load):
    // beginWrite opens one write transaction of the file, held until save() commits it or
    // rollback() (or the context's end) undoes it. Meanwhile flush() writes the changes so far
    // into it and lets go of the objects no one else holds; they are read again from the file
    // when asked for, and other connections see nothing until the commit (outside a held write,
    // flush is a save). The did-save notification of the commit lists every row written since
    // beginWrite. Undoing a held write (a failed flush or save, a rollback) leaves the file as it
    // was before beginWrite and the objects' stored state wrong: after a failed flush or save
    // inside a held write, every save and flush fails with that error until rollback(), which
    // lets go of every object. A flush hands the held rows it writes (holdInserts) and the pairs
    // held with them (addToHeld) to a thread of their own, which writes them while the load reads
    // on; the next use of the file waits for them, and a failure among them fails the next flush
    // or save as a failed flush does.
    bool beginWrite(Error* error = nullptr);
    bool flush(Error* error = nullptr);
    bool isWriting() const { return writeHeld_; }
    // Objects inserted, changed or deleted since the last save or flush (not those a flush left
    // for later, see holdInserts).
    size_t changedCount() const { return changed_.size() - carried_; }
    // Of those, the ones no flush of this held write wrote before. One a flush wrote and that
    // changed again outlived the flush in someone's hands: flushed again, it frees nothing.
    size_t newlyChangedCount() const { return changedCount() - std::min(changedAgain_, changedCount()); }
    // Rows inserted packed (insertHeld) since the last save or flush.
    size_t heldInsertedCount() const { return heldWrite_.insertedCount(); }
    // True while the rows a flush handed over are still written beside the caller: a flush or a
    // read of the file now would wait for them.
    bool isWritingBeside() const { return heldWrite_.isWritingBeside(); }
    // Whether the entity's inserts are held (holdInserts).
    bool holdsInserts(std::string_view entity) const;
    bool holdsInserts(const EntityDescription& entity) const { return heldWrite_.holdsInserts(entity); }
    // Inside a held write, for a load that inserts many rows of the entity and sets their links
    // later (items, then the sections that list them and the menus that hold those): from now
    // until the write ends, a flush does not write the entity's inserted rows that no one holds
    // but keeps each packed in memory (HeldRows) and lets go of its object; asked for again, the
    // row is unpacked. The save writes each once, as it is then. A read of the file that could
    // see the entity's rows (a fetch of them or over a key path, a count, their list in another
    // row, a prefetch) writes them first, so every read answers as if they were written.
    // `UntilFlush`: each flush writes the rows held so far too, for rows nothing changes later
    // that are many to keep until the save (a load's link rows, see insertHeld).
    enum class Hold { UntilSave, UntilFlush };
    void holdInserts(std::string_view entity, Hold until = Hold::UntilSave);
    // Inside a held write, for a load that fills the entity's table anew: the indexes of its table
    // are dropped now and built again, each whole, before the write commits. Rows come neither in
    // the order of their ids and names nor in that of the rows they link to, so each would land
    // anywhere in those indexes, where an index built whole is one sort and one pass. Meanwhile a
    // read of the entity by an indexed value reads its whole table: meant for a table whose rows
    // are held until the save, or whose rows nothing reads until they are all in (a load's link
    // rows after a clean). Undoing the write leaves the indexes as they were.
    void deferIndexes(std::string_view entity);
    // Inside a held write, once the load has read every row of an entity: the next flush writes the
    // rows held until the save so far and then builds the indexes deferred for the entity, both
    // beside the load, which reads on meanwhile, where the save would do both after the last
    // element. Rows of the entity inserted later are written at each flush after, into those
    // indexes one by one. False when nothing of the entity waits for the save (no row held until
    // it, no index deferred).
    bool finishHeldInserts(std::string_view entity);
    // Inside a held write, once the rows that come many to a flush are read: the slots and blocks
    // kept for the rows of the next flushes go, for every entity that holds no row now, and those
    // of the rows being written beside go once written. The rows held later are kept in room made
    // for them, as at the first flush.
    void releaseHeldRoom();
    // Rows held packed (holdInserts) read and changed without making their objects, for a load
    // that links many of them. A held row is neither an object nor in the file yet.
    bool isHeld(const EntityDescription& entity, int64_t pk) const { return heldWrite_.isHeld(entity, pk); }
    // The key a to-one of a held row holds; nullopt when the row is not held.
    std::optional<int64_t> heldToOne(const EntityDescription& entity, int64_t pk,
                                     const RelationshipDescription& toOne) const;
    // Sets attributes and to-ones of a held row in its packed bytes as its setters would: values
    // made storable, and the list that is a changed to-one's inverse told in each read row it
    // concerns. Each to-one's inverse must be a list its column keeps, or none (another needs the
    // row's object). False, changing nothing, when the row is not held.
    using HeldValue = std::pair<const AttributeDescription*, Value>;
    using HeldLink = std::pair<const RelationshipDescription*, int64_t>;
    bool changeHeld(const EntityDescription& entity, int64_t pk, std::initializer_list<HeldValue> values,
                    std::initializer_list<HeldLink> toOnes);
    // A new row of an entity whose inserts are held, made packed without an object, as an object
    // inserted with these values and to-ones set would be held (changeHeld's rules apply to the
    // parts): for a load's many link rows. Its id; invalid when the held write already failed.
    ObjectID insertHeld(const EntityDescription& entity, std::span<const HeldValue> values,
                        std::span<const HeldLink> toOnes);
    // Inside a held write, for a load that sets a few values of many stored rows it does not
    // otherwise read (a link row's amount, an item's columns and recipe): sets the attributes and
    // to-ones (a key, 0 for none) of the row with this key as its object's setters would (values
    // made storable, one equal to the row's left as it is, a loaded list its column keeps told of
    // a to-one that moves), without making its object. A row whose object the context holds is set
    // through it, a held row in its packed bytes (changeHeld), a row of the file in the file at
    // once, its version counted on, and listed as updated by the commit's notification. False,
    // changing nothing, when the context finds no such row (deleted, deleted by key, not in the
    // file) or its held write is over (a failure of the file here ends it, as a failed flush does).
    // Parts that are not the entity's own attributes and to-ones, or a to-one whose inverse needs
    // the row's object (changeHeld's rules), throw std::invalid_argument or std::logic_error;
    // outside a held write it throws std::logic_error.
    //
    // `InFile`: the caller read the row's key from the file inside this held write (a load's
    // index of stored rows). Unless this context deleted rows of the entity since, or a read row's
    // list could be told of the move, a row of the file is then set beside the caller: held with
    // its values until the next flush, which writes it with the held rows (a read that could see
    // it writes it first), and true is answered at once. A row the file no longer holds then fails
    // the held write, as a refusal of the file does.
    enum class RowKnown { Maybe, InFile };
    bool updateRow(const EntityDescription& entity, int64_t pk, std::span<const HeldValue> values,
                   std::span<const HeldLink> toOnes = {}, RowKnown known = RowKnown::Maybe);
    // Rows of the file set by their keys and held until the next flush (updateRow).
    size_t heldUpdateCount() const { return heldWrite_.updateCount(); }
    // Whether the context holds an object of the row (read, changed or deleted): a reader that
    // sets rows by their keys sets such a row through its object.
    bool holdsObject(const EntityDescription& entity, int64_t pk) const { return registered(entity, pk) != nullptr; }
    // Adds the members to a list a table of pairs keeps in a held row, as its object's addTo would:
    // the pairs are written with the held rows at the next flush (or before a read or a change of
    // the file that could meet them), and a read member whose inverse list is loaded lists the
    // row. False when the row is not held, or the file refused the pairs' statement (the held
    // write is then over, as when a flush fails).
    bool addToHeld(const RelationshipDescription& list, int64_t pk, std::span<const int64_t> members);
    // Forgets everything, changes and read objects alike.
    void reset();
    // Applies another context's did-save notification: changed objects are read again (keeping
    // this context's own unsaved changes on top), deleted ones leave the context.
    void mergeChanges(const Notification& didSave);

    // The object for an id (read from the store when not in the context); null when no such row.
    ManagedObjectPtr objectWithID(const ObjectID& id);
    // The same for a row of an entity of this context's model, by its primary key.
    ManagedObjectPtr object(const EntityDescription& entity, int64_t primaryKey) {
        return objectFor(entity, primaryKey);
    }
    // Whether object() would find the row, without making its object: its object is not deleted,
    // or it is held packed, or the file holds it and it was not deleted by key. `InFile` (as for
    // updateRow): the file is not asked unless rows of the entity were deleted in this write.
    bool rowExists(const EntityDescription& entity, int64_t primaryKey, RowKnown known = RowKnown::Maybe);
    // Whether rowExists answers `InFile` rows of the entity without the file: inside a held write
    // that deleted none of its rows.
    bool vouchesForFileRows(const EntityDescription& entity) const { return writeHeld_ && !deletedInWrite(entity); }
    // Whether this context sees the stored row with this key as the file holds it: it holds no
    // changed object of it (an object read and not changed holds the file's values), no packed
    // row, and did not delete it by key. For a reader of many rows' values from the file
    // (fetchRows and the like) that changes the few that differ and leaves the rest unread as
    // objects. (Links to rows deleted by key are set nil first, as a read of any row sets them.)
    bool seesAsStored(const EntityDescription& entity, int64_t primaryKey);
    // Whether a changed object names the target by the to-one (whose inverse is a list its column
    // keeps): the target's list then holds members the file does not tell.
    bool hasChangedLinksTo(const RelationshipDescription& toOne, int64_t target);
    std::optional<ObjectID> objectIDForURIRepresentation(std::string_view uri) const {
        return store_->objectIDForURIRepresentation(uri);
    }

    // Fetches see this context's unsaved inserts, changes and deletes. A failure of the file
    // answers empty with `error`; a bad entity, key path or format throws std::invalid_argument.
    std::vector<ManagedObjectPtr> fetch(const FetchRequest& request, Error* error = nullptr);
    ManagedObjectPtr fetchFirst(const FetchRequest& request, Error* error = nullptr);
    // The ids of what fetch would answer, in its order, without reading the rows into objects: a
    // list that shows a few of many rows reads those by id (objectWithID) as it shows them.
    std::vector<ObjectID> fetchObjectIDs(const FetchRequest& request, Error* error = nullptr);
    size_t count(const FetchRequest& request, Error* error = nullptr);

    template <typename... Args>
    std::vector<ManagedObjectPtr> fetch(std::string_view entity, std::string_view format, const Args&... args) {
        return fetch(FetchRequest(std::string(entity), Predicate::format(format, args...)));
    }
    std::vector<ManagedObjectPtr> fetchAll(std::string_view entity) { return fetch(FetchRequest(std::string(entity))); }
    template <typename... Args>
    ManagedObjectPtr fetchFirst(std::string_view entity, std::string_view format, const Args&... args) {
        return fetchFirst(FetchRequest(std::string(entity), Predicate::format(format, args...)));
    }
    template <typename... Args> size_t count(std::string_view entity, std::string_view format, const Args&... args) {
        return count(FetchRequest(std::string(entity), Predicate::format(format, args...)));
    }
    template <typename... Args> bool exists(std::string_view entity, std::string_view format, const Args&... args) {
        return fetchFirst(entity, format, args...) != nullptr;
    }

    // Reads what a key path of relationships ("selections.sides.sideSelection", to-one and
    // to-many steps alike) leads to from many owners (all of one entity) at once: per step one
    // statement per few hundred objects instead of one per object, each list then as toMany
    // would read it and each to-one as toOne would. Answers the objects at the path's end, each
    // once, lists read before and rows already in the context included. The objects on the way
    // stay in the context while someone holds them (a ReadScope with Hold::Objects does). An
    // unknown relationship or owners of more than one entity throw std::invalid_argument.
    std::vector<ManagedObjectPtr> prefetch(const std::vector<ManagedObjectPtr>& owners, std::string_view keyPath);

    // Stored rows as a table of the named properties (see StoredRows) instead of objects: for a
    // reader of many rows that wants a few of their values (a day's figures). They are read from
    // the file alone, without this context's unsaved changes (a reader with changes pending
    // fetches objects), and leave no objects in the context. An unknown property, or one that is
    // not an attribute or to-one (at the end of a path of to-ones), throws std::invalid_argument;
    // a statement that cannot be made, or a failed fetch, answers the rows read before it with
    // `error`.
    //
    // The rows the request matches, in its order.
    StoredRows fetchRows(const FetchRequest& request, const std::vector<std::string>& properties,
                         Error* error = nullptr);
    // The same into `rows`, of the properties it was made with, emptied first: a list that reads
    // its rows again and again keeps the table's room instead of making it anew each time.
    void fetchRows(const FetchRequest& request, StoredRows& rows, Error* error = nullptr);
    // The same, handed to `each` `batch` rows at a time in `rows`, emptied before each batch: a
    // reader of a whole large table holds a batch of its rows at once, not all of them.
    void fetchRows(const FetchRequest& request, StoredRows& rows, size_t batch,
                   const std::function<void(const StoredRows&)>& each, Error* error = nullptr);
    // The members of the to-many `relationship` (kept by its members' column) of the owners with
    // these keys, by owner then by key, with their owner's key: one statement per run of owners
    // or per few hundred of them, as prefetch reads.
    StoredRows fetchMembers(std::string_view entity, std::string_view relationship, const std::vector<int64_t>& owners,
                            const std::vector<std::string>& properties, Error* error = nullptr);
    // The rows of the entity with these keys, by key.
    StoredRows fetchRows(std::string_view entity, const std::vector<int64_t>& keys,
                         const std::vector<std::string>& properties, Error* error = nullptr);
    // The rows of the entity whose to-one `toOne` names one of the targets, by target (read as
    // owner()) then by key, as fetchMembers reads a list from the members' side.
    StoredRows fetchRowsLinkedTo(std::string_view entity, std::string_view toOne, const std::vector<int64_t>& targets,
                                 const std::vector<std::string>& properties, Error* error = nullptr);
    // The same into `rows`, of the properties it was made with, emptied first (a reader walking
    // the links of many rows, a run at a time, keeps the table's room).
    void fetchRowsLinkedTo(std::string_view entity, std::string_view toOne, std::vector<int64_t> targets,
                           StoredRows& rows, Error* error = nullptr);
    // Every pair the table of pairs of a list holds (those of `owner` only, when given), from the
    // file alone as the reads above: `each` hears an owner's key and one of its members' keys, for
    // a reader that compares lists with what it is told they hold. False, with `error`, on a
    // failure of the file; a list not kept in a table of pairs throws std::invalid_argument.
    bool readStoredPairs(const RelationshipDescription& list, const std::function<void(int64_t, int64_t)>& each,
                         Error* error = nullptr, std::optional<int64_t> owner = std::nullopt);

    // The statements this context keeps prepared for its fetches and reads (a figure for tests).
    size_t preparedStatements() const;
    // The objects this context holds, read or changed (a figure for tests).
    size_t objectCount() const {
        size_t objects = 0;
        registered_.forEach([&](const ManagedObject&) { ++objects; });
        return objects;
    }

    // The largest value of a key path over the entity's stored rows, computed by the store (saved
    // rows only); nil when the entity has no row with a value, or on failure (with `error`).
    Value max(std::string_view entity, std::string_view keyPath, Error* error = nullptr);
    // Deletes every object of the entity (delete rules apply); saving is the caller's. Stored rows
    // this context has not changed are deleted by key, without being read into objects: their
    // delete rules run over the keys and the link columns, read objects among them are marked
    // deleted, fetches no longer see them, and the save deletes them and lists them as deleted in
    // kDidSaveNotification (rows they left behind with a link set nil as updated). They go whatever
    // another context changed in them meanwhile (no merge conflict); rows another context saves
    // meanwhile stay. The keys they free serve this context's next inserts of the entity, so a
    // store emptied and filled again keeps its keys (and its file) the same size. A failure of the
    // file sets `error` and may leave the delete half done in the context (rollback undoes it).
    void deleteAll(std::string_view entity, Error* error = nullptr);
    // Whether deleteAll took every row the entity's table held, inside the held write: the file
    // then holds none of its rows for this context but those the context wrote since.
    bool isEmptied(const EntityDescription& entity) const {
        return !emptiedInWrite_.empty() && emptiedInWrite_[entity.index()];
    }

private:
    friend class ManagedObject;
    struct QueryCacheEntry {
        CompiledQuery query;
        SqlStatement* statement = nullptr;
        SqlStatement* unwrittenStatement = nullptr; // the same on unwrittenReader_, made at its first use
        std::vector<AttributeType> types;           // Answer::Values: how each property's column reads
    };
    enum class EntityStatement { ByKey, Insert, Delete, Exists };
    static constexpr size_t kEntityStatements = 4;
    // The statement of the kind for the entity, prepared once on connection_, and its text.
    SqlStatement* entityStatement(EntityStatement kind, const EntityDescription& entity, Error* error);
    static std::string entitySql(EntityStatement kind, const EntityDescription& entity);

    SqlConnection* connection(Error* error);
    void closeConnection();
    void endRead();
    ManagedObject* registered(const EntityDescription& entity, int64_t pk) const;
    ManagedObjectPtr registeredPtr(const EntityDescription& entity, int64_t pk) const;
    ManagedObjectPtr objectFor(const EntityDescription& entity, int64_t pk);
    ManagedObjectPtr objectFromRow(const EntityDescription& entity, SqlStatement& row);
    static void readRow(const EntityDescription& entity, SqlStatement& row, std::vector<Value>& values,
                        std::vector<int64_t>& toOnes, int64_t& version);
    void registerObject(const ManagedObjectPtr& object);
    void unregister(const ManagedObject& object);
    void noteChanged(ManagedObject& object);
    void forgetChanged(ManagedObject& object);
    // The index of changed objects by the row their to-ones name (see changedByLink_).
    static bool listsInverse(const RelationshipDescription& toOne);
    void indexLinks(ManagedObject& object);
    void unindexLinks(ManagedObject& object);
    void linkMoved(ManagedObject& object, const RelationshipDescription& toOne, int64_t from, int64_t to);
    void detach(ManagedObject& object);
    void dropToManyCaches();
    static void dropToManyCaches(ManagedObject& object);
    // Marks an object's list loaded, noting the list among those read.
    void markLoaded(ManagedObject::ToMany& list, const RelationshipDescription& r) {
        list.loaded = true;
        listsRead_.insert(&r);
    }
    // `read` (when given) keeps the objects read from the file alive for the caller, who would
    // otherwise read each again by its key.
    void loadToMany(const ManagedObject& owner, const RelationshipDescription& r,
                    std::vector<ManagedObjectPtr>* read = nullptr);
    // A list's members as this context sees them beyond the stored ones; the list is then loaded.
    void addUnsavedMembers(ManagedObject::ToMany& st, const RelationshipDescription& r, int64_t owner);
    // What a statement by keys takes: a key, kPrefetchOwners of them, a range, or kFewKeys of them
    // (a list of a few keys, read often, padded to a short statement, cheap to prepare and to run).
    enum class KeySet { One, List, Range, FewList };
    static std::string keyCondition(const std::string& column, KeySet keys);
    // The SELECT of a to-many's members by their owner, prepared once per relationship and key
    // set; by more than one owner at once, the owner's key last in each row.
    SqlStatement* toManyStatement(const RelationshipDescription& r, KeySet keys);
    static constexpr size_t kPrefetchOwners = 200;
    static constexpr size_t kFewKeys = 16;
    // A statement's slot among those of a list, a range and a few keys (One has none).
    static constexpr size_t kKeySetSlots = 3; // per entity, list or connection
    static size_t keySetSlot(KeySet keys) { return keys == KeySet::Range ? 1 : keys == KeySet::FewList ? 2 : 0; }
    // Reads the rows of the keys, in runs and lists; false when the file failed a read.
    bool readByKeys(const std::vector<int64_t>& keys, const std::function<SqlStatement*(KeySet)>& statement,
                    const std::function<void(SqlStatement&)>& each);
    // One step of prefetch: a to-many's members, or the targets of a to-one read by their keys.
    std::vector<ManagedObjectPtr> prefetchMembers(const std::vector<ManagedObjectPtr>& owners,
                                                  const RelationshipDescription& r);
    std::vector<ManagedObjectPtr> prefetchTargets(const std::vector<ManagedObjectPtr>& owners,
                                                  const RelationshipDescription& r);
    // The SELECT of an entity's rows by their keys, prepared once per entity and key set.
    SqlStatement* byKeysStatement(const EntityDescription& entity, KeySet keys);
    // fetchMembers and fetchRows by keys (ObjectContextRows.cpp): the rows whose `column` holds one
    // of `keys`, the column's value last in each row.
    StoredRows rowsByColumn(const EntityDescription& entity, const std::string& column, std::vector<int64_t> keys,
                            const std::vector<std::string>& properties, Error* error);
    void rowsByColumn(const EntityDescription& entity, const std::string& column, std::vector<int64_t> keys,
                      StoredRows& rows, Error* error);
    // Keeps an object read inside a holding ReadScope.
    void holdRead(const ManagedObjectPtr& object) {
        if (holdingReads_) heldReads_.push_back(object);
    }
    bool isDoomed(const EntityDescription& entity, int64_t pk) const;
    // A run of a table's keys, from `first` to `last` (none when first > last).
    struct KeyRange {
        int64_t first = 1, last = 0;
        bool empty() const { return first > last; }
    };
    // The table's keys when they run without a gap from its first to its last (read without a
    // walk of its rows); none when they do not, or the file fails to tell.
    std::optional<KeyRange> unbrokenKeys(const EntityDescription& e);
    bool isWholeDoomed(const EntityDescription& entity) const {
        return !wholeDoomed_.empty() && wholeDoomed_[entity.index()];
    }

    // The key of a new row of the entity.
    int64_t newPrimaryKey(const EntityDescription& entity);
    // Binds a row to the entity's INSERT: its key, its values (texts in place: they must outlive
    // the step), its to-ones.
    static void bindInsert(SqlStatement& statement, const EntityDescription& entity, int64_t pk,
                           const std::vector<Value>& values, const std::vector<int64_t>& toOnes);
    // Binds the keys of the entity's to-ones (0: none) from the parameter `first` on.
    static void bindToOnes(SqlStatement& statement, const EntityDescription& entity, int first,
                           const std::vector<int64_t>& toOnes);

    // Held inserts (ObjectContextHeldRows.cpp).
    // Refuses parts that are not the entity's own attributes and to-ones, and a to-one whose
    // inverse needs the row's object (changeHeld, insertHeld).
    static void checkRowParts(const EntityDescription& entity, std::span<const HeldValue> values,
                              std::span<const HeldLink> toOnes);
    // changeHeld over any list of parts.
    bool changeHeldRow(const EntityDescription& entity, int64_t pk, std::span<const HeldValue> values,
                       std::span<const HeldLink> toOnes);
    // updateRow's statements, prepared once per entity, kind and set of columns: the SELECT of the
    // values' and to-ones' columns by key, the SELECT of whether any differs from the row's, the
    // UPDATE of those `changed` marks, or the UPDATE of them all where any differs from the row's
    // (values bound as ?1.., the key after them).
    enum class RowStatement : char { Read = 'S', ReadDiffers = 'D', WriteChanged = 'U', WriteIfDiffers = 'W' };
    SqlStatement* rowUpdateStatement(const EntityDescription& entity, std::span<const HeldValue> values,
                                     std::span<const HeldLink> toOnes, RowStatement kind,
                                     const std::vector<char>* changed, Error* error);
    // Whether updateRow may hold the stored row's update until the flush: no read row's loaded list
    // is told of a to-one's move, and no row of the entity was deleted in this write.
    bool mayHoldUpdate(const EntityDescription& entity, std::span<const HeldLink> toOnes) const;
    // Holds the update of a row of the file (its values made storable) until the next flush; false
    // when the file refused its statements (the held write is then over).
    bool holdUpdate(const EntityDescription& entity, int64_t pk, std::span<const HeldValue> values,
                    std::span<const HeldLink> toOnes);
    // Lets go of the deletions, emptied tables and written rows noted, when a held write ends.
    void forgetWriteNotes() {
        deletedInWrite_.clear();
        emptiedInWrite_.clear();
        writtenInWrite_.clear();
    }
    bool deletedInWrite(const EntityDescription& entity) const {
        return entity.index() < deletedInWrite_.size() && deletedInWrite_[entity.index()];
    }
    void noteDeletedInWrite(const EntityDescription& entity) {
        if (deletedInWrite_.size() <= entity.index()) deletedInWrite_.resize(model().entities().size());
        deletedInWrite_[entity.index()] = true;
    }
    // Before a read of the entity's rows (one by key, or an answer whether one is as stored): the
    // updates held for them are written.
    void writeHeldUpdatesOf(const EntityDescription& entity) {
        if (heldWrite_.columnsHeldOf(entity)) writeHeldRowsBefore(entity, true);
    }
    // The same before a read of one row: only when an update of that row is held. The others'
    // stay held for the next flush, which writes them beside the reading.
    void writeHeldUpdatesOf(const EntityDescription& entity, int64_t pk) {
        if (heldWrite_.holdsUpdateOf(entity, pk)) writeHeldRowsBefore(entity, true);
    }
    // The mark of a column (an attribute's slot, or a to-one's after the attributes) among the
    // columns updates are held for: a few columns share one.
    static uint64_t columnBit(size_t slot) { return uint64_t{1} << (slot % 64); }
    // The same for a property read of the entity's rows: every mark for a key path through
    // others, none for the key (updates leave it).
    static uint64_t columnBitOf(const EntityDescription& entity, const std::string& property);
    // Tells the read row a to-one of `pk` left (`from`) and the one it now names (`to`), as the
    // to-one's setter does for an inverse list its column keeps.
    void tellInverse(const RelationshipDescription& toOne, int64_t pk, int64_t from, int64_t to);
    // The object of a held row, unpacked and taken out of the held rows (null when none is held).
    ManagedObjectPtr unpackHeld(const EntityDescription& entity, int64_t pk);
    // Writes the held rows and pairs into the held write (at a flush, only the rows held until it,
    // and beside the caller; `pairsOnly`: the pairs alone), the rows' keys noted for the commit's
    // notification. Waits first for those written beside before.
    bool writeHeldRows(Error* error, bool atFlush = false, bool pairsOnly = false);
    // Waits for the batch written beside the caller and answers its failure, ending the held
    // write when it failed (as a failed flush does): false then.
    bool settleHeldBatch(Error* error);
    // Builds the indexes deferIndexes dropped, inside the held write.
    bool buildDeferredIndexes(Error* error);
    // Hands the deferred indexes of the tables finishHeldInserts named to the batch a flush writes.
    void takeFinishedIndexes(std::vector<std::string>& indexes);
    // Before a read of the file: writes the held rows and updates when the read could see them (it
    // reads the entity's table, or other tables too: `ownTableOnly` false; of the entity's own
    // columns, those marked in `columns`, see columnBit; none: no held update meets the read). A
    // failure ends the held write as a failed flush does.
    void writeHeldRowsBefore(const EntityDescription& entity, bool ownTableOnly, uint64_t columns = ~uint64_t{0});
    // Whether an update held could change what the predicate compares: a column of the entity's
    // table, or of a row a to-one of its key paths reaches.
    bool heldUpdatesMeet(const EntityDescription& entity, const PredicateNode& node) const;
    // Before a read of the list's table of pairs: writes the pairs held for it (addToHeld).
    void writeHeldPairsBefore(const RelationshipDescription& list);
    // Whether the changes a flush or save writes could meet a pair held (addToHeld): rows deleted
    // by key, or an object deleted or with a list changed in a table that pairs are held for.
    bool changesMeetHeldPairs() const;
    // Whether a read over the request (and these properties) reads the entity's table alone.
    static bool readsOwnTableOnly(const EntityDescription& entity, const FetchRequest& request,
                                  const std::vector<std::string>& properties = {});

    // Reads beside the held write (ObjectContextUnwrittenReads.cpp). While a batch of the write
    // is written beside (isWritingBeside), every use of connection_ waits for it. A row the write
    // has not written reads the same on any connection to the file: the write's rows show only
    // once it commits, and no one else can commit while it holds the file. A read of such rows
    // goes to a second connection then, and goes on meanwhile: a sync moving on to its next kind
    // of rows reads them while the writer ends the batch of the last.
    // The connection for a read of the entity's table alone (or of its row of the key `row`):
    // that second connection when the write has written none of the rows read, else null for
    // connection_.
    SqlConnection* unwrittenReader(const EntityDescription& entity, int64_t row = 0);
    // Notes that the held write writes rows of the entity's table (now, or at its next flush):
    // the row of the key, or rows it does not name (a delete or a clean-up by a column, a row held).
    void noteWritten(const EntityDescription& entity, int64_t row = 0);
    // The same of the tables whose links to a deleted row of the entity are set nil with it.
    void noteLinksToWritten(const EntityDescription& entity);
    // The statement reading the row of the entity by its key, on the connection unwrittenReader
    // gives for it (`reader`, null for connection_).
    SqlStatement* byKeyStatement(const EntityDescription& entity, int64_t row, SqlConnection*& reader);
    // A read on unwrittenReader_ that failed ends the held write, as a failed flush does: what it
    // would have found is unknown.
    void failUnwrittenRead(SqlConnection& reader);
    // Lets go of the second connection (to the store's idle ones) and of its statements.
    void dropUnwrittenReader();

    // Deletes by key (ObjectContextDeleteAll.cpp).
    struct NullifiedLink {
        const RelationshipDescription* link; // a to-one of the row's entity
        int64_t row, target;
    };
    // Dooms the rows of the keys, and those of `range` (a table emptied whole: its keys are not
    // listed one by one), with what their delete rules reach.
    void doomRows(const EntityDescription& entity, std::vector<int64_t> keys, KeyRange range, Error* error);
    bool scanLinks(const EntityDescription& entity, const std::string& column,
                   const std::function<void(int64_t row, int64_t target)>& each, Error* error);
    void applyNullifiedLinks();
    bool writeDoomedRows(ObjectContextChanges& changes, Error* error);
    bool linkCleanups(const EntityDescription& entity, bool whole, std::vector<SqlStatement*>& statements,
                      Error* error);
    bool deleteRowLinks(const EntityDescription& entity, int64_t pk, Error* error);
    const std::vector<const RelationshipDescription*>& incomingToOnes(const EntityDescription& entity);
    void forgetDoomed(bool restore);

    std::vector<ManagedObjectPtr> fetchObjects(const FetchRequest& request, bool countOnly, bool first, size_t* count,
                                               Error* error);
    static const AttributeDescription* equalityConjunct(const EntityDescription& entity, const Predicate& predicate,
                                                        const PredicateNode& node, Value& value);
    static void sortObjects(std::vector<ManagedObjectPtr>& objects, const std::vector<SortDescriptor>& sorts);
    std::vector<Value> aggregateValues(const EntityDescription& entity, const Predicate& predicate, Error* error,
                                       bool& ok);
    // The request's query, compiled once (its statements prepared by runQuery).
    QueryCacheEntry& compiled(const EntityDescription& entity, const FetchRequest& request,
                              QueryCompiler::Answer answer, bool limited,
                              const std::vector<std::string>& properties = {});
    // Runs the query on connection_, or on `reader` (unwrittenReader) when one is given.
    bool runQuery(QueryCacheEntry& entry, const Predicate* predicate, const std::vector<Value>& aggregates,
                  int64_t limit, const std::function<void(SqlStatement&)>& onRow, Error* error,
                  SqlConnection* reader = nullptr);
    // What writeChanges did with an inserted row of a held entity at a flush (in place of its version).
    static constexpr int64_t kPackedRow = -1; // packed into the held rows (no one else held it)
    static constexpr int64_t kKeptRow = -2;   // left unwritten and changed (someone holds it)
    bool writeChanges(std::vector<int64_t>& versions, bool flushing, Error* error);
    // Writes the pending changes into the open transaction (the versions of the rows after it);
    // false with `error` when the file refused them. markSaved then takes them as stored and
    // lists them in `changes`. A flush keeps held entities' inserted rows back (holdInserts); a
    // save writes them and the held rows.
    bool writePending(ObjectContextChanges& changes, std::vector<int64_t>& versions, bool flushing, Error* error);
    void markSaved(const std::vector<int64_t>& versions, ObjectContextChanges& changes);
    // Ends a held write: commits it or undoes it (the context then forgets every object).
    bool endWrite(bool commit, Error* error);
    // Undoes the held write after the file refused it: every save fails with `failure` until a
    // rollback.
    void failWrite(const Error& failure) {
        endWrite(false, nullptr);
        writeFailure_ = failure;
    }
    bool writeJoinChanges(ManagedObject& object, Error* error);
    // The statements that add a pair of the list's table, remove one, and list the other ends of
    // an owner's pairs (prepared once); null when the file refused one.
    enum JoinStatement { AddPair, RemovePair, PairedKeys, kJoinStatements };
    std::array<SqlStatement*, kJoinStatements>* joinStatements(const RelationshipDescription& list, Error* error);
    // Adds to a list of pairs read from the file the members whose pairs are stored but whose
    // rows are not: rows of a held entity unpacked into new objects.
    void addUnpackedMembers(ManagedObject::ToMany& list, const RelationshipDescription& r, int64_t owner);
    // The UPDATE of the object's changed columns (prepared once per entity, form and set of
    // them): checked against the version read (under "error"), answering the new version, or
    // plain (inside a held write, where the version is counted on).
    enum class UpdateForm : char { Checked = 1, Returning, Plain };
    SqlStatement* updateStatement(const ManagedObject& object, UpdateForm form, Error* error);

    std::shared_ptr<ObjectStore> store_;
    std::unique_ptr<SqlConnection> connection_;
    int readScopes_ = 0;
    bool readOpen_ = false; // a ReadScope's transaction is open on connection_
    int holdingReads_ = 0;  // ReadScopes with Hold::Objects open
    std::vector<ManagedObjectPtr> heldReads_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    ObjectRegistry registered_;
    // The lists some object loaded since the lists were last dropped all at once: a row set by
    // its key tells no read list where it moved from when its to-ones' inverses are none of them.
    std::unordered_set<const RelationshipDescription*> listsRead_;
    std::vector<ManagedObjectPtr> changed_; // keeps changed objects alive until save or rollback
    std::vector<std::vector<ManagedObject*>> changedByEntity_;
    // Changed objects by the key their to-one holds, for each to-one whose inverse to-many is
    // kept by it: a member list is read with the changed members of its owner alone, not a walk
    // over every changed object of the entity for each owner. Per relationship: key -> objects.
    std::unordered_map<const RelationshipDescription*, std::unordered_map<int64_t, std::vector<ManagedObject*>>>
        changedByLink_;
    std::vector<std::array<SqlStatement*, kEntityStatements>> entityStatements_;
    std::unordered_map<const RelationshipDescription*, std::array<SqlStatement*, 4>> toManyStatements_; // by KeySet
    std::unordered_map<const EntityDescription*, std::array<SqlStatement*, kKeySetSlots>> byKeysStatements_;
    std::unordered_map<const RelationshipDescription*, std::array<SqlStatement*, kJoinStatements>> joinStatements_;
    std::unordered_map<std::string, SqlStatement*> updateStatements_;    // by updateStatement's key
    std::unordered_map<std::string, SqlStatement*> rowUpdateStatements_; // by rowUpdateStatement's key
    // Per entity, the statements holdUpdate found last and the columns they set: a load sets an
    // entity's rows by the same columns, row after row, and finds them again without a key.
    struct HeldUpdateStatements {
        std::vector<const void*> columns; // the values' attributes, then the to-ones
        SqlStatement* write = nullptr;
        SqlStatement* exists = nullptr;
        SqlStatement* unindexed = nullptr;
        uint64_t indexed = 0;
    };
    std::vector<HeldUpdateStatements> heldUpdateStatements_;
    // Prepares holdUpdate's statements for the columns; false when the file refused them (the
    // held write is then over).
    bool heldUpdateStatementsFor(const EntityDescription& entity, std::span<const HeldValue> values,
                                 std::span<const HeldLink> toOnes, HeldUpdateStatements& found);
    std::vector<std::optional<std::vector<SqlStatement*>>> rowCleanups_; // per entity: what goes with a deleted row
    // Stored rows deleted by key (deleteAll and its delete rules) and not read into changed objects.
    std::vector<RowKeySet> doomed_; // per entity
    size_t doomedCount_ = 0;
    // Per entity: deleteAll doomed every row its table held, inside a held write (no other writer):
    // a walk over the table's rows would find only doomed rows.
    std::vector<bool> wholeDoomed_;
    // Per entity: deleteAll took every row of its table inside this held write. A whole doom ends
    // with the flush that deletes the rows; this lasts until the write ends, for the table then
    // holds only rows the write put there.
    std::vector<bool> emptiedInWrite_;
    struct DeferredIndex {
        const EntityDescription* entity;
        std::string definition;
        bool atFlush = false; // built by the next flush, after the table's held rows (finishHeldInserts)
    };
    std::vector<DeferredIndex> deferredIndexes_; // the indexes to build before the commit
    // Keys of doomed rows that new rows take, smallest first: those of a table emptied whole as
    // one range, the others one by one (smallest last).
    struct FreeKeys {
        KeyRange range;
        std::vector<int64_t> keys;
        bool empty() const { return range.empty() && keys.empty(); }
        int64_t take() {
            if (!range.empty() && (keys.empty() || range.first < keys.back())) return range.first++;
            const int64_t key = keys.back();
            keys.pop_back();
            return key;
        }
        void clear() {
            range = {};
            keys.clear();
        }
    };
    std::vector<FreeKeys> freeKeys_;              // per entity
    std::vector<ManagedObjectPtr> doomedObjects_; // read objects among the doomed rows
    std::vector<NullifiedLink> nullified_;        // links of unread rows to doomed rows, set nil on read
    std::vector<std::vector<const RelationshipDescription*>> incoming_; // per entity: to-ones that target it
    std::unordered_map<std::string, std::unique_ptr<QueryCacheEntry>> queries_;
    // rowsByColumn's statements by entity, column and properties: per key set (keySetSlot), on
    // connection_, then on unwrittenReader_.
    struct RowsStatement {
        std::array<SqlStatement*, 2 * kKeySetSlots> byKeySet{};
        std::vector<AttributeType> types;
    };
    std::unordered_map<std::string, RowsStatement> rowsStatements_;
    // A second connection to the file for reads of tables the held write has not written
    // (unwrittenReader), the tables it wrote, and its statements of rows by key per entity.
    std::unique_ptr<SqlConnection> unwrittenReader_;
    bool unwrittenReaderRefused_ = false; // the file could not be opened again, or keeps no write-ahead log
    struct Written {
        bool unnamedRows = false; // rows a write did not name by their key
        RowKeySet rows;
    };
    std::vector<Written> writtenInWrite_; // per entity
    std::vector<SqlStatement*> unwrittenByKey_;
    bool writeHeld_ = false;            // a held write's transaction is open (beginWrite)
    std::optional<Error> writeFailure_; // a held write was undone by a failure: saves fail so
    ObjectContextChanges flushed_;      // the rows flushed since beginWrite, for the commit's notification
    // The rows, pairs and updates held for the flushes, and their writer beside.
    HeldWrite heldWrite_;
    // Per entity: rows of it were deleted in this held write (their keys may be found no more).
    std::vector<bool> deletedInWrite_;
    size_t carried_ = 0;       // inserts a flush left unwritten in changed_ (someone held them)
    uint32_t writeNumber_ = 0; // counts the held writes begun
    size_t changedAgain_ = 0;  // objects in changed_ that a flush of this held write wrote before
};

} // namespace tavlo
