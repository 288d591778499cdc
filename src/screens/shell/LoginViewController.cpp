/*
 * Runs the sign-in screen: an employee number typed in the field, or a card swipe, finds a User,
 * and authenticate builds a Session for that user. In lite mode the sign-in finishes on the spot.
 * Otherwise the store server is first asked for its order summaries, and then for any payments
 * left open when the terminal stopped. Both requests run under asking_, which also guards the
 * clock records, so only one request to the store server is in flight at a time. signedIn then
 * opens the administration or orders screen, pushing it on this navigation stack or handing it to
 * the root pane on a tablet. The swipe observer is registered in viewDidAppear and removed in
 * viewWillDisappear and the destructor.
 */
#include "screens/shell/LoginViewController.h"

#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "devices/MSRMediator.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/shell/DetailViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/SettingsViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"
#include "sync/handlers/StoreHandler.h"

#include <any>

namespace tavlo::screens {

using namespace ui;

LoginViewController::LoginViewController() : ViewController(kInterfaceName) {}

LoginViewController::~LoginViewController() {
    // Gone without leaving the screen (its window changed hands): no swipe may reach it.
    MSRMediator::getInstance().unregisterObserver(this);
    // The printer stream opened in viewDidLoad is closed along with the screen.
    if (printerStream_) printerStream_->close();
}

std::shared_ptr<ObjectContext> LoginViewController::managedObjectContext() const {
    // Uses the context set on the controller when there is one, else the shared main context. The
    // store coordinator below follows the same rule.
    return context_ ? context_ : DBHelper::mainContext();
}

std::shared_ptr<ObjectStore> LoginViewController::persistentStoreCoordinator() const {
    return coordinator_ ? coordinator_ : DBHelper::sharedStore();
}

bool LoginViewController::isPad() const {
    Application* app = Application::current();
    return app && app->idiom() == DeviceIdiom::Tablet;
}

ManagedObjectPtr LoginViewController::thisTerminal() {
    return DBHelper::getTerminal(IDBroker::deviceIdentifier(), managedObjectContext().get());
}

void LoginViewController::clearNumberField() {
    textNumber()->setText("");
    // Focus goes back to the field so the next number can be typed straight away.
    textNumber()->becomeFirstResponder();
}

// ---- the controller

void LoginViewController::viewDidLoad() {
    navigationItem().setRightBarButtonItem(
        BarButtonItem::system(SystemItem::Search, [this](BarButtonItem&) { systemStatus(); }));
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::system(SystemItem::Refresh, [this](BarButtonItem&) { systemReload(); }));
    ObjectContext* moc = managedObjectContext().get();
    // The lite flag is read once, when the view loads.
    lite_ = Parameters::flag(Parameter::Lite, moc);

    loginByEnter_ = true;
    // The same stream is handed to each Session made in authenticate and is used for clock
    // tickets.
    printerStream_ = initPrinter();
    if (lite_) iconImage()->setTitle("tavlo lite");
    listener_ = std::make_unique<BroadcastListener>(moc);
    textNumber()->setDelegate(this);

    // On a phone, a toolbar above the number pad offers Hide, and Login, which calls done.
    if (!isPad()) {
        auto bar = std::make_shared<Toolbar>(Rect(0, 0, view()->bounds().size.width, 44));
        bar->setItems({BarButtonItem::titled(localized("Hide"), BarButtonStyle::Bordered,
                                             [this](BarButtonItem&) { hideNumberPad(); }),
                       BarButtonItem::flexibleSpace(),
                       BarButtonItem::titled(localized("Login"), BarButtonStyle::Done,
                                             [this](BarButtonItem&) { loginWithNumberPad(); })});
        textNumber()->setInputAccessoryView(bar);
    }
}

void LoginViewController::viewWillAppear(bool) {
    ManagedObjectPtr terminal = thisTerminal();
    std::optional<std::string> storeName = Parameters::text(Parameter::StoreName, managedObjectContext().get());
    std::optional<std::string> terminalName = terminal ? terminal->text("name") : std::nullopt;
    // On a tablet the title is "store (terminal)"; on a phone it is the store alone. With no store
    // name the title is left as it was.
    if (isPad() && storeName && terminalName) setTitle(format("%@ (%@)", storeName, terminalName));
    else if (storeName) setTitle(storeName);

    if (NavigationController* navigation = navigationController()) navigation->setToolbarHidden(true);
    initMSR();
    // The first call shows the long "has been disabled" message while disabled_ is still false.
    // Later appearances show "Terminal disabled".
    if (!terminal || terminal->boolean("disabled")) {
        disabled();
        disabled_ = true;
    }
}

void LoginViewController::viewDidAppear(bool) {
    // The clock buttons are hidden and disabled unless the time attendance module is on.
    bool attendance = Parameters::flag(Parameter::ModuleTimeAttendance, managedObjectContext().get());
    for (Button* button : {btnClockIn(), btnClockOut()}) {
        button->setEnabled(attendance);
        button->setHidden(!attendance);
    }
    // Registered on each appearance and removed on disappearance, so swipes reach only the visible
    // screen.
    MSRMediator::getInstance().registerObserver(this,
                                                [this](const Notification& note) { handleMSRNotification(note); });
    if (isPad()) textNumber()->becomeFirstResponder();
}

void LoginViewController::viewWillDisappear(bool) { MSRMediator::getInstance().unregisterObserver(this); }

void LoginViewController::viewDidDisappear(bool) { textNumber()->setText(""); }

uint32_t LoginViewController::supportedInterfaceOrientations() const {
    return isPad() ? OrientationMask::Landscape : OrientationMask::Portrait;
}

bool LoginViewController::textFieldShouldReturn(TextField& field) {
    // On a tablet the keyboard stays up and Return signs in. On a phone the keyboard is dismissed
    // first. Either way nothing happens while loginByEnter_ is off during a tips prompt.
    if (isPad()) {
        if (loginByEnter_) done();
        return false;
    }
    field.resignFirstResponder();
    if (loginByEnter_) done();
    return true;
}

void LoginViewController::hideNumberPad() { textNumber()->resignFirstResponder(); }

void LoginViewController::loginWithNumberPad() {
    textNumber()->resignFirstResponder();
    done();
}

void LoginViewController::tavlo() {
    TAVLO_LOG("Visiting the contact page");
    if (Application* app = Application::current()) app->openURL(SettingsViewController::contactPageURL());
}

// ---- sign-in

ManagedObjectPtr LoginViewController::userFromNumberOrTrackData(const std::string& text) {
    // The same text is matched against both the card data and the employee number.
    return managedObjectContext()->fetchFirst("User", "trackData == %@ OR number == %@", text, text);
}

std::optional<std::string> LoginViewController::userFromTrackData(const std::string& card) {
    // Only carriage returns are trimmed, from both ends. For example, "\r1234\r" becomes "1234",
    // and a string of only "\r" becomes empty.
    size_t first = card.find_first_not_of('\r');
    size_t last = card.find_last_not_of('\r');
    std::string trimmed = first == std::string::npos ? std::string() : card.substr(first, last - first + 1);
    ManagedObjectPtr user = managedObjectContext()->fetchFirst("User", "trackData == %@", trimmed);
    return user ? user->text("userId") : std::nullopt;
}

void LoginViewController::done() {
    const std::string number = textNumber()->text();
    if (number.empty()) {
        showAlert(this, "Error", localized("Enter your employee number or swipe your card in order to login"), {"Ok"});
        return;
    }
    ManagedObjectPtr user = userFromNumberOrTrackData(number);
    if (!user) {
        showAlert(this, "Error", localized("Unable to authenticate, verify your credentials and try again"), {"Ok"});
        return;
    }
    // A user with no userId goes on with an empty id, and session->authenticate decides on it.
    authenticate(user->text("userId").value_or(""));
}

void LoginViewController::authenticate(const std::string& userId) {
    // A second tap while the gateway is asked (for the first one's orders, or a clock record).
    if (asking_.isWaiting()) return;
    ManagedObjectPtr terminal = thisTerminal();
    // Checked again at every sign-in, because the terminal may have been disabled since the screen
    // appeared.
    if (!terminal || terminal->boolean("disabled")) {
        disabled();
        return;
    }
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    auto session = std::make_shared<Session>(context.get());
    session->setManagedObjectModel(&context->store()->model());
    session->setPrinterStream(printerStream_);
    // The session gets the model and the shared printer stream before the user is authenticated
    // against it.
    if (!session->authenticate(userId)) {
        showAlert(this, "Error", localized("Unable to authenticate, verify your credentials and try again"), {"Ok"});
        return;
    }
    if (session->isUpgradeRequired()) {
        showAlert(this, "Alert",
                  localized("You must upgrade to the latest version. In order to upgrade, open the App Store "
                            "and select Updates"),
                  {"Ok"});
        TAVLO_LOG_MAIL("Upgrade completed, remove parameter HH_MINIMUM_VERSION");
        return;
    }
    // In lite mode the overlay goes up here, and completeAuthenticate takes it down before signing
    // in.
    if (session->isLite()) {
        ActivityIndicator::show(view(), false);
        ActivityIndicator::setStatus(localized("Updating orders"));
    }
    completeAuthenticate(session);
}

void LoginViewController::completeAuthenticate(const std::shared_ptr<Session>& session) {
    ObjectContext* moc = session->managedObjectContext();
    if (session->isLite()) {
        const bool storeOpen = session->isStoreOpen();
        // Paying by card needs this terminal's own batch of the open day; without it the store's
        // day is not one this terminal can close either.
        Error batchError;
        // Failing to join the open day is only logged; the sign-in goes on.
        if (storeOpen && !session->joinOpenDay(&batchError))
            TAVLO_LOG_MAIL("Login: %@", batchError.localizedDescription());
        ActivityIndicator::hide();
        return signedIn(session, storeOpen, {});
    }
    // The gateway may take its time: its orders are asked beside the window's loop.
    if (!asking_.begin(*this, gatewayName(CommHelper::gateway(), moc))) return;
    // Held weakly, so the answer does nothing if the screen is gone. asking_ is ended before
    // ordersRead, because ordersRead may start it again.
    std::weak_ptr<ViewController> self = weak_from_this();
    OrderHandler::getInstance()->startOrderSummaries(
        session->storeId(), session->password(), session->userId(), CommHelper::gateway().value_or(""), true, moc, self,
        [self, session](bool, bool isOpen, const Error& error) {
            auto login = std::static_pointer_cast<LoginViewController>(self.lock());
            if (!login) return;
            login->asking_.end();
            login->ordersRead(session, isOpen, error);
        });
}

void LoginViewController::ordersRead(const std::shared_ptr<Session>& session, bool storeOpen, Error error) {
    ObjectContext* moc = session->managedObjectContext();
    if (error.isSet()) TAVLO_LOG("Login: %@", error.localizedDescription());
    // The server answered: its day is the store's, whichever terminal opened or closed it.
    if (!error.isSet() || error.code() == 0) OrderHandler::getInstance()->followServerDay(storeOpen, moc);
    // A closed store with no admin access becomes a code -1 error, shown as a plain alert. With
    // AllowAdmin, a closed store goes on to the administration screen.
    if (!storeOpen && !error.isSet() && !Parameters::flag(Parameter::AllowAdmin, moc))
        error = Error(Utils::kStoreServerErrorDomain, -1,
                      localized("Store is currently closed. A manager must open the store before taking orders"));

    // A warning (code 0) comes with a good answer: it is logged above and the sign-in goes on.
    if (error.isSet() && error.code() != 0) {
        TAVLO_LOG("Unable to update open orders: %@", error.localizedDescription());
        // Checked in this order: the closed-store message, then no WiFi, then other terminals that
        // could serve as gateway, then the failure naming the gateway.
        if (error.code() == -1) {
            showAlert(this, "Alert", error.localizedDescription(), {"Ok"});
        } else if (!CommHelper::isWiFiConnected()) {
            showAlert(this, "Error",
                      localized("WiFi Disconnected! Make sure you are within the WiFi area of the store"), {"Ok"});
        } else if (!Session::getOtherTerminals(CommHelper::gateway(), moc).empty()) {
            offerOtherGateways(error);
        } else {
            // The gateway is named, in the person's words.
            AlertView::make(localized("Error"),
                            format("%@ (%@)", localized("Unable to refresh orders list"),
                                   gatewayFailure(error, CommHelper::gateway(), moc)),
                            localized("OK"))
                ->show();
        }
        return;
    }

    // The terminal stopped while an order went with its payment: the gateway says what became of
    // it, and the lists show the order as the gateway holds it.
    if (!GatewaySend::hasLeftOvers(moc)) return signedIn(session, storeOpen, {});
    // The store, user and gateway URL are captured by value for the request. The answers are
    // settled against the session's context, and signedIn tells the outcomes after opening the
    // next screen.
    asking_.start(
        *this, gatewayName(CommHelper::gateway(), moc),
        [store = moc->store(), userId = session->userId(), url = CommHelper::gateway().value_or("")] {
            return GatewaySend::askLeftOvers(userId, url, store);
        },
        [session, storeOpen](LoginViewController& login, const std::vector<GatewaySend::LeftOverAnswer>& answers) {
            login.signedIn(session, storeOpen, GatewaySend::settleLeftOvers(answers, session->managedObjectContext()));
        });
}

void LoginViewController::signedIn(const std::shared_ptr<Session>& session, bool storeOpen,
                                   const std::vector<GatewaySend::LeftOver>& leftOvers) {
    ObjectContext* moc = session->managedObjectContext();
    const bool lite = session->isLite();
    const bool allowAdmin = !lite && Parameters::flag(Parameter::AllowAdmin, moc);
    bool tableLayout = Parameters::flag(Parameter::ModuleTableLayout, moc);
    // For example, a lite terminal with the store closed opens administration, and a gateway
    // terminal with the store open opens the orders screen.
    bool admin = (lite || allowAdmin) && !storeOpen;
    // The table layout is shown only when its module is on and the user holds
    // LoginInitTableLayout.
    openNextScreen(session, admin, tableLayout && session->isGranted(Right::LoginInitTableLayout));
    // Told after the next screen is opened, in an alert with no owning controller, so this screen
    // going away does not dismiss it.
    tellLeftOvers(leftOvers, moc);
}

void LoginViewController::tellLeftOvers(const std::vector<GatewaySend::LeftOver>& leftOvers, ObjectContext* context) {
    // Each left-open payment becomes one line. The checks run in order: still unanswered, not
    // taken, taken with the order closed, and taken with money still due.
    if (leftOvers.empty()) return;
    const std::string gateway = gatewayName(CommHelper::gateway(), context);
    std::vector<std::string> told;
    for (const GatewaySend::LeftOver& left : leftOvers) {
        const std::string amount = Utils::formatCurrency(left.amount);
        std::string outcome;
        if (left.unanswered)
            outcome = format(localized("what became of its payment of %@ is still to be checked (%@); it is asked "
                                       "again at the next sign-in"),
                             amount, gatewayFailure(*left.unanswered, CommHelper::gateway(), context));
        else if (!left.taken)
            outcome = format(localized("its payment of %@ was not taken; %@ is due"), amount,
                             Utils::formatCurrency(left.due));
        else if (left.closed)
            outcome = format(localized("its payment of %@ was taken and the order is closed"), amount);
        else
            outcome = format(localized("its payment of %@ was taken; %@ is still due"), amount,
                             Utils::formatCurrency(left.due));
        told.push_back(
            format(localized("Order %@ was with %@ when the terminal stopped: %@"), left.orderName, gateway, outcome));
    }
    showAlert(nullptr, "Alert", join(told, "\n"), {"Ok"});
}

void LoginViewController::openNextScreen(const std::shared_ptr<Session>& session, bool admin, bool showLayout) {
    std::shared_ptr<ViewController> next =
        InterfaceRegistry::shared().instantiate(admin ? kAdminInterface : kOrdersInterface);
    // Only screens that take a session get it. The orders settings apply only when the orders
    // screen was opened.
    if (auto* screen = dynamic_cast<SignedInScreen*>(next.get())) {
        screen->setSession(session);
        screen->setRoot(true);
    }
    auto* orders = admin ? nullptr : dynamic_cast<OrdersMainScreen*>(next.get());
    if (orders) orders->setShowLayout(showLayout);

    // On a phone, or with no root pane, the next screen is pushed here. On a tablet, the root gets
    // the session, the title and the orders screen (null for administration). This screen is then
    // dismissed, and the next one is pushed on the root's navigation, animated only for orders.
    std::shared_ptr<RootViewController> root = isPad() ? rootPane_.lock() : nullptr;
    if (!root) {
        if (NavigationController* navigation = navigationController()) navigation->push(next, session->useAnimation());
        return;
    }
    if (orders) {
        orders->setUpdateOnAppear(showLayout);
        std::optional<std::string> updateOnExit =
            Parameters::text(Parameter::UpdateOrdersOnExit, session->managedObjectContext());
        // A missing UpdateOrdersOnExit parameter counts as on.
        orders->setUpdateOnExit(!updateOnExit || boolValue(*updateOnExit));
    }
    root->signedIn(session, title(), admin ? nullptr : next);
    dismiss(false);
    if (NavigationController* navigation = root->navigationController()) navigation->push(next, !admin);
}

// ---- another terminal as the gateway

void LoginViewController::offerOtherGateways(const Error& error) {
    std::optional<std::string> gateway = CommHelper::gateway();
    // The gateway counts as set unless it is missing, empty or ".local". That decides between the
    // failure with an offer and the "gateway missing" prompt.
    bool set = gateway && !gateway->empty() && *gateway != ".local";
    std::vector<std::string> names;
    // After Cancel, button n stands for names[n - 1]. gatewayChosen fetches the list again and
    // maps the index into it.
    for (const ManagedObjectPtr& terminal : Session::getOtherTerminals(gateway, managedObjectContext().get()))
        names.push_back(terminal->text("name").value_or(""));
    auto chosen = [this](int button) { gatewayChosen(button); };
    const std::string offer = localized("Would you like to select a different terminal as gateway?");
    if (set)
        showAlert(this, "Error", thenSaid(gatewayFailure(error, gateway, managedObjectContext().get()), offer),
                  {"Cancel", names}, chosen);
    else
        showAlert(this, "Alert", localized("Gateway missing, select terminal to use as gateway"), {"Cancel", names},
                  chosen);
}

void LoginViewController::gatewayChosen(int buttonIndex) {
    std::vector<ManagedObjectPtr> others =
        Session::getOtherTerminals(CommHelper::gateway(), managedObjectContext().get());
    // Cancel, or an index beyond the list, changes nothing.
    if (buttonIndex < 1 || buttonIndex > static_cast<int>(others.size())) return;
    std::optional<std::string> networkName = others[buttonIndex - 1]->text("networkName");
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Stored in user defaults and set as the current gateway URL, so later requests go to the
    // chosen terminal.
    defaults.setObject(networkName, "gateway");
    defaults.synchronize();
    CommHelper::setGateway(CommHelper::formatTavloURL(networkName));

    const std::string number = textNumber()->text();
    // The sign-in is retried with the number still in the field; with an empty field it stops.
    if (number.empty()) return;
    if (ManagedObjectPtr user = userFromNumberOrTrackData(number)) authenticate(user->text("userId").value_or(""));
}

// ---- alerts, swipes, the disabled terminal

void LoginViewController::handleMSRNotification(const Notification& notification) {
    if (notification.name != kMsrReceivedDataNotification) return;
    // Only string payloads are read, and an empty one is ignored.
    const auto* data = std::any_cast<std::string>(&notification.object);
    if (!data || data->empty()) return;
    const std::string card = *data;
    // Swipe data starting with 'E' is treated as a failed read.
    if (card.front() == 'E') {
        showAlert(this, "Error", localized("Unable to read card, please try again"), {"Ok"});
        return;
    }
    std::optional<std::string> userId = userFromTrackData(card);
    if (!userId) {
        showAlert(this, "Alert",
                  localized("The swiped card does not match any user. Swipe another card or enter a login number"),
                  {"Ok"});
        return;
    }
    // The card text goes into the field because clockIn and clockOut read it from there. Moving
    // swipeAlert_ out clears it, so the next swipe signs in.
    textNumber()->setText(card);
    if (std::shared_ptr<AlertView> prompt = std::move(swipeAlert_)) {
        prompt->dismiss(0, false);
        if (swipeClocksOut_) clockOut();
        else clockIn();
        return;
    }
    authenticate(*userId);
}

void LoginViewController::disabled() {
    // The store and order handlers are paused if they exist. The alert is tagged
    // kDisabledAlertTag.
    if (std::shared_ptr<StoreHandler> store = StoreHandler::instance()) store->pause();
    if (std::shared_ptr<OrderHandler> orders = OrderHandler::instance()) orders->pause();
    showAlert(this, "Alert",
              disabled_ ? localized("Terminal disabled")
                        : localized("Terminal has been disabled, contact support personnel to re-enable it"),
              {"Ok"})
        ->setTag(kDisabledAlertTag);
}

} // namespace tavlo::screens
