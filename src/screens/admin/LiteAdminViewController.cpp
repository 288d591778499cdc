/*
 * Runs the manager's administration screen as a grouped table whose toolbar and navigation bar
 * buttons lead to signing out, system status, orders and No Sale, and whose rows open and close
 * the store's day and open other screens. Screens reached by their registered names are built
 * through the shared interface registry and shown as form sheets inside their own navigation. In
 * lite mode the day is opened or closed on the local session. Otherwise a request goes to the
 * store server through `asking_`, which allows one request at a time, and its answer arrives later
 * in a closure that gets the screen back.
 */
#include "screens/admin/LiteAdminViewController.h"

#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "printing/ReceiptHelper.h"
#include "printing/ReportGenerator.h"
#include "screens/admin/PadAdminViewController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/NoSale.h"
#include "screens/common/PadPanes.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/common/ScreenKit.h"
#include "screens/common/ServerRequest.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The administration screen may ask a manager for No Sale in both modes and records no
// authoriser for a user who may open the drawer.
const NoSale::Rules kNoSaleRules{"Select a drawer", true, false, "Unable to open drawer!"};

} // namespace

LiteAdminViewController::LiteAdminViewController() : SignedInController(kInterfaceName, TableViewStyle::Grouped) {}

LiteAdminViewController::~LiteAdminViewController() = default;

// Read from the store's parameters on each call, so a change there shows on the next printed
// report.
int LiteAdminViewController::trailingBlankLines() const {
    return Parameters::number(Parameter::ReceiptTrailingBlankLines, context());
}

std::shared_ptr<ViewController> LiteAdminViewController::instantiate(const char* name) {
    // Checking first lets an unregistered name be logged and answered with null, and every caller
    // returns early on null.
    if (!InterfaceRegistry::shared().containsController(name)) {
        TAVLO_LOG("No screen is registered under %@", std::string(name));
        return nullptr;
    }
    return InterfaceRegistry::shared().instantiate(name);
}

void LiteAdminViewController::presentModal(std::shared_ptr<ViewController> screen) {
    // The modal gets a navigation of its own so that it has a bar even though this screen's
    // navigation is not used.
    auto navigation = std::make_shared<NavigationController>(std::move(screen));
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, animated());
}

void LiteAdminViewController::loadView(std::shared_ptr<ViewController> controller) {
    if (!controller) return;
    // Without a navigation controller the screen is dropped and nothing is shown.
    if (NavigationController* navigation = navigationController()) navigation->push(std::move(controller), animated());
}

// ---- set-up

void LiteAdminViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle(localized("Admin"));
    view()->setBackgroundColor(Color::white());
    // The generator keeps the session it was built with, so it is created here once the session is
    // in place; `closeStore` depends on it.
    reportGenerator_ = std::make_unique<ReportGenerator>(session_);
    buildBars();
    warnOfPortraitPad();
}

void LiteAdminViewController::buildBars() {
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Logout"), BarButtonStyle::Done, [this](BarButtonItem&) { logout(); }));
    navigationItem().setRightBarButtonItem(
        BarButtonItem::system(SystemItem::Search, [this](BarButtonItem&) { systemStatus(); }));
    // Without a session the label is built with no name.
    auto user = kit::barLabel(140, session_ ? session_->userName() : std::nullopt);
    setToolbarItems(
        {BarButtonItem::titled(localized("Orders"), BarButtonStyle::Done, [this](BarButtonItem&) { orders(); }),
         BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(user), BarButtonItem::flexibleSpace(),
         BarButtonItem::titled(localized("No Sale"), BarButtonStyle::Done, [this](BarButtonItem&) { noSale(); })});
}

void LiteAdminViewController::viewWillAppear(bool appearing) {
    TableViewController::viewWillAppear(appearing);
    // No Sale is enabled only while the session reports a cash drawer, and this is checked again
    // each time the screen appears.
    bool drawers = session_ && session_->hasCashDrawer();
    for (const auto& item : toolbarItems())
        if (item->title() == localized("No Sale")) item->setEnabled(drawers);
    if (NavigationController* navigation = navigationController()) navigation->setToolbarHidden(false);
}

uint32_t LiteAdminViewController::supportedInterfaceOrientations() const { return idiomOrientations(); }

// ---- the bars

void LiteAdminViewController::logout() {
    // The session is invalidated before any navigation, so it is already invalid whichever way the
    // sign-in screen comes back.
    if (session_) session_->invalidate();
    if (isPad()) {
        PadPanes* panes = PadPanes::current();
        // On the pad, the root pane is in charge of bringing back the sign-in; if that fails it is
        // only logged, and the screen stays where it is.
        if (!panes || !panes->logoutFromRoot()) TAVLO_LOG("No root pane brings the sign-in back");
        return;
    }
    if (NavigationController* navigation = navigationController()) navigation->popToRoot(animated());
}

void LiteAdminViewController::systemStatus() {
    std::shared_ptr<ViewController> screen = instantiate(kSystemStatusInterface);
    if (!screen) return;
    // Only a screen that accepts a session receives one; any other registered screen is presented
    // without it.
    if (auto* status = dynamic_cast<SessionScreen*>(screen.get())) status->setSession(session_);
    presentModal(screen);
}

void LiteAdminViewController::orders() {
    // Orders are refused while the store is closed or there is no session.
    if (!session_ || !session_->isStoreOpen())
        return alert("Alert",
                     localized("Store is currently closed. A manager must open the store before taking orders."),
                     {"Ok"});
    loadView(nullptr);
    NavigationController* navigation = navigationController();
    // When this screen is not the root, the orders screen already lies below it in the navigation,
    // so going back reaches it without building a new one.
    if (!root_) {
        if (navigation) navigation->pop(animated());
        return;
    }
    std::shared_ptr<ViewController> main = instantiate(kOrdersInterface);
    if (!main) return;
    if (auto* screen = dynamic_cast<OrdersMainScreen*>(main.get())) {
        screen->setSession(session_);
        // The orders screen is pushed on top of this one, so it is told it is not the root and
        // does not refresh when it appears.
        screen->setRoot(false);
        screen->setUpdateOnAppear(false);
        std::optional<std::string> onExit = Parameters::text(Parameter::UpdateOrdersOnExit, context());
        // A missing parameter means update on exit; otherwise the parameter's text decides.
        screen->setUpdateOnExit(!onExit || boolValue(*onExit));
    }
    if (isPad()) {
        // On the pad, the pane also records the new orders screen as its root main controller
        // before the push.
        if (PadPanes* panes = PadPanes::current()) panes->setRootMainController(main);
    }
    if (navigation) navigation->push(main, animated());
}

void LiteAdminViewController::noSale() { NoSale::start(*this, session_, kNoSaleRules); }

// ---- rows that open other screens

void LiteAdminViewController::payments() {
    if (!session_->isStoreOpen())
        return alert("Alert",
                     localized("Store is currently closed. Settled payments from a previous batch cannot be modified."),
                     {"Ok"});
    std::shared_ptr<ViewController> screen = instantiate(AdminPaymentsScreen::kInterfaceName);
    if (!screen) return;
    if (auto* list = dynamic_cast<AdminPaymentsScreen*>(screen.get())) {
        // The gratuity flag is set before the session is.
        list->setShowGratuity(session_->isUsingGratuity());
        list->setSession(session_);
    }
    presentModal(screen);
}

void LiteAdminViewController::customers() {
    std::shared_ptr<ViewController> screen = instantiate(CustomerPicker::kInterfaceName);
    if (!screen) return;
    if (auto* list = dynamic_cast<CustomerPicker*>(screen.get())) list->setSession(session_.get());
    presentModal(screen);
}

void LiteAdminViewController::attendance() {
    std::shared_ptr<ViewController> screen = instantiate(kAttendanceInterface);
    if (!screen) return;
    if (auto* clock = dynamic_cast<SessionScreen*>(screen.get())) clock->setSession(session_);
    presentModal(screen);
}

// ---- the store's day

void LiteAdminViewController::openStore() {
    // A store that is not lite asks the store server instead.
    if (!session_->isLite()) return changeDayAtServer(true);
    Error error;
    if (!session_->openStore(&error)) return dayNotChanged(true, error);
    // The open can succeed and still report an error; that error is then shown in place of the
    // confirmation.
    if (error.isSet()) alert("Error", error.localizedDescription(), {"Ok"});
    else alert("Confirmation", localized("Store was opened"), {"Ok"});
    tableView().reloadData();
}

void LiteAdminViewController::closeStore() {
    if (!session_->isLite()) return changeDayAtServer(false);
    // The indicator stays up through the close and the printing, and is hidden on both the failure
    // path and the success path.
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Closing store"));
    Error error;
    if (!session_->closeStore(&error)) {
        alert("Error", error.localizedDescription(), {"Ok"});
        ActivityIndicator::hide();
        return;
    }
    std::optional<std::string> message;
    // The report is built only after the close has succeeded, at the paper's width of 42
    // characters.
    ReportGenerator::Lines lines = reportGenerator_->reportTotalSales(false, kReportWidth);
    std::shared_ptr<PrinterStream> printer = session_->printerStream();
    // A missing printer or one that will not open does not undo the close; the person is only told
    // the report did not print.
    if (!printer) {
        message = localized("Store was closed but no printer configured");
    } else if (!printer->open(nullptr)) {
        message = localized("Store was closed but unable to connect to printer");
    } else {
        ReceiptHelper::printReport(localized("Close Store"), session_->storeName(), session_->userName(), lines,
                                   trailingBlankLines(), nullptr, *printer);
        printer->close();
    }
    if (message) alert("Error", *message, {"Ok"});
    else alert("Confirmation", localized("Store was closed!"), {"Ok"});
    tableView().reloadData();
    ActivityIndicator::hide();
}

void LiteAdminViewController::changeDayAtServer(bool open) {
    // A tap while an earlier request is still waiting is ignored, so at most one day change is in
    // flight.
    if (asking_.isWaiting()) return;
    Error error;
    std::optional<Session::ServerDayRequest> request = session_->serverDayRequest(open, &error);
    // If the session cannot build a request, nothing is sent and the reason is shown.
    if (!request) return dayNotChanged(open, error);
    auto exchange =
        acceptedRequest(session_->userId(), request->document, Parameters::flag(Parameter::LogXml, context()), false);
    askStoreServer(asking_, *this, context(), std::move(exchange),
                   [request = std::move(*request)](LiteAdminViewController& admin, const ServerAnswer& answer) {
                       Error said = answer.error;
                       // `said` starts as the server's error and may be replaced by the error from
                       // storing the day locally, so either failure is reported the same way.
                       if (!answer.taken || !admin.session_->keepServerDay(request, &said))
                           return admin.dayNotChanged(request.open, said);
                       admin.tableView().reloadData();
                       // The store server may open the day with a warning; it closes it without.
                       if (request.open && said.isSet()) admin.alert("Error", said.localizedDescription(), {"Ok"});
                       else
                           admin.alert("Confirmation",
                                       localized(request.open ? "Store was opened" : "Store was closed!"), {"Ok"});
                   });
}

void LiteAdminViewController::dayNotChanged(bool open, const Error& error) {
    // The alert gives the store server failure in the person's words, while the log records the
    // error's raw description.
    const std::string what = localized(open ? "Unable to open store" : "Unable to close store");
    alert("Error", format("%@ (%@)", what, failureText(error)), {"Ok"});
    TAVLO_LOG("%@ (%@)", what, error.localizedDescription());
}

// ---- questions

std::shared_ptr<AlertView> LiteAdminViewController::confirm(const std::string& message, std::function<void()> yes) {
    // Button index 1 is "Yes"; "No" and a dismissal run nothing.
    return showAlert(this, "Confirmation", message, {"No", {localized("Yes")}}, [yes](int button) {
        if (button == 1) yes();
    });
}

bool LiteAdminViewController::granted(Right right) {
    // A user who lacks the right is told so, and the caller gets false and must stop.
    if (session()->isGranted(right)) return true;
    alert("Alert", localized("You do not have the required access"), {"Ok"});
    return false;
}

// ---- registration

void registerAdminScreens() {
    InterfaceRegistry& registry = InterfaceRegistry::shared();
    registry.add(LiteAdminViewController::kInterfaceName, [](ViewController&) {
        Application* app = Application::current();
        // With no running application the table falls back to a 320 by 480 frame.
        Rect frame = app ? app->window().bounds() : Rect(0, 0, 320, 480);
        auto table = std::make_shared<TableView>(frame, TableViewStyle::Grouped);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return std::static_pointer_cast<View>(table);
    });
    registry.addController(LiteAdminViewController::kInterfaceName, []() -> std::shared_ptr<ViewController> {
        // The same name gives the pad's pane on a tablet and this screen elsewhere.
        if (SignedInBase::isPad()) return std::make_shared<PadAdminViewController>();
        return std::make_shared<LiteAdminViewController>();
    });
}

} // namespace tavlo::screens
