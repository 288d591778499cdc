/*
 * Reads the sides for the selection's menu, sorted by sequence, and shows each one as a counter
 * row with its name, its charge and how many of it the selection holds. A row tap and the plus
 * button both go through addSide, and the minus button goes through minusPressed. Each changes the
 * selection and then redraws only that row's count. Counts are asked of the selection with a
 * throwaway line built by rowSide. Under flow control, the selection's included side count caps
 * the sides that can be chosen, and reaching the cap moves on.
 */
#include "screens/entry/options/SidesViewController.h"

#include "core/order/Selection.h"
#include "core/session/IDBroker.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"

namespace tavlo::screens {

using namespace ui;

SidesViewController::SidesViewController() : OptionScreen(kInterfaceName) {}

SidesViewController::~SidesViewController() = default;

// Fails when the session has no store. When the selection has no menu id the request has no
// predicate, so every side is read.
bool SidesViewController::fetch(Error& error) {
    ObjectContext* context = contextOf(session_.get());
    if (!context) {
        error = Error("Tavlo", -1, "no store to read from");
        return false;
    }
    FetchRequest request("Side", std::nullopt, {{"sequence"}});
    if (const auto& menuId = selection()->menuId()) request.predicate = Predicate::format("menu.menuId == %@", *menuId);
    sides_ = context->fetch(request, &error);
    // Success depends only on the error; an empty result is a success and simply shows no rows.
    return !error.isSet();
}

void SidesViewController::viewDidLoad() {
    // After a read failure the failure is mailed and the screen leaves, but the bar, title and
    // back button below are still set up.
    if (Error error; !fetch(error)) {
        TAVLO_LOG_MAIL("Unable to read sides: %@", error.localizedDescription());
        leaveAfterReadFailure(*this, localized("Unable to read sides, contact technical support"), animated());
    }
    navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Done, [this](BarButtonItem&) { done(); }));
    setTitle(format("%@ - %@", localized("Sides"), selection()->name().value_or("")));
    showBackButton(backTitle());
}

std::optional<std::string> SidesViewController::titleForHeader(TableView&, int) {
    // For example, "Includes 2" when the selection includes two sides.
    return format("%@ %ld", localized("Includes"), selection()->includedSides());
}

// Builds a one-unit line from a side's recipe and prices. It is never added to the selection; it
// is only used to ask how many of this side the selection holds, or to remove one.
SelectionPtr SidesViewController::rowSide(const ManagedObject& side) const {
    auto line = std::make_shared<Selection>();
    line->setQuantity(1);
    line->setName(side.text("recipe.name"));
    line->setPrice(side.int32("price"));
    line->setAdditionPrice(side.int32("additionPrice"));
    line->setIncludedSides(0);
    line->setRecipeId(side.text("recipe.recipeId"));
    line->setOrderedBy(userOf(session_.get()));
    return line;
}

std::shared_ptr<TableViewCell> SidesViewController::cellForRow(TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell)
        cell = QuantityCellView::counterRow(
            "Cell", table.bounds().width() - 2 * table.groupInset(), 44, [this](Control& b) { minusPressed(b); },
            [this](Control& b) { plusPressed(b); });
    const ManagedObject& side = *sides_[static_cast<size_t>(path.row)];
    // Within the sides the item includes a side costs its addition price, else its own.
    const int32_t charge = side.int32(selection()->includedSides() > 0 ? "additionPrice" : "price");
    QuantityCellView::showRowName(*cell, side.text("recipe.name"), charge);
    QuantityCellView::showRowCount(*cell, selection()->getQuantity(*rowSide(side)));
    return cell;
}

void SidesViewController::didSelectRow(TableView& table, IndexPath path) {
    table.deselectRow(path, animated());
    // Taps past the sides read are ignored, and a row that is not on screen has no cell whose
    // count could be redrawn.
    if (path.row >= static_cast<int>(sides_.size())) return;
    if (TableViewCell* cell = table.cellForRow(path)) addSide(sides_[static_cast<size_t>(path.row)], *cell);
}

// Walks from a counter button to its row and then to that row's side. It answers null and leaves
// *cell untouched when there is no row or the row is past the list.
ManagedObjectPtr SidesViewController::sideOf(Control& button, TableViewCell** cell) {
    TableViewCell* row = QuantityCellView::rowHolding(button);
    std::optional<IndexPath> path = row ? tableView().indexPathForCell(*row) : std::nullopt;
    if (!path || path->row >= static_cast<int>(sides_.size())) return nullptr;
    *cell = row;
    return sides_[static_cast<size_t>(path->row)];
}

void SidesViewController::plusPressed(Control& sender) {
    TableViewCell* cell = nullptr;
    if (ManagedObjectPtr side = sideOf(sender, &cell)) addSide(side, *cell);
    else TAVLO_LOG_MAIL("Unable to add side to %@", selection()->name());
}

void SidesViewController::addSide(const ManagedObjectPtr& side, TableViewCell& cell) {
    const int included = selection()->includedSides();
    // For example, with 2 included and 2 already chosen, a third side is refused with an alert and
    // nothing changes.
    if (flowControl() && selection()->getSideCount() >= included) {
        alert("Alert",
              format("%@ %ld %@", localized("You can only select"), included,
                     localized("Decrement something else first")),
              {"Ok"});
        return;
    }
    SelectionPtr added = Selection::initFromSide(side->text("sideId"), contextOf(session_.get()));
    // The selection may answer a line it already held rather than the one built here, and the
    // count is read from whichever line it answers.
    SelectionPtr chosen = selection()->addSide(added);
    const int count = selection()->getQuantity(*chosen);
    if (chosen != added) chosen->setNewQuantity(chosen->newQuantity() + 1); // one more unit to send
    added->setOrderedBy(userOf(session_.get()));
    // Only at a count of 1 does the built line get a remote id.
    if (count == 1) added->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
    QuantityCellView::showRowCount(cell, count);
    // Reaching the cap moves on at once: choosing the second of 2 included sides ends the screen
    // without tapping Done.
    if (flowControl() && selection()->getSideCount() >= included) done();
}

void SidesViewController::minusPressed(Control& sender) {
    TableViewCell* cell = nullptr;
    ManagedObjectPtr side = sideOf(sender, &cell);
    if (!side) {
        TAVLO_LOG_MAIL("Unable to remove side from %@", selection()->name());
        return;
    }
    // removeSide answers the line it lowered. That line's newQuantity falls by one, and the row
    // shows the count after the removal.
    SelectionPtr lowered = selection()->removeSide(rowSide(*side), std::nullopt, session_.get());
    const int count = selection()->getQuantity(*lowered);
    lowered->setNewQuantity(lowered->newQuantity() - 1);
    QuantityCellView::showRowCount(*cell, count);
}

// Both the Done button and reaching the included cap come here.
void SidesViewController::done() { moveOn(); }

void registerSidesView() { registerOptionTable(SidesViewController::kInterfaceName); }

} // namespace tavlo::screens
