/*
 * Lets the user choose the items of one combo group. fetch loads the group's ComboGroupItem rows
 * in sequence order into items_, and each row gets a counter cell. "+", "-" and row taps change
 * that row's item inside the ComboSelection under comboGroupId_. addSelection enforces the cap
 * count_, gives an item's first unit a new remote id and default sides, and in a flow calls done
 * once the cap is reached. done refuses to move on while a group that includes items has none
 * chosen.
 */
#include "screens/entry/combo/ComboGroupViewController.h"

#include "core/order/ComboSelection.h"
#include "core/session/IDBroker.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "screens/common/QuantityCellView.h"

namespace tavlo::screens {

using namespace ui;

ComboGroupViewController::ComboGroupViewController() : OptionScreen(kInterfaceName) {}

ComboGroupViewController::~ComboGroupViewController() = default;

// The screen's selection must be a ComboSelection: dynamic_cast on a reference throws
// std::bad_cast for any other type.
ComboSelection& ComboGroupViewController::combo() const { return dynamic_cast<ComboSelection&>(*selection()); }

bool ComboGroupViewController::fetch(Error& error) {
    ObjectContext* context = contextOf(session_.get());
    if (!context) {
        error = Error("Tavlo", -1, "no store to read from");
        return false;
    }
    FetchRequest request("ComboGroupItem", std::nullopt, {{"sequence"}});
    // An empty comboGroupId_ leaves the request unfiltered, so every ComboGroupItem is read.
    if (!comboGroupId_.empty()) request.predicate = Predicate::format("comboGroup.comboGroupId == %@", comboGroupId_);
    items_ = context->fetch(request, &error);
    return !error.isSet();
}

void ComboGroupViewController::viewDidLoad() {
    // After a read failure, the screen asks to leave, but it still sets up its Done button, title
    // and back button below.
    if (Error error; !fetch(error)) {
        TAVLO_LOG_MAIL("Unable to read items for ComboGroupViewController: %@", error.localizedDescription());
        leaveAfterReadFailure(*this, localized("Unable to read combo group, contact technical support"), animated());
    }
    navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Done, [this](BarButtonItem&) { done(); }));
    setTitle(selection()->name());
    showBackButton(backTitle());
}

std::optional<std::string> ComboGroupViewController::titleForHeader(TableView&, int) {
    // The header shows the cap, for example "Includes 2" when count_ is 2.
    return format("%@ %ld", localized("Includes"), count_);
}

SelectionPtr ComboGroupViewController::rowItem(const ManagedObject& row) const {
    return ComboSelection::groupComponentFrom(row, userOf(session_.get()));
}

std::shared_ptr<TableViewCell> ComboGroupViewController::cellForRow(TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell)
        cell = QuantityCellView::counterRow(
            "Cell", table.bounds().width() - 2 * table.groupInset(), kRowHeight,
            [this](Control& b) { minusPressed(b); }, [this](Control& b) { plusPressed(b); });
    // Rows come from numberOfRows, which returns items_.size(), so path.row indexes items_ here.
    const ManagedObject& row = *items_[static_cast<size_t>(path.row)];
    QuantityCellView::showRowName(*cell, row.text("item.name"), row.int32("additionPrice"));
    // The count comes from the combo and not from the cell, so a reused cell always shows the
    // current count of its row's item.
    QuantityCellView::showRowCount(*cell, combo().getQuantity(*rowItem(row), comboGroupId_));
    return cell;
}

void ComboGroupViewController::didSelectRow(TableView& table, IndexPath path) {
    table.deselectRow(path, animated());
    if (path.row >= static_cast<int>(items_.size())) return;
    if (TableViewCell* cell = table.cellForRow(path)) addSelection(*cell, path);
}

std::optional<IndexPath> ComboGroupViewController::rowOf(Control& button, TableViewCell** cell) {
    // Yields nothing when the button is in no row or in a row past items_; *cell is set only on
    // success.
    TableViewCell* row = QuantityCellView::rowHolding(button);
    std::optional<IndexPath> path = row ? tableView().indexPathForCell(*row) : std::nullopt;
    if (!path || path->row >= static_cast<int>(items_.size())) return std::nullopt;
    *cell = row;
    return path;
}

void ComboGroupViewController::plusPressed(Control& sender) {
    TableViewCell* cell = nullptr;
    if (std::optional<IndexPath> path = rowOf(sender, &cell)) addSelection(*cell, *path);
}

void ComboGroupViewController::addSelection(TableViewCell& cell, IndexPath path) {
    ComboSelection& group = combo();
    // The cap counts units across the whole group. For example, with count_ 2 and two units
    // already chosen, a third tap shows the alert and changes nothing.
    if (group.getSelectionCount(comboGroupId_) >= count_) {
        alert(
            "Alert",
            format("%@ %ld %@", localized("You can only select"), count_, localized("Decrement something else first")),
            {"Ok"});
        return;
    }
    const ManagedObject& row = *items_[static_cast<size_t>(path.row)];
    SelectionPtr added = group.addSelection(rowItem(row), comboGroupId_);
    // A quantity of 1 after adding means the item has just entered the group. Only then does it
    // get a line id and the item's default sides; later units reuse that line.
    const int quantity = group.getQuantity(*added, comboGroupId_);
    if (quantity == 1) {
        added->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
        if (ManagedObjectPtr item = row.toOne("item")) group.offerDefaultSides(added, *item, userOf(session_.get()));
    }
    // newQuantity is raised by one per tap, alongside the quantity kept by the combo.
    added->setNewQuantity(added->newQuantity() + 1);
    QuantityCellView::showRowCount(cell, quantity);
    // In a flow, the tap that fills the group moves on by itself. For example, with count_ 1, the
    // first pick calls done.
    if (flowControl() && group.getSelectionCount(comboGroupId_) >= count_) done();
}

void ComboGroupViewController::minusPressed(Control& sender) {
    TableViewCell* cell = nullptr;
    std::optional<IndexPath> path = rowOf(sender, &cell);
    if (!path) return;
    // A line is built from the row to find the matching line in the combo; the unsent count is
    // lowered on the line that removeSelection returns.
    SelectionPtr item = rowItem(*items_[static_cast<size_t>(path->row)]);
    SelectionPtr lowered = combo().removeSelection(item, comboGroupId_);
    lowered->setNewQuantity(lowered->newQuantity() - 1);
    QuantityCellView::showRowCount(*cell, combo().getQuantity(*item, comboGroupId_));
}

void ComboGroupViewController::done() {
    // The combo includes the group: it goes with at least one of its items.
    if (count_ >= 1 && !items_.empty() && combo().getSelectionCount(comboGroupId_) == 0) {
        const std::string group = items_.front()->text("comboGroup.name").value_or("");
        alert("Alert",
              format("%@ %@: %@ %@", localized("Choose an item from"), group, selection()->name().value_or(""),
                     localized("includes it")),
              {"Ok"});
        return;
    }
    moveOn();
}

void registerComboGroupView() { registerOptionTable(ComboGroupViewController::kInterfaceName); }

} // namespace tavlo::screens
