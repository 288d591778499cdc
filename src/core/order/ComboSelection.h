#pragma once

#include "core/order/Selection.h"

#include <map>
#include <string>
#include <vector>

namespace tavlo {

// An order line for a combo item: the combo's own name and price, fixed components that come with
// every combo, and components chosen per combo group. Inside a combo a component pays its
// addition price, not its price. Within one list components are told apart by recipe id.
class ComboSelection : public Selection {
public:
    ComboSelection() = default;
    // A combo made at `created`: a stored line read back.
    explicit ComboSelection(std::optional<Date> created) : Selection(created) {}

    // A component chosen in a combo group, from the group's `ComboGroupItem` row: its item's
    // line at the row's addition price, ordered by `server`.
    static SelectionPtr groupComponentFrom(const ManagedObject& groupItem, const Text& server);

    // Fixed components.
    std::vector<SelectionPtr> getSelections() const { return selections_; }
    void addSelection(const SelectionPtr& component);
    void removeSelection(const Selection& component);

    // Group components.
    // The group's components; null when the group has none.
    const std::vector<SelectionPtr>* getSelections(const std::string& groupId) const;
    int32_t getSelectionCount(const std::string& groupId) const;
    int32_t getQuantity(const Selection& component, const std::string& groupId) const;
    SelectionPtr addSelection(const SelectionPtr& component, const std::string& groupId);
    SelectionPtr removeSelection(const SelectionPtr& component, const std::string& groupId);
    std::vector<std::string> getGroups() const;
    // The fixed components, then the components of every group.
    std::vector<SelectionPtr> getAllSelections() const;

    // Default sides. A component is offered the default sides its item (`item`) has alone; the
    // combo as a whole decides which it takes, whatever the order its components came in: a
    // component takes each unless another component of the combo is that side (same recipe), and
    // takes it again once that component has left the combo. A side the person took off the
    // component stays off. Adding and removing components decide again.
    void offerDefaultSides(const SelectionPtr& component, const ManagedObject& item, const Text& server);

    int32_t getExtraCharges() const override;
    // Every component is compable (the combo has no recipe of its own).
    bool isCompable(Session& session) const override;

    bool hasPredefinedTax(const std::string& taxName) const override;
    int32_t unitPredefinedTax(const OrderTax& tax, int addition, bool override) const override;
    int32_t unitPredefinedTaxable(const OrderTax& tax, int addition, bool override) const override;
    int32_t unitTaxableAmount(const OrderTax& tax, int addition, bool override) const override;

    // Local store, server XML and copies (ComboSelectionPersistence.cpp): the line's own row
    // with its components' rows and links.
    using Selection::read;
    using Selection::write;
    ManagedObjectPtr write(ObjectContext& context) override;
    void read(const ManagedObject& row) override;
    void read(xmlNodePtr element, xmlDocPtr doc, ObjectContext* context) override;
    SelectionPtr clone() const override;

    const std::vector<SelectionPtr>& selections() const { return selections_; }
    const std::map<std::string, std::vector<SelectionPtr>>& groupSelections() const { return groupSelections_; }

private:
    // Sum over every component of f(component, flag for it) x its quantity; fixed components take
    // `fixedAddition`, group components 1.
    template <typename F> int32_t sumComponents(int fixedAddition, F f) const;
    // Gives and takes back the offered default sides as the combo now stands.
    void settleDefaultSides();

    // A default side offered to a component, and where it stands.
    struct OfferedSide {
        enum class State { Withheld, Given, TakenOff };
        SelectionPtr component, side;
        State state = State::Withheld;
    };

    std::vector<SelectionPtr> selections_;
    std::map<std::string, std::vector<SelectionPtr>> groupSelections_;
    std::vector<OfferedSide> offeredSides_;
};

} // namespace tavlo
