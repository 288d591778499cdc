/*
 * This is the item-entry menu screen of an order. viewDidLoad builds a scrolling bar with a
 * Shortcuts button and one button for each active menu offered in the terminal's area. It then
 * builds the toolbar with undo, an action label and redo, and, for quick sales with two or more
 * order types, a type switch in the title. Finally it reads the default items from rules. The item
 * list comes from a MenuFetchedResultsController, created lazily for currentMenuId_ and dropped
 * whenever the menu changes. An item goes through ItemEntry, then completeSelection adds it to the
 * order and records it in additions_, which undo and redo replay against the order. refreshAction_
 * is called after each change so the opener can redraw.
 */
#include "screens/entry/menu/MenuViewController.h"

#include "core/order/Order.h"
#include "core/order/Selection.h"
#include "core/records/Customer.h"
#include "core/records/Menu.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Theme.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/common/SlideView.h"
#include "screens/entry/ItemEntry.h"
#include "screens/entry/menu/MenuFetchedResultsController.h"
#include "screens/entry/menu/OrderTypeChooser.h"
#include "screens/entry/options/OptionScreen.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;
namespace theme = ui::render::theme;

namespace {

// What a bar's way back and help button take of its width beside the title.
constexpr double kBarItemsRoom = 150;

// The rule's values of the prefix allow `value`: none given, or one of them equals it.
bool allows(const Rule& rule, const std::string& prefix, const std::optional<std::string>& value) {
    // Example: with ORDER_TYPE_ values {"1","3"}, "3" is allowed and "2" is not. With no values,
    // anything is allowed, even nullopt. A nullopt value is refused when values exist.
    std::vector<std::string> values = rule.valuesWithPrefix(prefix);
    return values.empty() || (value && std::find(values.begin(), values.end(), *value) != values.end());
}

} // namespace

MenuViewController::MenuViewController(std::string interfaceName) : SignedInController(std::move(interfaceName)) {}

MenuViewController::~MenuViewController() = default;

int MenuViewController::pointsValue(Parameter parameter, int fallback) const {
    // Zero counts as unset, so a parameter cannot set 0 points. Example: MenuXPadding 0 gives 8.
    const int value = Parameters::number(parameter, context());
    return value ? value : fallback;
}

uint32_t MenuViewController::supportedInterfaceOrientations() const {
    Application* app = Application::current();
    // With no current Application, the screen is portrait only.
    return app && app->idiom() == DeviceIdiom::Tablet ? OrientationMask::Landscape : OrientationMask::Portrait;
}

void MenuViewController::viewDidLoad() {
    // The menu bar must come first because it sets currentMenuId_, which the results controller
    // reads when it is first built. loadToolBars creates orderTypes_, which showOrderTypes needs
    // later.
    menuBarHeight_ = loadMenuBar();
    loadToolBars();
    loadDefaultItems();
}

void MenuViewController::viewWillAppear(bool animated) {
    if (NavigationController* navigation = navigationController()) {
        navigation->toolbar().setBarStyle(BarStyle::Black);
        // The toolbar animates only when the caller asks for it and the screen's own animation
        // setting is on.
        navigation->setToolbarHidden(false, animated && this->animated());
    }
    // Undo and redo stay enabled exactly while there are additions to act on.
    enableUndoRedo(!additions_.empty());
    showOrderTypes();
}

// ---- the order type switch

void MenuViewController::showOrderTypes() {
    // There is no switch when this is not a quick sale or fewer than two types are offered.
    // Refunds keep their plain title.
    if (!orderTypes_ || order_->orderType() == OrderType::Refund) return;
    // The bar's title has what its way back and the help button leave of the screen's width.
    NavigationController* navigation = navigationController();
    const double barWidth = (navigation ? navigation->view() : view())->bounds().width();
    // Example: on a 768-point bar the switch gets 618 points in which to fit every name whole.
    if (orderTypes_->layout(barWidth - kBarItemsRoom, theme::kSegmentPadding).whole) {
        navigationItem().setTitleView(orderTypes_);
        return;
    }
    // Too narrow for every name whole: the chosen type's name, which opens the list of them all.
    if (!orderTypeButton_) {
        // The button is built once and reused on later layouts, with its title refreshed each
        // time.
        orderTypeButton_ = Button::make(ButtonType::RoundedRect, Rect(0, 0, 150, 30));
        orderTypeButton_->setTitleColor(Color::white());
        orderTypeButton_->setBackgroundColor(theme::teal());
        orderTypeButton_->addTarget([this](Control&) { chooseOrderType(); }, ControlEvent::TouchUpInside);
    }
    const int chosen = orderTypes_->selectedSegmentIndex();
    // With no segment chosen (index -1) the button reads "Menu".
    orderTypeButton_->setTitle(chosen >= 0 ? orderTypes_->titleForSegment(chosen) + " \u25BE" : localized("Menu"));
    navigationItem().setTitleView(orderTypeButton_);
}

void MenuViewController::chooseOrderType() {
    std::vector<std::string> names;
    for (int i = 0; i < orderTypes_->numberOfSegments(); ++i) names.push_back(orderTypes_->titleForSegment(i));
    auto chooser = std::make_shared<OrderTypeChooser>(names, orderTypes_->selectedSegmentIndex(),
                                                      [this](std::optional<int> chosen) {
                                                          // Nullopt is a cancel and leaves the type as it was.
                                                          // On a choice, the title is redrawn before
                                                          // orderTypeChanged, which may present the customer
                                                          // picker once the chooser is gone.
                                                          dismissPresented();
                                                          if (!chosen) return;
                                                          orderTypes_->setSelectedSegmentIndex(*chosen);
                                                          showOrderTypes();
                                                          orderTypeChanged();
                                                      });
    auto navigation = std::make_shared<NavigationController>(chooser);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, animated());
}

// ---- the menu bar

bool MenuViewController::hasShortcuts() {
    if (!Parameters::flag(Parameter::UseShortcuts, context())) return false;
    // The fetch is limited to one row: the bar only needs to know whether any item has a shortcut
    // above -1.
    return !DBHelper::getObjects("Item", "shortcut > %@", -1, "shortcut", true, 1, context()).empty();
}

std::shared_ptr<Button> MenuViewController::menuButton(const std::string& title, const std::string& menuId, int tag,
                                                       bool icons, int width, int height) {
    // With icons on, the title doubles as the icon's name. menuId is captured by value so each
    // button opens its own menu.
    return SlideView::button(title, tag, icons ? std::optional<std::string>(title) : std::nullopt, width, height,
                             [this, menuId](Control& sender) { changeMenu(static_cast<Button&>(sender), menuId); });
}

int MenuViewController::loadMenuBar() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const bool icons = defaults.boolForKey("menu_icons");
    const bool fixedWidth = defaults.boolForKey("menus_fixed_width");
    ObjectContext* store = context();
    const int fontWidth = pointsValue(Parameter::MenuFontWidth, 12);
    const int xPadding = pointsValue(Parameter::MenuXPadding, 8);
    const int yPadding = pointsValue(Parameter::MenuYPadding, 8);
    // Even a zero RowCount gives one row.
    const int rows = std::max(1, Parameters::number(Parameter::RowCount, store));
    int scrollPadding = Parameters::number(Parameter::MenuScrollPadding, store);
    const int buttonHeight = icons ? 64 : 45;

    // The menus offered on this terminal's area now.
    ManagedObjectPtr terminal = DBHelper::getObject("Terminal", "terminalId==%@", terminalOf(session_.get()), store);
    ManagedObjectPtr area = terminal ? terminal->toOne("area") : nullptr;
    const std::optional<std::string> areaId = area ? area->text("areaId") : std::nullopt;
    std::vector<ManagedObjectPtr> menus;
    for (const ManagedObjectPtr& menu : DBHelper::getObjects("Menu", "disabled==%@", false, "sequence", store)) {
        // The fetch already filters on disabled; this repeats the check on the row itself.
        if (menu->boolean("disabled")) continue;
        std::vector<ManagedObjectPtr> areas = menu->toMany("areas");
        // A menu with no areas is offered everywhere. Otherwise one of its areas must match the
        // terminal's.
        const bool inArea = areas.empty() || std::any_of(areas.begin(), areas.end(), [&](const ManagedObjectPtr& a) {
                                return areaId && a->text("areaId") == areaId;
                            });
        if (!inArea || !Menu::isActive(*menu)) continue;
        menus.push_back(menu);
        // The first offered menu becomes the current one unless one is already set.
        if (!currentMenuId_) currentMenuId_ = menu->text("menuId");
    }

    const bool shortcuts = hasShortcuts();
    size_t longest = shortcuts ? characterCount(localized("Shortcuts")) : 0;
    for (const ManagedObjectPtr& menu : menus)
        longest = std::max(longest, characterCount(menu->text("name").value_or("")));
    auto widthFor = [&](const std::string& title) {
        // Example: fontWidth 12 and "Drinks" (6 characters) give 84 points. With fixed width and a
        // 9-character longest name, every button is 120.
        return fontWidth * (static_cast<int>(fixedWidth ? longest : characterCount(title)) + 1);
    };

    std::vector<std::shared_ptr<Button>> buttons;
    if (shortcuts) {
        // Shortcuts, when present, replace the current menu, so the screen opens on them.
        currentMenuId_ = MenuFetchedResultsController::kShortcutsMenuId;
        const std::string title = localized("Shortcuts");
        buttons.push_back(menuButton(title, MenuFetchedResultsController::kShortcutsMenuId, kShortcutsTag, icons,
                                     widthFor(title), buttonHeight));
    }
    // The highlighted button is the Shortcuts button or the first one whose menuId matches
    // currentMenuId_. With neither, nothing is highlighted.
    Button* current = shortcuts ? buttons.front().get() : nullptr;
    for (const ManagedObjectPtr& menu : menus) {
        const std::string title = menu->text("name").value_or("");
        const std::string menuId = menu->text("menuId").value_or("");
        buttons.push_back(menuButton(title, menuId, intValue(menuId), icons, widthFor(title), buttonHeight));
        if (!current && menuId == currentMenuId_) current = buttons.back().get();
    }
    if (current) selectMenu(*current);

    const Rect screen = screenFrame();
    // Wide screens with no padding set get 35% of their width, for example 358 on a 1024-point
    // screen.
    if (scrollPadding == 0 && screen.width() > 748) scrollPadding = static_cast<int>(screen.width() * 0.35);
    // Example: 2 rows, padding 8 and height 45 give a 106-point bar. The returned 114 adds the top
    // padding.
    const int height = rows * (yPadding + buttonHeight);
    menuBar_ = SlideView::make(Rect(0, yPadding, screen.width(), height), Color::white(), buttons, rows, xPadding,
                               yPadding, scrollPadding);
    view()->addSubview(menuBar_);
    return height + yPadding;
}

void MenuViewController::selectMenu(Button& button) {
    // lastButton_ points into the bar's buttons. Only one button is highlighted at a time.
    if (lastButton_) lastButton_->setHighlighted(false);
    if (!button.isSelected()) button.setHighlighted(true);
    lastButton_ = &button;
}

bool MenuViewController::isMenuAvailable(const std::string& menuId) {
    // A menu that has been removed, or is outside its active times per Menu::isActive, counts as
    // unavailable.
    ManagedObjectPtr menu = DBHelper::getObject("Menu", "menuId == %@", menuId, context());
    return menu && Menu::isActive(*menu);
}

MenuFetchedResultsController& MenuViewController::fetchedResultsController() {
    // Built on first use for the current currentMenuId_. changeMenu resets it so the next access
    // reads the new menu.
    if (!fetchedResultsController_)
        fetchedResultsController_ =
            std::make_unique<MenuFetchedResultsController>(*context(), session_.get(), currentMenuId_);
    return *fetchedResultsController_;
}

bool MenuViewController::fetchItems(Error& error) {
    if (!context()) {
        // Without a store there is nothing to fetch from, so the caller gets an error instead of a
        // fetch.
        error = Error("Tavlo", -1, "no store to read from");
        return false;
    }
    return fetchedResultsController().performFetch(&error);
}

void MenuViewController::leaveUnreadable() {
    leaveAfterReadFailure(*this, localized("Unable to read menu, contact technical support"), animated());
}

void MenuViewController::refetch() {
    // On failure the error is logged by mail and the list is left as it was. Only success triggers
    // refresh.
    if (Error error; !fetchItems(error))
        TAVLO_LOG_MAIL("Error loading customer selected menu %@", error.localizedDescription());
    else refresh();
}

void MenuViewController::changeMenu(Button& button, const std::string& menuId) {
    if (menuId != MenuFetchedResultsController::kShortcutsMenuId && !isMenuAvailable(menuId)) {
        // An unavailable menu greys the button's highlighted title, and the current menu stays.
        button.setTitleColor(Color::lightGray(), ControlState::Highlighted);
        return;
    }
    currentMenuId_ = menuId;
    fetchedResultsController_.reset();
    refetch();
    // After the tap is over, which clears the button's highlight.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The weak pointer keeps the deferred call from outliving the screen. Running after the tap
    // lets the highlight stay set.
    RunLoop::main().perform([weak, &button] {
        if (auto self = weak.lock()) static_cast<MenuViewController&>(*self).selectMenu(button);
    });
}

// ---- the toolbar and the title

void MenuViewController::loadToolBars() {
    // 200 points, or what the phone's toolbar leaves between undo and redo.
    Application* app = Application::current();
    const bool pad = app && app->idiom() == DeviceIdiom::Tablet;
    // On a tablet the label is 200 points wide; otherwise it is 170.
    lblAction_ = std::make_shared<Label>(Rect(0, 0, pad ? 200 : 170, 25));
    lblAction_->setAdjustsFontSizeToFitWidth(true);
    lblAction_->setTextAlignment(TextAlignment::Center);
    lblAction_->setFont(Font::italicSystem(16));
    lblAction_->setTextColor(Color::green());
    lblAction_->setBackgroundColor(Color::clear());
    lblAction_->setText(localized("Select an item"));

    auto help = BarButtonItem::titled("?", BarButtonStyle::Done, [this](BarButtonItem&) { itemDescription(); });
    // The help button starts disabled, and itemDescription only reports that descriptions are
    // unsupported.
    help->setEnabled(false);
    navigationItem().setRightBarButtonItem(help);

    undoButton_ = BarButtonItem::system(SystemItem::Undo, [this](BarButtonItem&) { undo(); });
    redoButton_ = BarButtonItem::system(SystemItem::Redo, [this](BarButtonItem&) { redo(); });
    // Undo and redo sit at the ends with the action label centred between two flexible spaces.
    setToolbarItems({undoButton_, BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(lblAction_),
                     BarButtonItem::flexibleSpace(), redoButton_});
    // The pad's menu alone in a pane has nowhere to go back to (in the detail pane beside the order
    // the order screen hides it too); pushed over the order screen, the back button is the way to
    // the order (to send or pay it).
    NavigationController* navigation = navigationController();
    // More than one controller on the stack means this screen was pushed over another one.
    const bool overAnother = navigation && navigation->viewControllers().size() > 1;
    if (pad && !overAnother) navigationItem().setHidesBackButton(true);

    // The title depends on the order. Without a quick sale it is "Menu", for a refund "Refund",
    // for a quick sale with fewer than two types "Menu", and otherwise it is the type switch.
    if (!order_ || !order_->isQuickSale()) {
        setTitle(localized("Menu"));
    } else if (order_->orderType() == OrderType::Refund) {
        setTitle(localized("Refund"));
    } else {
        orderTypesSupported_ = session_ ? session_->qsOrderTypes(order_->new_()) : std::vector<OrderType>{};
        if (orderTypesSupported_.size() < 2) {
            setTitle(localized("Menu"));
        } else {
            // Each type by its name, as the person knows it; the switch fits the names to its room.
            std::vector<std::string> labels;
            for (OrderType type : orderTypesSupported_) labels.push_back(Order::typeUILabel(type));
            // The starting width of 60 points per label is only provisional; showOrderTypes lays
            // the switch out for the real bar width.
            orderTypes_ = std::make_shared<SegmentedControl>(labels, Rect(0, 0, 60.0 * labels.size(), 30));
            orderTypes_->setStyle(SegmentedControlStyle::Bar);
            auto found = std::find(orderTypesSupported_.begin(), orderTypesSupported_.end(), order_->orderType());
            orderTypes_->setSelectedSegmentIndex(
                found == orderTypesSupported_.end() ? 0 : static_cast<int>(found - orderTypesSupported_.begin()));
            // Any event calls orderTypeChanged, whose index guard ignores events that leave no
            // valid segment.
            orderTypes_->addTarget([this](Control&) { orderTypeChanged(); }, ControlEvent::AllEvents);
            navigationItem().setTitleView(orderTypes_);
        }
    }
    // A fresh toolbar starts with no undo history.
    additions_.clear();
}

// Setting the type from outside moves the switch without calling orderTypeChanged, so no customer
// picker opens. A collapsed title button is redrawn with the new name.
void MenuViewController::setOrderType(OrderType type) {
    order_->setOrderType(type);
    auto found = std::find(orderTypesSupported_.begin(), orderTypesSupported_.end(), type);
    if (orderTypes_ && found != orderTypesSupported_.end()) {
        orderTypes_->setSelectedSegmentIndex(static_cast<int>(found - orderTypesSupported_.begin()));
        if (navigationItem().titleView() == orderTypeButton_) showOrderTypes();
    }
    if (type == OrderType::Refund) {
        navigationItem().setTitleView(nullptr);
        setTitle(localized("Refund"));
    }
}

void MenuViewController::orderTypeChanged() {
    if (!orderTypes_) return;
    const int index = orderTypes_->selectedSegmentIndex();
    // Index -1 (nothing chosen) or a stale index past the offered types is ignored.
    if (index < 0 || index >= static_cast<int>(orderTypesSupported_.size())) return;
    const OrderType type = orderTypesSupported_[static_cast<size_t>(index)];
    order_->setOrderType(type);
    if (type == OrderType::Refund) {
        navigationItem().setTitleView(nullptr);
        setTitle(localized("Refund"));
    } else if (type == OrderType::Delivery && !order_->customerId()) {
        InterfaceRegistry& registry = InterfaceRegistry::shared();
        if (!registry.containsController(CustomerPicker::kInterfaceName)) {
            TAVLO_LOG_MAIL("No customers screen to pick the delivery's customer from");
            return;
        }
        std::shared_ptr<ViewController> customers = registry.instantiate(CustomerPicker::kInterfaceName);
        // Observer, session and remove settings apply only if the instantiated screen really is a
        // CustomerPicker.
        if (auto* picker = dynamic_cast<CustomerPicker*>(customers.get())) {
            picker->setObserver([this](const std::optional<Customer>& customer) { saveCustomer(customer); });
            picker->setSession(session_.get());
            picker->setAllowRemove(false);
        }
        customers->setTitle(localized("Customers"));
        auto navigation = std::make_shared<NavigationController>(customers);
        navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        present(navigation, animated());
    }
}

void MenuViewController::saveCustomer(const std::optional<Customer>& customer) {
    if (customer) {
        order_->setCustomerId(customer->customerId());
        order_->setCustomerRemoteId(customer->remoteId());
        std::optional<std::string> name = customer->name();
        // The order's name falls back from the customer's name to the company, then to "-".
        if (!name || name->empty()) name = customer->company();
        order_->setName(name && !name->empty() ? *name : std::string("-"));
    } else {
        // Nullopt clears both customer ids but leaves the order's name and type as they were.
        order_->setCustomerId(std::nullopt);
        order_->setCustomerRemoteId(std::nullopt);
    }
    dismissPresented();
    if (refreshAction_) refreshAction_();
}

void MenuViewController::itemDescription() {
    alert("Error", localized("Item description not currently supported"), {"Ok"});
}

// ---- default items

void MenuViewController::loadDefaultItems() {
    // Starting over means a second call begins again at the first default item.
    defaultItems_.clear();
    currentDefaultIndex_ = 0;
    if (!session_ || !order_) return;
    // The order type is compared with rule values as its stored number written in decimal.
    const std::string orderType = format("%ld", static_cast<long>(storedNumber(order_->orderType())));
    for (const Rule& rule : session_->rules(std::string("CustomerOrderDefaultItem"))) {
        if (!allows(rule, "AREA_ID_", session_->terminalAreaId()) || !allows(rule, "ORDER_TYPE_", orderType)) continue;
        auto itemId = rule.params().find("DEFAULT_ITEM_ID");
        if (itemId == rule.params().end()) continue;
        // A rule whose item no longer exists in the store is skipped.
        if (ManagedObjectPtr item = DBHelper::getObject("Item", "itemId == %@", itemId->second, context()))
            defaultItems_.push_back(item);
    }
}

void MenuViewController::addDefaultItems() {
    if (defaultItems_.empty()) return;
    // Each completion goes through completeDefaultSelection, which enters the next item.
    prepareSelection(defaultItems_[currentDefaultIndex_],
                     [this](const SelectionPtr& selection) { completeDefaultSelection(selection); });
}

void MenuViewController::completeDefaultSelection(const SelectionPtr& selection) {
    completeSelection(selection);
    // The items are chained one per completion. Example: with three defaults, indices 0, 1 and 2
    // are entered in turn, then the index returns to 0.
    if (currentDefaultIndex_ + 1 < defaultItems_.size()) {
        ++currentDefaultIndex_;
        addDefaultItems();
    } else {
        currentDefaultIndex_ = 0;
    }
}

// ---- entering an item

void MenuViewController::applyTaxExemptions(Selection& selection, const std::optional<std::string>& recipeGroup) {
    // Rules apply when both the item's recipe group and the order type are allowed. Each applying
    // rule exempts every TAX_NAME_ value it lists.
    const std::string orderType = format("%ld", static_cast<long>(storedNumber(order_->orderType())));
    for (const Rule& rule : session_->rules(std::string("CustomerOrderTaxExempt"))) {
        if (!allows(rule, "RECIPE_GROUP_", recipeGroup) || !allows(rule, "ORDER_TYPE_", orderType)) continue;
        for (const std::string& taxName : rule.valuesWithPrefix("TAX_NAME_")) selection.addTaxExemption(taxName);
    }
}

bool MenuViewController::prepareSelection(const ManagedObjectPtr& item, SelectionAction action) {
    if (enterItem(item, std::move(action))) return true;
    // The item is gone or sold out: what the screen lists is read again.
    refetch();
    return false;
}

bool MenuViewController::enterItem(const ManagedObjectPtr& item, SelectionAction action) {
    ItemEntry entry(session_.get(), order_, selectSeat_, selectCourse_);
    SelectionPtr selection = entry.start(*this, item, std::move(action));
    if (!selection) return false;
    // Exemptions go onto the selection that entry.start returns.
    applyTaxExemptions(*selection, entry.recipeGroup());
    return true;
}

void MenuViewController::completeSelection(const SelectionPtr& selection) {
    // Without a session or the AddItem right, nothing is added and any entry screen stays
    // presented.
    if (!session_ || !session_->isGranted(Right::AddItem)) {
        alert("Alert", localized("You do not have the required access"), {"Ok"});
        return;
    }
    // The first addition turns undo and redo on.
    if (additions_.empty()) enableUndoRedo(true);
    // A remote id is generated only when the selection has none yet.
    if (!selection->remoteId()) selection->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
    order_->addSelection(selection, session_.get());
    additions_.add(selection);
    if (refreshAction_) refreshAction_();
    // The list is refreshed only for items with availability, whose shown counts change.
    if (selection->hasAvailability(context())) refresh();
    showAdded(*selection);
    // Any option screens opened during entry are closed last, after the order and label are
    // updated.
    dismissPresented();
}

void MenuViewController::dismissPresented() { ItemEntry::dismissPresented(*this, animated()); }

// ---- undo and redo

void MenuViewController::showAction(const std::string& text) { lblAction_->setText(text); }

void MenuViewController::showAdded(const Selection& selection) { showAction(SelectionAdditions::addedText(selection)); }

void MenuViewController::enableUndoRedo(bool enabled) {
    if (undoButton_) undoButton_->setEnabled(enabled);
    if (redoButton_) redoButton_->setEnabled(enabled);
}

void MenuViewController::afterChange() {
    refresh();
    // Once every addition has been undone, both buttons turn off.
    if (additions_.empty()) enableUndoRedo(false);
    if (refreshAction_) refreshAction_();
}

void MenuViewController::undo() {
    // A failed undo changes nothing. Otherwise the label shows the addition now on top, or the
    // prompt when none is left.
    if (!additions_.undo(*order_, session_.get(), std::nullopt)) return;
    if (additions_.empty()) showAction(localized("Select an item"));
    else showAdded(*additions_.last());
    afterChange();
}

void MenuViewController::redo() {
    // After a redo the label names the addition that was put back.
    if (!additions_.redo(*order_, session_.get())) return;
    showAdded(*additions_.last());
    afterChange();
}

void MenuViewController::forgetActions() {
    // This drops the history so undo can no longer reach additions made before this point.
    additions_.clear();
    enableUndoRedo(false);
    showAction(localized("Select an item"));
}

} // namespace tavlo::screens
