/*
 * Runs the split-order screen. viewDidLoad clones the handed-in order into original_ and shows it
 * in the inherited table. It also builds a strip of buttons: an Add button (kAddTag), then one
 * button per order, whose tag orderByTag maps back to that order. newSplit appends an order cut
 * from the clone, with a button for it. With rows selected, selectOrder moves them into the tapped
 * button's order; with none selected, it shows that order and disables its button through
 * current_. send and cancel both end in leave, which hands the clone to replaceAction_ and then
 * runs action_.
 */
#include "screens/details/SplitViewController.h"

#include "core/order/Order.h"
#include "core/order/Selection.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/KitchenTicketAlert.h"
#include "screens/common/SlideView.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// Height of the button strip. registerSplitView starts the table at this y and shortens it by the
// same amount, so the strip and the table never overlap.
constexpr double kStripHeight = 118;

// A line under an order's button, within the button's column: a neighbour never covers it.
std::shared_ptr<Label> underButton(double y, double height, int tag, double fontSize) {
    // An x of -2 and a width of 68 centre the label under the 64-wide button (64 + 2 on each
    // side), so the label still sits within the button's column.
    auto label = std::make_shared<Label>(Rect(-2, y, 68, height));
    label->setTag(tag);
    label->setFont(Font::boldSystem(fontSize));
    label->setTextAlignment(TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    label->setBackgroundColor(Color::clear());
    return label;
}

// An order's button on the strip, its name under the icon (an order's name is too long to stand on
// it) and its total under the name; the one shown is disabled, its name still readable. A long
// name ("Table 1 Smith-1") takes two lines, broken between words, so that its part number shows.
std::shared_ptr<Button> orderButton(const std::string& title, int tag, Control::Action action) {
    // The button's own title is hidden. The name label sits at y 66 (30 tall) and the total label
    // at y 96 (16 tall), so both end at 112, inside the 118-high strip.
    auto button = SlideView::button(title, tag, std::string("Receipt"), 64, 64, std::move(action));
    button->titleLabel().setHidden(true);
    auto name = underButton(66, 30, SplitViewController::kNameTag, 13);
    name->setNumberOfLines(2);
    name->setLineBreakMode(LineBreakMode::WordWrap);
    name->setText(title);
    button->addSubview(name);
    // The total label starts empty; showTotals finds it by kTotalTag and fills it.
    button->addSubview(underButton(96, 16, SplitViewController::kTotalTag, 12));
    return button;
}

} // namespace

SplitViewController::SplitViewController() : OrderTableViewController(kInterfaceName) {}

// Tag 0 is the clone and tag n (1 to splits_.size()) is splits_[n-1]. For example, with two
// splits, tag 2 gives splits_[1], while tag 3 or kAddTag (100) gives null, so every caller checks
// the result.
std::shared_ptr<Order> SplitViewController::orderByTag(int tag) const {
    if (tag == 0) return original_;
    if (tag >= 1 && tag <= static_cast<int>(splits_.size())) return splits_[static_cast<size_t>(tag - 1)];
    return nullptr;
}

void SplitViewController::viewDidLoad() {
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Cancel"), BarButtonStyle::Done, [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(
        BarButtonItem::titled(localized("Send"), BarButtonStyle::Done, [this](BarButtonItem&) { send(); }));
    setTitle(localized("Split Order"));

    // setOrder must have been called before the view loads, because handedIn_ is dereferenced
    // here. All work happens on the clone, which is marked split before it becomes the table's
    // order.
    original_ = handedIn_->clone();
    original_->setSplit(true);
    OrderTableViewController::setOrder(original_);
    tableView().setAllowsMultipleSelection(true);

    auto add =
        SlideView::button(localized("Split"), kAddTag, std::string("Add"), 64, 64, [this](Control&) { newSplit(); });
    add->setTitleColor(Color::black());
    // The table starts out showing original_, so its button starts disabled and current_ points at
    // it; selectOrder re-enables it when another order is shown.
    auto source = orderButton(original_->name().value_or(""), 0, [this](Control& tapped) { selectOrder(tapped); });
    source->setEnabled(false);
    current_ = source.get();
    // add and source are passed first, so the buttons that newSplit adds follow them on the strip.
    slideView_ =
        SlideView::make(Rect(0, 0, view()->bounds().width(), kStripHeight), Color::white(), {add, source}, 1, 5, 5);
    slideView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    view()->addSubview(slideView_);
    // One split exists from the start, so lines can be moved without tapping Split first; this
    // call also fills in the first totals.
    newSplit();
}

std::shared_ptr<TableViewCell> SplitViewController::cellForRow(TableView& table, IndexPath path) {
    std::shared_ptr<TableViewCell> cell = OrderTableViewController::cellForRow(table, path);
    // Every line here is a copy waiting to be sent: no unsent tint, so a selected row shows.
    cell->contentView().setBackgroundColor(Color::clear());
    return cell;
}

void SplitViewController::newSplit() {
    auto split = original_->splitCheck();
    // The suffix is the 1-based index the split is about to get, which is also its button's tag.
    // With two splits already made, the new one is "<name>-3" and gets tag 3, matching orderByTag.
    split->setName(format("%@-%lu", original_->name().value_or(""), static_cast<unsigned long>(splits_.size() + 1)));
    split->setSplit(true);
    split->setRemoteId(IDBroker::getInstance().generateRemoteIdOrder());
    splits_.push_back(split);
    slideView_->addButton(orderButton(split->name().value_or(""), static_cast<int>(splits_.size()),
                                      [this](Control& tapped) { selectOrder(tapped); }));
    showTotals();
}

void SplitViewController::showTotals() {
    // The Add button has no label tagged kTotalTag, so the cast yields null and no order is looked
    // up for it. Buttons whose tag maps to no order are skipped too.
    for (const auto& button : slideView_->buttons()) {
        auto* total = dynamic_cast<Label*>(button->viewWithTag(kTotalTag));
        std::shared_ptr<Order> order = total ? orderByTag(button->tag()) : nullptr;
        if (order) total->setText(Utils::formatCurrency(order->getTotal()));
    }
}

void SplitViewController::selectOrder(Control& tapped) {
    TableView& table = tableView();
    // Two modes: selected rows mean "move these lines to the tapped order"; no selection means
    // "show the tapped order".
    const std::vector<IndexPath> selected = table.indexPathsForSelectedRows();
    if (!selected.empty()) {
        std::shared_ptr<Order> receiving = orderByTag(tapped.tag());
        if (!receiving) return;
        // The active lines are read once, before any move, so each selected row number indexes the
        // lines as they were displayed. Rows past the end of that list are skipped.
        const std::vector<SelectionPtr> lines = order()->activeSelections();
        std::vector<SelectionPtr> moved;
        for (const IndexPath& path : selected) {
            if (path.row >= static_cast<int>(lines.size())) continue;
            const SelectionPtr& line = lines[static_cast<size_t>(path.row)];
            SelectionPtr copy = line->clone();
            // A line's id comes from the line counter, like every other line's.
            copy->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
            // The copy, with a fresh line id, goes into the receiving order. The shown line is
            // kept in moved and voided in the second pass below, after every copy has been added.
            receiving->addSelection(copy, session_.get());
            moved.push_back(line);
        }
        for (const SelectionPtr& line : moved) order()->removeMovedSelection(line, std::nullopt, session_.get());
        for (const IndexPath& path : selected) table.deselectRow(path);
        table.reloadData();
        showTotals();
        return;
    }
    // Re-enabling the previous button before disabling the tapped one keeps exactly the shown
    // order's button disabled, so the shown order cannot be tapped as the target of its own lines.
    if (current_) current_->setEnabled(true);
    std::shared_ptr<Order> shown = orderByTag(tapped.tag());
    if (!shown) return;
    OrderTableViewController::setOrder(shown);
    // current_ becomes null when the sender is not a Button; the null checks above and below allow
    // for that.
    current_ = dynamic_cast<Button*>(&tapped);
    if (current_) current_->setEnabled(false);
    table.reloadData();
}

void SplitViewController::send() {
    ActivityIndicator::show(view(), false);
    ActivityIndicator::refresh(localized("Sending"));
    // The clone always goes out first, even when every line has moved off it. Splits with no lines
    // are not sent.
    std::vector<std::shared_ptr<Order>> outgoing{original_};
    for (const auto& split : splits_)
        if (!split->isEmpty()) outgoing.push_back(split);
    for (const auto& order : outgoing) {
        Error error;
        // Sending stops at the first failure. Orders before it have already gone out, and sentAny_
        // records that, so a later Cancel still hands the source back and stores the splits that
        // were not sent.
        if (!order->send(*session(), &error)) {
            ActivityIndicator::hide();
            alert("Error", error.localizedDescription(), {"Ok"});
            return;
        }
        sentAny_ = true;
        // Runs only after a successful send, and is given that send's error object and order.
        KitchenTicketAlert::showAfterSend(error, order, session());
    }
    ActivityIndicator::hide();
    leave();
}

void SplitViewController::cancel() {
    // With nothing sent, Cancel just closes the screen: the handed-in order was never touched, and
    // neither replaceAction_ nor action_ runs.
    if (!sentAny_) {
        dismiss(animated());
        return;
    }
    Error error;
    // If storing fails, the screen stays open behind the alert, so nothing is handed back yet.
    if (!keepUnsent(&error)) {
        TAVLO_LOG_MAIL("Unable to store split orders: %@", error.localizedDescription());
        alert("Error", error.localizedDescription(), {"Ok"});
        return;
    }
    leave();
}

void SplitViewController::leave() {
    // The source is handed back before action_ runs, and both happen before the screen is
    // dismissed.
    if (replaceAction_) replaceAction_(original_);
    if (action_) action_();
    dismiss(animated());
}

bool SplitViewController::keepUnsent(Error* error) {
    // The call is qualified because the local variable named context is already in scope inside
    // its own initializer.
    ObjectContext* context = SplitViewController::context();
    bool kept = false;
    for (const auto& split : splits_) {
        if (split->isEmpty() || !split->modified()) continue;
        split->write(*context);
        kept = true;
    }
    // The store is saved only when a split was written. With nothing written, this returns true
    // without touching the store.
    return !kept || context->save(error);
}

void registerSplitView() {
    // Builds the view for kInterfaceName: a white 320x416 root with the table placed below the
    // strip (416 - 118 = 298 tall), connected to the owner as "tableView".
    InterfaceRegistry::shared().add(SplitViewController::kInterfaceName, [](ViewController& owner) {
        auto root = std::make_shared<View>(Rect(0, 0, 320, 416));
        root->setBackgroundColor(Color::white());
        auto table = std::make_shared<TableView>(Rect(0, kStripHeight, 320, 416 - kStripHeight), TableViewStyle::Plain);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        root->addSubview(table);
        owner.connect("tableView", table);
        return root;
    });
}

} // namespace tavlo::screens
