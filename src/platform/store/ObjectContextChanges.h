#pragma once

#include "platform/store/EntityDescription.h"
#include "platform/store/ObjectID.h"

#include <cstdint>
#include <vector>

namespace tavlo {

class ObjectContext;
class ObjectStore;

// What a save changed: the object of the did-save notification.
struct ObjectContextChanges {
    const ObjectStore* store = nullptr;
    const ObjectContext* context = nullptr;
    std::vector<ObjectID> inserted, updated, deleted;
    // Rows inserted packed (ObjectContext::holdInserts), not listed in `inserted`: runs of keys
    // that follow each other, as a large load writes a hundred thousand of them.
    struct KeyRun {
        const EntityDescription* entity;
        int64_t first;
        int64_t count;
    };
    std::vector<KeyRun> insertedRuns;
    // Rows a held write updated by their keys (ObjectContext::updateRow), not listed in `updated`:
    // runs of keys that follow each other, as a whole-store sync updates a hundred thousand of them.
    std::vector<KeyRun> updatedRuns;
    // Tables a held write emptied whole (ObjectContext::deleteAll): every row each held before the
    // save went, each not listed in `deleted`. Rows the save put in them after are in `inserted`.
    std::vector<const EntityDescription*> emptied;

    // Every inserted row's id: those of `inserted`, then the runs'.
    std::vector<ObjectID> insertedIDs() const;
    // Every updated row's id, those of `updated` then the runs', to `each` / in a list.
    template <class Each> void forEachUpdated(Each each) const {
        for (const ObjectID& id : updated) each(id);
        for (const KeyRun& run : updatedRuns)
            for (int64_t pk = run.first; pk < run.first + run.count; ++pk) each(ObjectID(run.entity, pk));
    }
    std::vector<ObjectID> updatedIDs() const;
};

} // namespace tavlo
