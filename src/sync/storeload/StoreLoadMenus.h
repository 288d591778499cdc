#pragma once

#include "sync/storeload/StoreLoadCatalogue.h"
#include "sync/storeload/StoreLoadReader.h"
#include "sync/storeload/StoredSectionItems.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavlo {

// Readers of the menu structure of a store-data reply: sections with their items and
// sub-sections, schedules, and menus with their sides, sections, schedules, areas and charges.
// Sections and items get one running order within their menu: a menu's sections, sub-sections
// included, sort by one `sequence`, each sub-section right after its parent.
class StoreLoadMenus {
public:
    StoreLoadMenus(StoreLoadReader& reader, StoreLoadCatalogue& catalogue)
        : r_(reader), catalogue_(catalogue), storedItems_(reader.context(), reader.index()) {}

    xmlNodePtr updateSections(xmlNodePtr node);
    xmlNodePtr updateSchedules(xmlNodePtr node);
    // A run of `menu` elements. A new menu without `seq` takes the next number after the base,
    // which carries over from run to run within a load.
    xmlNodePtr updateMenus(xmlNodePtr node);
    int32_t menuSequenceBase() const { return menuSequenceBase_; }
    void setMenuSequenceBase(int32_t base) { menuSequenceBase_ = base; }

    // Places a section and its sub-sections in the menu after `base`; answers the highest
    // sequence it gave.
    int32_t associateSection(const ManagedObjectPtr& section, const ManagedObjectPtr& menu, int32_t base);
    // Renumbers the sections of the section's menu that follow it from n + 1 on.
    void resequenceAfter(const ManagedObjectPtr& section, int32_t n);

    // The ids of every section below the section, depth first: each sub-section's id (in
    // sequence order) followed by the ids below it. A section met a second time (sections that
    // list each other in a ring) is not followed again.
    std::vector<std::string> subSectionIds(const ManagedObjectPtr& section) const;
    // Deletes from the store every section of the owner's `sections` (a menu's or a section's)
    // whose id the latest ids do not list.
    void removeOldSections(const ManagedObjectPtr& owner, const std::vector<std::string>& latestIds);

private:
    void associateItems(const ManagedObjectPtr& section, const std::vector<std::string>& ids, bool isNew);
    void associateSubSections(const ManagedObjectPtr& section, const std::vector<std::string>& ids, bool isNew);
    void associateSides(const ManagedObjectPtr& menu, const std::vector<std::string>& ids);
    void readMenu(xmlNodePtr node);
    int32_t placeSection(const ManagedObjectPtr& section, const ManagedObjectPtr& menu, int32_t base,
                         std::unordered_set<const ManagedObject*>& path);

    // Sets the menu of the section's items: those it listed in this load, else those the store
    // holds under it.
    void placeItems(const ManagedObjectPtr& section, const ManagedObjectPtr& menu);

    StoreLoadReader& r_;
    StoreLoadCatalogue& catalogue_;
    int32_t menuSequenceBase_ = 0;
    // Section -> the items it listed, by primary key (the rows may be let go and read again
    // meanwhile), and the menu they were last set in.
    struct ListedItems {
        std::vector<int64_t> items;
        int64_t menu = 0;
    };
    std::unordered_map<int64_t, ListedItems> sectionItems_;
    StoredSectionItems storedItems_;
    // Past the first few stored sections of a run, their items are read many sections at once.
    static constexpr size_t kSectionsOneByOne = 8;
    size_t storedSectionsMet_ = 0; // in the run of sections
    // The menus whose sections were renumbered, by primary key, with their lists of sections as
    // read (the keys, and the rows kept at hand), and the sections renumbered (resequenceAfter).
    // Their order too (sequence, place in the list), as of the count of section changes it was
    // made at, and the count the list was last compared at.
    struct MenuSections {
        ManagedObjectPtr menu;
        std::vector<int64_t> keys;
        std::vector<ManagedObjectPtr> sections;
        std::vector<std::pair<int32_t, size_t>> order;
        uint64_t ordered = 0, listed = 0;
    };
    std::unordered_map<int64_t, MenuSections> menuSections_;
    std::vector<ManagedObjectPtr> atHand_;
    // Counts the changes of sections that may reorder a menu's sections, or change its list, other
    // than their sequences set here: a section deleted or moved to another menu, a run of sections
    // begun (what came before it may have changed them).
    uint64_t sectionsChanged_ = 1;
    // The menu (by key) and place in its list of each section of the lists kept at hand.
    std::unordered_map<const ManagedObject*, std::pair<int64_t, size_t>> placeInMenu_;
    // Sets a section's sequence, in the order kept at hand of its menu's list too.
    void setSequence(const ManagedObjectPtr& section, int32_t sequence);
    // Sets a section's menu, counting a change.
    void setMenu(const ManagedObjectPtr& section, const ManagedObjectPtr& menu);
    static const AttributeDescription& sequenceOf(const ManagedObject& section);
};

} // namespace tavlo
