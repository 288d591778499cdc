#include "sync/storeload/StoreLoadIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace tavlo {

namespace {
size_t seenSlot(std::string_view entity) {
    // The length and two letters tell a load's entities apart.
    if (entity.empty()) return 0;
    return (entity.size() * 7 + static_cast<unsigned char>(entity.front()) * 3 +
            static_cast<unsigned char>(entity.back())) %
           StoreLoadIndex::kTablesSeen;
}

} // namespace

StoreLoadIndex::Table& StoreLoadIndex::table(std::string_view entity, std::initializer_list<std::string_view> keys) {
    Table*& seen = tableSeen_[seenSlot(entity)];
    Table* found = seen && seen->name == entity ? seen : nullptr;
    for (auto t = tables_.begin(); !found && t != tables_.end(); ++t)
        if ((*t)->name == entity) found = seen = t->get();
    if (found) {
        // One key per entity: rows inserted under one key would be missing from another's table.
        if (!std::equal(keys.begin(), keys.end(), found->keys.begin(), found->keys.end(),
                        [](std::string_view a, const KeyPart& b) { return a == b.name; }))
            throw std::logic_error("The load keys " + std::string(entity) + " in two ways");
        return *found;
    }

    const EntityDescription& e = context_.model().requireEntity(entity);
    auto t = std::make_unique<Table>(arena_);
    t->name = entity;
    t->entity = &e;
    int relations = 0, texts = 0;
    for (std::string_view k : keys) {
        KeyPart part{std::string(k), e.attributeNamed(k), e.relationshipNamed(k)};
        if (part.relationship && part.relationship->toMany)
            throw std::invalid_argument("A to-many cannot key " + std::string(entity));
        if (!part.relationship && !part.attribute)
            throw std::invalid_argument(std::string(entity) + " has no key " + std::string(k));
        if ((part.relationship ? ++relations > 2 : ++texts > 1))
            throw std::invalid_argument("Too many key parts for " + std::string(entity));
        if (part.relationship) part.attribute = nullptr;
        t->keyNames.push_back(part.name);
        t->keys.push_back(std::move(part));
    }
    // A table this load emptied, or one the file holds no row of (a first load), holds only what
    // the load writes through here: its look-ups read nothing.
    if (context_.isEmptied(e) ||
        context_.fetchRows(FetchRequest(t->name, std::nullopt, {}, 1), t->keyNames).size() == 0)
        t->stored = Stored::AllKnown;
    tables_.push_back(std::move(t));
    return *(seen = tables_.back().get());
}

int64_t* StoreLoadIndex::lookUp(Table& t, const Probe& key) {
    int64_t* found = t.rows.find(key);
    if (found || t.stored == Stored::AllKnown) return found;
    if (walked(t, key.rows[0])) return findWalked(t, key);
    readStored(t, key);
    found = t.rows.find(key);
    return found || !walked(t, key.rows[0]) ? found : findWalked(t, key);
}

void StoreLoadIndex::readStored(Table& t, const Probe& key) {
    // A failed read finds nothing more; the file's failure shows at the next flush or the save.
    if (++t.readsByKey > readsByKeyBeforeAll(t) || walksOnThroughFewRows(t, key)) {
        t.stored = Stored::AllKnown;
        dropWalked(t);
        t.linksRead.clear();
        // The table grows with the rows read, its slots made once when all are: not by the keys
        // given up front, which count every row the file ever held (a store reloaded often has
        // given many times its rows).
        StoredRows rows(t.keyNames);
        const size_t before = t.rows.size();
        context_.fetchRows(FetchRequest(t.name), rows, kRowsReadAtOnce,
                           [&](const StoredRows& batch) { addStored(t, batch); });
        t.rows.slotFrom(before);
        return;
    }
    const auto link = std::find_if(t.keys.begin(), t.keys.end(), [](const KeyPart& k) { return k.relationship; });
    if (link == t.keys.end()) {
        const std::string& attribute = t.keys.front().name;
        FetchRequest byKey(t.name, Predicate::format(attribute + " == %@", std::string(key.text)));
        indexStored(t, context_.fetchRows(byKey, t.keyNames));
        return;
    }
    // Every link row of the first row at once, a load reads or writes them together, and those of
    // the rows after it in the file's order, as many as look-ups asked so far (at most
    // kLinksReadAhead): a load that names many rows names them in that order, and one statement
    // reads the run, while a load of a few changes reads a few rows' links. A look-up that walks
    // on from the last run doubles it (up to kLinksWalkAhead): a load walking the file reads it in
    // a few long runs, and asks the file seldom between its writes (see ObjectContext::updateRow),
    // while one that stops reads at most as many rows again as it walked. A walk's run is kept
    // apart (Table::walked) until the next; the others join the table.
    const int64_t first = key.rows[0];
    if (!first || t.linksRead.contains(first)) return;
    auto ahead = static_cast<int64_t>(std::min(t.readsByKey, kLinksReadAhead));
    const bool walking = first == t.linksNext;
    if (walking) ahead = std::max(ahead, std::min(2 * t.linksAhead, static_cast<int64_t>(kLinksWalkAhead)));
    t.linksNext = first + ahead;
    t.linksAhead = ahead;
    std::vector<int64_t> firsts;
    if (walking) {
        dropWalked(t);
        for (int64_t row = first; row < first + ahead; ++row)
            if (!t.linksRead.contains(row)) firsts.push_back(row);
        walkLinks(t, link->name, std::move(firsts), first, first + ahead);
        return;
    }
    for (int64_t row = first; row < first + ahead; ++row)
        if (!walked(t, row) && t.linksRead.insert(row)) firsts.push_back(row);
    indexStored(t, context_.fetchRowsLinkedTo(t.name, link->name, firsts, t.keyNames));
}

void StoreLoadIndex::walkLinks(Table& t, const std::string& link, std::vector<int64_t> firsts, int64_t from,
                               int64_t to) {
    if (t.walked.properties().empty()) t.walked = StoredRows(t.keyNames);
    context_.fetchRowsLinkedTo(t.name, link, std::move(firsts), t.walked);
    t.walkedAs.resize(t.walked.size());
    for (size_t r = 0; r < t.walked.size(); ++r) t.walkedAs[r] = t.walked.key(r);
    t.walkedFrom = from;
    t.walkedTo = to;
}

int64_t* StoreLoadIndex::findWalked(Table& t, const Probe& key) {
    const auto [from, to] = t.walked.rowsOf(key.rows[0]);
    for (size_t r = from; r < to; ++r) {
        Probe stored;
        if (storedKeyOf(t, t.walked, r, stored) && stored.rows[1] == key.rows[1] && stored.text == key.text)
            return &t.walkedAs[r];
    }
    return nullptr;
}

void StoreLoadIndex::dropWalked(Table& t) {
    t.walked.clear();
    t.walkedAs.clear();
    t.walkedFrom = t.walkedTo = 0;
}

size_t StoreLoadIndex::readsByKeyBeforeAll(const Table& t) const {
    // A read by key costs about as much as reading the keys of kRowsPerReadByKey rows at once:
    // once the reads by key have cost what the read of all would, all are read. A load that names
    // many rows of a table of few reads it whole soon, one that names a few reads those, and
    // either spends at most about twice what the cheaper way would have cost. The keys given
    // count the rows of the file from above (those deleted too).
    const auto rows = static_cast<size_t>(std::max<int64_t>(context_.store()->keysGiven(*t.entity), 0));
    return std::clamp(rows / kRowsPerReadByKey, kFewestReadsByKey, kReadsByKey);
}

bool StoreLoadIndex::walksOnThroughFewRows(Table& t, const Probe& key) {
    // A load walking the link rows of a long run of rows in order (a sync of the whole store) reads
    // a table of few of them at once: one scan costs less than the reads of its runs through the
    // index, each waiting for the writer beside. A larger table is walked on, holding the keys of
    // what it has walked, not all of them at once.
    if (!key.rows[0] || key.rows[0] != t.linksNext || t.linksAhead < kLinksWalkToReadAll) return false;
    if (!t.fewRows) t.fewRows = context_.count(FetchRequest(t.name)) <= kFewLinkRows;
    return *t.fewRows;
}

void StoreLoadIndex::indexStored(Table& t, const StoredRows& rows) {
    const size_t before = t.rows.size();
    addStored(t, rows);
    t.rows.slotFrom(before);
}

void StoreLoadIndex::addStored(Table& t, const StoredRows& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        Probe p;
        if (storedKeyOf(t, rows, r, p)) t.rows.addUnslotted(p, rows.key(r));
    }
}

bool StoreLoadIndex::storedKeyOf(const Table& t, const StoredRows& rows, size_t row, Probe& key) {
    size_t part = 0;
    for (size_t column = 0; column < t.keys.size(); ++column) {
        if (t.keys[column].relationship) {
            key.rows[part++] = rows.integer(row, column);
        } else if (std::optional<std::string_view> text = rows.textView(row, column)) {
            key.text = *text;
        } else {
            return false;
        }
    }
    return true;
}

size_t StoreLoadIndex::Rows::slotOf(const Probe& key) const {
    const size_t mask = slots_.size() - 1;
    // Steps of 1, 2, 3, ...: the first ones stay within a line or two, and a look-up soon leaves a
    // crowd of runs that met (a plain walk would cross it all). Over a power of two the steps
    // reach every slot.
    for (size_t i = key.hash & mask, step = 1;; i = (i + step++) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0 || (slot.tag == tagOf(key.hash) && matches(entries_[slot.entry - 1], key))) return i;
    }
}

int64_t* StoreLoadIndex::Rows::find(const Probe& key) {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[slotOf(key)];
    return slot.entry ? &entries_[slot.entry - 1].row : nullptr;
}

StoreLoadIndex::Rows::Slot& StoreLoadIndex::Rows::entryFor(const Probe& key) {
    slotsFor(entries_.size() + 1, entries_.size());
    Slot& slot = slots_[slotOf(key)];
    if (slot.entry) return slot;
    addUnslotted(key, 0);
    slot = {tagOf(key.hash), static_cast<uint32_t>(entries_.size())};
    return slot;
}

void StoreLoadIndex::Rows::set(const Probe& key, int64_t row) { entries_[entryFor(key).entry - 1].row = row; }

void StoreLoadIndex::Rows::addUnslotted(const Probe& key, int64_t row) {
    if (texts_.size() + key.text.size() > UINT32_MAX) throw std::length_error("The load's keys are too long");
    if (entries_.size() >= UINT32_MAX) throw std::length_error("The load has too many keys");
    const auto textAt = static_cast<uint32_t>(texts_.size());
    texts_.append(key.text.data(), key.text.size());
    entries_.push_back(Entry{{key.rows[0], key.rows[1]}, textAt, static_cast<uint32_t>(key.text.size()), row});
}

void StoreLoadIndex::Rows::slotFrom(size_t from) {
    slotsFor(entries_.size() + 1, from);
    // Each new entry slotted, or dropped when its key holds one already; those kept move down over
    // the dropped (their key texts stay where they lie).
    size_t kept = from;
    for (size_t e = from; e < entries_.size(); ++e) {
        const Probe p = keyOf(entries_[e]);
        Slot& slot = slots_[slotOf(p)];
        if (slot.entry) continue;
        entries_[kept] = entries_[e];
        slot = {tagOf(p.hash), static_cast<uint32_t>(++kept)};
    }
    entries_.truncate(kept);
}

void StoreLoadIndex::Rows::slotsFor(size_t entries, size_t slotted) {
    size_t slots = std::max<size_t>(16, slots_.size());
    while (!roomFor(entries, slots)) slots *= 2;
    if (slots > slots_.size()) rehash(slots, slotted);
}

StoreLoadIndex::Probe StoreLoadIndex::Rows::keyOf(const Entry& e) const {
    Probe p;
    p.rows[0] = e.rows[0];
    p.rows[1] = e.rows[1];
    p.text = textOf(e);
    hash(p);
    return p;
}

void StoreLoadIndex::Rows::rehash(size_t slots, size_t count) {
    // The slots outgrown serve the next pieces of the arena (another table's entries or slots).
    Slot* const grown = static_cast<Slot*>(arena_->take(slots * sizeof(Slot)));
    if (!slots_.empty()) arena_->giveBack(slots_.data(), slots_.size_bytes());
    slots_ = std::span(grown, slots);
    std::fill(slots_.begin(), slots_.end(), Slot{});
    const size_t mask = slots - 1;
    for (size_t e = 0; e < count; ++e) {
        const Probe p = keyOf(entries_[e]);
        size_t i = p.hash & mask;
        for (size_t step = 1; slots_[i].entry; ++step) i = (i + step) & mask; // as slotOf steps
        slots_[i] = {tagOf(p.hash), static_cast<uint32_t>(e + 1)};
    }
}

void StoreLoadIndex::hash(Probe& p) {
    // Ids come in runs ("I1", "I2", ...; a link row for each item in turn), and a load names them
    // in runs too: the items of a section, the taxes of each new item. So a key is read as a run
    // and a place in it: the number that ends its text (for a link row, its first row's key), and
    // all the rest. The run and the number's eighth are hashed together, and the number's last
    // three bits pick a place among eight side by side (as keyHome does for row keys): the keys of
    // a run read a few lines of the table instead of a line each. Link rows that share a first
    // row but not a second are runs of their own, and spread as any keys do.
    std::string_view run = p.text;
    int64_t firstRow = p.rows[0];
    std::optional<uint64_t> number;
    if (run.empty()) {
        number = static_cast<uint64_t>(firstRow);
        firstRow = 0;
    } else {
        size_t digits = 0;
        while (digits < run.size() && digits < 18 && run[run.size() - 1 - digits] >= '0' &&
               run[run.size() - 1 - digits] <= '9')
            ++digits;
        if (digits > 0) {
            number = 0;
            for (char c : run.substr(run.size() - digits)) *number = *number * 10 + static_cast<uint64_t>(c - '0');
            run.remove_suffix(digits);
        }
    }
    // The run's text, then each part mixed in (a multiply and a shift, as 64-bit mixers do).
    uint64_t h = std::hash<std::string_view>()(run);
    for (uint64_t part : {static_cast<uint64_t>(firstRow), static_cast<uint64_t>(p.rows[1]), number.value_or(0) >> 3}) {
        h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    // A text without a number is a run of one: its hash places it. The high bits, the tag, tell
    // the eight of a run apart.
    const uint64_t place = number ? *number & 7 : h & 7;
    p.hash = static_cast<size_t>(((h ^ place << 32) & ~uint64_t{7}) | place);
}

StoreLoadIndex::Probe StoreLoadIndex::keyOf(const Table& t, std::initializer_list<KeyValue> values) {
    if (values.size() != t.keys.size()) throw std::invalid_argument("Key values do not match the keys");
    Probe p;
    size_t part = 0;
    for (const KeyValue& v : values) {
        if (const auto* text = std::get_if<std::string_view>(&v)) p.text = *text;
        else p.rows[part++] = keyOf(v);
    }
    hash(p);
    return p;
}

int64_t StoreLoadIndex::keyOf(const KeyValue& row) {
    if (const auto* id = std::get_if<ObjectID>(&row)) return id->isValid() ? id->primaryKey() : 0;
    const ManagedObject* object = std::get<const ManagedObject*>(row);
    return object ? object->objectID().primaryKey() : 0;
}

namespace {
size_t recentSlot(const EntityDescription& entity, int64_t key, size_t slots) {
    uint64_t h = (static_cast<uint64_t>(key) * 0x9e3779b97f4a7c15ull) ^ entity.index();
    return static_cast<size_t>(h ^ (h >> 29)) & (slots - 1);
}
} // namespace

ManagedObjectPtr StoreLoadIndex::rowOf(const Table& t, int64_t key) {
    const ManagedObjectPtr& recent = recent_[recentSlot(*t.entity, key, kRecentRows)];
    // A row held here that left the context (a rollback, a delete saved) is read again.
    if (recent && recent->objectID().primaryKey() == key && &recent->entity() == t.entity &&
        recent->managedObjectContext() == &context_)
        return recent;
    ManagedObjectPtr row = context_.object(*t.entity, key);
    if (row) remember(row);
    return row;
}

void StoreLoadIndex::remember(const ManagedObjectPtr& row) {
    // A held row is unpacked from memory as fast; held here, its object could not be let go.
    if (context_.holdsInserts(row->entity())) return;
    recent_[recentSlot(row->entity(), row->objectID().primaryKey(), kRecentRows)] = row;
}

ManagedObjectPtr StoreLoadIndex::liveRow(const Table& t, int64_t& key) {
    if (!key) return nullptr;
    ManagedObjectPtr row = rowOf(t, key);
    if (!row || row->isDeleted()) {
        key = 0; // let go: the key may serve a new row
        return nullptr;
    }
    return row;
}

ManagedObjectPtr StoreLoadIndex::find(std::string_view entity, std::initializer_list<std::string_view> keys,
                                      std::initializer_list<KeyValue> values) {
    Table& t = table(entity, keys);
    return findIn(t, keyOf(t, values));
}

ManagedObjectPtr StoreLoadIndex::findIn(Table& t, const Probe& key) {
    int64_t* found = lookUp(t, key);
    return found ? liveRow(t, *found) : nullptr;
}

ObjectID StoreLoadIndex::findID(Keyed table, const std::string& id) {
    Table& t = *table.table_;
    int64_t* found = lookUp(t, keyOf(t, {KeyValue(id)}));
    if (!found || !*found) return {};
    // A row of a table of few rows, which many others name (a tax, a preparation), is kept at hand
    // as its object, as find() keeps it, unless the context vouches for the rows of the file the
    // index read. Any other is asked of the context by its key, without making its object: a sync
    // names each of many rows once or twice (a held row stays packed).
    if (t.rows.size() <= kRecentRows && !context_.vouchesForFileRows(*t.entity)) {
        if (!context_.isHeld(*t.entity, *found) && !liveRow(t, *found)) return {};
    } else if (!context_.rowExists(*t.entity, *found, ObjectContext::RowKnown::InFile)) {
        *found = 0; // let go: the key may serve a new row
        return {};
    }
    return ObjectID(t.entity, *found);
}

ObjectID StoreLoadIndex::findStored(std::string_view entity, std::string_view idAttribute, const std::string& id) {
    Table& t = table(entity, {idAttribute});
    const int64_t* found = lookUp(t, keyOf(t, {KeyValue(id)}));
    if (!found || !*found || context_.holdsObject(*t.entity, *found) || context_.isHeld(*t.entity, *found)) return {};
    return ObjectID(t.entity, *found);
}

ManagedObjectPtr StoreLoadIndex::insert(std::string_view entity, std::initializer_list<std::string_view> keys,
                                        std::initializer_list<KeyValue> values) {
    Table& t = table(entity, keys);
    return insertRow(t, keyOf(t, values), values);
}

template <class Text, class Row>
void StoreLoadIndex::forEachKeyPart(const Table& t, std::initializer_list<KeyValue> values, Text text, Row row) {
    auto value = values.begin();
    for (const KeyPart& k : t.keys) {
        const KeyValue& v = *value++;
        if (const auto* part = std::get_if<std::string_view>(&v)) {
            if (!k.attribute) throw std::invalid_argument("A text cannot key " + t.name + "." + k.name);
            text(*k.attribute, *part);
        } else {
            if (!k.relationship) throw std::invalid_argument("A row cannot key " + t.name + "." + k.name);
            row(*k.relationship, v);
        }
    }
}

ManagedObjectPtr StoreLoadIndex::insertRow(Table& t, const Probe& key, std::initializer_list<KeyValue> values) {
    ManagedObjectPtr row = context_.insert(*t.entity);
    forEachKeyPart(
        t, values, [&](const AttributeDescription& a, std::string_view text) { row->setValue(a, text); },
        [&](const RelationshipDescription& r, const KeyValue& v) {
            if (const auto* id = std::get_if<ObjectID>(&v)) {
                row->setToOne(r, *id);
            } else {
                const ManagedObject* target = std::get<const ManagedObject*>(v);
                row->setToOne(r, target ? std::const_pointer_cast<ManagedObject>(target->shared_from_this()) : nullptr);
            }
        });
    t.rows.set(key, row->objectID().primaryKey());
    return row;
}

ManagedObjectPtr StoreLoadIndex::findOrInsert(std::string_view entity, std::initializer_list<std::string_view> keys,
                                              std::initializer_list<KeyValue> values, bool* inserted) {
    // One look-up of the table and one hash of the key serve both.
    Table& t = table(entity, keys);
    const Probe key = keyOf(t, values);
    ManagedObjectPtr row = findIn(t, key);
    if (inserted) *inserted = !row;
    return row ? row : insertRow(t, key, values);
}

ObjectID StoreLoadIndex::setRow(std::string_view entity, std::initializer_list<std::string_view> keys,
                                std::initializer_list<KeyValue> keyValues, std::initializer_list<RowValue> values) {
    Table& t = table(entity, keys);
    const Probe key = keyOf(t, keyValues);
    // Outside a held write, a row is an object like any other, written by the save.
    if (!context_.isWriting()) {
        ManagedObjectPtr row = findIn(t, key);
        if (!row) row = insertRow(t, key, keyValues);
        for (const auto& [name, value] : values) row->setValue(name, value);
        return row->objectID();
    }
    // The values, then the key's parts, as the row's setters would take them.
    constexpr size_t kMostValues = 8;
    if (values.size() >= kMostValues) throw std::invalid_argument("Too many values for a row of " + t.name);
    std::array<ObjectContext::HeldValue, kMostValues> set;
    size_t setCount = 0;
    for (const auto& [name, value] : values) {
        const AttributeDescription* a = t.entity->attributeNamed(name);
        if (!a) throw std::invalid_argument(t.name + " has no attribute " + std::string(name));
        set[setCount++] = {a, value};
    }
    // A row found is set by its key, without its object (one the context holds is set through it).
    if (int64_t* found = lookUp(t, key); found && *found) {
        if (context_.updateRow(*t.entity, *found, std::span(set.data(), setCount), {}, ObjectContext::RowKnown::InFile))
            return ObjectID(t.entity, *found);
        *found = 0; // gone: let go, the key serves the new row
    }
    std::array<ObjectContext::HeldLink, 2> links;
    size_t linkCount = 0;
    forEachKeyPart(
        t, keyValues,
        [&](const AttributeDescription& a, std::string_view text) {
            set[setCount++] = {&a, Value(std::string(text))};
        },
        [&](const RelationshipDescription& r, const KeyValue& v) {
            links[linkCount++] = {&r, keyOf(v)};
        });
    return holdRow(t, key, std::span(set.data(), setCount), std::span(links.data(), linkCount));
}

ObjectID StoreLoadIndex::holdRow(Table& t, const Probe& key, std::span<const ObjectContext::HeldValue> values,
                                 std::span<const ObjectContext::HeldLink> toOnes) {
    // Held until the next flush, which writes them together.
    if (!context_.holdsInserts(*t.entity)) context_.holdInserts(t.name, ObjectContext::Hold::UntilFlush);
    const ObjectID held = context_.insertHeld(*t.entity, values, toOnes);
    if (held.isValid()) t.rows.set(key, held.primaryKey());
    return held;
}

ObjectID StoreLoadIndex::insertHeld(Keyed table, std::string_view id, std::vector<ObjectContext::HeldValue>& values,
                                    std::span<const ObjectContext::HeldLink> toOnes) {
    Table& t = *table.table_;
    if (t.keys.size() != 1 || !t.keys.front().attribute)
        throw std::invalid_argument(t.name + " is not keyed by an id attribute");
    values.emplace_back(t.keys.front().attribute, Value(id));
    return holdRow(t, keyOf(t, {KeyValue(id)}), values, toOnes);
}

ObjectID StoreLoadIndex::holdNewLink(std::string_view entity, std::initializer_list<std::string_view> keys,
                                     std::initializer_list<KeyValue> keyValues,
                                     std::initializer_list<RowValue> values) {
    Table& t = table(entity, keys);
    std::vector<ObjectContext::HeldValue>& set = heldValues_;
    set.clear();
    for (const auto& [name, value] : values) {
        const AttributeDescription* a = t.entity->attributeNamed(name);
        if (!a) throw std::invalid_argument(t.name + " has no attribute " + std::string(name));
        set.emplace_back(a, value);
    }
    std::array<ObjectContext::HeldLink, 2> links;
    size_t linkCount = 0;
    forEachKeyPart(
        t, keyValues,
        [&](const AttributeDescription& a, std::string_view text) { set.emplace_back(&a, Value(std::string(text))); },
        [&](const RelationshipDescription& r, const KeyValue& v) {
            links[linkCount++] = {&r, keyOf(v)};
        });
    if (!context_.holdsInserts(*t.entity)) context_.holdInserts(t.name, ObjectContext::Hold::UntilFlush);
    return context_.insertHeld(*t.entity, set, std::span(links.data(), linkCount));
}

std::vector<int64_t> StoreLoadIndex::indexLinks(std::string_view entity, std::initializer_list<std::string_view> keys,
                                                int64_t first) {
    Table& t = table(entity, keys);
    const auto link = std::find_if(t.keys.begin(), t.keys.end(), [](const KeyPart& k) { return k.relationship; });
    if (link == t.keys.end()) throw std::invalid_argument(t.name + " is not keyed by a row");
    const StoredRows rows = context_.fetchRowsLinkedTo(t.name, link->name, {first}, t.keyNames);
    indexStored(t, rows);
    std::vector<int64_t> found;
    for (size_t r = 0; r < rows.size(); ++r) found.push_back(rows.key(r));
    return found;
}

} // namespace tavlo
