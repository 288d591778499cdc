#pragma once

#include "sync/storeload/StoreLoadReader.h"
#include "sync/storeload/UnindexedOwners.h"

#include <array>
#include <utility>
#include <vector>

namespace tavlo {

// Readers of the item catalogue of a store-data reply: recipe groups, preparations and their
// groups, recipes with their preparation groups, items, side items, combo items and combo
// groups, with the tax amounts and preparation charges that hang on them (the charge readers
// also serve sections and menus).
class StoreLoadCatalogue {
public:
    explicit StoreLoadCatalogue(StoreLoadReader& reader) : r_(reader) {}

    xmlNodePtr updateRecipeGroups(xmlNodePtr node);
    xmlNodePtr updatePreparations(xmlNodePtr node);
    xmlNodePtr updatePreparationGroups(xmlNodePtr node);
    xmlNodePtr updateRecipes(xmlNodePtr node);
    xmlNodePtr updateRecipePreparationGroups(xmlNodePtr node);
    xmlNodePtr updateItems(xmlNodePtr node);
    xmlNodePtr updateSideItems(xmlNodePtr node);
    // One `comboItem` element, at its place in its run. A load reads it whole in the walk, where
    // the items and combo groups that come later in the reply are not there yet. After the walk
    // it sets the combo's values again (a section that lists it has set its sequence meanwhile)
    // and reads again only the lists that named a row not found then. Only the last pass logs
    // the links it cannot make. Answers the lists read that missed a row.
    enum class ComboPass { First, Last };
    enum ComboLists : unsigned { kComboParts = 1, kComboGroups = 2, kComboTaxes = 4, kAllComboLists = 7 };
    unsigned updateComboItem(xmlNodePtr node, int32_t position, ComboPass pass, unsigned lists = kAllComboLists);
    // Whether the last pass over a `comboItem` element reads the child: its values, and the
    // children of the lists given.
    static bool readsAgain(xmlNodePtr child, unsigned lists);
    // One `comboGroup` element; read again after the walk when it named a row not found. True when
    // every row it names was found.
    bool updateComboGroup(xmlNodePtr node);

    // The charges of the element's run of `preparationCharge` children, with their tax amounts, on
    // the owner: an Item, a Section or a Menu. `newItem`: the owner is an item new to the store whose
    // link rows no look-up names again (see insertHeldItem).
    enum class ChargeOwner { Item, Section, Menu };
    void associatePreparationCharges(ChargeOwner kind, const ManagedObjectPtr& owner, const XmlFields& element);
    void associatePreparationCharges(ChargeOwner kind, const ObjectID& owner, const std::optional<std::string>& ownerId,
                                     const XmlFields& element, bool newItem = false);

    // The recipe's link to the group, set or new; its id (invalid when the load's write failed).
    ObjectID updateRecipePreparationGroup(const ObjectID& group, const ObjectID& recipe, int32_t sequence,
                                          bool required);

private:
    struct ItemColumns;
    struct RecipeColumns;
    // A recipe new to the store, inserted packed without an object (as insertHeldItem); false,
    // reading nothing, when it is not such a recipe.
    bool insertHeldRecipe(xmlNodePtr node, const RecipeColumns& columns);
    // A recipe the store holds and the context holds no object of, set by its key as the object
    // would be set (its columns, group and links to preparation groups), without reading it. False,
    // having changed nothing, for any other recipe.
    bool updateStoredRecipe(xmlNodePtr node, const RecipeColumns& columns);
    // A recipe's values from its element.
    static std::array<ObjectContext::HeldValue, 4> recipeValues(const XmlFields& xml, const RecipeColumns& columns);
    // The recipe group the element names (invalid for none; one missing is logged).
    ObjectID recipeGroup(const XmlFields& xml, const std::optional<std::string>& recipeId);
    // The recipe's preparation groups, in the order of the element's run of them; the keys of
    // their links join `links` when given. `newRecipe`: a recipe new to the store, whose links are
    // held without the index (see setLink) when it names no group twice.
    void setRecipePreparationGroups(const ObjectID& recipe, const std::optional<std::string>& recipeId,
                                    const XmlFields& xml, std::vector<int64_t>* links = nullptr,
                                    bool newRecipe = false);
    // Once a run of recipes is read: the links to preparation groups that the stored recipes set
    // by key no longer name go (see keptGroupLinks_).
    void dropGroupLinksNotKept(const RecipeColumns& columns);
    // A new recipe's link to the group, held without the index (StoreLoadIndex::holdNewLink).
    ObjectID holdNewGroupLink(const ObjectID& group, const ObjectID& recipe, int32_t sequence);
    // An item new to the store, inserted packed without an object when the context holds the
    // inserts of items (a load into a cleaned store): its row, lists, charges and tax amounts
    // from the element. False, reading nothing, when it is not such an item.
    bool insertHeldItem(xmlNodePtr node, const ItemColumns& columns, int32_t sequence);
    // An item's values from its element (its sequence when given), in heldValues_.
    std::vector<ObjectContext::HeldValue>& itemValues(const XmlFields& xml, const ItemColumns& columns,
                                                      std::optional<int32_t> sequence);
    // An item the store holds and the context holds no object of, set by its key as the object
    // would be set (its columns, recipe, lists, charges and tax amounts), without reading it: for a
    // sync of every item, whose lists seldom change. False, having changed nothing, for any other
    // item, or when a list of its changes (its object then sets all of it).
    bool updateStoredItem(xmlNodePtr node, const ItemColumns& columns);
    // The rows of the target entity listed by id in the element's children so named added to the
    // list of a held item (a missing one logged with the format).
    void addToHeldItem(const ObjectID& item, const RelationshipDescription& list, StoreLoadIndex::Keyed& targets,
                       std::string_view targetEntity, std::string_view targetId, const XmlFields& element,
                       std::string_view child, const char* missingFormat);
    // The index's table of the entity by its id attribute, kept in `kept` from the first look-up on.
    StoreLoadIndex::Keyed byId(StoreLoadIndex::Keyed& kept, std::string_view entity, std::string_view idAttribute) {
        if (!kept) kept = r_.index().keyed(entity, {idAttribute});
        return kept;
    }
    void setRecipe(const ManagedObjectPtr& row, const XmlFields& element, const char* missingFormat);
    // These two answer whether every tax they name was found.
    bool associateTaxExemptions(const ManagedObjectPtr& item, const XmlFields& element);
    bool associateItemTaxes(const ObjectID& item, const std::optional<std::string>& itemId, const XmlFields& element,
                            bool newItem = false);
    // The link row under the key with the values set (StoreLoadIndex::setRow), or for a new item's
    // link rows, a new one held without indexing it (StoreLoadIndex::holdNewLink).
    ObjectID setLink(bool newItem, const char* entity, std::initializer_list<std::string_view> keys,
                     std::initializer_list<StoreLoadIndex::KeyValue> keyValues,
                     std::initializer_list<StoreLoadIndex::RowValue> values);
    // Whether the list of ids names one twice.
    static bool namesTwice(const std::vector<std::string>& ids);
    // Whether the item's element names a row twice in one of its lists of link rows (its charges,
    // its tax amounts, a charge's tax amounts): the later one then sets the row the earlier made.
    static bool namesALinkTwice(const XmlFields& element, xmlDocPtr doc);
    // Before the links of an item are set again through the index: those of a new item held
    // without it are indexed.
    void indexLinksOf(const ObjectID& item);
    // Before the preparation groups of a recipe are set again through the index: those of a new
    // recipe held without it are indexed.
    void indexGroupsOf(const ObjectID& recipe);
    void associatePreparationGroupPreparations(const ManagedObjectPtr& group, const XmlFields& element);
    // The tax amounts of a run of `itemTaxAmount` children: `entity` rows keyed by the owner
    // (under `ownerLink`) and the tax, with the child `amountChild` as amount. An amount whose tax
    // is missing is passed over after `missing`. `withAddition`: a child `amountAdd` gives the
    // row's amountAddition too. True when no tax was missing.
    bool taxAmounts(const XmlFields& element, const char* entity, const char* ownerLink, const ObjectID& owner,
                    const char* amountChild,
                    const std::function<void(const std::optional<std::string>& taxId)>& missing,
                    bool withAddition = false, bool newItem = false);

    StoreLoadReader& r_;
    // The lists a held item is read into, made once for a load's many items: its values (a held
    // recipe's too), and the ids and rows of one of its lists.
    std::vector<ObjectContext::HeldValue> heldValues_;
    std::vector<std::string> heldListIds_;
    std::vector<int64_t> heldListMembers_;
    // The ids a stored item's lists name that no row has, told once its lists are found unchanged.
    std::vector<std::string> missedExemptions_, missedSides_;
    // The index's tables that a large load's rows name at every row.
    struct {
        StoreLoadIndex::Keyed items, recipes, taxes, preparations, sides;
    } byId_;
    // The links to preparation groups each stored recipe set by key kept, at each of its readings
    // in a run of recipes. Its other links go once the run is read, by one read of the links of
    // them all: a count per recipe would wait, each time, for the rows written beside.
    struct {
        std::vector<std::pair<int64_t, size_t>> readings; // the recipe, and its first kept link
        std::vector<int64_t> links;
    } keptGroupLinks_;
    // The new items and recipes whose link rows were held without the index.
    UnindexedOwners itemsUnindexed_;
    UnindexedOwners recipesUnindexed_;
};

} // namespace tavlo
