/*
 * Shows the order type names as table rows, with a checkmark on the row whose index equals the
 * current one, and hands every outcome to the opener's answer: a tapped row gives its index and
 * the Cancel button gives no value. The screen does not close itself.
 */
#include "screens/entry/menu/OrderTypeChooser.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace tavlo::screens {

using namespace ui;

OrderTypeChooser::OrderTypeChooser(std::vector<std::string> names, int current, Answer answer)
    : names_(std::move(names)), current_(current), answer_(std::move(answer)) {}

void OrderTypeChooser::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(localized("Order Type"));
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Cancel"), BarButtonStyle::Done, [this](BarButtonItem&) {
            auto keep = shared_from_this(); // the answer closes this screen
            answer_(std::nullopt);
        }));
}

std::shared_ptr<TableViewCell> OrderTypeChooser::cellForRow(TableView& table, IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell("Type");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Type");
    // Rows index names_ directly; numberOfRows answers names_.size(), so every row asked for is in
    // range.
    cell->textLabel().setText(names_[static_cast<size_t>(path.row)]);
    cell->setAccessoryType(path.row == current_ ? AccessoryType::Checkmark : AccessoryType::None);
    return cell;
}

void OrderTypeChooser::didSelectRow(TableView&, IndexPath path) {
    // Holds this screen alive while the answer runs, because the opener may close and release it
    // from inside the answer.
    auto keep = shared_from_this();
    answer_(path.row);
}

} // namespace tavlo::screens
