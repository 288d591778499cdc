// The editor's set-up: which sections it shows, their rows and what a tap on a row opens.
#include "screens/entry/editor/SelectionViewController.h"

#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "screens/common/QuantityCellView.h"
#include "screens/entry/options/PreparationGroupViewController.h"
#include "screens/entry/options/SidesViewController.h"

#include <algorithm>
#include <cmath>

namespace tavlo::screens {

using namespace ui;

// viewDidLoad dereferences order_ and selection_, so setOrder and setSelection must be called
// before the view loads. The constructor only passes the interface name on.
SelectionViewController::SelectionViewController() : SignedInController(kInterfaceName) {}

SelectionViewController::~SelectionViewController() = default;

// An empty selection_ gives a null pointer, and dynamic_cast of null is null, so it counts as no
// combo.
bool SelectionViewController::isCombo() const { return dynamic_cast<const ComboSelection*>(selection_.get()); }

bool SelectionViewController::hasSides() const {
    // Combos never offer sides, so the Sides row is grey for them and openSides does nothing.
    if (isCombo()) return false;
    // A line without a menuId is looked up under the empty string. Either way, no matching Menu
    // row means no sides.
    ManagedObjectPtr menu = DBHelper::getObject("Menu", "menuId == %@", selection_->menuId().value_or(""), context());
    return menu && !menu->toMany("sides").empty();
}

std::vector<ManagedObjectPtr> SelectionViewController::recipePreparationGroups() const {
    // A line with no recipe has no recipe preparation groups, so that section is left out.
    if (!selection_->recipeId()) return {};
    // These are the link rows between recipe and group, in the recipe's "sequence" order. That is
    // why cellForRow and didSelectRow read the group's fields through "preparationGroup.".
    return DBHelper::getObjects("RecipePreparationGroup", "recipe.recipeId == %@", *selection_->recipeId(), "sequence",
                                context());
}

// Seat and course rows are only turned on for quick sales and dine-in orders. Any other order type
// leaves both flags at their initial false, so those rows never appear.
void SelectionViewController::readSeatCourseView() {
    ObjectContext* store = context();
    if (order_->isQuickSale()) {
        seatView_ = Parameters::flag(Parameter::QuickSaleUseSeats, store);
        courseView_ = false;
    } else if (order_->orderType() == OrderType::DineIn) {
        seatView_ = Parameters::flag(Parameter::SeatView, store);
        courseView_ = Parameters::flag(Parameter::CourseView, store);
    }
}

void SelectionViewController::viewDidLoad() {
    // Only the ids are kept, sorted by group name. cellForRow fetches the group again by id for
    // its title. Nothing clears this list first, so it relies on viewDidLoad running once.
    for (const ManagedObjectPtr& group :
         DBHelper::getObjects("PreparationGroup", "storeWide == YES", PredicateArgument(), "name", context()))
        storeWidePreps_.push_back(group->text("preparationGroupId").value_or(""));
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Order"), BarButtonStyle::Done, [this](BarButtonItem&) { back(); }));
    // Computed once at load. With no session it is false, and the Comp row is then grey and its
    // taps are ignored.
    compable_ = session_ && selection_->isCompable(*session_);
    setTitle(selection_->name());
    // The first group has no header: a margin keeps it off the navigation bar.
    tableView().setTableHeaderView(std::make_shared<View>(Rect(0, 0, tableView().bounds().width(), 10)));
    // The seat/course flags and both preparation lists must be read before sections_ is built
    // below, because they decide which optional sections are appended.
    readSeatCourseView();
    recipeGroups_ = recipePreparationGroups();

    // Example: a dine-in order with seat view off, course view on, one recipe group and no
    // store-wide groups gives Quantity, Price, Comments, Comp, Sides, Course, RecipePreparations,
    // which is seven sections.
    sections_ = {Section::Quantity, Section::Price, Section::Comments, Section::Comp, Section::Sides};
    if (seatView_) sections_.push_back(Section::Seat);
    if (courseView_) sections_.push_back(Section::Course);
    if (!recipeGroups_.empty()) sections_.push_back(Section::RecipePreparations);
    if (!storeWidePreps_.empty()) sections_.push_back(Section::StoreWidePreparations);
}

int SelectionViewController::numberOfRows(TableView&, int section) {
    // Section indices always go through sections_, so the enum value, not the index, decides the
    // row count.
    switch (sections_[static_cast<size_t>(section)]) {
    case Section::RecipePreparations: return static_cast<int>(recipeGroups_.size());
    case Section::StoreWidePreparations: return static_cast<int>(storeWidePreps_.size());
    default: return 1;
    }
}

std::optional<std::string> SelectionViewController::titleForHeader(TableView&, int section) {
    // Only the optional sections get a header. The first five have none, which is why a 10-point
    // table header is added at load.
    switch (sections_[static_cast<size_t>(section)]) {
    case Section::Seat: return localized("Seat");
    case Section::Course: return localized("Course");
    case Section::RecipePreparations: return localized("Selection Preparations");
    case Section::StoreWidePreparations: return localized("Store Wide Preparations");
    default: return std::nullopt;
    }
}

std::shared_ptr<TableViewCell> SelectionViewController::valueCell(TableView& table, const std::string& text,
                                                                  const std::string& value, bool enabled) {
    auto cell = table.dequeueReusableCell("ValueCell");
    // Value1 puts the label at the left and the value at the right. Reused cells keep the same
    // style because they share the "ValueCell" identifier.
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "ValueCell");
    cell->textLabel().setText(text);
    // The enabled flag only changes the label colour. Whether a tap does anything is decided in
    // didSelectRow.
    cell->textLabel().setTextColor(enabled ? Color::black() : Color::lightGray());
    // A long value (a comp's name beside "Complimentary") is drawn smaller rather than cut.
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setMinimumScaleFactor(0.6);
    cell->detailTextLabel()->setText(value);
    return cell;
}

std::string SelectionViewController::sidesText() const {
    std::vector<std::string> names;
    for (const SelectionPtr& side : selection_->selectedSides()) {
        const std::string name = side->name().value_or("");
        // Example: Fries with quantity 1 and Side salad with quantity 2 give "Fries" and "Side
        // salad x2". A side with no name adds an empty entry.
        names.push_back(side->quantity() > 1 ? format("%@ x%ld", name, side->quantity()) : name);
    }
    return join(names, ", ");
}

std::string SelectionViewController::preparationsText(const std::string& groupId) const {
    std::vector<std::string> names;
    // This runs a fetch for every preparation row each time cells are built. It walks the group's
    // members in their sequence order, so names follow the group's order, not the order they were
    // chosen.
    for (const ManagedObjectPtr& member :
         DBHelper::getObjects("PreparationGroupPreparation", "preparationGroup.preparationGroupId == %@", groupId,
                              "sequence", context()))
        if (selection_->isSelected(member->text("preparation.preparationId").value_or("")))
            names.push_back(member->text("preparation.name").value_or(""));
    return join(names, ", ");
}

void SelectionViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // Back from a screen that changed the line: the rows show it as it is now.
    tableView().reloadData();
}

std::shared_ptr<TableViewCell> SelectionViewController::cellForRow(TableView& table, IndexPath path) {
    switch (sections_[static_cast<size_t>(path.section)]) {
    case Section::Quantity: {
        // The plus and minus actions are bound only when a new cell is created. A dequeued cell
        // keeps the handlers it already has.
        auto cell = std::dynamic_pointer_cast<QuantityCellView>(table.dequeueReusableCell("QuantityCell"));
        if (!cell)
            cell = std::make_shared<QuantityCellView>(
                TableViewCellStyle::Default, "QuantityCell",
                Rect(0, 0, table.bounds().width() - 2 * table.groupInset(), 44),
                [this](Control& button) { plusQuantity(button); }, [this](Control& button) { minusQuantity(button); });
        // A reused cell may still show an older count, so the count is set every time.
        showQuantity(*cell, selection_->quantity());
        return cell;
    }
    case Section::Price: return valueCell(table, localized("Price"), Utils::formatCurrency(selection_->price()), true);
    case Section::Comments: return valueCell(table, localized("Comments"), selection_->comment().value_or(""), true);
    case Section::Comp:
        return valueCell(table, localized("Complimentary"), selection_->compName().value_or(""), compable_);
    case Section::Sides: return valueCell(table, localized("Sides"), sidesText(), hasSides());
    case Section::Seat:
    // Both slider rows go through sliderRow, which builds a fresh cell instead of dequeuing one.
    case Section::Course: return sliderRow(sections_[static_cast<size_t>(path.section)]);
    case Section::RecipePreparations: {
        // Row indices match numberOfRows, which sized this section from recipeGroups_.
        const ManagedObject& group = *recipeGroups_[static_cast<size_t>(path.row)];
        return valueCell(table, group.text("preparationGroup.name").value_or(""),
                         preparationsText(group.text("preparationGroup.preparationGroupId").value_or("")), true);
    }
    case Section::StoreWidePreparations: {
        const std::string& groupId = storeWidePreps_[static_cast<size_t>(path.row)];
        // If the group has been removed since load, the title is empty but the line's chosen
        // preparations of that id are still listed.
        ManagedObjectPtr group =
            DBHelper::getObject("PreparationGroup", "preparationGroupId == %@", groupId, context());
        return valueCell(table, group ? group->text("name").value_or("") : std::string(), preparationsText(groupId),
                         true);
    }
    }
    // Reached only for a section value outside the enum's cases.
    return nullptr;
}

// ---- the seat and course sliders

std::shared_ptr<TableViewCell> SelectionViewController::getSliderCellContentView(const std::string& identifier,
                                                                                 const std::shared_ptr<Label>& label,
                                                                                 Control::Action changed, int minimum,
                                                                                 int maximum) {
    // Example: a 320-point table with a 10-point group inset gives 300. The label sits at x 10 to
    // 50, and the slider runs from 60 with width 225, ending at 285.
    const double width = tableView().bounds().width() - 2 * tableView().groupInset();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier, Rect(0, 0, width, 44));
    cell->setSelectionStyle(SelectionStyle::None);
    label->setFrame(Rect(10, 10, 40, 25));
    label->setTag(kSliderLabelTag);
    label->setFont(Font::boldSystem(18));
    label->setTextAlignment(TextAlignment::Left);
    label->setBackgroundColor(Color::clear());
    cell->contentView().addSubview(label);
    auto slider = std::make_shared<Slider>(Rect(60, 10, width - 75, 25));
    slider->setTag(kSliderTag);
    slider->setAutoresizingMask(Autoresizing::FlexibleWidth);
    slider->setMinimumValue(minimum);
    slider->setMaximumValue(maximum);
    slider->addTarget(std::move(changed), ControlEvent::ValueChanged);
    cell->contentView().addSubview(slider);
    return cell;
}

// Rows are made anew each time: the slider shows the line as it is now.
std::shared_ptr<TableViewCell> SelectionViewController::sliderRow(Section section) {
    const bool seat = section == Section::Seat;
    // This is a reference to the member, so the new label replaces seatLabel_ or courseLabel_.
    // After that, seatChanged and courseChanged write only to the newest row's label.
    std::shared_ptr<Label>& label = seat ? seatLabel_ : courseLabel_;
    label = std::make_shared<Label>(Rect(0, 0, 40, 25));
    // An order of fewer than one seat still gives the seat slider a range to stand on; the row
    // is then disabled.
    int maximum = seat ? order_->seats() : 10;
    // The course range is CourseMax when that parameter is positive, otherwise 10. Example:
    // CourseMax 0 gives 1 to 10, and CourseMax 4 gives 1 to 4.
    if (!seat)
        if (const int courses = Parameters::number(Parameter::CourseMax, context()); courses > 0) maximum = courses;
    const int value = seat ? selection_->seat() : selection_->course();
    auto cell = getSliderCellContentView(
        seat ? "SeatsCell" : "CoursesCell", label,
        [this, seat](Control& sender) { seat ? seatChanged(sender) : courseChanged(sender); }, 1, std::max(1, maximum));
    auto* slider = dynamic_cast<Slider*>(cell->viewWithTag(kSliderTag));
    slider->setValue(value);
    label->setText(format("%ld", value));
    // Only the seat maximum can be below 1, because the course maximum is 10 or a positive
    // parameter. So only the seat slider can be disabled by range; take-out orders disable both.
    slider->setEnabled(order_->orderType() != OrderType::TakeOut && maximum >= 1);
    return cell;
}

void SelectionViewController::seatChanged(Control& sender) {
    // The slider value is rounded to the nearest whole number, with halves rounded away from zero.
    // Example: 2.4 gives seat 2 and 2.5 gives seat 3. Moves within the same whole number return
    // early and leave the line untouched.
    const auto seat = static_cast<int32_t>(std::lround(dynamic_cast<Slider&>(sender).value()));
    if (seat == selection_->seat()) return;
    selection_->setSeat(seat);
    // The label is null until a seat row has been built.
    if (seatLabel_) seatLabel_->setText(format("%ld", seat));
}

void SelectionViewController::courseChanged(Control& sender) {
    const auto course = static_cast<int32_t>(std::lround(dynamic_cast<Slider&>(sender).value()));
    if (course == selection_->course()) return;
    selection_->setCourse(course);
    if (courseLabel_) courseLabel_->setText(format("%ld", course));
}

// ---- taps

void SelectionViewController::didSelectRow(TableView& table, IndexPath path) {
    const Section section = sections_[static_cast<size_t>(path.section)];
    // This compares by enum order, so rows from Quantity to Sides are deselected at once. Seat,
    // course and preparation rows are not deselected here.
    if (section <= Section::Sides) table.deselectRow(path, animated());
    switch (section) {
    // Quantity falls to the default case because its changes come from the cell's own plus and
    // minus buttons.
    case Section::Price: return price();
    case Section::Comments: return comments();
    case Section::Comp:
        // A tap on a grey Comp row is ignored, which matches the colour valueCell gave it.
        if (compable_) comps();
        return;
    case Section::Sides: return openSides();
    case Section::RecipePreparations:
        return openPreparationGroup(
            recipeGroups_[static_cast<size_t>(path.row)]->text("preparationGroup.preparationGroupId").value_or(""));
    case Section::StoreWidePreparations: return openPreparationGroup(storeWidePreps_[static_cast<size_t>(path.row)]);
    default: return;
    }
}

void SelectionViewController::openSides() {
    // The same hasSides check that greys the row also blocks the tap.
    if (!hasSides()) return;
    auto sides = std::make_shared<SidesViewController>();
    sides->setSession(session_.get());
    // The sides screen is given this same selection object, so its changes land straight on the
    // line. The reload in viewWillAppear shows them on return.
    sides->setSelection(selection_);
    // Without a navigation controller, nothing is shown.
    if (NavigationController* navigation = navigationController()) navigation->push(sides, animated());
}

void SelectionViewController::openPreparationGroup(const std::string& groupId) {
    auto group = std::make_shared<PreparationGroupViewController>();
    group->setSession(session_.get());
    // The group screen edits the same selection object, and preparationsText reads it again when
    // this screen reappears.
    group->setSelection(selection_);
    group->setPreparationGroupId(groupId);
    if (NavigationController* navigation = navigationController()) navigation->push(group, animated());
}

void SelectionViewController::back() {
    // Popping returns to the screen below on the navigation stack.
    if (NavigationController* navigation = navigationController()) navigation->pop(animated());
}

} // namespace tavlo::screens
