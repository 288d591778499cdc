#pragma once

#include "platform/foundation/GrowableBlock.h"
#include "platform/foundation/PageArena.h"
#include "platform/foundation/PiecedArray.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/RowKeySet.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavlo {

// The rows a store load looks up, by their key: an id attribute ("itemId"), or for link rows the
// rows they join ("item" and "tax" of a TaxItem), or a name and its owner ("name" and "terminal"
// of a TerminalParam). Rows the load inserts through here join at once; stored rows join as they
// are asked for: a look-up that misses reads the keys of the rows under its key (for a link row,
// of every row of its first row, "item", and of the rows after it, more as look-ups go on), and
// after many such reads of an entity the keys of all its rows at once (a load that names most of
// them). A load after a clean reads none. So a load of a few changes reads a few keys whatever
// the size of the store, and every look-up of a large one costs a hash probe (or, for the link
// rows a walk in order read last, a search of that run where it lies), instead of a fetch that
// weighs every unsaved row. The index keeps each row's primary key, not its object: a load
// that flushes its context lets go of the rows it wrote, and a look-up takes the row from the
// context (read again from the file when let go).
//
// A key is at most one attribute and two to-ones. Each entity is keyed one way for the life of
// the index, and its rows must be inserted through it meanwhile (insert, findOrInsert, setRow);
// rows deleted by the load (directly or by a delete rule) are no longer found.
class StoreLoadIndex {
public:
    // A key part: a text for an attribute, a row (or its id) for a to-one relationship.
    using KeyValue = std::variant<std::string_view, const ManagedObject*, ObjectID>;
    // An attribute of a row and the value it is set to.
    using RowValue = std::pair<std::string_view, Value>;

    explicit StoreLoadIndex(ObjectContext& context) : context_(context) {}

private:
    struct Table;

public:
    // A table of the index, found once by its entity and key: a reader that names it at every row
    // keeps it, instead of having it found by name each time. Valid for the life of the index.
    class Keyed {
    public:
        Keyed() = default;
        explicit operator bool() const { return table_ != nullptr; }

    private:
        friend class StoreLoadIndex;
        explicit Keyed(Table* table) : table_(table) {}
        Table* table_ = nullptr;
    };
    // The table as the look-ups under the key find it (made at the first).
    Keyed keyed(std::string_view entity, std::initializer_list<std::string_view> keys) {
        return Keyed(&table(entity, keys));
    }

    // The live row whose key attributes / to-ones equal the values, or null.
    ManagedObjectPtr find(std::string_view entity, std::initializer_list<std::string_view> keys,
                          std::initializer_list<KeyValue> values);
    ManagedObjectPtr find(std::string_view entity, std::string_view idAttribute, const std::string& id) {
        return find(entity, {idAttribute}, {KeyValue(id)});
    }
    // The id of the live row under the id attribute's text (invalid for none), without making its
    // object when the context holds the row packed (ObjectContext::holdInserts).
    ObjectID findID(std::string_view entity, std::string_view idAttribute, const std::string& id) {
        return findID(keyed(entity, {idAttribute}), id);
    }
    // The same in a table keyed by an id attribute.
    ObjectID findID(Keyed table, const std::string& id);
    // The id of the stored row under the id attribute's text that the context holds no object of
    // and does not hold packed, without reading the row (the file may no longer hold it: a
    // reader that sets it by its key learns that then); invalid for any other, which find reads.
    ObjectID findStored(std::string_view entity, std::string_view idAttribute, const std::string& id);
    // A new row with its key set (attributes and to-ones), found from now on.
    ManagedObjectPtr insert(std::string_view entity, std::initializer_list<std::string_view> keys,
                            std::initializer_list<KeyValue> values);
    // find, or insert when there is none; `inserted` tells which.
    ManagedObjectPtr findOrInsert(std::string_view entity, std::initializer_list<std::string_view> keys,
                                  std::initializer_list<KeyValue> values, bool* inserted = nullptr);

    // The row under the key with the values set, for a load's many link rows. Inside a held write
    // neither makes the row's object: a row found is set by its key (ObjectContext::updateRow), a
    // new one is held packed until the next flush writes it (ObjectContext::insertHeld, the entity
    // then held until each flush), to-ones in the key included. Outside one, the row is an object. Its id; invalid when the context's held write failed. A link row's key
    // names first the row whose links an element lists (an item before its taxes): a run of such
    // rows then sits side by side in the index.
    ObjectID setRow(std::string_view entity, std::initializer_list<std::string_view> keys,
                    std::initializer_list<KeyValue> keyValues, std::initializer_list<RowValue> values);

    // A new row under the id, held packed without an object (ObjectContext::insertHeld) with the
    // values and to-ones set, for a load's many rows of an entity whose inserts the context holds:
    // the caller has found none under the id. `values` (a list the caller fills again for each
    // row) gets the id's value added at its end. Its id; invalid when the context's held write
    // failed.
    ObjectID insertHeld(Keyed table, std::string_view id, std::vector<ObjectContext::HeldValue>& values,
                        std::span<const ObjectContext::HeldLink> toOnes);

    // A new link row of a row this load inserted (the key's first row), held packed as setRow holds
    // a new one but not indexed: for a large load's many link rows of its new rows, which no look-up
    // names again. A load that sets the links of such a row again indexes them first (indexLinks).
    // Its id; invalid when the context's held write failed.
    ObjectID holdNewLink(std::string_view entity, std::initializer_list<std::string_view> keys,
                         std::initializer_list<KeyValue> keyValues, std::initializer_list<RowValue> values);
    // Indexes the link rows whose key's first row is `first` (held or written), as if set through
    // here; answers their keys.
    std::vector<int64_t> indexLinks(std::string_view entity, std::initializer_list<std::string_view> keys,
                                    int64_t first);

    ObjectContext& context() const { return context_; }

    static constexpr size_t kTablesSeen = 61;
    // Rows held at hand between flushes (see recent_).
    static constexpr size_t kRecentRows = 4096;
    // Reads of an entity's stored keys, look-up by look-up, before the keys of all its rows are
    // read: one for each kRowsPerReadByKey keys the entity has given, from kFewestReadsByKey to
    // kReadsByKey (readsByKeyBeforeAll).
    static constexpr size_t kReadsByKey = 512;
    static constexpr size_t kFewestReadsByKey = 32;
    static constexpr size_t kRowsPerReadByKey = 24;
    // The most rows whose link rows one read of a link table reads together.
    static constexpr size_t kLinksReadAhead = 128;
    // The most rows a run walking on from the last reads together.
    static constexpr size_t kLinksWalkAhead = 16384;
    // A walk whose last run was this long reads the link rows of every row at once, from a table
    // of at most kFewLinkRows.
    static constexpr int64_t kLinksWalkToReadAll = 512;
    static constexpr size_t kFewLinkRows = 16384;
    // The most stored keys held at once while a table's keys are read in full.
    static constexpr size_t kRowsReadAtOnce = 4096;

private:
    // A row's key: the primary keys of its to-ones (in the order the table's keys give, 0 for
    // none or unused) and the attribute's text, with its hash worked out once. A look-up probes
    // with the same parts over the caller's text, so it makes no string. A row whose key
    // attribute is nil is not indexed: no look-up names nil.
    struct Probe {
        int64_t rows[2] = {0, 0};
        std::string_view text;
        size_t hash = 0;
    };
    // The rows of one table (their primary keys) by key, in open addressing: a slot holds an
    // entry's number beside part of its hash, so a look-up reads one slot or a few neighbours, and
    // an entry only on a match (a chained map reads a bucket, a node before the chain and each
    // node on it). Entries lie in pieces (PiecedArray) and slots in one array, both taken from the
    // index's arena, where the tables of a large load share large pages (a whole-store sync indexes
    // every item, recipe and link row it reads whole); key texts lie in one block
    // (GrowableBlock). A large load's index grows without copying, and a key costs its entry, its
    // slots and its text's bytes, no string.
    class Rows {
    public:
        explicit Rows(PageArena& arena) : arena_(&arena), entries_(arena) {}

        size_t size() const { return entries_.size(); }
        // The row's key stored under the key (0 when it was let go), or null when none is.
        int64_t* find(const Probe& key);
        void set(const Probe& key, int64_t row);
        // Stored rows, added in two steps: each row's key (its hash not needed) without a slot,
        // then the slots of all those added since `from` (the size before them) at once, each
        // unless its key holds a row already (kept first). A read of many rows thus grows the slots
        // once, to their final size, and works out each key's hash once. Not found in between.
        void addUnslotted(const Probe& key, int64_t row);
        void slotFrom(size_t from);

    private:
        // Eight bytes, so that a table of a large load's items stays small: the hash's high half
        // beside the entry's number (a probe reads the entry only when they match).
        struct Slot {
            uint32_t tag;
            uint32_t entry; // 0: empty, else the entry's index + 1
        };
        static uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }
        // Whether the slots hold that many entries: at most three quarters full (the tags keep the
        // probes of a fuller table cheap, and a large table's slots are the most of its pages).
        static bool roomFor(size_t entries, size_t slots) { return 4 * entries <= 3 * slots; }
        // A key's parts (its text where the texts lie) and its row. The hash is worked out again
        // when the slots grow, which costs less than keeping it.
        struct Entry {
            int64_t rows[2];
            uint32_t textAt;
            uint32_t textSize;
            int64_t row;
        };
        std::string_view textOf(const Entry& e) const { return {texts_.data() + e.textAt, e.textSize}; }
        bool matches(const Entry& e, const Probe& key) const {
            return e.rows[0] == key.rows[0] && e.rows[1] == key.rows[1] && textOf(e) == key.text;
        }
        // The slot of the key's entry, or the empty slot where it goes.
        size_t slotOf(const Probe& key) const;
        // The slot of the key's entry, made when there is none (its row then 0).
        Slot& entryFor(const Probe& key);
        // The entry's key, its hash worked out.
        Probe keyOf(const Entry& e) const;
        // Slots with room for that many entries, the first `slotted` entries slotted in them when
        // they had to grow.
        void slotsFor(size_t entries, size_t slotted);
        // New slots, the first `count` entries slotted in them.
        void rehash(size_t slots, size_t count);

        PageArena* arena_;
        std::span<Slot> slots_; // a power of two, at most three quarters full
        PiecedArray<Entry> entries_;
        BlockArray<char> texts_;
    };
    struct KeyPart {
        std::string name;
        const AttributeDescription* attribute = nullptr;       // a key attribute, or
        const RelationshipDescription* relationship = nullptr; // a key to-one
    };
    // Which stored rows of the entity the table still lacks: none (its table was emptied by this
    // load, or all were read), or those a look-up has not asked for yet.
    enum class Stored { AllKnown, ReadByKey };
    struct Table {
        explicit Table(PageArena& arena) : rows(arena) {}

        std::string name;
        const EntityDescription* entity;
        std::vector<KeyPart> keys;
        std::vector<std::string> keyNames; // the key parts' names, in their order
        Rows rows;
        Stored stored = Stored::ReadByKey;
        size_t readsByKey = 0;
        // Rows whose link rows were read, by their key (the first to-one of a link row's key).
        RowKeySet linksRead;
        // The row after the last run of rows whose link rows were read, and that run's length: a
        // look-up at that row walks on in order.
        int64_t linksNext = 0;
        int64_t linksAhead = 0;
        std::optional<bool> fewRows; // whether the file held few rows, once a walk asked
        // The link rows the last run of a walk read, searched where they lie instead of each
        // hashed into `rows`: a whole-store sync walks the links of every row once, in order, and
        // names each a time or two while its row is read. Their first rows are [walkedFrom,
        // walkedTo) but those linksRead held before (whose rows `rows` holds).
        StoredRows walked;             // by first row, then key
        std::vector<int64_t> walkedAs; // each walked row's key, 0 once let go
        int64_t walkedFrom = 0, walkedTo = 0;
    };
    Table& table(std::string_view entity, std::initializer_list<std::string_view> keys);
    // The entry under the key, after reading the stored rows that could be under it when the
    // table lacks them; null when none is.
    int64_t* lookUp(Table& t, const Probe& key);
    // Reads the stored rows under the key, or the first row of its link, or all rows.
    void readStored(Table& t, const Probe& key);
    // The reads by key of the table's entity after which the keys of all its rows are read.
    size_t readsByKeyBeforeAll(const Table& t) const;
    // Whether the look-up walks on through the link rows of a table of few rows (read at once).
    bool walksOnThroughFewRows(Table& t, const Probe& key);
    // Whether the link rows of the first row are those the walk read last (Table::walked).
    static bool walked(const Table& t, int64_t first) {
        return first >= t.walkedFrom && first < t.walkedTo && !t.linksRead.contains(first);
    }
    // The walked row's key under the key, or null when the walk read none.
    static int64_t* findWalked(Table& t, const Probe& key);
    // Reads the link rows (by their to-one `link`) of the firsts, the run [from, to) of a walk, in
    // place of those walked.
    void walkLinks(Table& t, const std::string& link, std::vector<int64_t> firsts, int64_t from, int64_t to);
    // Forgets the rows walked: a look-up that names one again reads it again (one the load
    // deleted meanwhile is then told gone, as a row read by key is).
    static void dropWalked(Table& t);
    // A stored row's key, its hash not worked out; false for a nil key attribute, which no
    // look-up names.
    static bool storedKeyOf(const Table& t, const StoredRows& rows, size_t row, Probe& key);
    // Indexes the rows read (each under its key), except keys the table holds already: those are
    // this load's own, newer than the file's.
    static void indexStored(Table& t, const StoredRows& rows);
    // The rows read, added without their slots (Rows::addUnslotted).
    static void addStored(Table& t, const StoredRows& rows);
    static Probe keyOf(const Table& t, std::initializer_list<KeyValue> values);
    // The primary key a to-one part names (0 for none).
    static int64_t keyOf(const KeyValue& row);
    // Walks the key's parts with their values: `text` for an attribute's, `row` for a to-one's.
    template <class Text, class Row>
    static void forEachKeyPart(const Table& t, std::initializer_list<KeyValue> values, Text text, Row row);
    static void hash(Probe& probe);

    // The row under a key, from the recent rows when it is one of them, else from the context.
    ManagedObjectPtr rowOf(const Table& t, int64_t key);
    // The same, null for a row deleted or gone, whose key is then let go.
    ManagedObjectPtr liveRow(const Table& t, int64_t& key);
    // The live row of the table under the key, or null.
    ManagedObjectPtr findIn(Table& t, const Probe& key);
    // A new row of the table under the key, its key parts set from the values.
    ManagedObjectPtr insertRow(Table& t, const Probe& key, std::initializer_list<KeyValue> values);
    void remember(const ManagedObjectPtr& row);
    // Holds a new row of the table under the key, packed (its entity held until each flush unless
    // the context holds it otherwise already), and indexes it.
    ObjectID holdRow(Table& t, const Probe& key, std::span<const ObjectContext::HeldValue> values,
                     std::span<const ObjectContext::HeldLink> toOnes);

    ObjectContext& context_;
    // The tables' entries and slots, side by side (see PageArena); it goes after them.
    PageArena arena_;
    // A load keys a score of entities, each named at every look-up.
    std::vector<std::unique_ptr<Table>> tables_;
    // The table last found under each of a few slots of names, tried before the scan.
    std::array<Table*, kTablesSeen> tableSeen_{};
    // The rows found last, by a hash of their entity and key, held: the rows many others name
    // (taxes, preparations, sides, a recipe two items share) stay in memory between flushes
    // instead of being read from the file at every look-up. Rows inserted are not held here (a
    // load names most of them once), nor rows of an entity whose inserts the context holds.
    std::vector<ManagedObjectPtr> recent_ = std::vector<ManagedObjectPtr>(kRecentRows);
    // The values of the link row holdNewLink holds: made once for every row.
    std::vector<ObjectContext::HeldValue> heldValues_;
};

} // namespace tavlo
