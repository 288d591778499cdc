/*
 * Applies a store load's catalogue elements (recipe groups, preparations, preparation groups,
 * recipes, items, sides, combo items and combo groups) to the object context. Each update method
 * walks a run of sibling elements that share one name and returns the first node past the run, so
 * the caller can go on to the next section. New recipes and items can be inserted as held rows
 * whose link rows skip the index. Such rows are recorded in recipesUnindexed_ or itemsUnindexed_,
 * and indexGroupsOf or indexLinksOf indexes their links before any indexed setRow touches them.
 * References to rows that cannot be found are mostly logged and skipped rather than failing the
 * load.
 */
#include "sync/storeload/StoreLoadCatalogue.h"
#include "sync/storeload/StoreLoadCatalogueColumns.h"

#include "core/util/TavloLog.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace tavlo {

using namespace catalogue;

namespace {

using Reader = StoreLoadReader;

// Per-owner names for preparation charges: the owner's id field, the charge link entity and its
// owner relationship, the tax entity on a charge and its relationship to the charge, and the two
// log formats for a missing preparation or tax.
struct ChargeFamily {
    const char* ownerId;
    const char* linkEntity;
    const char* ownerLink;
    const char* taxEntity;
    const char* taxLink;
    const char* missingPreparation;
    const char* missingTax;
};

// Indexes the table by the enum's integer value, so each row must sit at the integer value of the
// ChargeOwner it serves, and kind must be within the three rows.
const ChargeFamily& familyOf(StoreLoadCatalogue::ChargeOwner kind) {
    static const ChargeFamily families[] = {
        {"itemId", "ItemPreparation", "item", "TaxItemPreparation", "itemPreparation",
         "Unable to find preparation %@ for item %@", "Unable to find tax %@ for item %@"},
        {"sectionId", "SectionPreparation", "section", "TaxSectionPreparation", "sectionPreparation",
         "Unable to find preparation %@ for section %@", "Unable to find tax %@ for section %@"},
        {"menuId", "MenuPreparation", "menu", "TaxMenuPreparation", "menuPreparation",
         "Unable to find preparation %@ for menu %@", "Unable to find tax %@ for menu %@"},
    };
    return families[static_cast<int>(kind)];
}

} // namespace

// Writes name and disabled for each element in the run of recipeGroup siblings. An element for
// which rowFor gives no row is skipped.
xmlNodePtr StoreLoadCatalogue::updateRecipeGroups(xmlNodePtr node) {
    for (; Reader::isNamed(node, "recipeGroup"); node = Reader::next(node)) {
        ManagedObjectPtr group = r_.rowFor(node, "RecipeGroup", "recipeGroupId");
        if (!group) continue;
        XmlFields xml(node, r_.doc());
        group->setValue("name", xml.text("recipeGroupName"));
        group->setValue("disabled", xml.flag("disabled"));
    }
    return node;
}

// Names are shortened through Reader::shortName. Each itemTaxAmount child sets a TaxPreparation
// row for the preparation; a tax that cannot be found is only logged.
xmlNodePtr StoreLoadCatalogue::updatePreparations(xmlNodePtr node) {
    for (; Reader::isNamed(node, "preparation"); node = Reader::next(node)) {
        ManagedObjectPtr preparation = r_.rowFor(node, "Preparation", "preparationId");
        if (!preparation) continue;
        XmlFields xml(node, r_.doc());
        preparation->setValue("name", Reader::shortName(xml.text("preparationName")));
        preparation->setValue("announce", xml.text("preparationAnnouncerName"));
        preparation->setValue("price", xml.integer("price"));
        preparation->setValue("disabled", xml.flag("disabled"));
        taxAmounts(xml, "TaxPreparation", "preparation", preparation->objectID(), "amount", [&](const auto& taxId) {
            TAVLO_LOG_MAIL("Unable to find tax %@ for preparation %@", taxId, preparation->text("preparationId"));
        });
    }
    return node;
}

// Writes name, min and max counts and the storeWide flag for each group, then makes its
// preparation links match the element's list.
xmlNodePtr StoreLoadCatalogue::updatePreparationGroups(xmlNodePtr node) {
    for (; Reader::isNamed(node, "preparationGroup"); node = Reader::next(node)) {
        ManagedObjectPtr group = r_.rowFor(node, "PreparationGroup", "preparationGroupId");
        if (!group) continue;
        XmlFields xml(node, r_.doc());
        group->setValue("name", Reader::shortName(xml.text("preparationGroupName")));
        group->setValue("minimum", xml.integer("preparationGroupMinAllowed"));
        group->setValue("maximum", xml.integer("preparationGroupMaxAllowed"));
        group->setValue("storeWide", xml.flag("preparationGroupStoreWide"));
        associatePreparationGroupPreparations(group, xml);
    }
    return node;
}

// Makes the group's PreparationGroupPreparation rows match the listed preparation ids. Each found
// id gets a row whose sequence is its position among the found ids, and every existing link not
// set in this pass is deleted. For example, ids A, X, B with X missing give A sequence 0 and B
// sequence 1.
void StoreLoadCatalogue::associatePreparationGroupPreparations(const ManagedObjectPtr& group,
                                                               const XmlFields& element) {
    // Holds the keys of links set in this pass. It is a set so the delete check below is a lookup,
    // and an id listed twice counts only once.
    std::unordered_set<int64_t> kept;
    int32_t sequence = 0;
    for (const std::string& id : element.texts("preparationId")) {
        const ObjectID preparation = r_.index().findID("Preparation", "preparationId", id);
        if (!preparation.isValid()) {
            TAVLO_LOG_MAIL("Unable to find preparation %@ for group %@", id, group->text("preparationGroupId"));
            continue;
        }
        const ObjectID link = r_.index().setRow("PreparationGroupPreparation", {"preparationGroup", "preparation"},
                                                {group.get(), preparation}, {{"sequence", Value(sequence++)}});
        kept.insert(link.primaryKey());
    }
    // Runs after the set loop so links just written are already in the relationship and survive;
    // whatever is left was not listed and is deleted.
    for (const ManagedObjectPtr& link : group->toMany("preparationGroupPreparations"))
        if (!kept.count(link->objectID().primaryKey())) r_.context().deleteObject(link);
}

// Points the row's recipe relationship at the recipe named by recipeId. With no recipeId the
// existing link is left as it is. An id that cannot be found logs missingFormat with the recipe id
// and the element's id attribute, and also leaves the link unchanged.
void StoreLoadCatalogue::setRecipe(const ManagedObjectPtr& row, const XmlFields& element, const char* missingFormat) {
    std::optional<std::string> recipeId = element.text("recipeId");
    if (!recipeId) return;
    // By its id: a recipe the load holds packed stays packed.
    const ObjectID recipe = r_.index().findID("Recipe", "recipeId", *recipeId);
    const RelationshipDescription* link = row->entity().relationshipNamed("recipe");
    // An entity without a recipe relationship is a caller error rather than bad data, so this
    // throws instead of logging.
    if (!link) throw std::logic_error(row->entityName() + " has no recipe");
    if (recipe.isValid()) row->setToOne(*link, recipe);
    else TAVLO_LOG_MAIL(missingFormat, *recipeId, element.attribute("id"));
}

// For each recipe element three paths are tried in order: a held insert, updateStoredRecipe, then
// the general rowFor path. The general path writes the four recipe values, the group link when it
// is found, and the preparation group links. For a recipe that already existed it also deletes
// links the element no longer names. After the run, dropGroupLinksNotKept handles whatever
// keptGroupLinks_ recorded.
xmlNodePtr StoreLoadCatalogue::updateRecipes(xmlNodePtr node) {
    // The column descriptions are looked up once for the whole run and shared by all three paths.
    const RecipeColumns columns(r_.context().model());
    for (; Reader::isNamed(node, "recipe"); node = Reader::next(node)) {
        // Either call returning true means that path has already handled the element.
        if (insertHeldRecipe(node, columns) || updateStoredRecipe(node, columns)) continue;
        bool inserted = false;
        ManagedObjectPtr recipe = r_.rowFor(node, "Recipe", "recipeId", &inserted);
        if (!recipe) continue;
        XmlFields xml(node, r_.doc());
        const std::optional<std::string> recipeId = recipe->text("recipeId");
        for (auto& [attribute, value] : recipeValues(xml, columns)) recipe->setValue(*attribute, std::move(value));
        if (const ObjectID group = recipeGroup(xml, recipeId); group.isValid())
            recipe->setToOne(columns.recipeGroup, group);
        // The links it lists again are set where they are; those it no longer lists go.
        indexGroupsOf(recipe->objectID());
        // Keys of the links set for this element, searched linearly below.
        std::vector<int64_t> kept;
        setRecipePreparationGroups(recipe->objectID(), recipeId, xml, &kept);
        // A recipe inserted just now has no older links, so the delete scan is skipped.
        if (!inserted)
            for (const ManagedObjectPtr& link : recipe->toMany("recipePreparationGroups"))
                if (std::find(kept.begin(), kept.end(), link->objectID().primaryKey()) == kept.end())
                    r_.context().deleteObject(link);
    }
    dropGroupLinksNotKept(columns);
    return node;
}

// Each entry of readings is a pair (recipe key, start offset into links), kept in append order. A
// reading's links run from its offset to the next reading's offset, or to the end of links for the
// last reading. Only each recipe's latest reading counts. Every stored link row of those recipes
// whose key is not among that reading's links is deleted, and both buffers are emptied so the next
// run starts clean.
void StoreLoadCatalogue::dropGroupLinksNotKept(const RecipeColumns& columns) {
    std::vector<std::pair<int64_t, size_t>>& readings = keptGroupLinks_.readings;
    std::vector<int64_t>& links = keptGroupLinks_.links;
    if (readings.empty()) return;
    // A recipe read again keeps what its last reading named.
    std::vector<size_t> last(readings.size());
    // Indices are sorted by recipe key with stable_sort, so equal keys keep append order and the
    // last index of each group is the latest reading. Example: readings (7,0), (9,2), (7,3) over
    // five links sort to 0, 2, 1. Reading 0 is skipped because another 7 follows it, reading 2
    // keeps links[3..5) and reading 1 keeps links[2..3).
    std::iota(last.begin(), last.end(), size_t{0});
    std::stable_sort(last.begin(), last.end(),
                     [&](size_t a, size_t b) { return readings[a].first < readings[b].first; });
    std::vector<int64_t> recipes, kept;
    for (size_t i = 0; i < last.size(); ++i) {
        const size_t reading = last[i];
        // Skips a reading when the next one in sorted order has the same recipe, leaving only the
        // latest.
        if (i + 1 < last.size() && readings[last[i + 1]].first == readings[reading].first) continue;
        recipes.push_back(readings[reading].first);
        // The end comes from the reading's neighbour in append order, not in sorted order, because
        // the offsets follow append order.
        const size_t end = reading + 1 < readings.size() ? readings[reading + 1].second : links.size();
        kept.insert(kept.end(), links.begin() + static_cast<std::ptrdiff_t>(readings[reading].second),
                    links.begin() + static_cast<std::ptrdiff_t>(end));
    }
    readings.clear();
    links.clear();
    // Sorted so each stored key can be checked with binary_search.
    std::sort(kept.begin(), kept.end());
    ObjectContext& context = r_.context();
    const EntityDescription& link = *columns.preparationGroups.target;
    // Fetches every stored link row whose recipe is one of the recipes read, including links they
    // had before this load.
    const StoredRows stored = context.fetchRowsLinkedTo(link.name(), "recipe", recipes, {});
    for (size_t r = 0; r < stored.size(); ++r) {
        if (std::binary_search(kept.begin(), kept.end(), stored.key(r))) continue;
        // The object lookup may give null, and a row already deleted earlier in the pass is not
        // deleted again.
        if (ManagedObjectPtr gone = context.object(link, stored.key(r)); gone && !gone->isDeleted())
            context.deleteObject(gone);
    }
}

// Returns false when newHeldRowId gives no id, so the caller tries the other paths. Otherwise the
// recipe is inserted as a held row in byId_.recipes with its four values and, when found, its
// group as a held link. Its preparation group links are then set as those of a new recipe. Returns
// true even when the held write fails, so the general path never reads the element again.
bool StoreLoadCatalogue::insertHeldRecipe(xmlNodePtr node, const RecipeColumns& columns) {
    const std::optional<std::string> id = r_.newHeldRowId(node, columns.entity, "recipeId", byId_.recipes);
    if (!id) return false;
    XmlFields xml(node, r_.doc());
    // heldValues_ is a member buffer reused across recipes, and it still holds the previous
    // recipe's values until it is cleared.
    std::vector<ObjectContext::HeldValue>& values = heldValues_;
    values.clear();
    for (ObjectContext::HeldValue& value : recipeValues(xml, columns))
        values.emplace_back(value.first, std::move(value.second));
    std::optional<ObjectContext::HeldLink> group;
    if (const ObjectID found = recipeGroup(xml, id); found.isValid())
        group = ObjectContext::HeldLink(&columns.recipeGroup, found.primaryKey());
    const ObjectID recipe = r_.index().insertHeld(byId_.recipes, *id, values,
                                                  group ? std::span(&*group, 1) : std::span<ObjectContext::HeldLink>());
    if (!recipe.isValid()) return true; // the held write failed: the save tells
    setRecipePreparationGroups(recipe, id, xml, nullptr, true);
    return true;
}

// Builds the four recipe attributes in a fixed order. available becomes an empty Value() when the
// element has no available child; the other three are always set from whatever the element holds.
std::array<ObjectContext::HeldValue, 4> StoreLoadCatalogue::recipeValues(const XmlFields& xml,
                                                                         const RecipeColumns& columns) {
    const std::optional<int32_t> available = xml.integerIfPresent("available");
    return {{{&columns.name, Value(Reader::shortName(xml.text("recipeName")))},
             {&columns.available, available ? Value(*available) : Value()},
             {&columns.announce, Value(xml.text("recipeAnnouncerName"))},
             {&columns.disabled, Value(xml.flag("disabled"))}}};
}

// Returns an invalid id when the element has no recipeGroupId, which makes callers leave the group
// link alone. An id that cannot be found is logged unless it is the literal "-1", and the invalid
// id it returns also leaves the link alone.
ObjectID StoreLoadCatalogue::recipeGroup(const XmlFields& xml, const std::optional<std::string>& recipeId) {
    std::optional<std::string> groupId = xml.text("recipeGroupId");
    if (!groupId) return {};
    const ObjectID group = r_.index().findID("RecipeGroup", "recipeGroupId", *groupId);
    if (!group.isValid() && *groupId != "-1")
        TAVLO_LOG("Unable to find recipeGroup %@ for recipe %@", *groupId, recipeId);
    return group;
}

// Writes one RecipePreparationGroup row per found group id, in list order, with sequence counting
// only the found groups. When links is given it collects the keys of the rows written. Rows go
// through holdNewGroupLink when the recipe is new and names no group twice, and otherwise through
// indexed setRow with required false.
void StoreLoadCatalogue::setRecipePreparationGroups(const ObjectID& recipe, const std::optional<std::string>& recipeId,
                                                    const XmlFields& xml, std::vector<int64_t>* links, bool newRecipe) {
    const std::vector<std::string> groupIds = xml.runTexts("preparationGroupId");
    // A new recipe's links are its own: held without the index unless it names a group twice
    // (the later one then sets the row the earlier made).
    const bool unindexed = newRecipe && !namesTwice(groupIds);
    // Recorded so that indexGroupsOf indexes these links before any later setRow on this recipe
    // looks them up.
    if (unindexed) recipesUnindexed_.add(recipe.primaryKey());
    int32_t sequence = 0;
    for (const std::string& groupId : groupIds) {
        if (ObjectID group = r_.index().findID("PreparationGroup", "preparationGroupId", groupId); group.isValid()) {
            const ObjectID link = unindexed ? holdNewGroupLink(group, recipe, sequence++)
                                            : updateRecipePreparationGroup(group, recipe, sequence++, false);
            // An invalid link from a failed write is not recorded as kept.
            if (links && link.isValid()) links->push_back(link.primaryKey());
        } else TAVLO_LOG("Unable to find preparationGroup %@ which is part of recipe %@", groupId, recipeId);
    }
}

// Writes the row keyed by the recipe and group pair through the index's setRow, with the given
// sequence and required flag.
ObjectID StoreLoadCatalogue::updateRecipePreparationGroup(const ObjectID& group, const ObjectID& recipe,
                                                          int32_t sequence, bool required) {
    return r_.index().setRow("RecipePreparationGroup", {"recipe", "preparationGroup"}, {recipe, group},
                             {{"sequence", Value(sequence)}, {"required", Value(required)}});
}

// Writes the same values as the setRow path with required false, but through holdNewLink, so the
// index is not consulted.
ObjectID StoreLoadCatalogue::holdNewGroupLink(const ObjectID& group, const ObjectID& recipe, int32_t sequence) {
    return r_.index().holdNewLink("RecipePreparationGroup", {"recipe", "preparationGroup"}, {recipe, group},
                                  {{"sequence", Value(sequence)}, {"required", Value(false)}});
}

// Reads standalone recipePreparationGroup elements, each naming one recipe and one group. If
// either cannot be found it is logged and the element is skipped. sequence runs across the whole
// run rather than per recipe, advances only for written elements, and no existing links are
// deleted here.
xmlNodePtr StoreLoadCatalogue::updateRecipePreparationGroups(xmlNodePtr node) {
    int32_t sequence = 0;
    for (; Reader::isNamed(node, "recipePreparationGroup"); node = Reader::next(node)) {
        XmlFields xml(node, r_.doc());
        std::optional<std::string> recipeId = xml.text("recipeId");
        const ObjectID recipe = recipeId ? r_.index().findID("Recipe", "recipeId", *recipeId) : ObjectID();
        if (!recipe.isValid()) {
            TAVLO_LOG_MAIL("Unable to find recipe %@", recipeId);
            continue;
        }
        std::optional<std::string> groupId = xml.text("preparationGroupId");
        const ObjectID group =
            groupId ? r_.index().findID("PreparationGroup", "preparationGroupId", *groupId) : ObjectID();
        if (!group.isValid()) {
            TAVLO_LOG_MAIL("Unable to find prepGroup %@", groupId);
            continue;
        }
        // A recipe inserted held may have unindexed links; they are indexed first so setRow finds
        // an existing row for the same pair.
        indexGroupsOf(recipe);
        updateRecipePreparationGroup(group, recipe, sequence++, xml.flag("required"));
    }
    return node;
}

// With no exemptionTax child the item's exemptions are left as they are and the result is true.
// Otherwise the listed Tax rows are passed to associate for taxExemptions, and each id that cannot
// be found is logged and makes the result false.
bool StoreLoadCatalogue::associateTaxExemptions(const ManagedObjectPtr& item, const XmlFields& element) {
    if (!element.has("exemptionTax")) return true;
    bool found = true;
    r_.associate(item, "taxExemptions", "Tax", "taxId", element.texts("exemptionTax"), false,
                 [&](const std::string& id) {
                     found = false;
                     TAVLO_LOG_MAIL(kMissingExemption, id);
                 });
    return found;
}

// Writes the item's tax amounts as TaxItem rows keyed by item and tax, without amountAddition;
// newItem selects held links. Returns false if any tax could not be found.
bool StoreLoadCatalogue::associateItemTaxes(const ObjectID& item, const std::optional<std::string>& itemId,
                                            const XmlFields& element, bool newItem) {
    return taxAmounts(
        element, "TaxItem", "item", item, "amount",
        [&](const auto& taxId) { TAVLO_LOG_MAIL("Unable to find tax %@ for item %@", taxId, itemId); }, false, newItem);
}

// Rows for a new item go through holdNewLink, which skips the index; all other rows use the
// index's setRow keyed by keys.
ObjectID StoreLoadCatalogue::setLink(bool newItem, const char* entity, std::initializer_list<std::string_view> keys,
                                     std::initializer_list<StoreLoadIndex::KeyValue> keyValues,
                                     std::initializer_list<StoreLoadIndex::RowValue> values) {
    return newItem ? r_.index().holdNewLink(entity, keys, keyValues, values)
                   : r_.index().setRow(entity, keys, keyValues, values);
}

// Compares each id with the ids before it, quadratic in the list length, and returns true at the
// first repeat. Empty and single-entry lists give false.
bool StoreLoadCatalogue::namesTwice(const std::vector<std::string>& ids) {
    for (auto id = ids.begin(); id != ids.end(); ++id)
        if (std::find(ids.begin(), id, *id) != id) return true;
    return false;
}

// True when any list the item's links come from names a row twice. The lists are the preparation
// ids among its charges, the tax ids among its own tax amounts, and the tax ids within any one
// charge's tax amounts. Entries with no id are ignored. A true result makes insertHeldItem write
// the links through the index instead.
bool StoreLoadCatalogue::namesALinkTwice(const XmlFields& element, xmlDocPtr doc) {
    auto twice = [&](const XmlRun& nodes, const char* id) {
        if (nodes.empty() || std::next(nodes.begin()) == nodes.end()) return false; // most lists: one
        // A few a list: each against those before it.
        std::vector<std::string> named;
        for (xmlNodePtr node : nodes) {
            std::optional<std::string> text = XmlFields(node, doc).text(id);
            if (!text) continue;
            if (std::find(named.begin(), named.end(), *text) != named.end()) return true;
            named.push_back(std::move(*text));
        }
        return false;
    };
    // The run of charges found once for the charges and their tax amounts.
    const XmlRun charges = element.run("preparationCharge");
    if (twice(charges, "preparationId") || twice(element.run("itemTaxAmount"), "taxId")) return true;
    for (xmlNodePtr charge : charges)
        if (twice(XmlFields(charge, doc).run("itemTaxAmount"), "taxId")) return true;
    return false;
}

// Acts only the first time for an item recorded in itemsUnindexed_, because take removes the
// entry. It indexes the TaxItem links, then the ItemPreparation links, and uses the charge keys
// that call returns to index each charge's TaxItemPreparation links, so the charges must be
// indexed first.
void StoreLoadCatalogue::indexLinksOf(const ObjectID& item) {
    if (!itemsUnindexed_.take(item.primaryKey())) return;
    r_.index().indexLinks("TaxItem", {"item", "tax"}, item.primaryKey());
    for (int64_t charge : r_.index().indexLinks("ItemPreparation", {"item", "preparation"}, item.primaryKey()))
        r_.index().indexLinks("TaxItemPreparation", {"itemPreparation", "tax"}, charge);
}

// Uses the same take-once pattern to index a new recipe's held RecipePreparationGroup links.
void StoreLoadCatalogue::indexGroupsOf(const ObjectID& recipe) {
    if (recipesUnindexed_.take(recipe.primaryKey()))
        r_.index().indexLinks("RecipePreparationGroup", {"recipe", "preparationGroup"}, recipe.primaryKey());
}

// For each itemTaxAmount child, looks the tax up through byId over byId_.taxes and writes entity
// keyed by ownerLink and tax, taking amount from the amountChild child. An absent or unfound taxId
// calls missing and makes the result false, but the remaining amounts are still written.
// amountAddition is set only when withAddition is true and the child has amountAdd.
bool StoreLoadCatalogue::taxAmounts(const XmlFields& element, const char* entity, const char* ownerLink,
                                    const ObjectID& owner, const char* amountChild,
                                    const std::function<void(const std::optional<std::string>& taxId)>& missing,
                                    bool withAddition, bool newItem) {
    bool found = true;
    for (xmlNodePtr node : element.run("itemTaxAmount")) {
        XmlFields amount(node, r_.doc());
        std::optional<std::string> taxId = amount.text("taxId");
        const ObjectID tax = taxId ? r_.index().findID(byId(byId_.taxes, "Tax", "taxId"), *taxId) : ObjectID();
        if (!tax.isValid()) {
            found = false;
            missing(taxId);
            continue;
        }
        const Value value(amount.integer(amountChild));
        if (withAddition && amount.has("amountAdd"))
            setLink(newItem, entity, {ownerLink, "tax"}, {owner, tax},
                    {{"amount", value}, {"amountAddition", Value(amount.integer("amountAdd"))}});
        else setLink(newItem, entity, {ownerLink, "tax"}, {owner, tax}, {{"amount", value}});
    }
    return found;
}

// Tries a held insert first, then updateStoredItem, then rowFor. insertedBefore counts the items
// inserted during this run and gives each new item its sequence, while existing rows keep theirs.
// The general path writes the name, isCombo false, the integer and flag columns named after their
// child elements, then the recipe, exemptions, default sides, charges and taxes.
xmlNodePtr StoreLoadCatalogue::updateItems(xmlNodePtr node) {
    int32_t insertedBefore = 0;
    const ItemColumns columns(r_.context().model());
    for (; Reader::isNamed(node, "item"); node = Reader::next(node)) {
        // A held insert takes the current insertedBefore as its sequence and is then counted.
        if (insertHeldItem(node, columns, insertedBefore)) {
            ++insertedBefore;
            continue;
        }
        if (updateStoredItem(node, columns)) continue;
        bool inserted = false;
        ManagedObjectPtr item = r_.rowFor(node, "Item", "itemId", &inserted);
        if (!item) continue;
        XmlFields xml(node, r_.doc());
        // An item inserted held earlier has its held links indexed before the setRow calls below
        // touch them.
        indexLinksOf(item->objectID());
        if (inserted) item->setValue(columns.sequence, insertedBefore++);
        item->setValue(columns.name, Reader::shortName(xml.text("itemName")));
        item->setValue(columns.isCombo, false);
        for (const AttributeDescription* a : columns.integers) item->setValue(*a, xml.integer(a->name));
        for (const AttributeDescription* a : columns.flags) item->setValue(*a, xml.flag(a->name));
        setRecipe(item, xml, kMissingItemRecipe);
        associateTaxExemptions(item, xml);
        // Default sides are touched only when the element lists at least one defaultSideId.
        if (xml.has("defaultSideId"))
            r_.associate(item, "defaultSides", "Side", "sideId", xml.texts("defaultSideId"), false,
                         [](const std::string& id) { TAVLO_LOG_MAIL(kMissingDefaultSide, id); });
        associatePreparationCharges(ChargeOwner::Item, item, xml);
        associateItemTaxes(item->objectID(), item->text("itemId"), xml);
    }
    return node;
}

// Returns false when there is no held id. Otherwise inserts the item as a held row, with values
// from itemValues at the given sequence and the recipe as a held link when found. It then adds the
// tax exemption and default side lists, followed by charges and taxes. Returns true even when the
// write fails.
bool StoreLoadCatalogue::insertHeldItem(xmlNodePtr node, const ItemColumns& columns, int32_t sequence) {
    const std::optional<std::string> id = r_.newHeldRowId(node, columns.entity, "itemId", byId_.items);
    if (!id) return false;
    XmlFields xml(node, r_.doc());
    std::vector<ObjectContext::HeldValue>& values = itemValues(xml, columns, sequence);
    std::optional<ObjectContext::HeldLink> recipe;
    if (std::optional<std::string> recipeId = xml.text("recipeId")) {
        if (const ObjectID found = r_.index().findID(byId(byId_.recipes, "Recipe", "recipeId"), *recipeId);
            found.isValid())
            recipe = ObjectContext::HeldLink(&columns.recipe, found.primaryKey());
        else TAVLO_LOG_MAIL(kMissingItemRecipe, *recipeId, id);
    }
    const ObjectID item = r_.index().insertHeld(byId_.items, *id, values,
                                                recipe ? std::span(&*recipe, 1) : std::span<ObjectContext::HeldLink>());
    // After a failed write no lists or links are added.
    if (!item.isValid()) return true; // the held write failed: the save tells
    addToHeldItem(item, columns.taxExemptions, byId_.taxes, "Tax", "taxId", xml, "exemptionTax", kMissingExemption);
    addToHeldItem(item, columns.defaultSides, byId_.sides, "Side", "sideId", xml, "defaultSideId", kMissingDefaultSide);
    // Its link rows are its own, and a large load's many: held without the index unless a list
    // names a row twice (a rare element, whose later link sets the row the earlier made).
    const bool unindexed = !namesALinkTwice(xml, r_.doc());
    // Recorded so indexLinksOf indexes these links before any indexed write on this item.
    if (unindexed) itemsUnindexed_.add(item.primaryKey());
    associatePreparationCharges(ChargeOwner::Item, item, id, xml, unindexed);
    associateItemTaxes(item, id, xml, unindexed);
    return true;
}

// Looks up each child id through byId over targets and adds the found keys to the item's held
// to-many list in one addToHeld call; ids that cannot be found are logged. Both buffers are
// members reused across items.
void StoreLoadCatalogue::addToHeldItem(const ObjectID& item, const RelationshipDescription& list,
                                       StoreLoadIndex::Keyed& targets, std::string_view targetEntity,
                                       std::string_view targetId, const XmlFields& element, std::string_view child,
                                       const char* missingFormat) {
    std::vector<std::string>& ids = heldListIds_;
    element.texts(child, ids);
    std::vector<int64_t>& members = heldListMembers_;
    members.clear();
    for (const std::string& id : ids) {
        if (const ObjectID member = r_.index().findID(byId(targets, targetEntity, targetId), id); member.isValid())
            members.push_back(member.primaryKey());
        else TAVLO_LOG_MAIL(missingFormat, id);
    }
    // Nothing is added when no id was found, which includes an absent child.
    if (!members.empty()) r_.context().addToHeld(list, item.primaryKey(), members);
}

// Reads the owner's id text from the family's ownerId field, for the log messages, before
// delegating.
void StoreLoadCatalogue::associatePreparationCharges(ChargeOwner kind, const ManagedObjectPtr& owner,
                                                     const XmlFields& element) {
    associatePreparationCharges(kind, owner->objectID(), owner->text(familyOf(kind).ownerId), element);
}

// For each preparationCharge child, finds the preparation through byId_.preparations and writes
// the family's charge link keyed by owner and preparation, with charge taken from price. It then
// writes that charge's tax amounts against the link. A preparation that cannot be found skips the
// charge and its taxes, and newItem selects held links for both.
void StoreLoadCatalogue::associatePreparationCharges(ChargeOwner kind, const ObjectID& owner,
                                                     const std::optional<std::string>& ownerId,
                                                     const XmlFields& element, bool newItem) {
    const ChargeFamily& f = familyOf(kind);
    for (xmlNodePtr node : element.run("preparationCharge")) {
        XmlFields charge(node, r_.doc());
        std::optional<std::string> preparationId = charge.text("preparationId");
        const ObjectID preparation =
            preparationId ? r_.index().findID(byId(byId_.preparations, "Preparation", "preparationId"), *preparationId)
                          : ObjectID();
        if (!preparation.isValid()) {
            TAVLO_LOG_MAIL(f.missingPreparation, preparationId, ownerId);
            continue;
        }
        const ObjectID link = setLink(newItem, f.linkEntity, {f.ownerLink, "preparation"}, {owner, preparation},
                                      {{"charge", Value(charge.integer("price"))}});
        if (!link.isValid()) continue; // the write failed: the save tells
        taxAmounts(
            charge, f.taxEntity, f.taxLink, link, "amount",
            [&](const auto& taxId) { TAVLO_LOG_MAIL(f.missingTax, taxId, ownerId); }, false, newItem);
    }
}

// position counts every sideItem in the run, skipped ones included, so each side's sequence is its
// element index within the run. Tax amounts are read with withAddition, so amountAdd is stored as
// amountAddition.
xmlNodePtr StoreLoadCatalogue::updateSideItems(xmlNodePtr node) {
    for (int32_t position = 0; Reader::isNamed(node, "sideItem"); node = Reader::next(node), ++position) {
        ManagedObjectPtr side = r_.rowFor(node, "Side", "sideId");
        if (!side) continue;
        XmlFields xml(node, r_.doc());
        side->setValue("price", xml.integer("price"));
        side->setValue("additionPrice", xml.integer("additionPrice"));
        side->setValue("sequence", position);
        setRecipe(side, xml, "Unable to find recipe %@ for side %@");
        taxAmounts(
            xml, "TaxSide", "side", side->objectID(), "amount",
            [&](const auto& taxId) {
                TAVLO_LOG_MAIL("Unable to find tax %@ for side %@", taxId, side->text("sideId"));
            },
            true);
    }
    return node;
}

// Writes a combo item and the lists chosen by the lists mask, and returns a mask of the lists that
// named a missing row; missing rows are logged only on ComboPass::Last. Parts are added to items
// without removing any, group links take sequence from the found groups only, and taxes read both
// exemptions and tax amounts.
unsigned StoreLoadCatalogue::updateComboItem(xmlNodePtr node, int32_t position, ComboPass pass, unsigned lists) {
    const bool logMissing = pass == ComboPass::Last;
    ManagedObjectPtr combo = r_.rowFor(node, "Item", "itemId");
    if (!combo) return 0; // read again, it would be passed over again
    indexLinksOf(combo->objectID());
    XmlFields xml(node, r_.doc());
    std::optional<std::string> name = xml.text("comboItemName");
    combo->setValue("name", name);
    // Each of these three fields has a child element and an attribute of the same name.
    for (const char* field : {"price", "sideCount", "shortcut"}) combo->setValue(field, xml.integer(field));
    combo->setValue("sequence", position);
    combo->setValue("promptForPrice", xml.flag("promptForPrice"));
    combo->setValue("isCombo", true);
    unsigned missed = 0;
    if (lists & kComboParts)
        for (const std::string& itemId : xml.runTexts("itemId")) {
            ManagedObjectPtr part = r_.index().find("Item", "itemId", itemId);
            if (part) {
                combo->addTo("items", part);
                continue;
            }
            missed |= kComboParts;
            if (logMissing) TAVLO_LOG("Unable to find item %@ which is part of combo item %@", itemId, name);
        }
    if (lists & kComboGroups) {
        int32_t sequence = 0;
        for (xmlNodePtr g : xml.run("comboItemComboGroup")) {
            XmlFields comboGroup(g, r_.doc());
            std::optional<std::string> groupId = comboGroup.text("comboGroupId");
            const ObjectID group = groupId ? r_.index().findID("ComboGroup", "comboGroupId", *groupId) : ObjectID();
            if (!group.isValid()) {
                missed |= kComboGroups;
                if (logMissing)
                    TAVLO_LOG("Unable to find combo group %@ which is part of combo item %@", groupId, name);
                continue;
            }
            r_.index().setRow("ItemComboGroup", {"item", "comboGroup"}, {combo.get(), group},
                              {{"count", Value(comboGroup.integer("itemCount"))}, {"sequence", Value(sequence++)}});
        }
    }
    if (lists & kComboTaxes) {
        // Both lists read, whichever misses a tax.
        const bool exemptionsFound = associateTaxExemptions(combo, xml);
        if (!associateItemTaxes(combo->objectID(), combo->text("itemId"), xml) || !exemptionsFound)
            missed |= kComboTaxes;
    }
    return missed;
}

// True when child is an element updateComboItem reads under this lists mask. The scalar fields
// always count, itemId only with kComboParts, comboItemComboGroup only with kComboGroups, and
// exemptionTax and itemTaxAmount only with kComboTaxes.
bool StoreLoadCatalogue::readsAgain(xmlNodePtr child, unsigned lists) {
    for (const char* value : {"comboItemName", "price", "sideCount", "shortcut", "promptForPrice"})
        if (Reader::isNamed(child, value)) return true;
    return ((lists & kComboParts) && Reader::isNamed(child, "itemId")) ||
           ((lists & kComboGroups) && Reader::isNamed(child, "comboItemComboGroup")) ||
           ((lists & kComboTaxes) &&
            (Reader::isNamed(child, "exemptionTax") || Reader::isNamed(child, "itemTaxAmount")));
}

// Writes a combo group's name and its ComboGroupItem links, returning false when any item or tax
// is missing; an element with no row returns true. Items that cannot be found are skipped without
// a log. Each link's tax amounts are read from amountAdd and stored as TaxComboGroupItem amount.
bool StoreLoadCatalogue::updateComboGroup(xmlNodePtr node) {
    ManagedObjectPtr group = r_.rowFor(node, "ComboGroup", "comboGroupId");
    if (!group) return true;
    bool complete = true;
    XmlFields xml(node, r_.doc());
    group->setValue("name", xml.text("comboGroupName"));
    int32_t sequence = 0;
    for (xmlNodePtr gi : xml.run("comboGroupItem")) {
        XmlFields groupItem(gi, r_.doc());
        std::optional<std::string> itemId = groupItem.text("itemId");
        const ObjectID item = itemId ? r_.index().findID("Item", "itemId", *itemId) : ObjectID();
        if (!item.isValid()) {
            complete = false;
            continue;
        }
        const ObjectID link = r_.index().setRow(
            "ComboGroupItem", {"item", "comboGroup"}, {item, group.get()},
            {{"sequence", Value(sequence++)}, {"additionPrice", Value(groupItem.integer("additionPrice"))}});
        if (!link.isValid()) continue; // the write failed: the save tells
        // The &= keeps complete false once any link has missed a tax.
        complete &=
            taxAmounts(groupItem, "TaxComboGroupItem", "comboGroupItem", link, "amountAdd", [&](const auto& taxId) {
                TAVLO_LOG_MAIL("Unable to find tax %@ for comboGroup %@", taxId, group->text("comboGroupId"));
            });
    }
    return complete;
}

} // namespace tavlo
