// Reads of the tables a held write has not written, on a second connection beside the writer.
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>

namespace tavlo {

// Records that this entity was written during the held write: a positive row is remembered by key,
// while a row of zero or less marks the whole table. The per-entity list is sized to the model's
// entity count on first use. Outside a held write nothing is kept.
void ObjectContext::noteWritten(const EntityDescription& e, int64_t row) {
    if (!writeHeld_) return;
    if (writtenInWrite_.size() <= e.index()) writtenInWrite_.resize(model().entities().size());
    Written& written = writtenInWrite_[e.index()];
    if (row > 0) written.rows.insert(row);
    else written.unnamedRows = true;
}

// Gives the second connection only when the read cannot meet the writer's uncommitted changes.
// Example: with written rows {5}, a read of row 7 gets the reader, a read of row 5 gets null, and
// a read with row 0 (not one row) gets null because the set is non-empty.
SqlConnection* ObjectContext::unwrittenReader(const EntityDescription& e, int64_t row) {
    // Outside a batch written beside, connection_ answers at once, with its statements.
    if (!writeHeld_ || writeFailure_ || !isWritingBeside() || unwrittenReaderRefused_) return nullptr;
    // An entity past the end of the list has had nothing written.
    if (e.index() < writtenInWrite_.size()) {
        const Written& written = writtenInWrite_[e.index()];
        if (written.unnamedRows || (row > 0 ? written.rows.contains(row) : !written.rows.empty())) return nullptr;
    }
    // The reader is made lazily, once per held write, and kept until dropped.
    if (!unwrittenReader_) {
        unwrittenReader_ = store_->connect(nullptr);
        // Without a write-ahead log a reader would wait for the writer's lock instead.
        SqlStatement* mode = unwrittenReader_ ? unwrittenReader_->statement("PRAGMA journal_mode", nullptr) : nullptr;
        bool logged = false;
        if (mode) {
            StatementUse use(mode);
            if (mode->step() == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode->handle(), 0));
                logged = text && sqlite3_stricmp(text, "wal") == 0;
            }
        }
        // The refusal sticks, so later calls do not open and test another connection.
        if (!logged) {
            dropUnwrittenReader();
            unwrittenReaderRefused_ = true;
            return nullptr;
        }
    }
    return unwrittenReader_.get();
}

// Prefers the by-key statement cached per entity on the reader. When there is no reader, or it
// cannot prepare the statement, `reader` is left null and the writer's statement is returned, so
// the caller knows which connection answered.
SqlStatement* ObjectContext::byKeyStatement(const EntityDescription& e, int64_t row, SqlConnection*& reader) {
    reader = unwrittenReader(e, row);
    if (reader) {
        if (unwrittenByKey_.size() <= e.index()) unwrittenByKey_.resize(model().entities().size());
        SqlStatement*& slot = unwrittenByKey_[e.index()];
        if (!slot) slot = reader->statement(entitySql(EntityStatement::ByKey, e), nullptr);
        if (slot) return slot;
        reader = nullptr;
    }
    return entityStatement(EntityStatement::ByKey, e, nullptr);
}

// An error on the reader fails the whole held write, with the reader's message.
void ObjectContext::failUnwrittenRead(SqlConnection& reader) { failWrite(reader.lastError()); }

// Counts as written every entity whose to-one relationship points into `e`, so reads of those
// tables also go through the writer.
void ObjectContext::noteLinksToWritten(const EntityDescription& e) {
    if (!writeHeld_) return;
    for (const RelationshipDescription* link : incomingToOnes(e)) noteWritten(*link->source);
}

// Every statement prepared on the reader is forgotten before the connection goes back to the
// store: the per-entity by-key cache, each query's statement, and the row-statement slots past
// kKeySetSlots. Otherwise cached pointers would outlive it.
void ObjectContext::dropUnwrittenReader() {
    if (!unwrittenReader_) return;
    unwrittenByKey_.clear();
    for (auto& [key, query] : queries_) query->unwrittenStatement = nullptr;
    for (auto& [key, rows] : rowsStatements_)
        std::fill(rows.byKeySet.begin() + kKeySetSlots, rows.byKeySet.end(), nullptr);
    store_->giveBack(std::move(unwrittenReader_));
}

} // namespace tavlo
