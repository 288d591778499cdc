/*
 * The pad's master pane signs users in and out and opens orders by pushing the order screen onto
 * its own navigation stack. viewWillAppear does one of two things: with a valid session it writes
 * the store or gateway status into the detail pane; otherwise it presents the sign-in screen if
 * logout has set loginOnAppear_. logout pops to the first screen so that such an appear follows.
 * Orders at a table flow from loadOrderAt to loadOrderAmong to loadOrderView. When no local orders
 * are found outside lite mode, the gateway is asked through asking_ first. With several orders, a
 * picker sends the choice back through loadOrder.
 */
#include "screens/shell/RootViewController.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/render/Theme.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/shell/AlertHandlerLocationOrders.h"
#include "screens/shell/DetailViewController.h"
#include "screens/shell/LoginViewController.h"
#include "sync/exchange/CommHelper.h"

namespace tavlo::screens {

using namespace ui;
namespace theme = ui::render::theme;

RootViewController::RootViewController() { setTitle(std::string("Tavlo")); }

RootViewController::~RootViewController() = default;

// The session's context comes first, then the one set for the sign-in screen, then DBHelper's
// shared main context.
ObjectContext* RootViewController::context() const {
    if (session_ && session_->managedObjectContext()) return session_->managedObjectContext();
    return context_ ? context_.get() : DBHelper::mainContext().get();
}

void RootViewController::loadView() {
    auto root = std::make_shared<View>(screenFrame());
    root->setBackgroundColor(theme::paper());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    setView(root);
}

uint32_t RootViewController::supportedInterfaceOrientations() const { return OrientationMask::All; }

// A valid session returns before the login check, so a pending loginOnAppear_ waits for an appear
// without a valid session. Outside lite mode the status names the gateway's host. In lite mode it
// gives the open date, else the last close date, else nothing.
void RootViewController::viewWillAppear(bool) {
    if (session_ && session_->isValid()) {
        DetailViewController* detail = detailViewController();
        if (!detail) return;
        if (!session_->isLite()) {
            detail->setStatus(format(localized("Gateway: %@"), CommHelper::hostName(CommHelper::gateway())));
        } else if (session_->isStoreOpen()) {
            detail->setStatus(format(localized("Opened %@"), Utils::naturalStringForDate(session_->storeOpenDate())));
        } else if (std::optional<Date> closed = session_->storeCloseDate()) {
            detail->setStatus(format(localized("Closed %@"), Utils::naturalStringForDate(closed)));
        } else {
            detail->setStatus("");
        }
        return;
    }
    if (loginOnAppear_) {
        // The flag is cleared before presenting, so a second appear does not present the sign-in
        // again.
        loginOnAppear_ = false;
        displayLogin();
    }
}

// ---- signing in and out

void RootViewController::displayLogin() {
    // Once is enough: the start-up may show the sign-in again while it is up.
    if (rootAncestor().presentedViewController()) return;
    std::shared_ptr<ViewController> login =
        InterfaceRegistry::shared().instantiate(LoginViewController::kInterfaceName);
    // Only a LoginViewController gets the context, the store and this pane as its root pane; any
    // other registered screen is presented as instantiated.
    if (auto* screen = dynamic_cast<LoginViewController*>(login.get())) {
        screen->setManagedObjectContext(context_);
        screen->setPersistentStoreCoordinator(coordinator_);
        // shared_from_this needs this pane to be owned by a shared_ptr, as the app delegate's
        // make_shared provides.
        screen->setRootPane(std::static_pointer_cast<RootViewController>(shared_from_this()));
    }
    present(std::make_shared<NavigationController>(login), false);
}

void RootViewController::signedIn(const std::shared_ptr<Session>& session, const std::optional<std::string>& title,
                                  std::shared_ptr<ViewController> mainController) {
    // The session is set here and on the detail pane before setMainController hands both panes the
    // main controller.
    setSession(session);
    if (DetailViewController* detail = detailViewController()) {
        detail->setSession(session);
        detail->setTitle(title);
    }
    setMainController(std::move(mainController));
}

void RootViewController::setMainController(std::shared_ptr<ViewController> main) {
    // The detail pane receives the pointer before the member takes it by move; in the other order
    // it would get an empty pointer.
    if (DetailViewController* detail = detailViewController()) detail->setMainController(main);
    mainController_ = std::move(main);
}

void RootViewController::logout() {
    // Only a still-valid session is invalidated, so a repeated logout leaves it alone.
    if (session_ && session_->isValid()) session_->invalidate();
    loginOnAppear_ = true;
    if (NavigationController* navigation = navigationController()) navigation->popToRoot(false);
    // Already the pane on show: nothing brings it on screen again.
    if (loginOnAppear_ && isVisible() && !presentedViewController() && !rootAncestor().presentedViewController()) {
        // Cleared here as well, so the next viewWillAppear does not present a second sign-in.
        loginOnAppear_ = false;
        displayLogin();
    }
}

void RootViewController::dismissAndLogout() {
    ViewController& outermost = rootAncestor();
    // Nothing presented: the sign-out runs at once. Otherwise it waits for the dismissal to
    // complete, because displayLogin returns early while anything is still presented. The weak
    // pointer lets a pane destroyed in the meantime skip it.
    if (!outermost.presentedViewController()) return logout();
    std::weak_ptr<RootViewController> self = std::static_pointer_cast<RootViewController>(shared_from_this());
    outermost.dismiss(false, [self] {
        if (auto pane = self.lock()) pane->logout();
    });
}

void RootViewController::dismissPresented() {
    ViewController& outermost = rootAncestor();
    if (outermost.presentedViewController()) outermost.dismiss(false);
}

// ---- opening orders

void RootViewController::loadOrder(const std::optional<std::string>& remoteId) {
    ObjectContext* moc = context();
    bool updateOrders = Parameters::flag(Parameter::UpdateOrdersOnExit, moc);
    // No remote id: a new order at no table, not a quick sale.
    if (!remoteId) {
        loadOrderView(std::nullopt, std::nullopt, false, updateOrders);
        return;
    }
    // Without a session the access check is skipped.
    if (session_ && !session_->canAccessOrder(remoteId)) {
        alert("Alert",
              localized("Unable to work on an order opened by somebody else. If you need to work on it, have "
                        "the manager transfer it to you"),
              {"Ok"});
        return;
    }
    // The local store is read only to find the order's table. An order missing locally, or no
    // context, gives no table and so opens as a quick sale.
    ManagedObjectPtr order = moc ? moc->fetchFirst("Order", "remoteId == %@", *remoteId) : nullptr;
    std::optional<std::string> areaLocationId = order ? order->text("areaLocation.areaLocationId") : std::nullopt;
    // A quick sale is an order at no table.
    loadOrderView(remoteId, areaLocationId, !areaLocationId, updateOrders);
}

void RootViewController::loadOrderAt(const std::string& areaLocationId) {
    // Reads the table's orders that are not closed, sorted by name, as remote id and name.
    TableOrders orders;
    for (const ManagedObjectPtr& order : context()->fetch(
             FetchRequest("Order", Predicate::format("closed==nil && areaLocation.areaLocationId== %@", areaLocationId),
                          {{"name"}})))
        orders.push_back({order->text("remoteId"), order->text("name")});
    // Exactly one local order goes through loadOrder, so its access check applies.
    if (orders.size() == 1) return loadOrder(orders.front().remoteId);
    // None here: the gateway may know of the table's orders; a lite terminal knows them all.
    if (orders.empty() && session_ && !session_->isLite()) {
        // asking_ runs the gateway request beside the main loop and calls back with the pane and
        // what was found. areaLocationId is captured by value because this call returns before the
        // answer comes.
        asking_.start(*this, gatewayName(CommHelper::gateway(), context()),
                      tableOrdersAtGateway(*session_, areaLocationId),
                      [areaLocationId](RootViewController& root, TableOrders found) {
                          root.loadOrderAmong(std::move(found), areaLocationId);
                      });
        return;
    }
    loadOrderAmong(std::move(orders), areaLocationId);
}

void RootViewController::loadOrderAmong(TableOrders orders, const std::string& areaLocationId) {
    // Two or more open the picker, whose choice goes through loadOrder. A single order reaches
    // this point only from a gateway answer and opens directly at this table.
    if (orders.size() >= 2) {
        std::weak_ptr<RootViewController> self = std::static_pointer_cast<RootViewController>(shared_from_this());
        AlertHandlerLocationOrders::show(std::move(orders), [self](const std::string& remoteId) {
            if (auto root = self.lock()) root->loadOrder(remoteId);
        });
    } else if (orders.size() == 1) {
        loadOrderView(orders.front().remoteId, areaLocationId, false, true);
    } else if (!session_ || !session_->isGranted(Right::NewOrder)) {
        alert("Alert", localized("You do not have the required access"), {"Ok"});
    } else {
        loadOrderView(std::nullopt, areaLocationId, false, true);
    }
}

void RootViewController::loadOrderView(const std::optional<std::string>& remoteId,
                                       const std::optional<std::string>& areaLocationId, bool quickSale,
                                       bool /*updateOrders*/) {
    std::shared_ptr<ViewController> order = InterfaceRegistry::shared().instantiate(kOrderInterface);
    // Only an OrderScreen is given the order, table, quick-sale flag and session; any other screen
    // is pushed as instantiated.
    if (auto* screen = dynamic_cast<OrderScreen*>(order.get())) {
        screen->setRemoteId(remoteId);
        screen->setAreaLocationId(areaLocationId);
        screen->setQuickSale(quickSale);
        screen->setSession(session_);
    }
    auto* main = dynamic_cast<OrdersMainScreen*>(mainController_.get());
    // The main screen's updateOnAppear is saved and held false across the push and
    // dismissPresented, then put back. For example, true stays true afterwards but is false while
    // those two steps run.
    bool updateOnAppear = main && main->updateOnAppear();
    if (main) main->setUpdateOnAppear(false);
    if (NavigationController* navigation = navigationController()) navigation->push(order, false);
    // Dismissed after the push, so the order screen is already on the stack when whatever the
    // split view presented goes away.
    dismissPresented();
    if (main) main->setUpdateOnAppear(updateOnAppear);
}

} // namespace tavlo::screens
