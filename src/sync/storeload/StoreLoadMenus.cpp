#include "sync/storeload/StoreLoadMenus.h"

#include "core/util/TavloLog.h"
#include "platform/foundation/DateFormatter.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tavlo {

namespace {

using Reader = StoreLoadReader;

// The sections in the order of their sequences, those of one sequence in the order given. A sync
// puts a menu's sections in order again for each section it reads: each sequence is read once.
std::vector<ManagedObjectPtr> bySequence(std::vector<ManagedObjectPtr> sections) {
    std::vector<std::pair<int32_t, size_t>> order(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) order[i] = {sections[i]->int32("sequence"), i};
    if (std::is_sorted(order.begin(), order.end())) return sections;
    std::sort(order.begin(), order.end()); // the places break the ties
    std::vector<ManagedObjectPtr> sorted;
    sorted.reserve(sections.size());
    for (const auto& [sequence, i] : order) sorted.push_back(std::move(sections[i]));
    return sorted;
}

// What a section sets in each of its items.
struct ItemParts {
    explicit ItemParts(const Model& model)
        : entity(model.requireEntity("Item")), section(part(entity.relationshipNamed("section"))),
          menu(part(entity.relationshipNamed("menu"))), sequence(part(entity.attributeNamed("sequence"))) {}
    template <class Part> static const Part& part(const Part* found) {
        if (!found) throw std::logic_error("The store's items lack a part a section sets");
        return *found;
    }
    const EntityDescription& entity;
    const RelationshipDescription& section;
    const RelationshipDescription& menu;
    const AttributeDescription& sequence;
};

int64_t keyOf(const ManagedObjectPtr& row) { return row ? row->objectID().primaryKey() : 0; }

} // namespace

xmlNodePtr StoreLoadMenus::updateSections(xmlNodePtr node) {
    storedSectionsMet_ = 0;
    ++sectionsChanged_; // what came before the run may have changed sections
    for (; Reader::isNamed(node, "section"); node = Reader::next(node)) {
        bool inserted = false;
        ManagedObjectPtr section = r_.rowFor(node, "Section", "sectionId", &inserted);
        if (!section) continue;
        // A sync of a few sections reads their items one section at a time, as objects. A section
        // made now may have a key whose items were read before it was made.
        if (inserted) storedItems_.forgetSection(keyOf(section));
        else if (++storedSectionsMet_ > kSectionsOneByOne) storedItems_.readFrom(keyOf(section));
        XmlFields xml(node, r_.doc());
        section->setValue("name", xml.text("sectionName"));
        associateItems(section, xml.texts("itemId"), inserted);
        associateSubSections(section, xml.texts("sectionId"), inserted);
        catalogue_.associatePreparationCharges(StoreLoadCatalogue::ChargeOwner::Section, section, xml);
    }
    storedItems_.forgetAll();
    return node;
}

void StoreLoadMenus::associateItems(const ManagedObjectPtr& section, const std::vector<std::string>& ids, bool isNew) {
    // A section new to this load has no items yet (reading its list would weigh every new item).
    // The items it lists still are set through the objects its list read, not looked up again.
    ManagedObjectPtr menu = section->toOne("menu");
    ObjectContext& context = r_.context();
    const int64_t sectionKey = keyOf(section), menuKey = keyOf(menu);
    ListedItems& listed = sectionItems_[sectionKey];
    std::vector<int64_t>& items = listed.items;
    items.clear();
    listed.menu = menuKey;
    if (!isNew && storedItems_.setItems(sectionKey, menuKey, ids, items)) return;
    items.clear();
    std::unordered_map<std::string, ManagedObjectPtr> kept;
    if (!isNew) {
        std::unordered_set<std::string> listedIds(ids.begin(), ids.end());
        for (const ManagedObjectPtr& item : section->toMany("items")) {
            std::optional<std::string> id = item->text("itemId");
            if (id && listedIds.count(*id)) {
                kept.emplace(std::move(*id), item);
                continue;
            }
            section->removeFrom("items", item);
            r_.context().deleteObject(item);
            storedItems_.forgetAll();
        }
    }
    const ItemParts parts(context.model());
    int32_t sequence = 0;
    for (const std::string& id : ids) {
        if (auto member = kept.find(id); member != kept.end()) {
            const ManagedObjectPtr& item = member->second;
            storedItems_.forget(keyOf(item));
            item->setToOne(parts.menu, menu);
            item->setValue(parts.sequence, ++sequence);
            items.push_back(keyOf(item));
            continue;
        }
        const ObjectID found = r_.index().findID("Item", "itemId", id);
        if (!found.isValid()) {
            TAVLO_LOG_MAIL("Unable to find item %@ for section", id);
            continue;
        }
        const int64_t key = found.primaryKey();
        storedItems_.forget(key);
        ++sequence;
        // An item the load holds packed is set there, as its object's setters would set it.
        if (!context.changeHeld(parts.entity, key, {{&parts.sequence, Value(sequence)}},
                                {{&parts.section, sectionKey}, {&parts.menu, menuKey}})) {
            ManagedObjectPtr item = context.object(parts.entity, key);
            section->addTo("items", item);
            item->setToOne(parts.menu, menu);
            item->setValue(parts.sequence, sequence);
        }
        items.push_back(key);
    }
}

void StoreLoadMenus::placeItems(const ManagedObjectPtr& section, const ManagedObjectPtr& menu) {
    auto read = sectionItems_.find(keyOf(section));
    if (read == sectionItems_.end()) {
        for (const ManagedObjectPtr& item : section->toMany("items")) {
            storedItems_.forget(keyOf(item));
            item->setToOne("menu", menu);
        }
        return;
    }
    const int64_t sectionKey = keyOf(section), menuKey = keyOf(menu);
    // Each item it listed was set in that menu then, and one a later section took over is that
    // section's: none is read again.
    if (read->second.menu == menuKey) return;
    read->second.menu = menuKey;
    ObjectContext& context = r_.context();
    const ItemParts parts(context.model());
    for (int64_t key : read->second.items) {
        storedItems_.forget(key);
        // A later section may have taken an item over.
        if (std::optional<int64_t> owner = context.heldToOne(parts.entity, key, parts.section)) {
            if (*owner == sectionKey) context.changeHeld(parts.entity, key, {}, {{&parts.menu, menuKey}});
            continue;
        }
        ManagedObjectPtr item = context.object(parts.entity, key);
        if (item && item->toOneID("section") == section->objectID() && !item->isDeleted())
            item->setToOne(parts.menu, menu);
    }
}

void StoreLoadMenus::associateSubSections(const ManagedObjectPtr& section, const std::vector<std::string>& ids,
                                          bool isNew) {
    const int32_t base = section->int32("sequence");
    ManagedObjectPtr menu = section->toOne("menu");
    std::unordered_set<std::string> listed(ids.begin(), ids.end());
    // A section new to this load has no sub-sections yet: its list is not read (a read of the file
    // would wait for the rows being written beside).
    for (const ManagedObjectPtr& sub : isNew ? std::vector<ManagedObjectPtr>() : section->toMany("sections")) {
        std::optional<std::string> id = sub->text("sectionId");
        if (id && listed.count(*id)) continue;
        section->removeFrom("sections", sub);
        if (menu) menu->removeFrom("sections", sub);
        r_.context().deleteObject(sub);
        ++sectionsChanged_;
        storedItems_.forgetAll();
    }
    resequenceAfter(section, base + static_cast<int32_t>(ids.size()));
    int32_t sequence = base;
    for (const std::string& id : ids) {
        ManagedObjectPtr sub = r_.index().find("Section", "sectionId", id);
        if (!sub) {
            TAVLO_LOG_MAIL("Unable to find section %@ for section", id);
            continue;
        }
        if (sub == section) {
            TAVLO_LOG_MAIL("Section %@ is listed below itself", id);
            continue;
        }
        section->addTo("sections", sub);
        setSequence(sub, ++sequence);
        setMenu(sub, menu);
        placeItems(sub, menu);
    }
}

void StoreLoadMenus::setSequence(const ManagedObjectPtr& section, int32_t sequence) {
    const AttributeDescription& attribute = sequenceOf(*section);
    const Value& was = section->value(attribute);
    if (was.kind() == Value::Kind::Integer && was.integer() == sequence) return;
    section->setValue(attribute, sequence);
    // The order of the menu whose list holds it, kept at hand, takes the new sequence.
    auto held = placeInMenu_.find(section.get());
    if (held == placeInMenu_.end()) return;
    auto at = menuSections_.find(held->second.first);
    if (at == menuSections_.end() || at->second.ordered != sectionsChanged_) return;
    std::vector<std::pair<int32_t, size_t>>& order = at->second.order;
    auto entry =
        std::find_if(order.begin(), order.end(), [&](const auto& e) { return e.second == held->second.second; });
    if (entry == order.end()) return;
    entry->first = sequence;
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
}

void StoreLoadMenus::setMenu(const ManagedObjectPtr& section, const ManagedObjectPtr& menu) {
    if (section->toOneID("menu").primaryKey() == keyOf(menu)) return;
    section->setToOne("menu", menu);
    ++sectionsChanged_;
}

const AttributeDescription& StoreLoadMenus::sequenceOf(const ManagedObject& section) {
    const AttributeDescription* sequence = section.entity().attributeNamed("sequence");
    if (!sequence) throw std::logic_error("The store's sections have no sequence");
    return *sequence;
}

void StoreLoadMenus::resequenceAfter(const ManagedObjectPtr& section, int32_t n) {
    ManagedObjectPtr menu = section->toOne("menu");
    if (!menu) return;
    // Each section of a menu renumbers those after it: the menu, with its list, and its sections
    // stay at hand for the load, read again only when the list changed, instead of being read
    // again (from the file, or as objects from the context) for each. Their order stays at hand
    // too, until a section's sequence is set elsewhere or a section goes.
    MenuSections& at = menuSections_[keyOf(menu)];
    // The list is compared with the one kept only when a section may have joined or left it.
    bool same = at.menu == menu && at.listed == sectionsChanged_;
    if (!same) {
        const std::set<int64_t>& keys = menu->memberKeys("sections");
        same = at.menu == menu && std::equal(keys.begin(), keys.end(), at.keys.begin(), at.keys.end());
        at.listed = sectionsChanged_;
    }
    if (!same) {
        at.menu = menu;
        for (const ManagedObjectPtr& was : at.sections)
            if (auto place = placeInMenu_.find(was.get());
                place != placeInMenu_.end() && place->second.first == keyOf(menu))
                placeInMenu_.erase(place);
        at.sections = menu->toMany("sections");
        const std::set<int64_t>& read = menu->memberKeys("sections");
        at.keys.assign(read.begin(), read.end());
        at.ordered = 0;
        for (size_t i = 0; i < at.sections.size(); ++i) placeInMenu_[at.sections[i].get()] = {keyOf(menu), i};
    }
    atHand_.push_back(section);
    const AttributeDescription& sequence = sequenceOf(*section);
    if (at.ordered != sectionsChanged_) {
        // In the order of their sequences, those of one sequence in the list's order (as bySequence).
        at.order.clear();
        for (size_t i = 0; i < at.sections.size(); ++i)
            if (!at.sections[i]->isDeleted())
                at.order.emplace_back(static_cast<int32_t>(at.sections[i]->value(sequence).integer()), i);
        if (!std::is_sorted(at.order.begin(), at.order.end())) std::sort(at.order.begin(), at.order.end());
        at.ordered = sectionsChanged_;
    }
    bool after = false;
    for (auto& [place, i] : at.order) {
        // A section already in its place is left as it is (its sequence is at least 1, never nil).
        // Those renumbered keep their order: each follows the one before.
        if (after && place != ++n) {
            at.sections[i]->setValue(sequence, n);
            place = n;
        } else if (!after) {
            after = at.sections[i] == section;
        }
    }
}

std::vector<std::string> StoreLoadMenus::subSectionIds(const ManagedObjectPtr& section) const {
    std::vector<std::string> ids;
    std::unordered_set<const ManagedObject*> seen{section.get()};
    std::function<void(const ManagedObjectPtr&)> below = [&](const ManagedObjectPtr& parent) {
        for (const ManagedObjectPtr& sub : bySequence(parent->toMany("sections"))) {
            if (!seen.insert(sub.get()).second) continue;
            if (std::optional<std::string> id = sub->text("sectionId")) ids.push_back(*id);
            below(sub);
        }
    };
    below(section);
    return ids;
}

void StoreLoadMenus::removeOldSections(const ManagedObjectPtr& owner, const std::vector<std::string>& latestIds) {
    std::unordered_set<std::string> latest(latestIds.begin(), latestIds.end());
    for (const ManagedObjectPtr& section : owner->toMany("sections")) {
        std::optional<std::string> id = section->text("sectionId");
        if (!id || !latest.count(*id)) {
            r_.context().deleteObject(section);
            ++sectionsChanged_;
        }
    }
}

xmlNodePtr StoreLoadMenus::updateSchedules(xmlNodePtr node) {
    DateFormatter daily("HH:mm:ss");
    for (; Reader::isNamed(node, "schedule"); node = Reader::next(node)) {
        ManagedObjectPtr schedule = r_.rowFor(node, "Schedule", "scheduleId");
        if (!schedule) continue;
        XmlFields xml(node, r_.doc());
        schedule->setValue("startDate", xml.time("startDate").value_or(Date(0)));
        schedule->setValue("endDate", xml.time("endDate").value_or(Date(0)));
        for (const char* field : {"startDailyTime", "endDailyTime"}) {
            std::optional<std::string> text = xml.text(field);
            schedule->setValue(field, text ? daily.dateFromString(*text) : std::nullopt);
        }
        schedule->setValue("daysOfWeek", xml.text("daysOfWeek"));
        schedule->setValue("disabled", xml.flag("disabled"));
    }
    return node;
}

xmlNodePtr StoreLoadMenus::updateMenus(xmlNodePtr node) {
    for (; Reader::isNamed(node, "menu"); node = Reader::next(node)) readMenu(node);
    return node;
}

void StoreLoadMenus::readMenu(xmlNodePtr node) {
    bool inserted = false;
    ManagedObjectPtr menu = r_.rowFor(node, "Menu", "menuId", &inserted);
    if (!menu) return;
    XmlFields xml(node, r_.doc());
    std::optional<std::string> name = xml.text("menuName");
    menu->setValue("name", name ? *name : std::string("_"));
    menu->setValue("disabled", xml.flag("disabled"));
    if (xml.has("seq")) menu->setValue("sequence", xml.integer("seq"));
    else if (inserted) menu->setValue("sequence", ++menuSequenceBase_);

    if (xml.has("sideItemId")) associateSides(menu, xml.texts("sideItemId"));
    if (xml.has("sectionId")) {
        int32_t base = 0;
        for (const std::string& id : xml.texts("sectionId")) {
            if (ManagedObjectPtr section = r_.index().find("Section", "sectionId", id))
                base = associateSection(section, menu, base);
            else TAVLO_LOG_MAIL("Unable to find section %@ for section", id);
        }
    }
    catalogue_.associatePreparationCharges(StoreLoadCatalogue::ChargeOwner::Menu, menu, xml);
    r_.associate(menu, "schedules", "Schedule", "scheduleId", xml.texts("scheduleId"), false,
                 [](const std::string& id) { TAVLO_LOG_MAIL("Unable to find schedule %@", id); });
    r_.associate(menu, "areas", "Area", "areaId", xml.texts("areaId"), false, [](const std::string& id) {
        if (id != "-1") TAVLO_LOG_MAIL("Unable to find area %@", id);
    });
}

void StoreLoadMenus::associateSides(const ManagedObjectPtr& menu, const std::vector<std::string>& ids) {
    std::unordered_set<std::string> listed(ids.begin(), ids.end());
    for (const ManagedObjectPtr& side : menu->toMany("sides")) {
        std::optional<std::string> id = side->text("sideId");
        if (!id || !listed.count(*id)) menu->removeFrom("sides", side);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        ManagedObjectPtr side = r_.index().find("Side", "sideId", ids[i]);
        if (!side) {
            TAVLO_LOG_MAIL("Unable to find side %@", ids[i]);
            continue;
        }
        side->setValue("sequence", static_cast<int32_t>(i));
        menu->addTo("sides", side);
    }
}

int32_t StoreLoadMenus::associateSection(const ManagedObjectPtr& section, const ManagedObjectPtr& menu, int32_t base) {
    std::unordered_set<const ManagedObject*> path;
    return placeSection(section, menu, base, path);
}

int32_t StoreLoadMenus::placeSection(const ManagedObjectPtr& section, const ManagedObjectPtr& menu, int32_t base,
                                     std::unordered_set<const ManagedObject*>& path) {
    const int32_t own = section->int32("sequence");
    const int32_t placed = (own == 0 ? 1 : own) + base;
    setSequence(section, placed);
    setMenu(section, menu);
    placeItems(section, menu);
    path.insert(section.get());
    int32_t b = placed, best = placed;
    for (const ManagedObjectPtr& sub : bySequence(section->toMany("sections"))) {
        // Sections that list each other in a ring would be placed without end.
        if (path.count(sub.get())) {
            TAVLO_LOG_MAIL("Section %@ is listed below itself", sub->text("sectionId"));
            continue;
        }
        int32_t r = placeSection(sub, menu, b, path);
        best = std::max(best, r);
        if (r != sub->int32("sequence")) b = r;
    }
    path.erase(section.get());
    return best;
}

} // namespace tavlo
