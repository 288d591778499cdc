/*
 * Builds counting rows: a "-" button, a count and a "+" button. stepButton and countLabel make the
 * shared pieces. counterRow lays out a row sized by its caller and tags its labels, so that
 * showRowName and showRowCount can find them later through viewWithTag. rowHolding climbs from a
 * pressed button to its cell, so an action can tell which row was pressed. The QuantityCellView
 * constructor builds its own fixed 44-point layout from the same pieces and keeps them in members
 * for setEnabled and the accessors.
 */
#include "screens/common/QuantityCellView.h"

#include "core/util/Utils.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

std::shared_ptr<Button> QuantityCellView::stepButton(const std::string& title, Point origin, int tag,
                                                     Control::Action action) {
    // Always 48 x 40 points; the positions in counterRow and in the constructor are worked out
    // from this size.
    auto button = Button::make(ButtonType::RoundedRect, Rect(origin.x, origin.y, 48, 40));
    button->setTitle(title);
    button->setTitleColor(Color::black());
    button->titleLabel().setFont(Font::boldSystem(22));
    button->setTag(tag);
    // The action fires only on a touch that ends inside the button.
    button->addTarget(std::move(action), ControlEvent::TouchUpInside);
    return button;
}

std::shared_ptr<Label> QuantityCellView::countLabel(Rect frame, int tag) {
    auto label = std::make_shared<Label>(frame);
    label->setTag(tag);
    label->setFont(Font::system(18));
    label->setBackgroundColor(Color::clear());
    return label;
}

std::shared_ptr<TableViewCell> QuantityCellView::counterRow(const std::string& identifier, double width, double height,
                                                            Control::Action minusPressed, Control::Action plusPressed) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier, Rect(0, 0, width, height));
    cell->setSelectionStyle(SelectionStyle::None);
    View& content = cell->contentView();
    // Centred vertically: a 60-point row, for example, puts the buttons at 10 and the text at 18.
    const double buttonTop = (height - 40) / 2, textTop = (height - 24) / 2; // 2 and 10 in a 44-point row
    // The buttons take tag 0, so lookups for tags 1 to 3 in this row reach only the labels.
    content.addSubview(stepButton("-", {10, buttonTop}, 0, std::move(minusPressed)));
    content.addSubview(countLabel(Rect(66, textTop, 30, 25), kRowCountTag));
    // The name takes the room between the count and "+", smaller where a long one needs it.
    const double nameX = 100, nameWidth = std::max(0.0, width - 62 - nameX);
    auto name = countLabel(Rect(nameX, textTop, nameWidth, 25), kRowNameTag);
    name->setTextAlignment(TextAlignment::Center);
    name->setAdjustsFontSizeToFitWidth(true);
    name->setMinimumScaleFactor(0.6);
    name->setAutoresizingMask(Autoresizing::FlexibleWidth);
    content.addSubview(name);
    // Placed 22 points below the name for now; showRowName moves both labels once it knows whether
    // there is a charge.
    auto charge = countLabel(Rect(nameX, textTop + 22, nameWidth, 18), kRowChargeTag);
    charge->setFont(Font::system(13));
    charge->setTextColor(Color::darkGray());
    charge->setTextAlignment(TextAlignment::Center);
    charge->setAutoresizingMask(Autoresizing::FlexibleWidth);
    content.addSubview(charge);
    // width - 58 leaves 10 points at the right edge. The flexible left margin keeps it there when
    // the cell is widened.
    auto plus = stepButton("+", {width - 58, buttonTop}, 0, std::move(plusPressed));
    plus->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    content.addSubview(plus);
    return cell;
}

void QuantityCellView::showRowName(TableViewCell& cell, const std::optional<std::string>& name, int32_t charge) {
    auto* nameLabel = dynamic_cast<Label*>(cell.viewWithTag(kRowNameTag));
    auto* chargeLabel = dynamic_cast<Label*>(cell.viewWithTag(kRowChargeTag));
    // A cell that counterRow did not build lacks these labels, and is left untouched.
    if (!nameLabel || !chargeLabel) return;
    nameLabel->setText(name);
    // A charge of zero or less clears the text, though the label is still moved below.
    chargeLabel->setText(charge > 0 ? "+" + Utils::formatCurrency(charge) : std::string());
    // With a charge under it the name moves up, so that the two stand in the middle together.
    const double middle = cell.contentView().bounds().height() / 2;
    Rect at = nameLabel->frame();
    // In a 44-point row the middle is 22. With a charge, the name sits at 2 and the charge at 25;
    // without one, the name sits at 10, so its 25-point height centres on the middle.
    at.origin.y = charge > 0 ? middle - 20 : middle - 12;
    nameLabel->setFrame(at);
    Rect below = chargeLabel->frame();
    below.origin.y = middle + 3;
    chargeLabel->setFrame(below);
}

void QuantityCellView::showRowCount(TableViewCell& cell, int count) {
    if (auto* label = dynamic_cast<Label*>(cell.viewWithTag(kRowCountTag)))
        label->setText(count > 0 ? format("%ld", count) : std::string());
}

TableViewCell* QuantityCellView::rowHolding(Control& button) {
    // Starts from the button's superview and returns the nearest enclosing cell, so a button
    // nested inside the content view still finds its row.
    for (View* view = button.superview(); view; view = view->superview())
        if (auto* row = dynamic_cast<TableViewCell*>(view)) return row;
    return nullptr;
}

QuantityCellView::QuantityCellView(TableViewCellStyle style, std::string reuseIdentifier, Rect bounds,
                                   Control::Action plusPressed, Control::Action minusPressed)
    : TableViewCell(style, std::move(reuseIdentifier), bounds) {
    // The buttons stand 2 points below the top of a 44-point row, the count in its middle.
    minus_ = stepButton("-", {10, 2}, kMinusTag, std::move(minusPressed));
    // Fixed positions, none resizable: the count spans 60 to 240, between "-" (10 to 58) and "+"
    // (242 to 290).
    count_ = countLabel(Rect(60, 10, 180, 25), kCountTag);
    count_->setTextAlignment(TextAlignment::Center);
    plus_ = stepButton("+", {242, 2}, kPlusTag, std::move(plusPressed));
    for (const std::shared_ptr<View>& view :
         {std::shared_ptr<View>(minus_), std::shared_ptr<View>(count_), std::shared_ptr<View>(plus_)})
        contentView().addSubview(view);
    setSelectionStyle(SelectionStyle::None);
}

void QuantityCellView::setEnabled(bool enabled) {
    // Only the two buttons change; the count label stays as it is.
    plus_->setEnabled(enabled);
    minus_->setEnabled(enabled);
}

} // namespace tavlo::screens
