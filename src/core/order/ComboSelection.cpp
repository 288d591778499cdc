/*
 * Keeps a combo's components in two lists: the fixed components, and a map from group id to that
 * group's components. Within each list a recipe appears once and carries a unit count. Every add
 * or remove goes through addUnit or removeUnit, marks the line modified and then calls
 * settleDefaultSides, which re-decides the default sides recorded by offerDefaultSides against the
 * combo as it now stands. The charge and tax overrides add the combo's own amount to
 * sumComponents, which totals every component times its quantity.
 */
#include "core/order/ComboSelection.h"

#include "core/order/OrderTax.h"

#include <algorithm>

namespace tavlo {

namespace {

// Adds one unit to the component of the same recipe, or appends `component`; answers the one kept.
SelectionPtr addUnit(std::vector<SelectionPtr>& list, const SelectionPtr& component) {
    // Matched by recipe id: a further unit of a listed recipe raises that entry's quantity and the
    // argument is not kept. An appended component keeps the quantity it came with.
    for (auto& k : list)
        if (k->recipeId() == component->recipeId()) {
            k->setQuantity(k->quantity() + 1);
            return k;
        }
    list.push_back(component);
    return component;
}

// Takes one unit off the first component of the same recipe, dropping it at its last unit;
// answers that component, null when none matches.
SelectionPtr removeUnit(std::vector<SelectionPtr>& list, const Selection& component) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->recipeId() == component.recipeId()) {
            SelectionPtr found = *it;
            // A quantity of 1 or less erases the entry, and `found` still holds it for the answer.
            // Example: quantity 2 becomes 1 and stays listed; quantity 1 leaves the list.
            if (found->quantity() < 2) list.erase(it);
            else found->setQuantity(found->quantity() - 1);
            return found;
        }
    return nullptr;
}

} // namespace

void ComboSelection::addSelection(const SelectionPtr& component) {
    addUnit(selections_, component);
    setModified(true);
    settleDefaultSides();
}

void ComboSelection::removeSelection(const Selection& component) {
    removeUnit(selections_, component);
    setModified(true);
    settleDefaultSides();
}

const std::vector<SelectionPtr>* ComboSelection::getSelections(const std::string& groupId) const {
    auto it = groupSelections_.find(groupId);
    // The pointer is valid only while groupSelections_ is unchanged. A group whose components were
    // all removed keeps its empty list, so the answer is not null.
    return it == groupSelections_.end() ? nullptr : &it->second;
}

int32_t ComboSelection::getSelectionCount(const std::string& groupId) const {
    int32_t count = 0;
    if (const auto* group = getSelections(groupId))
        for (const auto& k : *group) count += k->quantity();
    return count;
}

int32_t ComboSelection::getQuantity(const Selection& component, const std::string& groupId) const {
    if (const auto* group = getSelections(groupId))
        for (const auto& k : *group)
            if (k->recipeId() == component.recipeId()) return k->quantity();
    return 0;
}

SelectionPtr ComboSelection::addSelection(const SelectionPtr& component, const std::string& groupId) {
    // The group id is set on the argument even when addUnit merges it into an existing entry and
    // answers that entry instead.
    component->setReferenceId(groupId);
    setModified(true);
    SelectionPtr kept = addUnit(groupSelections_[groupId], component);
    settleDefaultSides();
    return kept;
}

SelectionPtr ComboSelection::removeSelection(const SelectionPtr& component, const std::string& groupId) {
    // The group's own component, which the caller counts down with it (its units to send); the
    // argument when the group has none of that recipe.
    SelectionPtr removed;
    auto it = groupSelections_.find(groupId);
    // A null component or an unknown group removes nothing, and the answer is then the argument
    // itself. The line is marked modified either way.
    if (it != groupSelections_.end() && component) removed = removeUnit(it->second, *component);
    setModified(true);
    settleDefaultSides();
    return removed ? removed : component;
}

std::vector<std::string> ComboSelection::getGroups() const {
    std::vector<std::string> ids;
    for (const auto& [id, group] : groupSelections_) ids.push_back(id);
    return ids;
}

std::vector<SelectionPtr> ComboSelection::getAllSelections() const {
    std::vector<SelectionPtr> all = selections_;
    for (const auto& [id, group] : groupSelections_) all.insert(all.end(), group.begin(), group.end());
    return all;
}

void ComboSelection::offerDefaultSides(const SelectionPtr& component, const ManagedObject& item, const Text& server) {
    // Offers start Withheld; the settle below gives them unless held. The component must already
    // be in the combo, because settleDefaultSides drops the offers of any component it cannot
    // find.
    const std::vector<SelectionPtr> sides = defaultSidesOf(item, server, true);
    component->setDefaultSideCount(static_cast<int32_t>(sides.size()));
    for (const SelectionPtr& side : sides) offeredSides_.push_back({component, side});
    settleDefaultSides();
}

void ComboSelection::settleDefaultSides() {
    using State = OfferedSide::State;
    const std::vector<SelectionPtr> components = getAllSelections();
    auto inCombo = [&](const SelectionPtr& component) {
        return std::find(components.begin(), components.end(), component) != components.end();
    };
    std::erase_if(offeredSides_, [&](const OfferedSide& offer) { return !inCombo(offer.component); });
    for (OfferedSide& offer : offeredSides_) {
        Selection& component = *offer.component;
        const Text& recipeId = offer.side->recipeId();
        // Held means another component (compared by pointer) has the side's recipe. A side with no
        // recipe id is never held.
        const bool held = recipeId && std::any_of(components.begin(), components.end(), [&](const SelectionPtr& k) {
                              return k != offer.component && k->recipeId() == recipeId;
                          });
        const std::vector<SelectionPtr> sides = component.getSides();
        // A Given side missing from the component's sides was taken off by the person. TakenOff is
        // never changed below, so it stays off.
        if (offer.state == State::Given && std::find(sides.begin(), sides.end(), offer.side) == sides.end())
            offer.state = State::TakenOff;
        // Example: A was given a side of recipe R. Adding B of recipe R takes the side off A
        // (Withheld); removing B gives it back, if A then holds none of R.
        if (offer.state == State::Given && held) {
            component.removeSide(offer.side, std::nullopt, nullptr);
            offer.state = State::Withheld;
        } else if (offer.state == State::Withheld && !held && component.getQuantity(*offer.side) == 0) {
            component.addSide(offer.side);
            offer.state = State::Given;
        }
    }
}

template <typename F> int32_t ComboSelection::sumComponents(int fixedAddition, F f) const {
    int32_t sum = 0;
    // Fixed components get the caller's flag and group components always 1; each term is
    // multiplied by the component's quantity.
    for (const auto& k : selections_) sum += f(*k, fixedAddition) * k->quantity();
    for (const auto& [id, group] : groupSelections_)
        for (const auto& g : group) sum += f(*g, 1) * g->quantity();
    return sum;
}

int32_t ComboSelection::getExtraCharges() const {
    // The flag is unused here. Example: a fixed component at addition price 150 with no extra
    // charges and quantity 2 adds 300 to the combo's own charges.
    return Selection::getExtraCharges() +
           sumComponents(1, [](const Selection& k, int) { return k.additionPrice() + k.getExtraCharges(); });
}

bool ComboSelection::hasPredefinedTax(const std::string& taxName) const {
    if (Selection::hasPredefinedTax(taxName)) return true;
    for (const auto& k : getAllSelections())
        if (k->hasPredefinedTax(taxName)) return true;
    return false;
}

int32_t ComboSelection::unitPredefinedTax(const OrderTax& tax, int addition, bool override) const {
    // An exempt combo without override answers 0, its components' tax included.
    if (!override && isExempt(tax)) return 0;
    // Only this sum passes `addition` on to fixed components; the taxable sums below pass 1.
    return Selection::unitPredefinedTax(tax, addition, override) +
           sumComponents(addition, [&](const Selection& k, int a) { return k.unitPredefinedTax(tax, a, override); });
}

int32_t ComboSelection::unitPredefinedTaxable(const OrderTax& tax, int addition, bool override) const {
    if (!override && isExempt(tax)) return 0;
    return Selection::unitPredefinedTaxable(tax, addition, override) +
           sumComponents(1, [&](const Selection& k, int a) { return k.unitPredefinedTaxable(tax, a, override); });
}

int32_t ComboSelection::unitTaxableAmount(const OrderTax& tax, int addition, bool override) const {
    if (!override && isExempt(tax)) return 0;
    return Selection::unitTaxableAmount(tax, addition, override) +
           sumComponents(1, [&](const Selection& k, int a) { return k.unitTaxableAmount(tax, a, override); });
}

bool ComboSelection::isCompable(Session& session) const {
    // A combo with no components counts as compable.
    for (const auto& k : getAllSelections())
        if (!k->isCompable(session)) return false;
    return true;
}

} // namespace tavlo
