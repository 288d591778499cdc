// Indexes that a held write drops and builds again, each whole, before it commits.
#include "platform/store/ObjectContext.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavlo {

void ObjectContext::deferIndexes(std::string_view entity) {
    const EntityDescription& e = model().requireEntity(entity);
    if (!writeHeld_) throw std::logic_error("Indexes are deferred only inside a held write");
    if (!settleHeldBatch(nullptr)) return;
    // The table's own indexes, those SQLite makes for its keys aside (they have no statement).
    SqlStatement* definitions = connection_->statement(
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL", nullptr);
    if (!definitions) return;
    std::vector<std::pair<std::string, std::string>> indexes;
    {
        StatementUse use(definitions);
        definitions->bind(1, e.name());
        while (definitions->step() == SQLITE_ROW)
            indexes.emplace_back(definitions->column(0, AttributeType::Text).text().value_or(""),
                                 definitions->column(1, AttributeType::Text).text().value_or(""));
    }
    // An index already deferred is not there; one that cannot be dropped is kept row by row. The
    // table is filled again before the index is built anew, and its pages serve the new rows.
    FastSecureDelete freeing(*connection_);
    for (auto& [name, sql] : indexes)
        if (connection_->exec("DROP INDEX " + quoteName(name), nullptr))
            deferredIndexes_.push_back({&e, std::move(sql)});
}

bool ObjectContext::finishHeldInserts(std::string_view entity) {
    const EntityDescription& e = model().requireEntity(entity);
    bool finished = false;
    if (holdsInserts(e) && !heldWrite_.writesAtEachFlush(e)) {
        heldWrite_.writeAtEachFlush(e);
        finished = true;
    }
    for (DeferredIndex& index : deferredIndexes_)
        if (index.entity == &e && !index.atFlush) index.atFlush = finished = true;
    return finished;
}

void ObjectContext::takeFinishedIndexes(std::vector<std::string>& indexes) {
    std::erase_if(deferredIndexes_, [&](DeferredIndex& index) {
        if (index.atFlush) indexes.push_back(std::move(index.definition));
        return index.atFlush;
    });
}

bool ObjectContext::buildDeferredIndexes(Error* error) {
    std::vector<std::string> indexes;
    for (DeferredIndex& index : deferredIndexes_) indexes.push_back(std::move(index.definition));
    deferredIndexes_.clear();
    return HeldWrite::buildIndexes(*connection_, indexes, error);
}

} // namespace tavlo
