/*
 * Runs the orders main screen. A segmented title switches between child lists that share its
 * session and point back to it: open orders, areas or tables when the table-layout module is on,
 * and closed orders. Order screens are opened after checking the store, rights and access. On the
 * phone they are pushed on this screen's navigation; on the pad they go through the root pane. A
 * table tap leads to the table's one open order, a picker among several, or a new order, asking
 * the gateway when nothing is stored and the session is not lite. showLayout_ and inOrder_ decide
 * whether appearing again re-presents the full-screen table layout.
 */
#include "screens/shell/OrdersMainController.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/NoSale.h"
#include "screens/common/PadPanes.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/common/ScreenKit.h"
#include "screens/shell/AlertHandlerLocationOrders.h"
#include "screens/shell/AreaListViewController.h"
#include "screens/shell/OrdersClosedViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "sync/exchange/CommHelper.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The pad's root pane, which opens the order screens and signs out there; none on the phone.
std::shared_ptr<RootViewController> padRootPane() {
    // On the phone this returns null, so callers fall back to their own navigation or only log.
    if (!SignedInBase::isPad()) return nullptr;
    TavloMobileAppDelegate* delegate = TavloMobileAppDelegate::current();
    return delegate ? delegate->rootViewController() : nullptr;
}

Rect windowFrame() {
    Application* app = Application::current();
    // Without a running application, layouts get a 320 by 480 frame.
    return app ? app->window().bounds() : Rect(0, 0, 320, 480);
}

// The screen registered under the name; none, with a log line, while nothing is registered there.
std::shared_ptr<ViewController> instantiate(const char* name) {
    // Checking first turns an unregistered name into a null screen and a log line, and every
    // caller returns on null.
    if (!InterfaceRegistry::shared().containsController(name)) {
        TAVLO_LOG("No screen is registered under %@", std::string(name));
        return nullptr;
    }
    return InterfaceRegistry::shared().instantiate(name);
}

void alertNoAccess(const char* button) {
    showAlert(nullptr, "Alert", localized("You do not have the required access"), {button});
}

void alertStoreClosed(const char* button) {
    showAlert(nullptr, "Alert",
              localized("Store is currently closed. A manager must open the store before taking orders."), {button});
}

} // namespace

OrdersMainController::OrdersMainController() : SignedInController(kInterfaceName) {}

OrdersMainController::~OrdersMainController() = default;

bool OrdersMainController::isTerminalDisabled(ObjectContext* context) {
    // A missing context counts as disabled, so callers refuse or sign out.
    if (!context) return true;
    ObjectContext::ReadScope read(*context); // the device's parameter and its terminal: one lock of the file
    ManagedObjectPtr terminal = DBHelper::getTerminal(IDBroker::deviceIdentifier(), context);
    // A device with no terminal row is treated as disabled too.
    return !terminal || terminal->boolean("disabled");
}

void OrdersMainController::alertTerminalDisabled(const char* title) {
    showAlert(nullptr, title, localized("Terminal has been disabled, contact support personnel to re-enable it"),
              {"Ok"});
}

void OrdersMainController::alertWiFiDisconnected() {
    showAlert(nullptr, "Alert", localized("WiFi Disconnected! Make sure you are within the WiFi area of the store"),
              {"Ok"});
}

// Runs `call` with showLayout_ false, then restores the earlier value, so anything that reads the
// flag during `call` sees the layout as not shown.
template <typename Call> void OrdersMainController::withoutLayout(Call call) {
    bool shown = showLayout_;
    showLayout_ = false;
    call();
    showLayout_ = shown;
}

// ---- furniture

std::vector<std::shared_ptr<OrdersOpenViewController>> OrdersMainController::segmentedViewControllerContent() {
    auto self = this;
    // Each list gets its title, the shared session, a raw pointer back to this screen and the root
    // flag. Updating on appear starts off and is turned on by viewDidAppear.
    auto make = [self](std::shared_ptr<OrdersOpenViewController> list, const std::string& title, bool root) {
        list->setTitle(title);
        list->setSession(self->session_);
        list->setMainViewController(self);
        list->setUpdateOnAppear(false);
        list->setRoot(root);
        return list;
    };
    std::vector<std::shared_ptr<OrdersOpenViewController>> lists;
    // Open is always segment 0 and is selected at load. Areas or Tables appears only with
    // ModuleTableLayout, and Closed is last. With the module off, the segments are Open (0) and
    // Closed (1). Only the open list and the area list receive updateOnExit_.
    lists.push_back(make(std::make_shared<OrdersOpenViewController>(), localized("Open"), false));
    lists.back()->setUpdateOnExit(updateOnExit_);
    if (Parameters::flag(Parameter::ModuleTableLayout, context())) {
        bool lite = session_ && session_->isLite();
        lists.push_back(make(std::make_shared<AreaListViewController>(), localized(lite ? "Tables" : "Areas"), true));
        lists.back()->setUpdateOnExit(updateOnExit_);
    }
    lists.push_back(make(std::make_shared<OrdersClosedViewController>(), localized("Closed"), true));
    return lists;
}

void OrdersMainController::viewDidLoad() {
    // The settings and the terminal's drawers the furniture follows, in one read of the file.
    std::optional<ObjectContext::ReadScope> read;
    // With no context, no scope is taken and the reads below run without it.
    if (context()) read.emplace(*context());
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Logout"), BarButtonStyle::Done, [this](BarButtonItem&) { logout(); }));
    navigationItem().setRightBarButtonItem(
        BarButtonItem::system(SystemItem::Add, [this](BarButtonItem&) { quickSale(); }));
    lists_ = segmentedViewControllerContent();
    std::vector<std::string> titles;
    for (const auto& list : lists_) titles.push_back(list->title().value_or(""));
    // Each segment is 64 points wide, so three lists give a 192 by 30 control.
    segmentedControl_ = std::make_shared<SegmentedControl>(titles, Rect(0, 0, 64.0 * titles.size(), 30));
    segmentedControl_->setStyle(SegmentedControlStyle::Bar);
    // Selects the open list, but its view is attached only when didChangeForSegmentedControl runs
    // in viewDidAppear.
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->addTarget([this](Control&) { didChangeForSegmentedControl(); }, ControlEvent::ValueChanged);
    navigationItem().setTitleView(segmentedControl_);
    buildToolbar();
    warnOfPortraitPad();
}

void OrdersMainController::buildToolbar() {
    // The user label is 140 points wide and shows the session's user name, or nothing without a
    // session.
    auto user = kit::barLabel(140, session_ ? session_->userName() : std::nullopt);
    auto userItem = BarButtonItem::withCustomView(user);
    auto space = [] { return BarButtonItem::flexibleSpace(); };
    auto noSaleItem = [this](BarButtonStyle style) {
        return BarButtonItem::titled(localized("No Sale"), style, [this](BarButtonItem&) { noSale(); });
    };
    auto status = BarButtonItem::system(SystemItem::Search, [this](BarButtonItem&) { systemStatus(); });
    // Picks one of three toolbars. Lite mode or AllowAdmin gives Admin with a done-style No Sale.
    // Otherwise, a session with a cash drawer gives status and a plain No Sale. Failing both, the
    // toolbar has status and refresh.
    if ((session_ && session_->isLite()) || Parameters::flag(Parameter::AllowAdmin, context())) {
        auto adminItem =
            BarButtonItem::titled(localized("Admin"), BarButtonStyle::Done, [this](BarButtonItem&) { admin(); });
        setToolbarItems({adminItem, space(), userItem, space(), noSaleItem(BarButtonStyle::Done)});
    } else if (session_ && session_->hasCashDrawer()) {
        setToolbarItems({status, space(), userItem, space(), space(), noSaleItem(BarButtonStyle::Plain)});
    } else {
        setToolbarItems({status, space(), userItem, space(),
                         BarButtonItem::system(SystemItem::Refresh, [this](BarButtonItem&) { refresh(); })});
    }
}

uint32_t OrdersMainController::supportedInterfaceOrientations() const { return idiomOrientations(); }

// ---- life cycle

void OrdersMainController::viewWillAppear(bool) {
    if (NavigationController* navigation = navigationController()) navigation->setToolbarHidden(false);
}

void OrdersMainController::viewDidAppear(bool) {
    // Coming back from an order screen clears inOrder_, so the table layout may be shown again
    // below.
    inOrder_ = false;
    {
        // The list's terminal checks, settings and rows as it refreshes and appears.
        auto read = localReads(session_.get(), context());
        if (session_ && session_->isValid()) {
            // With updateOnAppear_ on, the active list refreshes and every list updates on its own
            // later appearances. With it off, this appearance skips the refresh and turns the flag
            // on, so only the next appearance refreshes. Neither happens without a valid session.
            if (updateOnAppear_) {
                refresh();
                for (const auto& list : lists_) list->setUpdateOnAppear(true);
            } else {
                updateOnAppear_ = true;
            }
        }
        // Attaches the selected list inside the read scope. On the first appearance, this is where
        // the open list's view is first added.
        didChangeForSegmentedControl();
    }
    // Runs after the read scope closes. It re-presents the layout if it was showing when this
    // screen left, without asking the layout to update on appear.
    if (showLayout_) showTableLayout(false);
}

void OrdersMainController::viewDidDisappear(bool) {
    // Lists stop updating on their own appearances while this screen is away, so the next
    // viewDidAppear decides again.
    for (const auto& list : lists_) list->setUpdateOnAppear(false);
}

void OrdersMainController::didChangeForSegmentedControl() {
    int index = segmentedControl_ ? segmentedControl_->selectedSegmentIndex() : -1;
    // With no control, or an index outside the lists, nothing changes.
    if (index < 0 || index >= static_cast<int>(lists_.size())) return;
    std::shared_ptr<OrdersOpenViewController> chosen = lists_[index];
    // Nothing happens when the chosen list is already active with its view attached.
    if (chosen == active_ && chosen->isViewLoaded() && chosen->view()->superview()) return;
    // The lists are this screen's children: they come into and go out of view with it.
    bool onScreen = isOnScreen();
    if (active_ && active_->isViewLoaded()) {
        if (onScreen) active_->beginAppearanceTransition(false, false);
        active_->view()->removeFromSuperview();
        if (onScreen) active_->endAppearanceTransition();
    }
    active_ = chosen;
    std::shared_ptr<View> shown = active_->view();
    // The list's view fills this screen's bounds and resizes with it.
    shown->setFrame(view()->bounds());
    shown->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    if (onScreen) active_->beginAppearanceTransition(true, false);
    view()->addSubview(shown);
    if (onScreen) active_->endAppearanceTransition();
}

std::vector<ViewController*> OrdersMainController::visibleChildren() const {
    // Only the active list counts as a visible child.
    if (!active_) return {};
    return {active_.get()};
}

void OrdersMainController::refresh() {
    if (active_) active_->refresh();
}

// ---- signing out, the other screens

void OrdersMainController::logout() {
    // Cleared first, so no later appearance re-presents the layout.
    showLayout_ = false;
    // Invalidating the session makes viewDidAppear's validity check skip refreshes from now on.
    if (session_) session_->invalidate();
    if (isPad()) {
        // The root pane brings the sign-in back, once the layout (if shown) is gone.
        if (std::shared_ptr<RootViewController> pane = padRootPane()) pane->dismissAndLogout();
        else TAVLO_LOG("No root pane brings the sign-in back");
        return;
    }
    // Phone: any presented screen, such as the layout, is dismissed without animation, then the
    // navigation returns to its root.
    if (rootAncestor().presentedViewController()) dismiss(false);
    if (NavigationController* navigation = navigationController()) navigation->popToRoot(animated());
}

void OrdersMainController::admin() {
    NavigationController* navigation = navigationController();
    if (!navigation) return;
    // Without root_, Admin only pops this screen. Only with root_ set is a new admin screen
    // pushed.
    if (!root_) {
        navigation->pop(animated());
        return;
    }
    std::shared_ptr<ViewController> screen = instantiate(kAdminInterface);
    if (!screen) return;
    // The session is handed over only when the screen is a SessionScreen. Any other screen is
    // pushed without one.
    if (auto* admin = dynamic_cast<SessionScreen*>(screen.get())) admin->setSession(session_);
    navigation->push(screen, animated());
}

void OrdersMainController::systemStatus() {
    // On a disabled terminal, the status screen is refused with an alert titled "Tavlo" and a
    // mailed log line naming the device.
    if (isTerminalDisabled(context())) {
        alertTerminalDisabled("Tavlo");
        TAVLO_LOG_MAIL("System status attempted on disabled terminal (UID:%@)", IDBroker::deviceIdentifier());
        return;
    }
    std::shared_ptr<ViewController> screen = instantiate(kSystemStatusInterface);
    if (!screen) return;
    if (auto* status = dynamic_cast<SessionScreen*>(screen.get())) status->setSession(session_);
    // The status screen is wrapped in its own navigation and presented as an animated form sheet.
    auto navigation = std::make_shared<NavigationController>(screen);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, true);
}

// ---- opening orders

void OrdersMainController::loadOrderView(const std::optional<std::string>& remoteId,
                                         const std::optional<std::string>& areaLocationId, bool quickSale,
                                         bool updateOrders) {
    if (isPad()) {
        // On the pad the order screen goes on the root pane's stack, never on this screen's.
        inOrder_ = true;
        if (std::shared_ptr<RootViewController> pane = padRootPane())
            pane->loadOrderView(remoteId, areaLocationId, quickSale, updateOrders);
        else TAVLO_LOG("No root pane opens the order %@", remoteId.value_or("(new)"));
        return;
    }
    // Phone: inOrder_ is set only once the order screen exists. The screen is pushed first, then
    // any presented layout is dismissed without animation.
    std::shared_ptr<ViewController> order = instantiate(kOrderInterface);
    if (!order) return;
    inOrder_ = true;
    // The remote id, table, quick-sale flag and session are set only when the screen is an
    // OrderScreen. updateOrders is not passed on the phone.
    if (auto* screen = dynamic_cast<OrderScreen*>(order.get())) {
        screen->setRemoteId(remoteId);
        screen->setAreaLocationId(areaLocationId);
        screen->setQuickSale(quickSale);
        screen->setSession(session_);
    }
    if (NavigationController* navigation = navigationController()) navigation->push(order, animated());
    if (rootAncestor().presentedViewController()) dismiss(false);
}

void OrdersMainController::loadOrder(const std::optional<std::string>& remoteId) {
    // No remote id means a new order at no table that is not a quick sale.
    if (!remoteId) {
        loadOrderView(std::nullopt, std::nullopt, false, updateOnExit_);
        return;
    }
    // Refuses an order the session may not access, with no session counting as no access.
    if (!session_ || !session_->canAccessOrder(remoteId)) {
        alert("Alert",
              localized("Unable to work on an order opened by somebody else. If you need to work on it, "
                        "have the manager transfer it to you"),
              {"Ok"});
        return;
    }
    // The table comes from the stored order. An order at table T5 opens with quick sale false,
    // while an order that is not stored or has no table opens as a quick sale.
    ManagedObjectPtr order = context() ? context()->fetchFirst("Order", "remoteId == %@", *remoteId) : nullptr;
    std::optional<std::string> areaLocationId = order ? order->text("areaLocation.areaLocationId") : std::nullopt;
    // An order at no table is a quick sale, as the other openers have it.
    loadOrderView(remoteId, areaLocationId, !areaLocationId, updateOnExit_);
}

std::vector<OrdersMainController::OpenOrder> OrdersMainController::localOpenOrders(
    const std::string& areaLocationId) const {
    // Returns the stored orders at the location that have no closed time, sorted by name. Without
    // a context, the list is empty.
    std::vector<OpenOrder> orders;
    if (!context()) return orders;
    FetchRequest request("Order", Predicate::format("closed==nil && areaLocation.areaLocationId== %@", areaLocationId),
                         {{"name"}});
    for (const ManagedObjectPtr& order : context()->fetch(request))
        orders.push_back({order->text("remoteId"), order->text("name")});
    return orders;
}

void OrdersMainController::askTableOrders(
    const std::string& areaLocationId,
    std::function<void(OrdersMainController& main, std::vector<OpenOrder> orders)> then) {
    // Precondition: session_ is set, since both callers check it first. The counted wait shows the
    // gateway's name, and `then` receives the orders the gateway found.
    asking_.start(*this, gatewayName(CommHelper::gateway(), context()), tableOrdersAtGateway(*session_, areaLocationId),
                  std::move(then));
}

void OrdersMainController::pickOrder(std::vector<OpenOrder> orders) {
    std::vector<AlertHandlerLocationOrders::Choice> choices;
    for (OpenOrder& order : orders) choices.push_back({std::move(order.remoteId), std::move(order.name)});
    // The picker holds this screen weakly. A chosen order goes through loadOrder, so its access
    // check still applies.
    std::weak_ptr<ViewController> self = shared_from_this();
    AlertHandlerLocationOrders::show(std::move(choices), [self](const std::string& remoteId) {
        if (auto main = std::static_pointer_cast<OrdersMainController>(self.lock())) main->loadOrder(remoteId);
    });
}

void OrdersMainController::tableSelected(const ManagedObjectPtr& table) {
    if (!table) return;
    // A disabled terminal signs out after the alert, rather than only refusing.
    if (isTerminalDisabled(context())) {
        alertTerminalDisabled();
        logout();
        return;
    }
    // Outside lite mode, a tap without WiFi is refused before anything is read.
    if (session_ && !session_->isLite() && !CommHelper::isWiFiConnected()) return alertWiFiDisconnected();
    std::string locationId = table->text("areaLocationId").value_or("");
    std::vector<OpenOrder> orders = localOpenOrders(locationId);
    // Exactly one stored order opens through loadOrder with the layout flag off. Several stored
    // orders go to the picker.
    if (orders.size() == 1) return withoutLayout([&] { loadOrder(orders.front().remoteId); });
    if (orders.size() > 1) return pickOrder(std::move(orders));
    // With no stored order, lite mode or a missing session decides at once with an empty list.
    // Otherwise the gateway is asked.
    if (!session_ || session_->isLite()) return completeTableSelected({}, locationId);
    askTableOrders(locationId, [locationId](OrdersMainController& main, std::vector<OpenOrder> found) {
        main.completeTableSelected(found, locationId);
    });
}

void OrdersMainController::completeTableSelected(const std::vector<OpenOrder>& orders, const std::string& locationId) {
    // Applies the same three cases to the gateway's answer, but one order opens directly with
    // updateOrders true and skips loadOrder's access check. With none, a new order needs the
    // NewOrder right.
    if (orders.size() > 1) return pickOrder(orders);
    if (orders.size() == 1)
        return withoutLayout([&] { loadOrderView(orders.front().remoteId, locationId, false, true); });
    if (!session_ || !session_->isGranted(Right::NewOrder)) return alertNoAccess("Ok");
    withoutLayout([&] { loadOrderView(std::nullopt, locationId, false, true); });
}

void OrdersMainController::loadOrderAt(const std::string& areaLocationId) {
    std::vector<OpenOrder> orders = localOpenOrders(areaLocationId);
    // Unlike tableSelected, one stored order goes through loadOrder, and nothing here clears the
    // layout flag. When nothing is stored outside lite mode, the gateway decides. Several orders,
    // or none in lite mode, go to loadOrderAmong.
    if (orders.size() == 1) return loadOrder(orders.front().remoteId);
    if (orders.empty() && session_ && !session_->isLite())
        return askTableOrders(areaLocationId,
                              [areaLocationId](OrdersMainController& main, std::vector<OpenOrder> found) {
                                  main.loadOrderAmong(std::move(found), areaLocationId);
                              });
    loadOrderAmong(std::move(orders), areaLocationId);
}

void OrdersMainController::loadOrderAmong(std::vector<OpenOrder> orders, const std::string& areaLocationId) {
    if (orders.size() > 1) return pickOrder(std::move(orders));
    if (orders.size() == 1) return loadOrderView(orders.front().remoteId, areaLocationId, false, true);
    if (!session_ || !session_->isGranted(Right::NewOrder)) return alertNoAccess("Ok");
    loadOrderView(std::nullopt, areaLocationId, false, true);
}

void OrdersMainController::quickSale() {
    // A quick sale needs an open store and both the QuickSale and NewOrder rights.
    if (!session_ || !session_->isStoreOpen()) return alertStoreClosed("OK");
    if (!session_->isGranted(Right::QuickSale) || !session_->isGranted(Right::NewOrder)) return alertNoAccess("OK");
    loadOrderView(std::nullopt, std::nullopt, true, updateOnExit_);
}

// ---- the table layout

void OrdersMainController::showTableLayout(bool updateOnAppear) {
    // While an order screen is open, the layout is not presented.
    if (inOrder_) return;
    if (!session_ || !session_->isStoreOpen()) return alertStoreClosed("Ok");
    std::shared_ptr<ViewController> layout = instantiate(kTableLayoutInterface);
    if (!layout) return;
    // The activity indicator covers the layout's construction and is hidden once the layout is
    // presented.
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Opening Layout"));
    if (auto* screen = dynamic_cast<TableLayoutScreen*>(layout.get())) {
        // The layout reaches this screen through a weak pointer for three events: a table tap,
        // logout, and a return to the lists.
        std::weak_ptr<ViewController> weak = shared_from_this();
        auto self = [weak] { return std::static_pointer_cast<OrdersMainController>(weak.lock()); };
        screen->setSession(session_);
        screen->setUpdateOnAppear(updateOnAppear);
        screen->setObserver(
            [self](const ManagedObjectPtr& table) {
                if (auto main = self()) main->tableSelected(table);
            },
            [self] {
                if (auto main = self()) main->logout();
            },
            [self] {
                if (auto main = self()) main->showOrders();
            });
    }
    auto navigation = std::make_shared<NavigationController>(layout);
    // The layout is presented full screen without animation. showLayout_ stays true until
    // showOrders or logout clears it, so each reappearance presents it again.
    navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    present(navigation, false);
    showLayout_ = true;
    ActivityIndicator::hide();
}

void OrdersMainController::showOrders() {
    // The flag is cleared before dismissing, so the appearance that follows does not present the
    // layout again.
    showLayout_ = false;
    if (rootAncestor().presentedViewController()) dismiss(animated());
}

// ---- no sale

namespace {

// The orders main screen refuses outside lite mode a user without the right, and records a user
// who may open the drawer as its authoriser.
const NoSale::Rules kNoSaleRules{"Select a drawer:", false, true, std::nullopt};

} // namespace

// The drawer choice and the later authorisation check use the same rules.
void OrdersMainController::noSale() { NoSale::start(*this, session_, kNoSaleRules); }

void OrdersMainController::noSaleCheckAuth(const std::string& drawerId) {
    NoSale::checkAuth(*this, session_, kNoSaleRules, drawerId);
}

// ---- registration

void registerOrderListScreens() {
    // Registers the main screen's root view, a plain white view filling the window, and the open
    // list's plain table. The closed list and the area list are made directly in
    // segmentedViewControllerContent and are not registered here.
    InterfaceRegistry& registry = InterfaceRegistry::shared();
    registry.add(OrdersMainController::kInterfaceName, [](ViewController&) {
        auto root = std::make_shared<View>(windowFrame());
        root->setBackgroundColor(Color::white());
        root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return root;
    });
    registry.add(OrdersOpenViewController::kInterfaceName, [](ViewController&) {
        auto table = std::make_shared<TableView>(windowFrame(), TableViewStyle::Plain);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return std::static_pointer_cast<View>(table);
    });
    registry.addController(OrdersMainController::kInterfaceName,
                           [] { return std::make_shared<OrdersMainController>(); });
    registry.addController(OrdersOpenViewController::kInterfaceName,
                           [] { return std::make_shared<OrdersOpenViewController>(); });
}

} // namespace tavlo::screens
