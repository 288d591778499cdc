/*
 * Keeps the gateway's transactions and its next reference in a SQLite file, so that a gateway
 * started again can take them up. read() loads every row in position order, plus the counter.
 * write() upserts only the rows at the changed positions, plus the counter, inside one
 * transaction. A row's position is its index in the gateway's vector, so writing an index again
 * replaces that transaction, and reading rebuilds the vector in the same order.
 */
#include "ChargeBook.h"

#include "FolderDatabase.h"

#include "platform/foundation/Error.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

namespace tavlo::gatewaysim {

namespace {

// The kept table's primary key is the transaction's index in the gateway's vector. The counter
// table holds named integers, of which this file uses only nextReference.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kept (position INTEGER PRIMARY KEY, reference TEXT NOT NULL, invoice TEXT NOT NULL, "
    "transType TEXT NOT NULL, amount INTEGER NOT NULL, tip INTEGER NOT NULL, voided INTEGER NOT NULL, "
    "settled INTEGER NOT NULL, approved INTEGER NOT NULL, time INTEGER NOT NULL, approvalCode TEXT NOT NULL, "
    "lastFour TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS counter (name TEXT PRIMARY KEY, value INTEGER NOT NULL);";

constexpr const char* kNextReference = "nextReference";

using simhttp::columnText;

} // namespace

ChargeBook::ChargeBook(const std::filesystem::path& folder)
    : connection_(simhttp::openInFolder(folder, kFileName, kSchema, "gatewaysim", "what it keeps")) {}

ChargeBook::~ChargeBook() = default;

// When a statement cannot be prepared, its part of Held stays empty. nextReference stays 0 when
// there is no counter row yet.
ChargeBook::Held ChargeBook::read() {
    Held held;
    Error error;
    if (SqlStatement* rows = connection_->statement(
            "SELECT reference, invoice, transType, amount, tip, voided, settled, approved, time, approvalCode, "
            "lastFour FROM kept ORDER BY position",
            &error)) {
        StatementUse use(rows);
        // Columns are read in KeptTransaction's member order. Flags are stored as integers, and
        // any nonzero value reads back as true.
        while (use->step() == SQLITE_ROW)
            held.kept.push_back({columnText(*rows, 0), columnText(*rows, 1), columnText(*rows, 2), rows->columnInt(3),
                                 rows->columnInt(4), rows->columnInt(5) != 0, rows->columnInt(6) != 0,
                                 rows->columnInt(7) != 0, rows->columnInt(8), columnText(*rows, 9),
                                 columnText(*rows, 10)});
    }
    if (SqlStatement* counter = connection_->statement("SELECT value FROM counter WHERE name = ?", &error)) {
        StatementUse use(counter);
        use->bindTextInPlace(1, kNextReference);
        if (use->step() == SQLITE_ROW) held.nextReference = static_cast<long>(counter->columnInt(0));
    }
    return held;
}

std::optional<std::string> ChargeBook::write(const std::vector<KeptTransaction>& kept,
                                             const std::vector<size_t>& changed, long nextReference) {
    Error error;
    // BEGIN IMMEDIATE takes the write lock before any row is touched, so a busy file fails here
    // with nothing to undo.
    if (!connection_->exec("BEGIN IMMEDIATE", &error)) return error.localizedDescription();
    // True only when the statement was prepared and ran to completion. A failed prepare has
    // already filled error, so only a failed step needs lastError().
    auto done = [&](SqlStatement* statement) {
        if (statement && statement->step() == SQLITE_DONE) return true;
        if (statement) error = connection_->lastError();
        return false;
    };
    bool written = true;
    // INSERT OR REPLACE keyed on position overwrites an index already stored and adds a row for a
    // new one. The loop stops at the first failure, and an empty list writes only the counter.
    for (size_t position : changed) {
        const KeptTransaction& t = kept[position];
        SqlStatement* row = connection_->statement(
            "INSERT OR REPLACE INTO kept (position, reference, invoice, transType, amount, tip, voided, settled, "
            "approved, time, approvalCode, lastFour) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            &error);
        StatementUse use(row);
        if (row) {
            row->bindInt(1, static_cast<int64_t>(position));
            row->bindTextInPlace(2, t.reference);
            row->bindTextInPlace(3, t.invoice);
            row->bindTextInPlace(4, t.transType);
            row->bindInt(5, t.amountCents);
            row->bindInt(6, t.tipCents);
            row->bindInt(7, t.voided);
            row->bindInt(8, t.settled);
            row->bindInt(9, t.approved);
            row->bindInt(10, t.time);
            row->bindTextInPlace(11, t.approvalCode);
            row->bindTextInPlace(12, t.lastFour);
        }
        if (!(written = done(row))) break;
    }
    if (written) {
        SqlStatement* counter =
            connection_->statement("INSERT OR REPLACE INTO counter (name, value) VALUES (?, ?)", &error);
        StatementUse use(counter);
        if (counter) {
            counter->bindTextInPlace(1, kNextReference);
            counter->bindInt(2, nextReference);
        }
        written = done(counter);
    }
    if (written && connection_->exec("COMMIT", &error)) return std::nullopt;
    // Any failure rolls back everything written since BEGIN. The rollback's own error goes into a
    // separate Error, so the first reason is the one returned.
    Error ignored;
    connection_->exec("ROLLBACK", &ignored);
    return error.localizedDescription();
}

} // namespace tavlo::gatewaysim
