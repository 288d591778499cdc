/*
 * The application delegate. On a tablet, launch builds the split view with the root and detail
 * panes; on every device it opens the object store through the main context and goes home. home
 * reads the store id, password and gateway from the user defaults and reloads the store from the
 * server when the defaults name a store other than the loaded one. It then either shows settings
 * or sets up the handlers once, shows the sign-in, and waits on the start-up card check.
 * settingsSaved comes back to home. Termination waits for card requests and gateway sends before
 * saving pending changes.
 */
#include "screens/shell/TavloMobileAppDelegate.h"

#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "payments/CardRequest.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/shell/DetailViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/SettingsViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/storeload/OperationSynchStore.h"

#include <cstdlib>

namespace tavlo::screens {

using namespace ui;

namespace {

// A user default's text; an empty one counts as none.
std::optional<std::string> defaultsText(const char* key) {
    std::optional<std::string> text = UserDefaults::standardUserDefaults().stringForKey(key);
    // A cleared field becomes none, so home's configured test treats it as unset.
    if (text && text->empty()) return std::nullopt;
    return text;
}

void showAlert(const std::string& title, const std::string& message) {
    AlertView::make(title, message, std::string("Ok"))->show();
}

} // namespace

// Free disk space is read through this function object, which login calls once per sign-in.
TavloMobileAppDelegate::TavloMobileAppDelegate() : freeSpace_(&Session::freeDiskSpace) {}

TavloMobileAppDelegate::~TavloMobileAppDelegate() = default;

TavloMobileAppDelegate* TavloMobileAppDelegate::current() {
    Application* app = Application::current();
    // Null when there is no application or its delegate is another type.
    return app ? dynamic_cast<TavloMobileAppDelegate*>(app->delegate()) : nullptr;
}

// Until launch sets app_, the shared Application instance supplies the window.
Window& TavloMobileAppDelegate::window() { return (app_ ? *app_ : Application::getInstance()).window(); }

std::shared_ptr<ObjectContext> TavloMobileAppDelegate::managedObjectContext() {
    // The main context is opened once. A success is kept, and a failure is remembered so later
    // calls return null without trying or logging again.
    if (context_ || storeOpenFailed_) return context_;
    Error error;
    context_ = DBHelper::mainContext(&error);
    if (!context_) {
        storeOpenFailed_ = true;
        TAVLO_LOG_MAIL("Unexpected error with persistent store coordinator: %@", error.localizedDescription());
    }
    return context_;
}

std::shared_ptr<ObjectStore> TavloMobileAppDelegate::persistentStoreCoordinator() {
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    // Null whenever the main context could not be opened.
    return context ? context->store() : nullptr;
}

void TavloMobileAppDelegate::applicationDidFinishLaunching(Application& app) {
    app_ = &app;
    // Only tablets get the split view; other devices later get the navigation controller that
    // login builds.
    if (app.idiom() == DeviceIdiom::Tablet) {
        rootViewController_ = std::make_shared<RootViewController>();
        detailViewController_ = std::make_shared<DetailViewController>();
        // Each pane is told of the other before both are wrapped in navigation controllers. The
        // detail pane, kept alive by its member, also serves as the split view's delegate.
        rootViewController_->setDetailViewController(detailViewController_);
        detailViewController_->setRootPane(rootViewController_);
        splitViewController_ = std::make_shared<SplitViewController>();
        splitViewController_->setViewControllers(std::make_shared<NavigationController>(rootViewController_),
                                                 std::make_shared<NavigationController>(detailViewController_));
        splitViewController_->setDelegate(detailViewController_.get());
        splitViewController_->setPresentsWithGesture(false);
    }
    // Reset so that home puts the split view in the window and sets up handlers on this launch.
    uiLoaded_ = false;
    handlersSetupCompleted_ = false;
    // The first use of the main context opens the object store.
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    PaymentHandlerFactory::initWithMOC(context.get());
    // Without its store the terminal can do nothing; the failure is logged above.
    if (!context) return;
    // shell_ exists only past this point. home, and the settings path that leads back to it, run
    // only after it.
    shell_ = std::make_unique<AppShell>(context);
    if (rootViewController_) {
        rootViewController_->setManagedObjectContext(context);
        rootViewController_->setPersistentStoreCoordinator(context->store());
    }
    home();
    warnOfUnsavedSettings();
}

void TavloMobileAppDelegate::warnOfUnsavedSettings() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    std::string reason;
    // isWritable fills `reason` when the defaults cannot be written; the alert then shows over
    // whatever home just displayed.
    if (defaults.isWritable(&reason)) return;
    TAVLO_LOG("Unable to write the user defaults %@: %@", defaults.file().string(), reason);
    AlertView::make(localized("Settings not saved"),
                    format(localized("This terminal's settings cannot be written to %@ (%@): it will be set up "
                                     "again at every start until that file can be written."),
                           defaults.file().string(), reason),
                    localized("OK"))
        ->show();
}

void TavloMobileAppDelegate::home() {
    // A previous load failure is cleared, so only this pass's failure is kept.
    storeLoadError_.reset();
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    std::optional<std::string> storeId = defaultsText("store_id");
    std::optional<std::string> password = defaultsText("password");
    std::optional<std::string> gateway = defaultsText("gateway");
    bool lite = Parameters::flag(Parameter::Lite, context.get());

    // A gateway is only looked for here, not tried.
    bool configured = storeId && password && (gateway || lite);
    // Example: store id and password set, no gateway, Lite off gives not configured, so settings
    // open. With Lite on, the same defaults count as configured, and url is empty when
    // formatTavloURL gives nothing.
    std::string url;
    if (configured) {
        std::optional<std::string> loadedStoreId = Parameters::text(Parameter::StoreId, context.get());
        url = CommHelper::formatTavloURL(gateway).value_or("");
        // The store is loaded only when the defaults name another store than the local parameters
        // hold, first starts with none loaded included. A failed load leaves the terminal
        // unconfigured, so settings open.
        if (loadedStoreId != storeId) configured = loadStore(url, *storeId, *password, loadedStoreId);
        // The store just loaded says how this terminal works, not what the folder held before.
        lite = Parameters::flag(Parameter::Lite, context.get());
    }

    // The split view becomes the window's root once per launch, so later passes through home keep
    // it.
    if (splitViewController_ && !uiLoaded_) {
        window().setRootViewController(splitViewController_);
        uiLoaded_ = true;
    }
    window().makeKeyAndVisible();
    if (!configured) {
        settings();
        return;
    }
    TAVLO_LOG("*** STORE:%@", storeId);
    // Handlers are set up once per launch. A later pass through home after settings does not set
    // them up again with its own lite flag or url.
    if (!handlersSetupCompleted_) {
        setupHandlers(lite, url);
        handlersSetupCompleted_ = true;
    }
    login(url);
    // Shown after the sign-in, so the indicator sits on the view of the window's root controller
    // as it then stands.
    showCardCheckWait();
}

void TavloMobileAppDelegate::showCardCheckWait() {
    std::shared_ptr<CardRequest> check = shell_->cardCheck();
    // Nothing to show without a start-up check, once it has answered, or while a wait timer
    // already runs.
    if (!check || check->isFinished() || cardCheckTimer_) return;
    ViewController* first = window().rootViewController();
    ActivityIndicator::show(first ? first->view() : nullptr, true);
    ActivityIndicator::setStatus(
        format(localized("Waiting for %@ to answer (%d\u00A0s)"), check->host(), check->elapsedSeconds()));
    std::weak_ptr<TavloMobileAppDelegate> weak = weak_from_this();
    // Every quarter second the status shows the elapsed seconds. The timer holds the check
    // strongly and the delegate only weakly, and ends the wait once the check finishes.
    cardCheckTimer_ = RunLoop::main().scheduleTimer(0.25, true, [weak, check] {
        if (!check->isFinished()) {
            ActivityIndicator::setStatus(
                format(localized("Waiting for %@ to answer (%d\u00A0s)"), check->host(), check->elapsedSeconds()));
            return;
        }
        if (auto self = weak.lock()) self->endCardCheckWait();
    });
}

void TavloMobileAppDelegate::endCardCheckWait() {
    // Without a running timer this does nothing, so termination can call it whether or not the
    // wait was ever shown.
    if (!cardCheckTimer_) return;
    cardCheckTimer_->invalidate();
    cardCheckTimer_.reset();
    ActivityIndicator::hide();
}

bool TavloMobileAppDelegate::loadStore(const std::string& url, const std::string& storeId, const std::string& password,
                                       const std::optional<std::string>& loadedStoreId) {
    OperationSynchStore load(url, storeId, password, true, std::nullopt,
                             SettingsViewController::initialNetworkTimeout(), true, persistentStoreCoordinator());
    load.start();
    if (loadedStoreId) {
        TAVLO_LOG("*** STORE CHANGED!");
        TAVLO_LOG("*** OLD STORE:%@", loadedStoreId);
    }
    TAVLO_LOG("*** NEW STORE:%@", storeId);
    // succeeded and error are read as soon as start returns.
    if (load.succeeded()) return true;
    const std::string unable = "Unable to synchronize, verify your store credentials";
    // The load's own error is kept when it has one; otherwise a store-server error with code 1 and
    // the alert's text.
    storeLoadError_ = load.error().value_or(Error(CommHelper::kStoreServerErrorDomain, 1, unable));
    showAlert("Error", unable);
    TAVLO_LOG("*** ERROR: Unable to synch, verify your credentials!");
    return false;
}

void TavloMobileAppDelegate::setupHandlers(bool lite, const std::string& gateway) {
    shell_->setupHandlers(lite, gateway);
}

void TavloMobileAppDelegate::login(const std::string& /*gateway*/) {
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    TAVLO_LOG("Login from App Delegate");
    // Free space is read once and used for both the log and the low-space check.
    uint64_t freeBytes = freeSpace_();
    bool ignoreTerminalInfo = Parameters::flag(Parameter::IgnoreTerminalInfo, context.get());
    TAVLO_LOG("*** GATEWAY:%@", CommHelper::gateway());
    TAVLO_LOG("*** AVAILABLE: %@", Session::formatSpace(freeBytes));
    for (const char* line : {"***", "*** Ready for Login!", "***", "************************************", ""})
        TAVLO_LOG(line);

    shell_->login();
    verifySpace(freeBytes);
    // Terminal info is sent on the background queue, unless IgnoreTerminalInfo is set, so the
    // sign-in does not wait on it.
    if (!ignoreTerminalInfo) background_.addOperation([] { CommHelper::sendTerminalInfo(); });

    // On the pad, the root pane presents the sign-in over the split view. Elsewhere, the
    // navigation holding the sign-in screen is built once and made the window's root each time.
    if (rootViewController_) {
        rootViewController_->displayLogin();
        return;
    }
    if (!navigationController_) {
        std::shared_ptr<ViewController> login = InterfaceRegistry::shared().instantiate(kLoginInterface);
        if (auto* screen = dynamic_cast<LoginViewController*>(login.get())) {
            screen->setManagedObjectContext(context);
            screen->setPersistentStoreCoordinator(context->store());
        }
        navigationController_ = std::make_shared<NavigationController>(login);
    }
    window().setRootViewController(navigationController_);
}

void TavloMobileAppDelegate::pushDetailsView(std::shared_ptr<ViewController> controller, bool animated) {
    NavigationController* detail = detailNavigation();
    if (!detail) return;
    // A null controller pops the detail pane's stack; without a detail pane nothing happens.
    if (controller) detail->push(std::move(controller), animated);
    else detail->pop(animated);
}

NavigationController* TavloMobileAppDelegate::detailNavigation() const {
    return detailViewController_ ? detailViewController_->navigationController() : nullptr;
}

bool TavloMobileAppDelegate::logoutFromRoot() {
    // False when there is no root pane, i.e. off the tablet layout.
    if (!rootViewController_) return false;
    rootViewController_->logout();
    return true;
}

bool TavloMobileAppDelegate::setRootMainController(std::shared_ptr<ViewController> main) {
    if (!rootViewController_) return false;
    rootViewController_->setMainController(std::move(main));
    return true;
}

void TavloMobileAppDelegate::verifySpace(uint64_t freeBytes) {
    // Only a free space below kLowSpaceLimit bytes logs, mails and alerts.
    if (freeBytes >= kLowSpaceLimit) return;
    std::string space = Session::formatSpace(freeBytes);
    TAVLO_LOG_MAIL("Running out of space (available: %@)", space);
    showAlert("Alert", format("%@ (%@)",
                              "You are running out of space on the device, free some space to avoid potentially "
                              "loosing information",
                              space));
}

void TavloMobileAppDelegate::settings() {
    TAVLO_LOG("*** NOTE: Terminal does not contain configuration!");
    std::shared_ptr<ViewController> setup = InterfaceRegistry::shared().instantiate(kSettingsInterface);
    // On the pad, settings are presented over the split view so settingsSaved can dismiss them;
    // elsewhere they replace the window's root.
    if (splitViewController_) splitViewController_->present(setup, false);
    else window().setRootViewController(setup);
}

void TavloMobileAppDelegate::settingsSaved() {
    // home runs only after the dismissal completes, since RootViewController::displayLogin returns
    // early while the split view still presents something.
    if (!splitViewController_ || !splitViewController_->presentedViewController()) {
        home();
        return;
    }
    std::weak_ptr<TavloMobileAppDelegate> self = weak_from_this();
    splitViewController_->dismiss(false, [self] {
        if (auto delegate = self.lock()) delegate->home();
    });
}

void TavloMobileAppDelegate::applicationWillTerminate(Application&) {
    TAVLO_LOG("Application will Terminate");
    // A card charge in flight may have been taken by the host: its answer is stored first. The
    // start-up check's among them: its wait comes down once it is answered, whether or not the
    // wait's timer saw the answer before the loop stopped.
    CardRequest::waitForAll();
    endCardCheckWait();
    // So may an order handed to a gateway that is slow to answer.
    GatewaySend::waitForAll();
    // Only a context that was actually opened is saved; none is opened here.
    if (!context_ || !context_->hasChanges()) return;
    Error error;
    if (!context_->save(&error)) {
        TAVLO_LOG_MAIL("Unresolved error, app will terminate:%@", error.localizedDescription());
        // A failed save is logged and recorded in terminationStatus_ rather than ending the
        // process here.
        terminationStatus_ = -1;
    }
}

void TavloMobileAppDelegate::saveAction() {
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    Error error;
    // No context means nothing to save. Unlike termination, a failed save here ends the process at
    // once.
    if (!context || context->save(&error)) return;
    TAVLO_LOG_MAIL("Unresolved error: %@", error.localizedDescription());
    std::exit(-1);
}

bool TavloMobileAppDelegate::collapseSecondaryViewController(ViewController& secondary, ViewController&) {
    auto* navigation = dynamic_cast<NavigationController*>(&secondary);
    // True only when the secondary is a navigation controller whose top screen is the detail pane.
    return navigation && dynamic_cast<DetailViewController*>(navigation->topViewController()) != nullptr;
}

std::optional<uint32_t> TavloMobileAppDelegate::supportedInterfaceOrientations(Application& app, Window&) {
    // Tablets turn to landscape only; other devices take any orientation but upside down.
    return app.device().isTablet() ? OrientationMask::Landscape : OrientationMask::AllButUpsideDown;
}

} // namespace tavlo::screens
