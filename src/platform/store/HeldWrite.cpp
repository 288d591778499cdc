/*
 * Carries what a held write keeps into a batch and writes it through prepared SQLite statements,
 * on the connection's thread beside the caller or on the caller's own. A flush calls beginBatch,
 * then batchRows for each table it writes, then batchPairsAndUpdates, then writeBeside or write;
 * joinBatch must come before the next use of the connection. writeBatch writes the rows, then the
 * pairs, then the updates, and builds the deferred indexes last, stopping at the first failure.
 * joinBatch folds the batch's key runs into written_ and updated_ for listWritten, and hands the
 * fully drained HeldRows back to drained_ so the next flush reuses their room.
 */
#include "platform/store/HeldWrite.h"

#include "platform/store/SqlConnection.h"
#include "platform/store/StoreError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

namespace tavlo {

namespace {

// The page cache while the indexes are built, in KiB: SQLite sorts as much in memory as its
// cache holds, and the index of a large table's text then takes one sort without merges.
constexpr int kBuildCacheKiB = 32 * 1024;

} // namespace

// The per-entity vectors are sized only when the first entity is held; later calls just set that
// entity's two flags.
void HeldWrite::holdInserts(const EntityDescription& e, bool eachFlush) {
    if (holding_.empty()) {
        holding_.assign(entities_, false);
        eachFlush_.assign(entities_, false);
        rows_.resize(entities_);
        drained_.resize(entities_);
    }
    holding_[e.index()] = true;
    eachFlush_[e.index()] = eachFlush;
}

bool HeldWrite::holdsRows() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const HeldRows& rows) { return !rows.empty(); });
}

// A list is recorded once, by address, so holdsPairsIn scans distinct lists; the pairs themselves
// stay in the order they were held.
void HeldWrite::holdPair(const RelationshipDescription& list, SqlStatement* add, int64_t owner, int64_t member) {
    if (std::find(pairLists_.begin(), pairLists_.end(), &list) == pairLists_.end()) pairLists_.push_back(&list);
    pairs_.push_back({add, owner, member});
}

// An empty table name never matches, even when pairs are held.
bool HeldWrite::holdsPairsIn(const std::string& joinTable) const {
    return !joinTable.empty() &&
           std::any_of(pairLists_.begin(), pairLists_.end(),
                       [&](const RelationshipDescription* held) { return held->joinTable == joinTable; });
}

// columnsHeldOf_ and rowsUpdated_ are sized lazily. `at` is the row's offset in updateValues_, and
// `columns` is the count of values packed, which tells writeUpdates how many parts to read.
void HeldWrite::holdUpdate(Update update, const std::vector<const Value*>& values, uint64_t columns) {
    if (columnsHeldOf_.size() < entities_) {
        columnsHeldOf_.resize(entities_);
        rowsUpdated_.resize(entities_);
    }
    const size_t entity = update.entity->index();
    columnsHeldOf_[entity] |= columns;
    rowsUpdated_[entity].insert(update.pk);
    update.at = updateValues_.put(values);
    update.columns = static_cast<uint32_t>(values.size());
    updates_.push_back(update);
}

void HeldWrite::beginBatch() { batch_.tables.clear(); }

void HeldWrite::batchRows(const EntityDescription& e, SqlStatement* insert) {
    // The held rows move into the batch, and the entity's slot takes the drained HeldRows the last
    // join kept. That way the rows held after this flush reuse its run or slots and first block
    // instead of a fresh container.
    HeldRows rows = std::move(rows_[e.index()]);
    rows_[e.index()] = std::move(drained_[e.index()]);
    batch_.tables.push_back({&e, insert, std::move(rows)});
}

void HeldWrite::batchPairsAndUpdates() {
    batch_.pairs.clear();
    // Clearing before the swap hands the batch's emptied vectors, with their capacity, back to the
    // held side.
    batch_.pairs.swap(pairs_);
    pairLists_.clear();
    batch_.updates.clear();
    batch_.updates.swap(updates_);
    batch_.updateValues.clear();
    batch_.updateValues.swap(updateValues_);
    // The marks and key sets must reset with the updates moved out, or holdsUpdateOf would report
    // rows whose update is already in the batch.
    std::fill(columnsHeldOf_.begin(), columnsHeldOf_.end(), 0);
    for (RowKeySet& rows : rowsUpdated_) rows.clear();
}

bool HeldWrite::batchIsEmpty() const {
    return batch_.tables.empty() && batch_.pairs.empty() && batch_.updates.empty() && batch_.indexes.empty();
}

bool HeldWrite::writeBeside(SqlConnection& c) {
    // Written beside the load, which reads the next rows meanwhile: the file's work and the
    // reading of the reply take turns no more.
    Batch* batch = &batch_;
    // The lambda captures only the batch and the connection, which is all the static writeBatch
    // uses.
    SqlConnection* writer = &c;
    try {
        c.runBeside([batch, writer] { writeBatch(*batch, *writer); });
    } catch (const std::system_error&) {
        return false; // no thread to spare
    }
    // These are set only once runBeside has accepted the work, so joinBatch waits only for a batch
    // really handed over.
    batch_.beside = true;
    writer_ = &c;
    return true;
}

bool HeldWrite::isWritingBeside() const { return batch_.beside && writer_ && writer_->busyBeside(); }

void HeldWrite::writeBatch(Batch& batch, SqlConnection& c) {
    try {
        for (Batch::Table& table : batch.tables) {
            SqlStatement& s = *table.insert;
            bool written = table.rows.drain([&](int64_t pk, HeldRows::Packed& row) {
                StatementUse use(&s);
                bindHeld(s, *table.entity, pk, row);
                if (s.step() != SQLITE_DONE) {
                    batch.failure = c.lastError();
                    return false;
                }
                std::vector<ObjectContextChanges::KeyRun>& runs = batch.written;
                // A row extends the last run when it has the same entity and the next key. For
                // example, keys 5, 6, 7 give {5, 3}; key 9 then opens {9, 0}, which the increment
                // below makes {9, 1}.
                if (runs.empty() || runs.back().entity != table.entity || runs.back().first + runs.back().count != pk)
                    runs.push_back({table.entity, pk, 0});
                ++runs.back().count;
                return true;
            });
            // After a refusal, the rows up to and including the refused one are gone, and the
            // later ones stay in table.rows. joinBatch then leaves that table unrecycled and frees
            // it.
            if (!written) return;
        }
        for (const Pair& pair : batch.pairs) {
            StatementUse use(pair.add);
            pair.add->bindInt(1, pair.owner);
            pair.add->bindInt(2, pair.member);
            if (pair.add->step() != SQLITE_DONE) {
                batch.failure = c.lastError();
                return;
            }
        }
        batch.pairs.clear();
        if (!writeUpdates(batch, c)) return;
        Error failure;
        if (!buildIndexes(c, batch.indexes, &failure)) batch.failure = failure;
        batch.indexes.clear();
    } catch (const std::exception& e) {
        // Out of memory on the way: the held write cannot be finished.
        batch.failure = Error(kObjectStoreErrorDomain, kStoreFailed, e.what());
    }
}

// For an update with indexed columns, every packed part is read in turn so the cursor advances,
// but only the parts whose bit is set are bound. For example, with three columns and indexed =
// 0b010, `exists` binds part 1 to ?1 and the key to ?2. If the columns are equal, `unindexed`
// binds parts 0 and 2 to ?1 and ?2 and the key to ?3.
bool HeldWrite::writeUpdates(Batch& batch, SqlConnection& c) {
    for (const Update& u : batch.updates) {
        SqlStatement* write = u.write;
        if (u.indexed) {
            // Whether the indexed columns differ, asked first: only then are they set.
            StatementUse use(u.exists);
            HeldRows::Packed row = batch.updateValues.at(u.at);
            int n = 1;
            for (uint32_t i = 0; i < u.columns; ++i) {
                const HeldRows::Packed::Part part = row.value();
                if (u.indexed >> i & 1) bindPacked(*u.exists, n++, part);
            }
            u.exists->bindInt(n, u.pk);
            const int rc = u.exists->step();
            if (rc != SQLITE_ROW) {
                batch.failure = rowNotWritten(rc, c);
                return false;
            }
            if (u.exists->columnInt(0) == 0) write = u.unindexed;
            if (!write) continue; // every column it sets is indexed, and holds its value already
        }
        {
            StatementUse use(write);
            HeldRows::Packed row = batch.updateValues.at(u.at);
            // The full UPDATE binds every column; the unindexed one skips exactly the indexed
            // bits.
            const uint64_t skipped = write == u.write ? 0 : u.indexed;
            int n = 1;
            for (uint32_t i = 0; i < u.columns; ++i) {
                const HeldRows::Packed::Part part = row.value();
                if (!(skipped >> i & 1)) bindPacked(*write, n++, part);
            }
            write->bindInt(n, u.pk);
            if (write->step() != SQLITE_DONE) {
                batch.failure = c.lastError();
                return false;
            }
            // Only a row the UPDATE changed is reported for the commit's notification.
            if (c.changes() > 0) {
                batch.updated.emplace_back(u.entity, u.pk);
                continue;
            }
        }
        if (u.indexed) continue; // the row was found above, and holds these values already
        // Nothing written: the row holds these values already, or it is not in the file.
        StatementUse use(u.exists);
        // For an update without indexed columns, `exists` takes the key alone. A row found means
        // the values were already there; none found is a failure.
        u.exists->bindInt(1, u.pk);
        if (const int rc = u.exists->step(); rc != SQLITE_ROW) {
            batch.failure = rowNotWritten(rc, c);
            return false;
        }
    }
    return true;
}

// SQLITE_DONE from the key's SELECT means no row has that key, which the connection would not
// report as an error.
Error HeldWrite::rowNotWritten(int rc, SqlConnection& c) {
    return rc == SQLITE_DONE
               ? Error(kObjectStoreErrorDomain, kStoreFailed, "A row set by its key is not in the store file")
               : c.lastError();
}

void HeldWrite::bindPacked(SqlStatement& s, int n, const HeldRows::Packed::Part& part) {
    switch (part.kind) {
    case Value::Kind::Nil: s.bindNull(n); break;
    case Value::Kind::Integer:
    case Value::Kind::Boolean: s.bindInt(n, part.integer); break;
    case Value::Kind::Real:
    case Value::Kind::Date: s.bindReal(n, part.real); break;
    case Value::Kind::Text: s.bindTextInPlace(n, part.bytes); break;
    case Value::Kind::Binary: s.bindBytesInPlace(n, part.bytes); break;
    }
}

// The key goes to ?1 and the attributes follow in order. A key was packed for every relationship,
// so to-manys are read past but never bound; key 0 binds NULL.
void HeldWrite::bindHeld(SqlStatement& s, const EntityDescription& e, int64_t pk, HeldRows::Packed& row) {
    int n = 1;
    s.bindInt(n++, pk);
    for (size_t a = 0; a < e.attributes().size(); ++a, ++n) bindPacked(s, n, row.value());
    // A key for every relationship, in order (0: none); the columns are the to-ones'.
    for (const RelationshipDescription& r : e.relationships()) {
        const int64_t key = row.key();
        if (r.toMany) continue;
        if (key) s.bindInt(n++, key);
        else s.bindNull(n++);
    }
}

std::optional<Error> HeldWrite::joinBatch() {
    if (batch_.beside) {
        writer_->awaitBeside();
        batch_.beside = false;
        writer_ = nullptr;
    }
    // Runs join across batches too: {e, 5, 5} followed by {e, 10, 5} becomes {e, 5, 10}.
    for (const ObjectContextChanges::KeyRun& run : batch_.written) {
        if (!written_.empty() && written_.back().entity == run.entity &&
            written_.back().first + written_.back().count == run.first)
            written_.back().count += run.count;
        else written_.push_back(run);
    }
    batch_.written.clear();
    for (const ObjectID& row : batch_.updated) noteUpdated(row);
    batch_.updated.clear();
    for (Batch::Table& table : batch_.tables)
        if (table.rows.empty() && !roomReleased_) drained_[table.entity->index()] = std::move(table.rows);
    batch_.tables.clear(); // and the memory of the rows a failure left
    batch_.indexes.clear();
    batch_.updates.clear();
    batch_.updateValues.clear();
    // The failure is answered once and reset for the next batch.
    return std::exchange(batch_.failure, std::nullopt);
}

void HeldWrite::noteUpdated(const ObjectID& row) {
    const size_t entity = row.entity()->index();
    // SIZE_MAX marks an entity that has no run yet. The entity's last run is found through this
    // index even when other entities' runs came after it.
    if (updatedRunOf_.size() <= entity) updatedRunOf_.resize(entities_, SIZE_MAX);
    size_t& last = updatedRunOf_[entity];
    if (last != SIZE_MAX && updated_[last].first + updated_[last].count == row.primaryKey()) {
        ++updated_[last].count;
        return;
    }
    last = updated_.size();
    updated_.push_back({row.entity(), row.primaryKey(), 1});
}

void HeldWrite::releaseRoom() {
    roomReleased_ = true;
    // Non-empty held rows keep their rows; only idle containers let go of their room.
    for (HeldRows& rows : rows_)
        if (rows.empty()) rows.clear();
    for (HeldRows& rows : drained_) rows.clear();
}

void HeldWrite::listWritten(ObjectContextChanges& changes) {
    // forgetWritten then resets the moved-from vectors explicitly, so nothing rests on their
    // moved-from state.
    changes.insertedRuns = std::move(written_);
    changes.updatedRuns = std::move(updated_);
    forgetWritten();
}

void HeldWrite::forgetWritten() {
    written_ = {};
    updated_ = {};
    updatedRunOf_.clear();
}

// The batch, the runs noted written and the inserted count are left as they are.
void HeldWrite::clear() {
    holding_.clear();
    eachFlush_.clear();
    rows_.clear();
    drained_.clear();
    pairs_.clear();
    pairLists_.clear();
    updates_.clear();
    updateValues_.clear();
    columnsHeldOf_.clear();
    rowsUpdated_.clear();
}

bool HeldWrite::buildIndexes(SqlConnection& connection, const std::vector<std::string>& indexes, Error* error) {
    if (indexes.empty()) return true;
    // The cache is raised only when its current value could be read, so it can be restored. A
    // negative cache_size is a size in KiB.
    const std::optional<int64_t> cache = connection.integerPragma("cache_size");
    if (cache) connection.exec("PRAGMA cache_size=-" + std::to_string(kBuildCacheKiB), nullptr);
    bool built = true;
    // The short circuit stops at the first failing definition, whose exec fills `error`; the later
    // ones are not run.
    for (const std::string& sql : indexes) built = built && connection.exec(sql, error);
    // The old cache size is restored whether or not every index was built.
    if (cache) connection.exec("PRAGMA cache_size=" + std::to_string(*cache), nullptr);
    return built;
}

} // namespace tavlo
