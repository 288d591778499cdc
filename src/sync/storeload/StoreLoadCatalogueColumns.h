#pragma once

// The columns the catalogue's readers set, found once per run of rows, and what they report of
// links to rows the reply lacks: shared by the files of StoreLoadCatalogue.

#include "sync/storeload/StoreLoadCatalogue.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlo {

namespace catalogue {

// What a load reports of an item's links to rows the reply lacks.
constexpr const char* kMissingItemRecipe = "Unable to find recipe %@ for item %@";
constexpr const char* kMissingExemption = "Unable to find tax %@ for item";
constexpr const char* kMissingDefaultSide = "Unable to find default side %@ for item";

// The columns a load sets on the rows of an entity, found once for all its rows.
struct EntityColumns {
    EntityColumns(const Model& model, std::string_view entityName) : entity(model.requireEntity(entityName)) {}
    const AttributeDescription& attribute(std::string_view named) const {
        if (const AttributeDescription* a = entity.attributeNamed(named)) return *a;
        throw std::logic_error("The store's " + entity.name() + " has no " + std::string(named));
    }
    const RelationshipDescription& relationship(std::string_view named) const {
        if (const RelationshipDescription* r = entity.relationshipNamed(named)) return *r;
        throw std::logic_error("The store's " + entity.name() + " has no " + std::string(named));
    }
    const EntityDescription& entity;
};

} // namespace catalogue

// The attributes and lists an item read from the reply sets, found once per run of items.
struct StoreLoadCatalogue::ItemColumns : catalogue::EntityColumns {
    explicit ItemColumns(const Model& model) : catalogue::EntityColumns(model, "Item") {}
    const AttributeDescription& sequence = attribute("sequence");
    const AttributeDescription& name = attribute("name");
    const AttributeDescription& isCombo = attribute("isCombo");
    // Integers, then flags, each from the child of its name.
    const std::array<const AttributeDescription*, 3> integers{&attribute("price"), &attribute("sideCount"),
                                                              &attribute("shortcut")};
    const std::array<const AttributeDescription*, 4> flags{
        &attribute("promptForPrice"), &attribute("promptForQuantity"), &attribute("timeBased"), &attribute("disabled")};
    const RelationshipDescription& recipe = relationship("recipe");
    const RelationshipDescription& taxExemptions = relationship("taxExemptions");
    const RelationshipDescription& defaultSides = relationship("defaultSides");
};

// The same of a recipe, found once per run of recipes.
struct StoreLoadCatalogue::RecipeColumns : catalogue::EntityColumns {
    explicit RecipeColumns(const Model& model) : catalogue::EntityColumns(model, "Recipe") {}
    const AttributeDescription& name = attribute("name");
    const AttributeDescription& available = attribute("available");
    const AttributeDescription& announce = attribute("announce");
    const AttributeDescription& disabled = attribute("disabled");
    const RelationshipDescription& recipeGroup = relationship("recipeGroup");
    const RelationshipDescription& preparationGroups = relationship("recipePreparationGroups");
};

} // namespace tavlo
