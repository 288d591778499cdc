#include "sync/storeload/StoredSectionItems.h"

#include <algorithm>
#include <stdexcept>

namespace tavlo {

namespace {

template <class Part> const Part& required(const Part* found) {
    if (!found) throw std::logic_error("The store's items lack a part a section sets");
    return *found;
}

} // namespace

StoredSectionItems::StoredSectionItems(ObjectContext& context, StoreLoadIndex& index)
    : context_(context), index_(index), itemEntity_(context.model().requireEntity("Item")),
      itemSection_(required(itemEntity_.relationshipNamed("section"))),
      itemSequence_(required(itemEntity_.attributeNamed("sequence"))) {}

void StoredSectionItems::forgetAll() {
    items_.clear();
    bySection_.clear();
}

void StoredSectionItems::readFrom(int64_t section) {
    constexpr int64_t kFirstRead = 16, kLargestRead = 1024;
    if (bySection_.count(section)) return;
    readAhead_ = std::clamp(2 * readAhead_, kFirstRead, kLargestRead);
    std::vector<int64_t> sections;
    sections.reserve(static_cast<size_t>(readAhead_));
    for (int64_t key = section; key < section + readAhead_; ++key)
        if (!bySection_.count(key)) sections.push_back(key);
    Error error;
    StoredRows rows = context_.fetchRowsLinkedTo("Item", "section", sections, {"itemId", "menu", "sequence"}, &error);
    if (error.isSet()) return; // these sections' items through their objects
    for (int64_t key : sections) bySection_[key].clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The file's row now: a row the context holds is not taken from it (seesAsStored).
        Row& row = items_[rows.key(i)];
        row.section = rows.owner(i);
        const std::optional<std::string_view> id = rows.textView(i, 0);
        row.hasId = id.has_value();
        row.id.assign(id.value_or(""));
        row.menu = rows.integer(i, 1);
        row.sequenceNil = rows.isNil(i, 2);
        row.sequence = rows.integer(i, 2);
        bySection_[row.section].push_back(rows.key(i));
    }
}

bool StoredSectionItems::setItems(int64_t section, int64_t menu, const std::vector<std::string>& ids,
                                  std::vector<int64_t>& listed) {
    listed.clear();
    auto held = bySection_.find(section);
    if (!context_.isWriting() || held == bySection_.end() || context_.hasChangedLinksTo(itemSection_, section))
        return false;
    // The rows read under the section must still be its own, as the file holds them, in its menu,
    // each under an id of its own: the items the ids name among them (as their objects would be).
    members_.clear();
    for (int64_t key : held->second) {
        auto row = items_.find(key);
        if (row == items_.end() || row->second.section != section || row->second.menu != menu || !row->second.hasId ||
            !context_.seesAsStored(itemEntity_, key))
            return false;
        members_.emplace_back(row->second.id, key);
    }
    std::sort(members_.begin(), members_.end());
    if (std::adjacent_find(members_.begin(), members_.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }) != members_.end())
        return false;
    placed_.clear();
    int32_t sequence = 0;
    for (const std::string& id : ids) {
        // An id of no item, or of an item to take in from elsewhere, is set through the objects.
        auto member = std::lower_bound(members_.begin(), members_.end(), id,
                                       [](const auto& m, const std::string& wanted) { return m.first < wanted; });
        if (member == members_.end() || member->first != id) return false;
        listed.push_back(member->second);
        placed_.emplace_back(member->second, ++sequence);
    }
    // Each item keeps the last place it was listed at; one not listed would be dropped.
    std::stable_sort(placed_.begin(), placed_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t distinct = 0;
    for (size_t i = 0; i < placed_.size(); ++i)
        if (i + 1 == placed_.size() || placed_[i + 1].first != placed_[i].first) ++distinct;
    if (distinct != members_.size()) return false;
    for (size_t i = 0; i < placed_.size(); ++i) {
        if (i + 1 < placed_.size() && placed_[i + 1].first == placed_[i].first) continue;
        const auto [key, place] = placed_[i];
        const Row& row = items_[key];
        if (!row.sequenceNil && row.sequence == place) continue;
        const ObjectContext::HeldValue value{&itemSequence_, Value(place)};
        if (!context_.updateRow(itemEntity_, key, std::span(&value, 1), {}, ObjectContext::RowKnown::InFile))
            break; // the held write failed
    }
    // The section is set: its rows are not needed again (a later section that takes one over sets
    // it through its object).
    for (int64_t key : held->second) items_.erase(key);
    held->second.clear();
    return true;
}

} // namespace tavlo
