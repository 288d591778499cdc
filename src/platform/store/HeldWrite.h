#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/HeldRows.h"
#include "platform/store/ObjectContextChanges.h"
#include "platform/store/RowKeySet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {

class SqlConnection;
class SqlStatement;

// What a context's held write (ObjectContext::beginWrite) keeps for its flushes to write, and the
// writer that writes it: the new rows of the entities whose inserts are held, packed (HeldRows),
// the pairs of their lists, and the updates of rows of the file set by their keys. A flush takes
// what is held into a batch and hands it to the connection's thread beside the caller, which
// writes it while the load reads on; the next use of the file waits for it, and the rows it wrote
// are noted for the commit's notification. Used by the context's thread alone: the batch handed
// over is the writer's until the join.
class HeldWrite {
public:
    // A pair of a held row's list, kept until the held rows are written (ObjectContext::addToHeld).
    struct Pair {
        SqlStatement* add; // the list's AddPair
        int64_t owner, member;
    };
    // A row of the file set by its key beside the caller (ObjectContext::updateRow): the UPDATE of
    // its columns where any differs, the SELECT of its key (whether it is there when nothing was
    // written), and its values and to-ones (a key, or nil for none), packed at `at` in the log
    // held with it. Where some columns are indexed (`indexed`, a bit per column), `exists` asks
    // whether those differ, and `unindexed` sets the others alone when they do not: an UPDATE
    // rewrites the index entries of every column it sets, changed or not, and a sync sets each
    // row's name and links as they were.
    struct Update {
        const EntityDescription* entity;
        SqlStatement* write;
        SqlStatement* exists;
        SqlStatement* unindexed;
        uint64_t indexed;
        int64_t pk;
        size_t at;
        uint32_t columns;
    };

    explicit HeldWrite(size_t entities) : entities_(entities) {}
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    // ---- rows held (ObjectContext::holdInserts)
    // From now until the write ends, the entity's inserted rows are held; written at each flush
    // when `eachFlush`, else at the save.
    void holdInserts(const EntityDescription& entity, bool eachFlush);
    bool holdsInserts(const EntityDescription& entity) const { return !holding_.empty() && holding_[entity.index()]; }
    // Whether the entity's held rows are written at each flush (only for an entity held).
    bool writesAtEachFlush(const EntityDescription& entity) const { return eachFlush_[entity.index()]; }
    void writeAtEachFlush(const EntityDescription& entity) { eachFlush_[entity.index()] = true; }
    // The entity's held rows (only for an entity held).
    HeldRows& rows(const EntityDescription& entity) { return rows_[entity.index()]; }
    const HeldRows& rows(const EntityDescription& entity) const { return rows_[entity.index()]; }
    bool isHeld(const EntityDescription& entity, int64_t pk) const {
        return holdsInserts(entity) && rows_[entity.index()].contains(pk);
    }
    // Whether any row is held, of any entity.
    bool holdsRows() const;
    // Rows inserted packed (ObjectContext::insertHeld) since the last save or flush.
    size_t insertedCount() const { return inserted_; }
    void countInserted() { ++inserted_; }
    void clearInsertedCount() { inserted_ = 0; }

    // ---- pairs held
    void holdPair(const RelationshipDescription& list, SqlStatement* add, int64_t owner, int64_t member);
    bool holdsPairs() const { return !pairs_.empty(); }
    // Whether pairs are held for a list kept in the table of pairs named.
    bool holdsPairsIn(const std::string& joinTable) const;

    // ---- updates held
    // Holds the update (its values packed from `values`, null for nil) until the next batch;
    // `columns` marks the columns it sets (ObjectContext::columnBit).
    void holdUpdate(Update update, const std::vector<const Value*>& values, uint64_t columns);
    size_t updateCount() const { return updates_.size(); }
    bool holdsUpdates() const { return !updates_.empty(); }
    // The marks of the columns the updates held set in the entity's rows (none when none is held).
    uint64_t columnsHeldOf(const EntityDescription& entity) const {
        return updates_.empty() ? 0 : columnsHeldOf_[entity.index()];
    }
    // Whether an update of the row is held (its row in the file is not yet as the context set it).
    bool holdsUpdateOf(const EntityDescription& entity, int64_t pk) const {
        return columnsHeldOf(entity) && rowsUpdated_[entity.index()].contains(pk);
    }

    // ---- batches and the writer beside
    // A batch begins empty; the entity's held rows go into it, to be written by `insert`, the
    // pairs and updates held go into it whole, and `indexes` (deferred indexes of tables whose
    // rows are all in) are built after them.
    void beginBatch();
    void batchRows(const EntityDescription& entity, SqlStatement* insert);
    void batchPairsAndUpdates();
    std::vector<std::string>& batchIndexes() { return batch_.indexes; }
    bool batchIsEmpty() const;
    // Hands the batch to the connection's thread beside the caller; false, handing nothing over,
    // when no thread is to spare.
    bool writeBeside(SqlConnection& connection);
    // Writes the batch here, on the caller's thread.
    void write(SqlConnection& connection) { writeBatch(batch_, connection); }
    // True while the batch handed over is still written beside the caller: a use of its
    // connection now would wait for it.
    bool isWritingBeside() const;
    // Waits for the batch written beside the caller, notes the keys of its rows among those
    // written and updated, and answers its failure, if any. The rows of a drained table keep
    // their room for the next batch's (unless releaseRoom said otherwise).
    std::optional<Error> joinBatch();
    // The rows held from now on are kept in room made for them: the slots and blocks kept for the
    // rows of the next flushes go, for every entity that holds no row now, and those of the rows
    // in a batch go once written.
    void releaseRoom();

    // ---- what the write wrote
    // Names the rows written from the held rows since the write began among the inserted rows of
    // `changes`, and those the held updates changed among its updated rows; then forgets them.
    void listWritten(ObjectContextChanges& changes);
    void forgetWritten();

    // A held write begins: room is kept for the rows of the flushes, and nothing is noted written.
    void begin() {
        roomReleased_ = false;
        forgetWritten();
    }
    // Lets go of every row, pair and update held (the write ends or the context forgets all).
    void clear();

    // Runs the definitions of indexes, each building one whole (on whichever thread runs it).
    static bool buildIndexes(SqlConnection& connection, const std::vector<std::string>& indexes, Error* error);
    // Binds one packed value to the parameter `index` (a text or bytes in place).
    static void bindPacked(SqlStatement& statement, int index, const HeldRows::Packed::Part& part);

private:
    // One write of held rows and pairs: per table its INSERT and the rows, taken out of the held
    // rows (and let go once written).
    struct Batch {
        struct Table {
            const EntityDescription* entity;
            SqlStatement* insert;
            HeldRows rows;
        };
        std::vector<Table> tables;
        std::vector<Pair> pairs;
        std::vector<Update> updates;
        PackedRowLog updateValues;
        std::vector<ObjectContextChanges::KeyRun> written; // the rows' keys, in runs
        std::vector<ObjectID> updated;                     // the rows an update changed
        std::vector<std::string> indexes;                  // deferred indexes of finished tables, built after the rows
        std::optional<Error> failure;
        bool beside = false; // handed to the connection's thread beside the caller
    };
    // Writes the batch, on whichever thread runs it; a refusal of the file ends it in `failure`.
    static void writeBatch(Batch& batch, SqlConnection& connection);
    static bool writeUpdates(Batch& batch, SqlConnection& connection);
    // Binds a held row's packed bytes to the entity's INSERT (texts and bytes in place: they stay
    // until the rows are drained).
    static void bindHeld(SqlStatement& statement, const EntityDescription& entity, int64_t pk, HeldRows::Packed& row);
    // The failure of a row set by its key that the file did not find (SQLITE_DONE) or could not read.
    static Error rowNotWritten(int rc, SqlConnection& connection);
    // Notes an updated row in updated_ (in its entity's last run when it follows it).
    void noteUpdated(const ObjectID& row);

    size_t entities_;             // of the context's model
    std::vector<bool> holding_;   // per entity: its inserts are held
    std::vector<bool> eachFlush_; // per entity: and written at each flush
    std::vector<HeldRows> rows_;  // per entity: its held rows
    // Per entity: the rows of the last batch once written, emptied, which keep their slots and
    // first block for the rows held after the next flush (made and grown anew each flush, they
    // would cost the reading a fill of fresh pages each time).
    std::vector<HeldRows> drained_;
    bool roomReleased_ = false;                             // since releaseRoom: the rows a batch drained keep no room
    size_t inserted_ = 0;                                   // rows insertHeld packed since the last save or flush
    std::vector<Pair> pairs_;                               // pairs of held rows' lists, until the rows are written
    std::vector<const RelationshipDescription*> pairLists_; // the lists of those pairs
    // Updates of rows of the file held until the next batch, their values, and per entity the
    // marks of the columns they set and the keys of the rows they set.
    std::vector<Update> updates_;
    PackedRowLog updateValues_;
    std::vector<uint64_t> columnsHeldOf_;
    std::vector<RowKeySet> rowsUpdated_;
    Batch batch_;                     // the held rows being written
    SqlConnection* writer_ = nullptr; // whose thread writes the batch handed over
    // The rows written from the held rows since the write began, in runs of keys that follow each
    // other: the commit's notification names them so. The same of the rows the updates held
    // changed, whose runs go on by entity (the updates of a few tables take turns): the last run
    // of each entity is updated_[updatedRunOf_[its index]].
    std::vector<ObjectContextChanges::KeyRun> written_, updated_;
    std::vector<size_t> updatedRunOf_;
};

} // namespace tavlo
