// The catalogue's items and recipes the store holds, set by their keys without reading them (a
// sync of the whole store).
#include "core/util/TavloLog.h"
#include "sync/storeload/StoreLoadCatalogue.h"
#include "sync/storeload/StoreLoadCatalogueColumns.h"

namespace tavlo {

using namespace catalogue;
using Reader = StoreLoadReader;

namespace {

// Sets a stored row's columns, and its to-one when the target was found, by the row's key: false
// when the row is gone or the held write failed.
bool setStoredRow(ObjectContext& context, const EntityDescription& entity, const ObjectID& row,
                  std::span<const ObjectContext::HeldValue> values, const RelationshipDescription& toOne,
                  const ObjectID& target) {
    const ObjectContext::HeldLink link(&toOne, target.primaryKey());
    return context.updateRow(entity, row.primaryKey(), values,
                             target.isValid() ? std::span(&link, 1) : std::span<const ObjectContext::HeldLink>(),
                             ObjectContext::RowKnown::InFile);
}

} // namespace

std::vector<ObjectContext::HeldValue>& StoreLoadCatalogue::itemValues(const XmlFields& xml, const ItemColumns& columns,
                                                                      std::optional<int32_t> sequence) {
    std::vector<ObjectContext::HeldValue>& values = heldValues_;
    values.clear();
    if (sequence) values.emplace_back(&columns.sequence, Value(*sequence));
    values.emplace_back(&columns.name, Value(Reader::shortName(xml.text("itemName"))));
    values.emplace_back(&columns.isCombo, Value(false));
    for (const AttributeDescription* a : columns.integers) values.emplace_back(a, Value(xml.integer(a->name)));
    for (const AttributeDescription* a : columns.flags) values.emplace_back(a, Value(xml.flag(a->name)));
    return values;
}

bool StoreLoadCatalogue::updateStoredItem(xmlNodePtr node, const ItemColumns& columns) {
    std::optional<std::string> id;
    const ObjectID item = r_.storedRowFor(node, "Item", "itemId", id);
    if (!item.isValid()) return false;
    XmlFields xml(node, r_.doc());
    // Its lists first: unchanged, they are left alone; the ids they name that no row has are told
    // after its recipe, as the object's lists tell them.
    auto holdsListed = [&](const RelationshipDescription& list, std::string_view target, std::string_view targetId,
                           std::string_view child, std::vector<std::string>& missed) {
        missed.clear();
        if (!xml.has(child)) return true;
        xml.texts(child, heldListIds_);
        return r_.holdsListed(item, list, target, targetId, heldListIds_,
                              [&](const std::string& missing) { missed.push_back(missing); });
    };
    if (!holdsListed(columns.taxExemptions, "Tax", "taxId", "exemptionTax", missedExemptions_) ||
        !holdsListed(columns.defaultSides, "Side", "sideId", "defaultSideId", missedSides_))
        return false;
    const std::vector<ObjectContext::HeldValue>& values = itemValues(xml, columns, std::nullopt);
    const std::optional<std::string> recipeId = xml.text("recipeId");
    const ObjectID recipe = recipeId ? r_.index().findID("Recipe", "recipeId", *recipeId) : ObjectID();
    if (!setStoredRow(r_.context(), columns.entity, item, values, columns.recipe, recipe))
        return false; // gone, or the held write failed: its object, or none, as before
    if (recipeId && !recipe.isValid()) TAVLO_LOG_MAIL(kMissingItemRecipe, *recipeId, id);
    for (const std::string& missing : missedExemptions_) TAVLO_LOG_MAIL(kMissingExemption, missing);
    for (const std::string& missing : missedSides_) TAVLO_LOG_MAIL(kMissingDefaultSide, missing);
    indexLinksOf(item);
    associatePreparationCharges(ChargeOwner::Item, item, id, xml);
    associateItemTaxes(item, id, xml);
    return true;
}

bool StoreLoadCatalogue::updateStoredRecipe(xmlNodePtr node, const RecipeColumns& columns) {
    std::optional<std::string> id;
    const ObjectID recipe = r_.storedRowFor(node, "Recipe", "recipeId", id);
    if (!recipe.isValid()) return false;
    XmlFields xml(node, r_.doc());
    const std::optional<std::string> groupId = xml.text("recipeGroupId");
    const ObjectID group = groupId ? r_.index().findID("RecipeGroup", "recipeGroupId", *groupId) : ObjectID();
    if (!setStoredRow(r_.context(), columns.entity, recipe, recipeValues(xml, columns), columns.recipeGroup, group))
        return false; // gone, or the held write failed: its object, or none, as before
    if (groupId && !group.isValid() && *groupId != "-1")
        TAVLO_LOG("Unable to find recipeGroup %@ for recipe %@", *groupId, id);
    // The links it lists again are set where they are; those it no longer lists go once the run
    // of recipes is read.
    indexGroupsOf(recipe);
    keptGroupLinks_.readings.emplace_back(recipe.primaryKey(), keptGroupLinks_.links.size());
    setRecipePreparationGroups(recipe, id, xml, &keptGroupLinks_.links);
    return true;
}

} // namespace tavlo
