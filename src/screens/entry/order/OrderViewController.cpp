/*
 * Runs the screen where one order is taken: viewDidLoad either reports an error, reads the order
 * from the store, asks the gateway for it in the background, or creates a new one, and every path
 * ends in completeViewDidLoad, which checks the order before setOrder and setupOrderScreen build
 * the title, toolbar and server control. For a new order, newOrderPrompts sets flags that
 * promptAsNeeded uses up one question at a time; each sheet's save calls dismissSheet, which runs
 * setupScreen and so the next question. setupScreen runs on every appearance: it leaves when the
 * session or order is gone, starts a fresh quick sale when the last one closed, and otherwise
 * refreshes the totals. loadingOrder_ holds setupScreen back while a gateway read is pending and
 * decides whether a late reply is used. The server picker reads servers_ and serverIdsOrdered_,
 * which setupPicker fills so that a picker row indexes the id list.
 */
#include "screens/entry/order/OrderViewController.h"

#include "core/order/NewOrder.h"
#include "core/order/Order.h"
#include "core/order/OrderDiscount.h"
#include "core/order/OrderTax.h"
#include "core/order/Selection.h"
#include "core/records/Customer.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "screens/common/GatewayName.h"
#include "screens/common/PadPanes.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/common/prompts/SeatsViewController.h"
#include "screens/common/prompts/TextViewController.h"
#include "screens/entry/menu/MenuButtonsViewController.h"
#include "screens/entry/menu/MenuViewController.h"
#include "screens/entry/menu/SlideMenuViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// Code -1 in the Tavlo domain never matches the store-server check in completeViewDidLoad, so
// these errors are only shown, under the title "Error" because the code is not zero.
Error screenError(const std::string& message) { return Utils::getError(localized(message), "Tavlo", -1); }

} // namespace

OrderViewController::OrderViewController() : OrderTableViewController(kInterfaceName) {}

OrderViewController::~OrderViewController() = default;

Label* OrderViewController::label(const char* name) const { return outlet<Label>(name); }

Button* OrderViewController::button(const char* name) const { return outlet<Button>(name); }

// ---- loading

void OrderViewController::viewDidLoad() {
    setSelectionTaxes(Parameters::flag(Parameter::ShowSelectionTax, context()));
    // Only full sessions pause the order handler; handlerPaused_ records that this screen did so.
    if (session() && !session()->isLite()) {
        if (auto handler = OrderHandler::instance()) {
            handler->pause();
            handlerPaused_ = true;
        }
    }
    Error error;
    std::shared_ptr<Order> loaded;
    // The first matching case decides, so a missing session or order type is reported before any
    // order is read or made.
    if (!session()) {
        error = screenError("Unable to find order specified");
    } else if (session()->orderTypes().empty()) {
        TAVLO_LOG_MAIL("No order type defined");
        error = screenError("No order type has been defined. Please contact Tavlo support");
    } else if (session()->isLite() && !session()->isStoreOpen()) {
        error = screenError("Store is currently closed. A manager must open the store before taking orders.");
    } else if (remoteId_ && !session()->isLite()) {
        // Returns early: completeViewDidLoad runs later, from loadedViaGateway, once the gateway
        // answers.
        return loadOrderViaGateway();
    } else if (remoteId_) {
        loaded = loadOrder(error);
    } else {
        // No remoteId means a new order; its id is kept so later work on this screen refers to the
        // order just made.
        loaded = makeNewOrder(*session(), areaLocationId_);
        if (loaded) remoteId_ = loaded->remoteId();
    }
    completeViewDidLoad(loaded, error);
}

std::shared_ptr<Order> OrderViewController::loadOrder(Error& error) {
    // Only called with remoteId_ set; the first stored row with that id is used.
    ManagedObjectPtr row = context()->fetchFirst("Order", "remoteId == %@", *remoteId_);
    if (!row) {
        error = screenError("Unable to find order specified");
        return nullptr;
    }
    return std::make_shared<Order>(*row, context());
}

// The order as the gateway holds it, asked beside the main loop: the screen waits, counting the
// seconds, until it comes. The read changes nothing, so the person may give it up after a while and
// is back where the order was opened; an answer that comes after that is not shown.
void OrderViewController::loadOrderViaGateway() {
    // Cleared by whichever comes first, gaveUpLoading or the reply, so the other then does
    // nothing.
    loadingOrder_ = true;
    // Nothing else takes the person away meanwhile: the screen leaves by its own Cancel once it has
    // the order, or by itself when there is none.
    navigationItem().setHidesBackButton(true);
    // The closures hold the screen weakly: once it is gone, neither the give-up action nor the
    // reply touches it.
    std::weak_ptr<ViewController> self = weak_from_this();
    loading_.begin(*this, gatewayName(CommHelper::gateway(), context()), [self] {
        if (auto screen = std::static_pointer_cast<OrderViewController>(self.lock())) screen->gaveUpLoading();
    });
    // With no gateway configured, an empty name is sent.
    GatewaySend::fetchOrder(*remoteId_, session()->userId(), CommHelper::gateway().value_or(""), context(), self,
                            [self](std::shared_ptr<Order> order, const Error& error) {
                                auto screen = std::static_pointer_cast<OrderViewController>(self.lock());
                                if (screen && screen->loadingOrder_) screen->loadedViaGateway(std::move(order), error);
                            });
}

// Clearing the flag first makes any reply that arrives later be dropped by the check in the fetch
// callback.
void OrderViewController::gaveUpLoading() {
    loadingOrder_ = false;
    navigationItem().setHidesBackButton(false);
    cancelAndRefreshOrders();
}

void OrderViewController::loadedViaGateway(std::shared_ptr<Order> order, const Error& error) {
    loadingOrder_ = false;
    loading_.end();
    navigationItem().setHidesBackButton(false);
    // A reply with neither order nor error becomes "Unable to find order specified"; for example a
    // null order with an unset error gives code -1 and an "Error" alert.
    completeViewDidLoad(order, order || error.isSet() ? error : screenError("Unable to find order specified"));
    // The screen came into view meanwhile.
    if (isOnScreen()) setupScreen();
}

void OrderViewController::completeViewDidLoad(std::shared_ptr<Order> order, const Error& error) {
    if (!order) {
        // The gateway answered with a failed status: the session ends, and the person is told so
        // and taken to sign in again. A reply that never came (the exchange's own failure, a
        // time-out among them) ends nothing: the order is asked for again at the next try.
        if (error.domain() == CommHelper::kStoreServerErrorDomain && error.code() >= 1) {
            TAVLO_LOG("Unable to get order %@: %@", remoteId_.value_or(""), error.localizedDescription());
            // Said over the sign-in the screen leaves for.
            showAlert(nullptr, "Error",
                      format(localized("%@ did not give the order. Please sign in again."),
                             gatewayNameFirst(CommHelper::gateway(), context())),
                      {"Ok"});
            return signInAgain();
        }
        // Code 0 is shown as a warning, any other code as an error; no order is set on these
        // paths.
        alert(error.code() != 0 ? "Error" : "Warning",
              gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context())), {"Ok"});
        return;
    }
    if (!order->isOpen()) {
        alert("Error", localized("Order was already closed"), {"Ok"});
        return;
    }
    // Only the order's own server, or a user granted all orders or all area orders, may work on
    // it.
    if (order->serverId() != session()->userId() && !session()->isGranted(Right::AllOrders) &&
        !session()->isGranted(Right::AllAreaOrders)) {
        alert("Alert",
              localized("Unable to work on an order opened by somebody else. If you need to work on it, have the "
                        "manager transfer it to you"),
              {"Ok"});
        return;
    }
    // The order is set only after it passed all checks above.
    setOrder(std::move(order));
    setupOrderScreen();
}

void OrderViewController::setupOrderScreen() {
    ObjectContext* moc = context();
    setCourseView(Parameters::flag(Parameter::CourseView, moc));
    setSeatView(Parameters::flag(Parameter::SeatView, moc));
    // An order that already has a terminal keeps it; only a missing one takes this device's.
    if (!order()->terminalId()) order()->setTerminalId(session()->terminalId());
    setTitleButton(order()->name().value_or(""));
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Cancel"), BarButtonStyle::Done, [this](BarButtonItem&) { cancel(); }));

    // Must run before the check below, which reads servers_ to decide whether transfer is offered.
    setupPicker();
    std::string serverName;
    // The owner's name comes from the User row; it is empty when no row matches.
    if (ManagedObjectPtr user = moc->fetchFirst("User", "(userId == %@)", order()->serverId().value_or("")))
        serverName = user->text("name").value_or("");
    // The server button is tappable only with the transfer right and at least one eligible server;
    // otherwise a plain label shows the name.
    if (session()->isGranted(Right::TransferOrder) && !servers_.empty()) {
        btnServer_ =
            BarButtonItem::titled(serverName, BarButtonStyle::Plain, [this](BarButtonItem&) { someButtonTouched(); });
    } else {
        auto name = std::make_shared<Label>(Rect(0, 0, 160, 30));
        name->setText(serverName);
        name->setTextAlignment(TextAlignment::Center);
        name->setFont(Font::system(16));
        name->setTextColor(Color::white());
        name->setAdjustsFontSizeToFitWidth(true);
        name->setBackgroundColor(Color::clear());
        btnServer_ = BarButtonItem::withCustomView(name);
    }
    btnPrint_ =
        BarButtonItem::titled(localized("Print"), BarButtonStyle::Done, [this](BarButtonItem&) { printCommand(); });
    setToolbarItems({BarButtonItem::titled(localized("Send"), BarButtonStyle::Done, [this](BarButtonItem&) { send(); }),
                     BarButtonItem::flexibleSpace(), btnServer_, BarButtonItem::flexibleSpace(), btnPrint_});
    // An order with no area location is a quick sale.
    OrderTableViewController::setQuickSale(!areaLocationId_);
    // Only sets the question flags; the questions are asked from setupScreen.
    if (order()->new_()) newOrderPrompts();
    setPlusAction([this](Control& tapped) { amountPressed(tapped); });
    // On the pad the menu is loaded at once into the detail pane; on the phone it sits behind the
    // Add button.
    if (isPad()) menu();
    else
        navigationItem().setRightBarButtonItem(
            BarButtonItem::system(SystemItem::Add, [this](BarButtonItem&) { menu(); }));
}

void OrderViewController::setTitleButton(const std::string& name) {
    auto title = Button::make(ButtonType::RoundedRect, Rect(0, 0, 180, 32));
    title->setTitle(name);
    title->setTitleColor(Color::white());
    title->setBackgroundColor(Color(0.75, 0.12, 0.12));
    title->addTarget([this](Control&) { orderDetails(); }, ControlEvent::TouchDown);
    navigationItem().setTitleView(title);
    // The plain title is kept too, since refresh compares it with the order name to decide on
    // rebuilding the button.
    setTitle(name);
}

void OrderViewController::setupPicker() {
    // Both are rebuilt together so a picker row always indexes serverIdsOrdered_ and its id keys
    // servers_.
    servers_.clear();
    serverIdsOrdered_.clear();
    ObjectContext* moc = context();
    // Users come sorted by name, so picker rows are in name order.
    for (const ManagedObjectPtr& user : moc->fetch(FetchRequest("User", std::nullopt, {{"name"}}))) {
        if (user->boolean("disabled")) continue;
        const auto userId = user->text("userId");
        // Skips users without store login, and those not clocked in unless they may log in without
        // clocking in.
        if (!session()->isGranted(Right::StoreLogin, user)) continue;
        if (!session()->isClockedIn(userId) && !session()->isGranted(Right::AllowLoginWithoutClockIn, user)) continue;
        // A missing userId is kept as an empty string key.
        serverIdsOrdered_.push_back(userId.value_or(""));
        servers_[userId.value_or("")] = user->text("name").value_or("");
    }
}

void OrderViewController::chooseServer(int row) {
    // An out-of-range row or a missing order leaves the owner unchanged.
    if (row < 0 || row >= static_cast<int>(serverIdsOrdered_.size()) || !order()) return;
    const std::string chosen = serverIdsOrdered_[row];
    // The old owner is kept so the log entry records both the old and the new one.
    const auto previous = order()->serverId();
    order()->setServerId(chosen);
    order()->addLog(std::string("transferOrder"), order()->name(), std::string("Changed order owner"),
                    session()->userId(), std::nullopt, session()->terminalId(), previous, chosen, session_.get());
    if (btnServer_) btnServer_->setTitle(servers_[chosen]);
    view()->setNeedsDisplay();
}

void OrderViewController::someButtonTouched() {
    // Only one picker panel exists at a time; closeServerPicker clears it.
    if (pickerPanel_) return;
    const Rect bounds = view()->bounds();
    constexpr double toolbarHeight = 44, pickerHeight = 216;
    // The panel sits at the bottom, 44 + 216 = 260 high; in a view 768 high it starts at 508.
    pickerPanel_ = std::make_shared<View>(
        Rect(0, bounds.height() - toolbarHeight - pickerHeight, bounds.width(), toolbarHeight + pickerHeight));
    pickerPanel_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    pickerPanel_->setBackgroundColor(Color::white());
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, bounds.width(), toolbarHeight));
    toolbar->setBarStyle(BarStyle::Black);
    toolbar->setAutoresizingMask(Autoresizing::FlexibleWidth);
    toolbar->setItems({BarButtonItem::system(SystemItem::Cancel, [this](BarButtonItem&) { closeServerPicker(); }),
                       BarButtonItem::flexibleSpace(),
                       BarButtonItem::system(SystemItem::Done, [this](BarButtonItem&) { transferToPickedServer(); })});
    pickerPanel_->addSubview(toolbar);
    serverPicker_ = std::make_shared<PickerView>(Rect(0, toolbarHeight, bounds.width(), pickerHeight));
    serverPicker_->setAutoresizingMask(Autoresizing::FlexibleWidth);
    serverPicker_->setShowsSelectionIndicator(true);
    serverPicker_->setDataSource(this);
    serverPicker_->setDelegate(this);
    // Preselects the current owner, or row 0 when the owner is not in the list (for example not
    // clocked in).
    const auto current =
        std::find(serverIdsOrdered_.begin(), serverIdsOrdered_.end(), order()->serverId().value_or(""));
    serverPicker_->selectRow(current == serverIdsOrdered_.end() ? 0 : int(current - serverIdsOrdered_.begin()), 0);
    pickerPanel_->addSubview(serverPicker_);
    view()->addSubview(pickerPanel_);
}

void OrderViewController::closeServerPicker() {
    // Both pointers are reset so the next touch builds a new panel.
    if (pickerPanel_) pickerPanel_->removeFromSuperview();
    pickerPanel_.reset();
    serverPicker_.reset();
}

std::optional<std::string> OrderViewController::titleForRow(PickerView&, int row, int) {
    // A row outside the list has no title.
    if (row < 0 || row >= static_cast<int>(serverIdsOrdered_.size())) return std::nullopt;
    return servers_[serverIdsOrdered_[row]];
}

// Turning the wheel only marks a server: Done transfers the order, Cancel leaves it as it was.
void OrderViewController::didSelectRow(PickerView&, int, int) {}

void OrderViewController::transferToPickedServer() {
    // With no picker the row is -1, which the range check rejects.
    const int row = serverPicker_ ? serverPicker_->selectedRow(0) : -1;
    // Picking the current owner transfers nothing and writes no log.
    if (row >= 0 && row < static_cast<int>(serverIdsOrdered_.size()) && order() &&
        order()->serverId() != serverIdsOrdered_[row])
        chooseServer(row);
    closeServerPicker();
}

// ---- opening questions

void OrderViewController::newOrderPrompts() {
    // The menu's default items come last, after every question.
    loadDefaultItems_ = true;
    // A quick sale may ask for name, order type and seats; seats only when the store allows them.
    if (quickSale()) {
        promptForName_ = Parameters::flag(Parameter::QuickSalePromptName, context());
        promptForOrderType_ = Parameters::flag(Parameter::PromptOrderType, context()) ||
                              Parameters::flag(Parameter::QuickSalePromptOrderType, context());
        if (Parameters::flag(Parameter::AllowSeats, context())) {
            // SeatViewSetSeats counts only in seat view; ForceSetSeats is the fallback in either
            // case.
            if (seatView()) promptForSeats_ = Parameters::flag(Parameter::SeatViewSetSeats, context());
            if (!promptForSeats_) promptForSeats_ = Parameters::flag(Parameter::ForceSetSeats, context());
        }
    } else {
        // A table order always asks when the store forces a guest count: it starts with none.
        if (seatView() && order()->orderType() == OrderType::TakeOut)
            promptForSeats_ = Parameters::flag(Parameter::SeatViewSetSeats, context());
        if (!promptForSeats_) promptForSeats_ = Parameters::flag(Parameter::ForceSetSeats, context());
    }
    // On the phone the menu opens as the last question; the pad already has it from
    // setupOrderScreen.
    promptForMenu_ = !isPad();
}

void OrderViewController::presentSheet(const std::shared_ptr<ViewController>& screen, bool inNavigation) {
    std::shared_ptr<ViewController> shown = screen;
    // Wrapped in a navigation controller when asked, so the sheet gets its own bar.
    if (inNavigation) shown = std::make_shared<NavigationController>(screen);
    shown->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(shown, animated());
}

// Sheets are presented from the outermost container: the navigation controller on the phone, the
// split view holding both panes on the pad.
void OrderViewController::dismissPresented() {
    ViewController* presenter = this;
    while (presenter->parentViewController()) presenter = presenter->parentViewController();
    if (presenter->presentedViewController()) presenter->dismiss(animated());
}

// A sheet that left this screen in sight brings no new appearance, so the check runs now; one that
// covered it runs when the screen appears again.
void OrderViewController::dismissSheet() {
    // Read before dismissing, since dismissing changes what is in sight.
    const bool stayedInSight = isVisible();
    dismissPresented();
    if (stayedInSight) setupScreen();
}

// Asks one question per call in a fixed order: type, customer, name, seats, menu, default items.
// Each flag is cleared first so it is asked once; true means something was started.
bool OrderViewController::promptAsNeeded() {
    if (promptForOrderType_) {
        promptForOrderType_ = false;
        std::vector<std::string> types;
        for (OrderType type : session()->qsOrderTypes(true)) types.push_back(Order::typeUILabel(type));
        // With no quick-sale types nothing is shown, yet true is returned; the cleared flag moves
        // the next call on.
        if (!types.empty()) {
            // Only indexes inside the type list choose a type; any other answer is ignored.
            alert("Order Type", std::nullopt, {std::nullopt, types}, [this, types](int button) {
                if (button >= 0 && button < static_cast<int>(types.size())) orderTypeChosen(types[button]);
            });
        }
        return true;
    }
    if (promptForCustomer_) {
        promptForCustomer_ = false;
        std::shared_ptr<ViewController> customers =
            InterfaceRegistry::shared().instantiate(CustomerPicker::kInterfaceName);
        if (auto* picker = dynamic_cast<CustomerPicker*>(customers.get())) {
            picker->setSession(session_.get());
            picker->setAllowRemove(false);
            picker->setObserver([this](const std::optional<Customer>& customer) { saveCustomer(customer); });
        }
        customers->setTitle(localized("Customers"));
        presentSheet(customers, true);
        return true;
    }
    if (promptForName_) {
        promptForName_ = false;
        auto text = std::make_shared<TextViewController>();
        text->setTitle(localized("Order Name"));
        text->setText(order()->name());
        text->setMaxLength(128);
        text->setObserver(
            [this](const std::optional<std::string>& value, const std::optional<std::string>&) { saveName(value); });
        presentSheet(text, true);
        return true;
    }
    if (promptForSeats_) {
        promptForSeats_ = false;
        if (Parameters::flag(Parameter::SeatsUseScroller, context())) {
            auto seats = std::make_shared<SeatsViewController>();
            seats->setUseAnimation(animated());
            seats->setOrder(order());
            seats->setObserver([this] { promptAsNeeded(); });
            presentSheet(seats, true);
        } else {
            auto amount = std::make_shared<AmountViewController>();
            // Starts at 1, whole numbers, and can be neither emptied nor cancelled.
            amount->setAmount(std::string("1"));
            amount->setDecimals(0);
            amount->setTitle(localized("Enter seats"));
            amount->setAllowNothing(false);
            amount->setAllowCancel(false);
            amount->setObserver([this](const std::optional<std::string>& value, const std::optional<std::string>&) {
                saveSeats(value);
            });
            presentSheet(amount, true);
        }
        return true;
    }
    // menu() clears promptForMenu_ itself.
    if (promptForMenu_) {
        menu();
        return true;
    }
    // Default items are added once; the flag is cleared even with no menu to add them.
    if (loadDefaultItems_) {
        if (menuView_) menuView_->addDefaultItems();
        loadDefaultItems_ = false;
        return true;
    }
    return false;
}

void OrderViewController::orderTypeChosen(const std::string& title) {
    // The title maps back through typeFromUILabel, the inverse of typeUILabel used for the
    // buttons.
    const OrderType type = Order::typeFromUILabel(title);
    order()->setOrderType(type);
    if (menuView_) menuView_->setOrderType(type);
    // A quick-sale delivery asks for the customer next.
    if (quickSale() && type == OrderType::Delivery) promptForCustomer_ = true;
    // Runs the next question, if any.
    setupScreen();
}

void OrderViewController::saveName(const std::optional<std::string>& name) {
    // Only a non-empty, changed name is saved; otherwise the sheet just closes.
    if (name && !name->empty() && name != order()->name()) {
        order()->setName(name);
        setTitleButton(*name);
    }
    dismissSheet();
}

void OrderViewController::saveCustomer(const std::optional<Customer>& customer) {
    // No customer clears both customer ids and keeps the name.
    if (!customer) {
        order()->setCustomerId(std::nullopt);
        order()->setCustomerRemoteId(std::nullopt);
    } else {
        order()->setCustomerId(customer->customerId());
        order()->setCustomerRemoteId(customer->remoteId());
        // The name falls back to the company, then "-"; a customer with no name and company "X"
        // names the order "X".
        std::string name = customer->name().value_or(customer->company().value_or("-"));
        order()->setName(name);
        setTitleButton(name);
    }
    dismissSheet();
}

void OrderViewController::saveSeats(const std::optional<std::string>& seats) {
    // No value gives 0 seats; "4" gives 4.
    order()->setSeats(seats ? intValue(*seats) : 0);
    // The seat count can cross the gratuity threshold that picks the due caption.
    setDueCaption();
    dismissSheet();
}

void OrderViewController::menu() {
    // The pad keeps its one menu; a second call only clears the question.
    if (isPad() && menuView_) {
        promptForMenu_ = false;
        return;
    }
    // Every other call builds a fresh menu.
    menuView_.reset();
    // A controller registered under the menu's name stands in for it (tests register their own).
    const bool list = Parameters::flag(Parameter::MenuList, context());
    const char* name = list ? SlideMenuViewController::kInterfaceName : MenuButtonsViewController::kInterfaceName;
    std::shared_ptr<ViewController> made;
    if (InterfaceRegistry::shared().containsController(name)) made = InterfaceRegistry::shared().instantiate(name);
    else if (list) made = std::make_shared<SlideMenuViewController>();
    else made = std::make_shared<MenuButtonsViewController>();
    // A registered controller that is not a MenuViewController leaves menuView_ null and nothing
    // is shown.
    menuView_ = std::dynamic_pointer_cast<MenuViewController>(made);
    promptForMenu_ = false;
    if (!menuView_) return;
    menuView_->setOrder(order());
    menuView_->setSession(session_.get());
    menuView_->setSelectSeat(seatView());
    menuView_->setSelectCourse(courseView());
    if (isPad()) {
        // The pad menu refreshes the totals shown beside it.
        menuView_->setRefreshAction([this] { refresh(); });
        // Beside this screen, in the detail pane, where the order stays in sight and a back button
        // would only empty the pane. A pad screen shown without the shell's panes has the menu over it.
        if (loadDetailView(menuView_)) menuView_->navigationItem().setHidesBackButton(true);
        else if (NavigationController* navigation = navigationController()) navigation->push(menuView_, animated());
    } else if (NavigationController* navigation = navigationController()) {
        navigation->push(menuView_, animated());
    }
}

// Null on the phone or when no panes are up.
NavigationController* OrderViewController::detailPane() const {
    PadPanes* panes = isPad() ? PadPanes::current() : nullptr;
    return panes ? panes->detailNavigation() : nullptr;
}

// False lets the caller push the screen instead.
bool OrderViewController::loadDetailView(std::shared_ptr<ViewController> screen) {
    if (!detailPane()) return false;
    PadPanes::current()->pushDetailsView(std::move(screen), animated());
    return true;
}

// ---- the screen check and the totals

void OrderViewController::viewWillAppear(bool animated) {
    OrderTableViewController::viewWillAppear(animated);
    if (NavigationController* navigation = navigationController()) navigation->setToolbarHidden(false, animated);
    // The caption is set before appearing; setupScreen follows in viewDidAppear.
    setDueCaption();
}

void OrderViewController::viewDidAppear(bool animated) {
    OrderTableViewController::viewDidAppear(animated);
    // Runs on every appearance, so a return from a pushed screen or sheet re-checks the order.
    setupScreen();
}

void OrderViewController::setDueCaption() {
    Label* caption = label("lblDue");
    if (!caption || !order()) return;
    // With gratuity in use and a minimum of 6 seats, an order of 6 shows "Due + gratuity", one of
    // 5 shows "Due".
    const bool gratuity = session()->isUsingGratuity() && order()->seats() >= order()->gratuityMinSeats();
    caption->setText(localized(gratuity ? "Due + gratuity" : "Due"));
}

void OrderViewController::signInAgain() {
    std::shared_ptr<ViewController> keep = shared_from_this(); // the navigation lets go of it below
    // Read before cancelAndRefreshOrders, which takes the screen out of its navigation.
    NavigationController* navigation = navigationController();
    cancelAndRefreshOrders();
    if (session()) session()->invalidate();
    if (isPad()) {
        PadPanes* panes = PadPanes::current();
        if (!panes || !panes->logoutFromRoot()) TAVLO_LOG("No root pane brings the sign-in back");
        return;
    }
    if (navigation) navigation->popToRoot(animated());
}

void OrderViewController::setupScreen() {
    // While a gateway read is pending nothing is checked; loadedViaGateway calls this itself if
    // the screen is showing.
    if (loadingOrder_) return;
    // No order or no valid session ends the screen.
    if (!order() || !session() || !session()->isValid()) {
        cancelAndRefreshOrders();
        return;
    }
    // A closed table order ends the screen; a closed quick sale is replaced by the next one here.
    if (!order()->isOpen()) {
        if (!quickSale()) {
            cancelAndRefreshOrders();
            return;
        }
        std::shared_ptr<Order> fresh = makeNewOrder(*session(), areaLocationId_);
        if (!fresh) {
            alert("Error", localized("Unable to create new order, verify the device has space available"), {"OK"});
            TAVLO_LOG("Unable to create new order (%@)", std::string());
            cancelAndRefreshOrders();
            return;
        }
        setOrder(fresh);
        remoteId_ = fresh->remoteId();
        if (menuView_) {
            // The lines the menu added belong to the sale that closed: its undo list starts empty.
            menuView_->setOrder(fresh);
            menuView_->forgetActions();
        }
        setTitleButton(fresh->name().value_or(""));
        newOrderPrompts();
        promptAsNeeded();
        refresh();
        return;
    }
    // Questions run only while the order is still new.
    if (order()->new_()) promptAsNeeded();
    refresh();
}

int32_t OrderViewController::unpaidGratuity() const {
    // Overpaid gratuity counts as none: 500 owed with 700 paid gives 0.
    return std::max(0, order()->getGratuity() - order()->getGratuityPaid());
}

// A due of 1200 with 300 of unpaid gratuity shows 1500.
int32_t OrderViewController::dueShown() const { return order()->getDue() + unpaidGratuity(); }

bool OrderViewController::isSettled() const { return order()->getDue() == 0 && unpaidGratuity() == 0; }

void OrderViewController::refresh() {
    if (!order()) return;
    // The menu beside the order on the pad renames it too (a delivery's customer).
    if (title() != order()->name()) setTitleButton(order()->name().value_or(""));
    // Refund amounts are shown negated; the due line uses dueShown as it is.
    const int sign = order()->orderType() == OrderType::Refund ? -1 : 1;
    auto show = [this](const char* name, int64_t cents) {
        if (Label* shown = label(name)) shown->setText(Utils::formatCurrency(cents));
    };
    show("subTotal", sign * int64_t(order()->getSubTotal()));
    // The discount line adds comps to discounts.
    show("discount", sign * (int64_t(order()->getDiscountTotal()) + order()->getCompTotal()));
    show("taxLbl", sign * int64_t(order()->getTaxTotal()));
    show("total", sign * int64_t(order()->getTotal()));
    show("due", dueShown());
    tableView().reloadData();
    if (btnPrint_) btnPrint_->setEnabled(!order()->isEmpty());
    // Close is enabled when overpaid (due below 0) or when nothing, gratuity included, is left.
    if (Button* close = button("close")) close->setEnabled(order()->getDue() < 0 || isSettled());
    if (!quickSale()) return;
    // The total button is shown once the order has changed; nothing here hides it again.
    if (Button* total = button("totalButton"))
        if (Parameters::flag(Parameter::QuickSaleShowTotalButton, context()) && order()->modified())
            total->setHidden(false);
    if (session()->isLite()) {
        Button* exact = button("payExact");
        Button* up = button("payUp");
        if (!exact || !up) return;
        up->setHidden(Parameters::flag(Parameter::HidePayUp, context()));
        exact->setHidden(Parameters::flag(Parameter::HidePayExact, context()));
        // The buttons pay the due the due label shows, gratuity included, so that paying it
        // leaves nothing open.
        const int32_t due = std::max(0, dueShown());
        // Paying needs at least one cent due and at least one item.
        const bool payable = due >= 1 && !order()->isEmpty();
        exact->setEnabled(payable && !exact->isHidden());
        up->setEnabled(payable && !up->isHidden());
        // Rounds up to the next whole hundred cents: 1234 gives 1300, 1200 stays 1200.
        const int32_t rounded = due % 100 != 0 ? (due / 100 + 1) * 100 : due;
        exact->setTitle(Utils::formatCurrency(due));
        up->setTitle(Utils::formatCurrency(rounded));
    } else if (Label* big = label("lblBigDue")) {
        // The big label copies the due label's text.
        big->setText(label("due") ? label("due")->text() : std::nullopt);
        big->setHidden(false);
    }
}

// ---- rows, details

void OrderViewController::didSelectRow(TableView& table, IndexPath path) {
    // Selections fill the first rows and discounts follow, so a row below the selection count is a
    // selection.
    const int selections = static_cast<int>(order()->activeSelections().size());
    if (path.row < selections) {
        std::shared_ptr<ViewController> editor;
        if (InterfaceRegistry::shared().containsController(OrderTaskScreen::kSelectionInterface))
            editor = InterfaceRegistry::shared().instantiate(OrderTaskScreen::kSelectionInterface);
        // The editor opens only when one is registered with the right type; the row is deselected
        // either way.
        if (auto* screen = dynamic_cast<SelectionEditorScreen*>(editor.get())) {
            screen->setSession(session_.get());
            screen->setOrder(order());
            // sortedSelections must list selections in table-row order.
            screen->setSelection(sortedSelections()[static_cast<size_t>(path.row)]);
            screen->setMenuView(menuView_);
            if (NavigationController* navigation = navigationController()) navigation->push(editor, animated());
        }
        table.deselectRow(path);
        return;
    }
    table.deselectRow(path);
    // Kept because the answer comes later, in the alert's action.
    discountRow_ = path.row;
    // Button 1 is "Yes".
    alert("Would you like to remove the discount?", std::nullopt, {"No", {localized("Yes")}}, [this](int button) {
        if (button == 1) removeTappedDiscount();
    });
}

void OrderViewController::removeTappedDiscount() {
    if (!order()) return;
    const auto discounts = order()->activeDiscounts();
    // Table row to discount index, from the lists as they are at answer time: with 3 selections,
    // row 4 is discount 1.
    const int at = discountRow_ - static_cast<int>(order()->activeSelections().size());
    if (at < 0 || at >= static_cast<int>(discounts.size())) return;
    order()->removeDiscount(discounts[at]);
    refresh();
}

void OrderViewController::orderDetails() {
    // Needs an order and a registered details screen.
    if (!order() || !InterfaceRegistry::shared().containsController(OrderTaskScreen::kOrderDetailsInterface)) return;
    std::shared_ptr<ViewController> details =
        InterfaceRegistry::shared().instantiate(OrderTaskScreen::kOrderDetailsInterface);
    if (auto* screen = dynamic_cast<OrderReplacingScreen*>(details.get())) {
        screen->setSession(session_.get());
        screen->setOrder(order());
        screen->setReplaceAction([this](std::shared_ptr<Order> replaced) { replaceOrder(replaced); });
    }
    if (NavigationController* navigation = navigationController()) navigation->push(details, animated());
}

void OrderViewController::replaceOrder(const std::shared_ptr<Order>& replaced) {
    // The split screen sent the order as it left it, its moved lines voided there (once, their
    // stock kept): the screen shows it as stored.
    if (replaced) readOrderAgain();
    // Refreshes whether or not an order came back.
    refresh();
}

} // namespace tavlo::screens
