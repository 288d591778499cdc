#pragma once

#include "platform/store/ObjectContext.h"
#include "sync/storeload/StoreLoadIndex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlo {

// The items of a run of stored sections as the file holds them (section, menu, sequence), read
// for many sections at once instead of each section's items as objects: a sync that sends every
// section again mostly finds each section's items where they were, and sets only the sequences
// that changed, by key. Kept in step with what the load changes: a row set here is noted, a row
// set through its object is forgotten (its section then sets its items through their objects
// too), and a delete in the run forgets them all.
class StoredSectionItems {
public:
    StoredSectionItems(ObjectContext& context, StoreLoadIndex& index);

    // Reads the items of the section unless they were read: with those of the sections whose keys
    // follow its own, more each time (a run of sections mostly comes in the order of their keys).
    void readFrom(int64_t section);
    void forgetAll();
    // A row set through its object (or packed) from now on.
    void forget(int64_t item) { items_.erase(item); }
    // A section whose items the context sets through their objects from now on, until read again.
    void forgetSection(int64_t section) { bySection_.erase(section); }

    // Sets the items of the section, in its menu, to those the ids list, in their order, as their
    // objects would be set, when the rows read show the section holds just those (each listed at
    // least once, by the id it holds), each already in the menu, and the context holds none of
    // them: only changed sequences are written, by key. Answers the items' keys in the order
    // listed through `listed`. False, changing nothing, otherwise.
    bool setItems(int64_t section, int64_t menu, const std::vector<std::string>& ids, std::vector<int64_t>& listed);

private:
    struct Row {
        int64_t section = 0, menu = 0;
        int64_t sequence = 0;
        bool sequenceNil = true, hasId = false;
        std::string id;
    };
    ObjectContext& context_;
    StoreLoadIndex& index_;
    const EntityDescription& itemEntity_;
    const RelationshipDescription& itemSection_;
    const AttributeDescription& itemSequence_;
    int64_t readAhead_ = 0;                                       // sections read at the next read
    std::unordered_map<int64_t, Row> items_;                      // by item key
    std::unordered_map<int64_t, std::vector<int64_t>> bySection_; // section key -> its items as read
    std::vector<std::pair<std::string_view, int64_t>> members_;   // setItems' rows of the section by id
    std::vector<std::pair<int64_t, int32_t>> placed_;             // and the items' keys and sequences
};

} // namespace tavlo
