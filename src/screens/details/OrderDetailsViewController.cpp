/*
 * Builds the order details screen as a grouped table. Its sections are chosen anew on every call
 * from the order and the session's parameters: Details and Tools always, then Customer, Seats and
 * Gratuity as they apply. Each cell is made fresh whenever the table asks for it, and every table
 * callback maps a section index back through the same sections() list, so that list and the row
 * counts must agree. The Elapsed row runs a one-second timer that rewrites its label until the row
 * shows Created again or the screen goes. Tool buttons call the actions in OrderDetailsTools, and
 * the seat and gratuity controls write straight into the order.
 */
#include "screens/details/OrderDetailsViewController.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "screens/common/QuantityCellView.h"
#include "screens/common/RedButton.h"
#include "screens/common/ScreenKit.h"
#include "screens/details/DetailsScreens.h"
#include "screens/details/SplitViewController.h"

#include <cmath>

namespace tavlo::screens {

using namespace ui;

namespace {

// Height of every row this screen builds.
constexpr double kRowHeight = 44;

// Null when no subview has the tag or the view found is not a Label.
Label* labelIn(View& view, int tag) { return dynamic_cast<Label*>(view.viewWithTag(tag)); }

} // namespace

OrderDetailsViewController::OrderDetailsViewController()
    : SignedInController(kInterfaceName, TableViewStyle::Grouped) {}

// The timer is stopped here as well, so a scheduled timer is invalidated when the screen is
// destroyed.
OrderDetailsViewController::~OrderDetailsViewController() { stopTimer(); }

// False without a session, so every tool that checks a right is disabled or refused then.
bool OrderDetailsViewController::granted(Right right) const { return session_ && session_->isGranted(right); }

std::string OrderDetailsViewController::elapsedText(double seconds) {
    // Hours are not padded; minutes and seconds are padded to two digits. For example, 3725 s
    // gives 1 hour, floor(62.08 − 60) = 2 minutes and 3725 − 120 − 3600 = 5 seconds, so "1:02:05".
    const long hours = static_cast<long>(std::floor(seconds / 3600));
    const long minutes = static_cast<long>(std::floor(seconds / 60 - double(hours) * 60));
    const long secs = static_cast<long>(seconds - double(minutes) * 60 - double(hours) * 3600);
    return format(minutes <= 9 ? "%ld:0%ld:" : "%ld:%ld:", hours, minutes) + format(secs <= 9 ? "0%ld" : "%ld", secs);
}

std::optional<std::string> OrderDetailsViewController::orderComp() const {
    // Returns the comp name shared by every line, which is handed to the comp list as the current
    // comp. A line without a comp name, or two lines with different names, give null. An order
    // with no lines also gives null, since shared starts null.
    std::optional<std::string> shared;
    bool first = true;
    for (const SelectionPtr& selection : order_->selections()) {
        if (!selection->compName() || (!first && selection->compName() != shared)) return std::nullopt;
        shared = selection->compName();
        first = false;
    }
    return shared;
}

// ---- loading

void OrderDetailsViewController::loadCustomer() {
    // Cleared first so that a missing store, order or row leaves no customer. The local customerId
    // is looked up when set, otherwise the remoteId, and the row found is read into customer_.
    customer_.reset();
    ObjectContext* context = contextOf(session_.get());
    if (!context || !order_) return;
    ManagedObjectPtr row;
    if (order_->customerId()) row = context->fetchFirst("Customer", "(customerId == %@)", *order_->customerId());
    else if (order_->customerRemoteId())
        row = context->fetchFirst("Customer", "(remoteId == %@)", *order_->customerRemoteId());
    if (!row) return;
    customer_.emplace();
    customer_->read(*row);
}

void OrderDetailsViewController::setTitleButton(const std::string& name) {
    // The title is a red button that returns to the order on touch down; the plain title is set as
    // well.
    auto title = redButton(name, Rect(0, 0, 180, 32));
    title->titleLabel().setAdjustsFontSizeToFitWidth(true); // a long name shows whole, smaller
    title->addTarget([this](Control&) { orderView(); }, ControlEvent::TouchDown);
    navigationItem().setTitleView(title);
    setTitle(name);
}

void OrderDetailsViewController::viewDidLoad() {
    // The customer is loaded before any cell is built, since the Customer row and showCustomer
    // read customer_.
    loadCustomer();
    navigationItem().setHidesBackButton(true);
    setTitleButton(order_->name().value_or(""));
    // The toolbar shows the terminal's name centred between two flexible spaces, or nothing
    // without a session.
    auto terminal = std::make_shared<Label>(Rect(0, 0, 200, 30));
    terminal->setText(session_ ? session_->terminalName() : std::nullopt);
    terminal->setTextAlignment(TextAlignment::Center);
    terminal->setFont(Font::system(16));
    terminal->setTextColor(Color::white());
    terminal->setAdjustsFontSizeToFitWidth(true);
    terminal->setBackgroundColor(Color::clear());
    setToolbarItems(
        {BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(terminal), BarButtonItem::flexibleSpace()});
    if (NavigationController* navigation = navigationController()) {
        navigation->toolbar().setBarStyle(BarStyle::Black);
        navigation->setToolbarHidden(false);
    }
}

// The rows are rebuilt on each appearance, so changes made on screens pushed over this one show
// when it comes back.
void OrderDetailsViewController::viewDidAppear(bool) { tableView().reloadData(); }

void OrderDetailsViewController::viewWillDisappear(bool) { stopTimer(); }

void OrderDetailsViewController::stopTimer() {
    // With no timer this does nothing. Once it has run, detailsCell schedules a new timer the next
    // time it builds the Elapsed row.
    if (elapsedTimer_) elapsedTimer_->invalidate();
    elapsedTimer_.reset();
}

// ---- sections

std::vector<OrderDetailsViewController::Section> OrderDetailsViewController::sections() {
    // The order is fixed: Details and Tools always lead, then Customer, Seats and Gratuity when
    // shown. A quick sale is an order with no area location; it shows seats only with
    // QuickSaleUseSeats and never shows gratuity. The Customer section needs the customer accounts
    // module.
    std::vector<Section> shown{Section::Details, Section::Tools};
    const bool quickSale = !order_->areaLocationId();
    if (Parameters::flag(Parameter::ModuleCustomerAccounts, context())) shown.push_back(Section::Customer);
    if (!quickSale || Parameters::flag(Parameter::QuickSaleUseSeats, context())) shown.push_back(Section::Seats);
    if (!quickSale && session_ && session_->isUsingGratuity()) shown.push_back(Section::Gratuity);
    return shown;
}

int OrderDetailsViewController::numberOfSections(TableView&) { return static_cast<int>(sections().size()); }

int OrderDetailsViewController::numberOfRows(TableView&, int section) {
    const auto shown = sections();
    // Sections out of range have no rows. Details has name, elapsed/created and type; Tools has
    // one row per entry of toolCell's table; the others have one row each.
    if (section < 0 || section >= static_cast<int>(shown.size())) return 0;
    switch (shown[section]) {
    case Section::Details: return 3;
    case Section::Tools: return 4;
    default: return 1;
    }
}

std::optional<std::string> OrderDetailsViewController::titleForHeader(TableView&, int section) {
    const auto shown = sections();
    if (section < 0 || section >= static_cast<int>(shown.size())) return std::nullopt;
    // The titles are indexed by the Section's integer value.
    static const char* const headers[] = {"Details", "Tools", "Customer", "Seats", "Gratuity"};
    return localized(headers[static_cast<int>(shown[section])]);
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::cellForRow(TableView& table, IndexPath path) {
    switch (sections()[path.section]) {
    case Section::Details: return detailsCell(table, path.row);
    case Section::Tools: return toolCell(table, path.row);
    case Section::Customer: return customerCell(table);
    case Section::Seats: return seatsCell(table);
    case Section::Gratuity: return gratuityCell(table);
    }
    return nullptr;
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::detailsCell(TableView& table, int row) {
    // The width is taken inside the grouped inset. The caption is fixed at 110 points and the
    // value takes the rest, shrinking its font to fit.
    const double width = table.bounds().width() - 2 * table.groupInset();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "details", Rect(0, 0, width, kRowHeight));
    View& content = cell->contentView();
    const double valueWidth = width - 140;
    content.addSubview(kit::plainLabel(
        Rect(10, 11, 110, 22), {.font = Font::boldSystem(18), .alignment = TextAlignment::Left, .tag = kCaptionTag}));
    auto value = kit::plainLabel(Rect(120, 12, valueWidth - 20, 20),
                                 {.font = Font::system(16), .alignment = TextAlignment::Right, .tag = kValueTag});
    value->setAdjustsFontSizeToFitWidth(true);
    content.addSubview(value);
    // The caption just added is found again by its tag.
    Label& caption = *labelIn(content, kCaptionTag);
    if (row == 0) {
        caption.setText(localized("Name"));
        value->setText(order_->name());
        cell->setAccessoryType(AccessoryType::DetailDisclosureButton);
    } else if (row == 1) {
        // The toggle switches row 1 between a live Elapsed count and the Created date. The count
        // runs from the creation date, or from now when there is none, which shows 0:00:00.
        if (elapsedToggle_) {
            caption.setText(localized("Elapsed"));
            const Date created = order_->created().value_or(Date::now());
            value->setText(elapsedText(Date::now().timeIntervalSince1970() - created.timeIntervalSince1970()));
            // At most one repeating timer is scheduled. It holds only a weak pointer, so it does
            // nothing once the screen is gone. It rewrites the label of the visible cell at
            // section 0, row 1, where Details always sits; a row scrolled off screen is skipped.
            if (!elapsedTimer_) {
                std::weak_ptr<ViewController> self = weak_from_this();
                elapsedTimer_ = Timer::scheduled(1.0, true, [self] {
                    auto screen = std::dynamic_pointer_cast<OrderDetailsViewController>(self.lock());
                    if (!screen) return;
                    if (TableViewCell* shown = screen->tableView().cellForRow(IndexPath{0, 1}))
                        if (Label* age = labelIn(shown->contentView(), kValueTag))
                            age->setText(
                                elapsedText(Date::now().timeIntervalSince1970() -
                                            screen->order()->created().value_or(Date::now()).timeIntervalSince1970()));
                });
            }
        } else {
            // Showing Created stops the timer, so it runs only while Elapsed is shown.
            stopTimer();
            caption.setText(localized("Created"));
            if (order_->created()) value->setText(DateFormatter::format(*order_->created(), "MMM d, yyyy h:mm a"));
        }
    } else {
        caption.setText(localized("Type"));
        value->setText(Order::typeUILabel(order_->orderType()));
    }
    return cell;
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::toolCell(TableView& table, int row) {
    const double width = table.bounds().width() - 2 * table.groupInset();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "tool", Rect(0, 0, width, kRowHeight));
    cell->setSelectionStyle(SelectionStyle::None);
    struct Tool {
        const char* title;
        void (OrderDetailsViewController::*action)();
        bool enabled;
    };
    const bool hasItems = !order_->isEmpty();
    // There is one entry per Tools row, in row order. Each tool is enabled only when the order has
    // items, and all but Void also need their right. Comp is also off when the CompsDisabled
    // parameter is set.
    const Tool tools[] = {
        {"Void All Items", &OrderDetailsViewController::voidConfirmation, hasItems},
        {"Comp All Items", &OrderDetailsViewController::comps,
         granted(Right::Complimentary) && hasItems && !Parameters::flag(Parameter::CompsDisabled, context())},
        {"Split", &OrderDetailsViewController::split, granted(Right::Split) && hasItems},
        {"Discount", &OrderDetailsViewController::discount, granted(Right::AddDiscount) && hasItems},
    };
    const Tool& tool = tools[row];
    auto button = redButton(localized(tool.title), Rect(0, 0, width, kRowHeight));
    button->setTag(kToolTag);
    button->setAutoresizingMask(Autoresizing::FlexibleWidth);
    button->setEnabled(tool.enabled);
    auto action = tool.action;
    // The member pointer is captured by value, so the button still calls its action after this
    // array is gone.
    button->addTarget([this, action](Control&) { (this->*action)(); }, ControlEvent::TouchUpInside);
    cell->contentView().addSubview(button);
    return cell;
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::customerCell(TableView& table) {
    const double width = table.bounds().width() - 2 * table.groupInset();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "customer", Rect(0, 0, width, kRowHeight));
    cell->setAccessoryType(AccessoryType::DetailDisclosureButton);
    Label& text = cell->textLabel();
    // With both a name and a company, the row reads "Name (Company)". A company that is blank
    // after trimming is left out when there is a name. Without a customer, the row says none in
    // light gray.
    if (customer_) {
        const auto name = customer_->name();
        const auto& company = customer_->companyField();
        const bool hasCompany = company && !trim(*company).empty();
        if (name && hasCompany) text.setText(format("%@ (%@)", *name, *company));
        else text.setText(name ? name : company);
        text.setTextColor(Color::black());
    } else {
        text.setText(localized("none"));
        text.setTextColor(Color::lightGray());
    }
    return cell;
}

void OrderDetailsViewController::showSeats(View& row) {
    // Works for either kind of seat row: it sets the slider row's number label, found by tag, and
    // the stepper's count label, whichever the view has.
    if (Label* label = labelIn(row, kSliderLabelTag)) label->setText(format("%ld", long(order_->seats())));
    if (auto* cell = dynamic_cast<QuantityCellView*>(&row))
        cell->countLabel().setText(format("%@: %ld", localized("Seats"), long(order_->seats())));
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::seatsCell(TableView& table) {
    const double width = table.bounds().width() - 2 * table.groupInset();
    const bool takeOut = order_->orderType() == OrderType::TakeOut;
    // The OrderSeatsSlider parameter picks a slider from 1 to 50; otherwise the row is a
    // plus/minus stepper. Take-out orders show their seats but cannot change them.
    if (!Parameters::flag(Parameter::OrderSeatsSlider, context())) {
        auto cell = std::make_shared<QuantityCellView>(
            TableViewCellStyle::Default, "seats", Rect(0, 0, width, kRowHeight),
            [this](Control& sender) { plusSeat(sender); }, [this](Control& sender) { minusSeat(sender); });
        cell->plusButton().setFrame(Rect(width - 58, 2, 48, 40));
        cell->countLabel().setFrame(Rect(60, 10, width - 120, 25));
        cell->setEnabled(!takeOut);
        showSeats(*cell);
        return cell;
    }
    auto cell =
        std::make_shared<TableViewCell>(TableViewCellStyle::Default, "seatSlider", Rect(0, 0, width, kRowHeight));
    cell->setSelectionStyle(SelectionStyle::None);
    auto slider = std::make_shared<Slider>(Rect(10, 10, width - 80, 24));
    slider->setTag(kSliderTag);
    slider->setMinimumValue(1);
    slider->setMaximumValue(50);
    slider->setValue(order_->seats());
    slider->setEnabled(!takeOut);
    slider->addTarget([this](Control& sender) { seatsChanged(sender); }, ControlEvent::ValueChanged);
    cell->contentView().addSubview(slider);
    cell->contentView().addSubview(
        kit::plainLabel(Rect(width - 60, 11, 50, 22),
                        {.font = Font::boldSystem(18), .alignment = TextAlignment::Right, .tag = kSliderLabelTag}));
    showSeats(*cell);
    return cell;
}

std::shared_ptr<TableViewCell> OrderDetailsViewController::gratuityCell(TableView& table) {
    const double width = table.bounds().width() - 2 * table.groupInset();
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "gratuity", Rect(0, 0, width, kRowHeight));
    cell->setSelectionStyle(SelectionStyle::None);
    // Gratuity is kept in hundredths of a percent: 1800 shows as 18% and sets the slider to 18.
    // The slider runs from 0 to 100 and moves only with the IncreaseGratuity right.
    const long percent = order_->gratuityPercentage() / 100;
    auto slider = std::make_shared<Slider>(Rect(10, 10, width - 80, 24));
    slider->setTag(kSliderTag);
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setValue(double(percent));
    slider->setEnabled(granted(Right::IncreaseGratuity));
    slider->addTarget([this](Control& sender) { gratuityChanged(sender); }, ControlEvent::ValueChanged);
    cell->contentView().addSubview(slider);
    auto label =
        kit::plainLabel(Rect(width - 60, 11, 50, 22),
                        {.font = Font::boldSystem(18), .alignment = TextAlignment::Right, .tag = kSliderLabelTag});
    label->setText(format("%ld%%", percent));
    cell->contentView().addSubview(label);
    return cell;
}

// ---- taps

void OrderDetailsViewController::didSelectRow(TableView& table, IndexPath path) {
    const Section section = sections()[path.section];
    // Row 0 renames the order. Row 1 flips between Elapsed and Created and rebuilds the table. The
    // Customer row opens the customer only when there is one. Every tapped row is deselected.
    if (section == Section::Details && path.row == 0) orderName();
    else if (section == Section::Details && path.row == 1) {
        elapsedToggle_ = !elapsedToggle_;
        table.reloadData();
    } else if (section == Section::Customer && customer_) showCustomer();
    table.deselectRow(path, animated());
}

void OrderDetailsViewController::accessoryButtonTapped(TableView&, IndexPath path) {
    const Section section = sections()[path.section];
    // The Customer row's accessory opens the picker whether or not there is a customer, so one can
    // be chosen or removed.
    if (section == Section::Details && path.row == 0) orderName();
    else if (section == Section::Customer) showCustomers();
}

// ---- seats and gratuity

namespace {

// The stepper cell a step button belongs to; null for any other sender.
QuantityCellView* stepperOf(Control& sender) {
    // Only a Button counts. The cell is found by walking up the superviews to the first
    // QuantityCellView.
    if (!dynamic_cast<Button*>(&sender)) return nullptr;
    for (View* view = sender.superview(); view; view = view->superview())
        if (auto* cell = dynamic_cast<QuantityCellView*>(view)) return cell;
    return nullptr;
}

} // namespace

void OrderDetailsViewController::plusSeat(Control& sender) {
    QuantityCellView* cell = stepperOf(sender);
    if (!cell) return;
    order_->setSeats(order_->seats() + 1);
    showSeats(*cell);
}

void OrderDetailsViewController::minusSeat(Control& sender) {
    QuantityCellView* cell = stepperOf(sender);
    // The stepper never takes seats below 1.
    if (!cell || order_->seats() < 2) return;
    order_->setSeats(order_->seats() - 1);
    showSeats(*cell);
}

void OrderDetailsViewController::seatsChanged(Control& sender) {
    auto* slider = dynamic_cast<Slider*>(&sender);
    // An unchanged value does nothing. Otherwise the slider's value is truncated to a whole seat
    // count. The label sits in the slider's superview, the cell's content view.
    if (!slider || slider->value() == order_->seats()) return;
    order_->setSeats(static_cast<int32_t>(slider->value()));
    if (View* row = slider->superview()) showSeats(*row);
}

void OrderDetailsViewController::gratuityChanged(Control& sender) {
    auto* slider = dynamic_cast<Slider*>(&sender);
    if (!slider) return;
    // The slider's value is truncated before scaling, so 18.7 becomes 18 × 100 = 1800. A rate
    // equal to the stored one changes nothing.
    const int32_t rate = static_cast<int32_t>(slider->value()) * 100;
    if (rate == order_->gratuityPercentage()) return;
    order_->setGratuityPercentage(rate);
    if (View* row = slider->superview())
        if (Label* label = labelIn(*row, kSliderLabelTag)) label->setText(format("%ld%%", long(rate / 100)));
}

void registerOrderDetailsView() {
    InterfaceRegistry& registry = InterfaceRegistry::shared();
    // The view factory gives a grouped table that grows with its container, and the controller
    // factory makes a fresh screen each time.
    registry.add(OrderDetailsViewController::kInterfaceName, [](ViewController&) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 320, 416), TableViewStyle::Grouped);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return std::static_pointer_cast<View>(table);
    });
    registry.addController(OrderDetailsViewController::kInterfaceName,
                           [] { return std::make_shared<OrderDetailsViewController>(); });
}

// Registers the details screen and the split view together.
void registerDetailsScreens() {
    registerOrderDetailsView();
    registerSplitView();
}

} // namespace tavlo::screens
