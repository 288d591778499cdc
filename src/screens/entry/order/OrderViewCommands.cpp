// The order screen's commands: leaving, cancel, send, total, pay, the quick cash payment, close,
// one more unit of a line, and the answers of the screen's alerts.
#include "screens/common/HeldBarItems.h"
#include "screens/entry/order/OrderViewController.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/order/Selection.h"
#include "core/ports/OrderSender.h"
#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/KitchenTicketAlert.h"
#include "screens/common/ReceiptJob.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/entry/menu/MenuViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

#include <algorithm>
#include <cctype>

namespace tavlo::screens {

using namespace ui;

namespace {

constexpr int kConnectionFailure = -95;
const char* const kNoAccess = "You do not have the required access";
const char* const kWiFiDown = "WiFi Disconnected! Make sure you are within the WiFi area of the store";
// What a gateway that took the order and never answered may hold: a second send is the same order
// again, never a second one.
const char* const kOrderMayBeTaken = "It may have taken the order all the same; sending it again does not add it twice";

// Logs a failure; mailed unless the connection failed.
void logFailure(const char* message, const Error& error) {
    if (error.code() == kConnectionFailure) TAVLO_LOG(message, error.localizedDescription());
    else TAVLO_LOG_MAIL(message, error.localizedDescription());
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// ---- leaving, cancel

void OrderViewController::cancelAndRefreshOrders() {
    // The pad's menu leaves the detail pane with this screen, and so do the screens it opened there.
    if (NavigationController* detail = detailPane(); detail && menuView_) {
        const NavigationController::Stack& stack = detail->viewControllers();
        const auto menu = std::find(stack.begin(), stack.end(), menuView_);
        if (menu != stack.end() && menu != stack.begin()) detail->popTo(**(menu - 1), animated());
    }
    if (NavigationController* navigation = navigationController()) {
        // The menu screen pushed over this one leaves with it.
        while (navigation->topViewController() && navigation->topViewController() != this &&
               navigation->viewControllers().size() > 1)
            navigation->pop(false);
        if (navigation->topViewController() == this && navigation->viewControllers().size() > 1)
            navigation->pop(animated());
    }
    if (order()) order()->rollbackAvailability(context());
    if (handlerPaused_) {
        handlerPaused_ = false;
        if (auto handler = OrderHandler::instance()) {
            handler->resume();
            handler->wakeUp();
        }
    }
}

bool OrderViewController::hasChangesNotSent() const { return order() && order()->hasChangesNotSent(); }

void OrderViewController::cancel() {
    if (!session()->isGranted(Right::CancelOrder)) return alert("Alert", localized(kNoAccess), {"Ok"});
    // What was not sent yet is lost with the screen: the person says so first.
    if (!order() || !order()->hasChangesNotSent()) return cancelAndRefreshOrders();
    alert("Confirmation", localized("The changes not sent will be lost. Cancel the changes?"),
          {"No", {localized("Yes")}}, [this](int button) {
              if (button == 1) cancelAndRefreshOrders();
          });
}

// ---- send

void OrderViewController::send() {
    if (!order()) return;
    if (order()->new_() && order()->isEmpty() && quickSale() &&
        !Parameters::flag(Parameter::CancelEmptyOrders, context())) {
        cancelAndRefreshOrders();
        return;
    }
    const std::optional<Right> needed = order()->new_()       ? std::optional(Right::NewOrder)
                                        : order()->modified() ? std::optional(Right::AddItem)
                                                              : std::nullopt;
    if (needed && !session()->isGranted(*needed)) {
        alert("Alert", localized(kNoAccess), {"Ok"});
        return;
    }
    if (isSending()) return;
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Sending"));
    if (!session()->isLite()) return sendViaGateway();
    const bool sent = sendViaTavlo();
    ActivityIndicator::hide();
    if (sent) cancelAndRefreshOrders();
}

bool OrderViewController::sendViaTavlo() {
    Error error;
    const bool sent = order()->send(*session(), &error);
    if (error.isSet() && sent) {
        // The order went; only its ticket did not print.
        KitchenTicketAlert::showAfterSend(error, order(), session_);
    } else if (error.isSet()) {
        alert("Error", format("%@ (%@)", localized("Unable to send"), error.localizedDescription()), {"OK"});
        logFailure("Unable to send order: %@", error);
    }
    return sent;
}

// The gateway may take its time: the order goes beside the main loop, and the wait says for how
// long it has waited. An order without changes counts as sent.
void OrderViewController::sendViaGateway() {
    if (!order()->modified()) return sentViaGateway(true, Error());
    auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
    handOverToGateway(false, [self](bool sent, const Error& error) { self->sentViaGateway(sent, error); });
}

void OrderViewController::handOverToGateway(bool receipt, OrderSender::Answer then) {
    auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
    OrderSender::Answer answered = [self, then = std::move(then)](bool sent, const Error& error) {
        self->stopWaitingForGateway();
        then(sent, error);
    };
    startWaitingForGateway();
    OrderSender::required()->startSendOrder(order(), session()->userId(), receipt, context(), std::move(answered));
    showWaitingForGateway();
}

void OrderViewController::startWaitingForGateway() {
    sendStarted_ = Date::now();
    sending_ = true;
}

void OrderViewController::showWaitingForGateway() {
    if (!sending_ || waitShown_) return; // answered at once, or shown
    waitShown_ = true;
    holdItemsStill(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    wait_.start([weak]() -> std::optional<CountedWait::Waited> {
        auto screen = std::dynamic_pointer_cast<OrderViewController>(weak.lock());
        if (!screen || !screen->sending_) return std::nullopt;
        return CountedWait::Waited{gatewayName(CommHelper::gateway(), screen->context()),
                                   static_cast<int>(std::max(0.0, Date::now().secondsSince(screen->sendStarted_)))};
    });
}

void OrderViewController::stopWaitingForGateway() {
    sending_ = false;
    waitShown_ = false;
    wait_.stop();
    holdItemsStill(false);
    ActivityIndicator::hide();
}

// While the gateway is asked the bar's items wait too: none may take the order away meanwhile.
void OrderViewController::holdItemsStill(bool still) { holdBarItems(*this, still, heldItems_); }

void OrderViewController::sentViaGateway(bool sent, const Error& error) {
    ActivityIndicator::hide();
    // Refused for another terminal's change, the order is the gateway's copy now.
    if (CommHelper::isOrderChangedElsewhere(error)) refresh();
    reportGatewaySend(sent, error);
    if (sent) cancelAndRefreshOrders();
}

// A send that failed offers the other terminals as gateway, the order sent through the one chosen;
// a warning is shown with the order sent.
void OrderViewController::reportGatewaySend(bool sent, const Error& error) {
    // The store server took the order and warns of what it could not do with it: its kitchen
    // printer that did not print the ticket.
    if (sent && KitchenTicketAlert::showAfterSend(error, order(), session_)) return;
    if (error.isSet()) logFailure("Unable to send order: %@", error);
    if (sent) {
        if (error.isSet())
            alert("Error", format("%@ (%@)", localized("Unable to send"), error.localizedDescription()), {"Ok"});
        return;
    }
    if (CommHelper::isOrderChangedElsewhere(error)) {
        // No other gateway would take it: the order is shown as it now stands, to be changed again.
        alert("Error", format("%@ %@", error.localizedDescription(), localized("The order is shown as it now stands.")),
              {"Ok"});
        return;
    }
    const std::string reason = gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context()),
                                                         localized(kOrderMayBeTaken));
    if (!CommHelper::isWiFiConnected()) {
        alert("Error", localized(kWiFiDown), {"Ok"});
    } else if (!otherTerminals().empty()) {
        offerOtherGateways(localized("Unable to send"),
                           thenSaid(reason, localized("Would you like to select a different terminal as gateway?")),
                           [this]() {
                               ActivityIndicator::show(view());
                               sendViaGateway();
                           });
    } else {
        alert("Error", reason, {"OK"});
    }
}

std::vector<ManagedObjectPtr> OrderViewController::otherTerminals() {
    return Session::getOtherTerminals(CommHelper::gateway(), context());
}

void OrderViewController::offerOtherGateways(const std::string& title, const std::string& message,
                                             std::function<void()> then) {
    std::vector<std::string> names;
    for (const ManagedObjectPtr& terminal : otherTerminals()) names.push_back(terminal->text("name").value_or(""));
    alert(title, message, {"Cancel", names}, [this, then](int button) {
        if (button >= 1 && switchGateway(button)) then();
    });
}

bool OrderViewController::switchGateway(int buttonIndex) {
    const std::vector<ManagedObjectPtr> terminals = otherTerminals();
    const int at = buttonIndex - 1;
    if (at < 0 || at >= static_cast<int>(terminals.size())) return false;
    const auto networkName = terminals[at]->text("networkName");
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(networkName.value_or(""), "gateway");
    defaults.synchronize();
    CommHelper::setGateway(CommHelper::formatTavloURL(networkName));
    return true;
}

// ---- total

void OrderViewController::totalOrder() {
    if (isSending()) return;
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Totaling"));
    if (!session()->isLite() && !(order()->new_() && order()->isEmpty())) {
        // The totals come once the gateway has the order, which is asked beside the main loop.
        if (!order()->modified()) return totalled(true, Error());
        auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
        handOverToGateway(false, [self](bool sent, const Error& error) { self->totalled(sent, error); });
        return;
    }
    totalOrderNow();
    ActivityIndicator::hide();
}

bool OrderViewController::totalOrderNow() {
    if (order()->new_() && order()->isEmpty()) {
        alert("Alert", localized("Add items to the order first"), {"Ok"});
        return false;
    }
    if (!sendViaTavlo()) return false;
    showTotals();
    return true;
}

void OrderViewController::totalled(bool sent, const Error& error) {
    ActivityIndicator::hide();
    reportGatewaySend(sent, error);
    if (sent) showTotals();
}

void OrderViewController::showTotals() {
    if (Button* total = button("totalButton")) total->setHidden(true);
    if (menuView()) menuView()->forgetActions();
    refresh();
}

// ---- pay

void OrderViewController::pay() {
    if (!session()->isGranted(Right::Pay)) {
        alert("Alert", localized(kNoAccess), {"OK"});
        return;
    }
    if (isSending()) return;
    if (!session()->isLite() && order()->modified()) {
        // The gateway takes the order before its payment, asked beside the main loop.
        ActivityIndicator::show(view());
        ActivityIndicator::refresh(localized("Sending"));
        auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
        handOverToGateway(false, [self](bool sent, const Error& error) { self->openPayScreen(sent, error); });
        return;
    }
    Error error;
    const bool sent = order()->send(*session(), &error);
    openPayScreen(sent, error);
}

void OrderViewController::openPayScreen(bool sent, const Error& error) {
    if (!sent) {
        alert("Error",
              gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context()),
                                        localized(kOrderMayBeTaken)),
              {"Ok"});
        logFailure("Unable to save order: %@", error);
        return;
    }
    if (error.isSet() && !KitchenTicketAlert::showAfterSend(error, order(), session_))
        alert("Error", error.localizedDescription(), {"Ok"});
    const char* name = order()->hasPayments() ? OrderTaskScreen::kPaymentsInterface : OrderTaskScreen::kPayInterface;
    std::shared_ptr<ViewController> payScreen = InterfaceRegistry::shared().instantiate(name);
    if (auto* screen = dynamic_cast<OrderTaskScreen*>(payScreen.get())) {
        screen->setSession(session_.get());
        screen->setOrder(order());
        std::weak_ptr<ViewController> self = weak_from_this();
        screen->setAction([self] {
            if (auto me = std::dynamic_pointer_cast<OrderViewController>(self.lock())) me->paid();
        });
    }
    auto navigation = std::make_shared<NavigationController>(payScreen);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, animated());
}

void OrderViewController::paid() {
    // Read before the pay screen goes: a phone's order screen checks the order as it reappears,
    // and an order the payment list's copy closed must leave it then.
    readOrderAgain();
    dismissPresented();
    if (isPad()) setupScreen();
    refresh();
}

// The pay screen and the payment list store what they changed, the list on its own copy of the
// order (a void, a payment taken from "New Payment"): the screen shows the order as stored. The
// lines read are new ones: the menu's undo list held the ones they replace.
void OrderViewController::readOrderAgain() {
    if (!order() || !order()->remoteId()) return;
    ManagedObjectPtr stored = context()->fetchFirst("Order", "remoteId == %@", *order()->remoteId());
    if (!stored) return;
    order()->read(*stored);
    if (menuView()) menuView()->forgetActions();
}

// ---- the quick cash payment

void OrderViewController::exactAmount() {
    if (Button* exact = button("payExact")) payAmount(Utils::parseCurrency(exact->title()));
}

void OrderViewController::upAmount() {
    if (Button* up = button("payUp")) payAmount(Utils::parseCurrency(up->title()));
}

// The drawers the signed-in user has cashed in here, as (name, id), by name without regard to case.
std::vector<std::pair<std::string, std::string>> OrderViewController::drawersByName() {
    std::vector<std::pair<std::string, std::string>> drawers;
    for (const auto& [id, name] : session()->cashedInDrawers(session()->userId())) drawers.emplace_back(name, id);
    std::stable_sort(drawers.begin(), drawers.end(),
                     [](const auto& a, const auto& b) { return lowered(a.first) < lowered(b.first); });
    return drawers;
}

void OrderViewController::payAmount(int32_t cents) {
    const auto drawers = drawersByName();
    if (drawers.empty()) {
        quickPay(cents, std::nullopt);
    } else if (drawers.size() == 1) {
        quickPay(cents, drawers.front().second);
    } else {
        quickTendered_ = cents;
        std::vector<std::string> names;
        for (const auto& drawer : drawers) names.push_back(drawer.first);
        alert("Select a drawer", std::string(), {"Cancel", names}, [this](int button) {
            // The drawers as they are when the person answers.
            const auto now = drawersByName();
            if (button < 1 || button - 1 >= static_cast<int>(now.size())) return;
            const int32_t tendered = quickTendered_;
            quickTendered_ = 0;
            quickPay(tendered, now[button - 1].second);
        });
    }
}

void OrderViewController::quickPay(int32_t tendered, const std::optional<std::string>& drawerId) {
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Sending"));
    const int32_t due = order()->getDue();
    const int32_t amount = std::min(tendered, due);
    // What is tendered above the due pays the automatic gratuity still owed, the rest is change.
    const int32_t gratuity = std::clamp(tendered - amount, 0, unpaidGratuity());
    const int32_t change = tendered - amount - gratuity;
    if (auto refused =
            Payment::verify(Payment::kCash, drawerId, Utils::formatCurrency(tendered), Utils::formatCurrency(amount),
                            Utils::formatCurrency(gratuity), std::nullopt, std::nullopt, nullptr, *session())) {
        alert("Error", *refused, {"Ok"});
        ActivityIndicator::hide();
        return;
    }
    auto payment = Payment::initWithSession(*session(), drawerId, order()->name(), Payment::kCash, amount, 0, change, 0,
                                            gratuity, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr);
    order()->addPayment(payment);
    const std::optional<Date> wasClosed = order()->closed();
    if (isSettled() && order()->needsCashAutoClose(*session()) && !order()->hasOpenTab())
        order()->setClosed(Date::now());
    Error error;
    if (!order()->send(*session(), &error)) {
        alert("Unexpected Error", error.localizedDescription(), {"Ok"});
        logFailure("Unable to save payment: %@", error);
        order()->setClosed(wasClosed);
        ActivityIndicator::hide();
        refresh();
        return;
    }
    bool failed = false;
    if (error.isSet()) {
        if (!KitchenTicketAlert::showAfterSend(error, order(), session_))
            alert("Error", error.localizedDescription(), {"Ok"});
        failed = true;
    }
    if (change >= 1) alert("Change Due", Payment::changeDueText(tendered, amount, gratuity, change), {"Ok"});
    const std::shared_ptr<PrinterStream>& printer = session()->printerStream();
    if (printer && payment->drawerId()) {
        if (!printer->open(nullptr)) {
            alert("Alert", localized("Unable to open drawer. Verify printer is on and has paper"), {"Ok"});
            failed = true;
        } else {
            printer->openDrawer(Session::cashDrawerURL(payment->drawerId(), session()->terminalId(), context()));
            printer->close();
        }
    }
    const bool skipCopy = Parameters::flag(Parameter::DoNotPrintCashCustomerCopy, context()) ||
                          (quickSale() && Parameters::flag(Parameter::QuickSaleDoNotPrintCustomerReceipt, context()));
    if (!failed && !skipCopy) {
        if (!printer) {
            alert("Error", localized("No printer configured"), {"OK"});
        } else {
            ReceiptJob::print(printer, [payment, order = order(), session = session_](PrinterStream& stream) {
                ReceiptHelper::printPayment(*payment, *order, false, false, *session, nullptr, stream);
            });
        }
    }
    setupScreen();
    ActivityIndicator::hide();
}

// ---- close

void OrderViewController::close() {
    if (isSending()) return;
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Closing"));
    const int32_t due = order()->getDue();
    if (due >= 1 || (due == 0 && unpaidGratuity() >= 1))
        alert("Error", localized("Unable to close. Order has to be paid"), {"OK"});
    else if (due < 0) alert("Error", localized("Unable to close. Order has been overpaid"), {"OK"});
    else if (order()->hasOpenTab())
        alert("Error", localized("Order cannot be closed, tabs need to be finalized or voided"), {"OK"});
    else if (!session()->isGranted(Right::CloseOrder)) alert("Error", localized(kNoAccess), {"OK"});
    else if (order()->new_() && order()->isEmpty()) cancelAndRefreshOrders();
    else if (session()->isLite()) closeViaTavlo();
    else return closeViaGateway(); // the wait stays until the gateway answers
    ActivityIndicator::hide();
}

// A close that fails puts the closing time back as it was, so that the next screen check does not
// take the order that is still open in the store and on the server for a closed one.
void OrderViewController::closeViaTavlo() {
    const std::optional<Date> wasClosed = order()->closed();
    order()->setClosed(Date::now());
    Error error;
    // Lines not sent yet reach the kitchen with the close, as with any send.
    if (order()->handOver(*session(), &error)) {
        KitchenTicketAlert::showAfterSend(error, order(), session_);
        cancelAndRefreshOrders();
        loadDefaultItems_ = true;
        return;
    }
    order()->setClosed(wasClosed);
    alert("Error", error.localizedDescription(), {"Ok"});
    logFailure("Unable to close order: %@", error);
    refresh();
}

// The gateway may take its time: the close goes beside the main loop, as a send does.
void OrderViewController::closeViaGateway() {
    const std::optional<Date> wasClosed = order()->closed();
    if (!wasClosed) order()->setClosed(Date::now());
    auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
    handOverToGateway(
        Parameters::flag(Parameter::PrintOrderCloseReceipt, context()),
        [self, wasClosed](bool sent, const Error& error) { self->closedViaGateway(wasClosed, sent, error); });
}

void OrderViewController::closedViaGateway(std::optional<Date> wasClosed, bool closed, const Error& error) {
    if (closed) {
        cancelAndRefreshOrders();
        loadDefaultItems_ = true;
        if (error.isSet()) alert("Warning", error.localizedDescription(), {"Ok"});
        return;
    }
    order()->setClosed(wasClosed);
    TAVLO_LOG("Unable to close order (%@)", error.localizedDescription());
    // Whatever the gateway said, or why it said nothing: a refusal is no failed connection.
    const std::string reason = thenSaid(
        localized("Unable to close"),
        gatewayFailureAndWhatToDo(error, gatewayNameFirst(CommHelper::gateway(), context()),
                                  localized("It may have closed the order all the same; if the open orders still "
                                            "show it, close it again")));
    if (!CommHelper::isWiFiConnected()) {
        alert("Error", localized(kWiFiDown), {"Ok"});
    } else if (!otherTerminals().empty()) {
        offerOtherGateways(localized("Alert"),
                           thenSaid(reason, localized("Would you like to select a different terminal as gateway?")),
                           [this]() {
                               ActivityIndicator::show(view());
                               ActivityIndicator::refresh(localized("Closing"));
                               closeViaGateway();
                           });
    } else {
        alert("Error", reason, {"OK"});
    }
    refresh();
}

// ---- one more unit

void OrderViewController::amountPressed(Control& tapped) {
    View* view = &tapped;
    while (view && !dynamic_cast<TableViewCell*>(view)) view = view->superview();
    auto* cell = dynamic_cast<TableViewCell*>(view);
    if (!cell) return;
    const auto path = tableView().indexPathForCell(*cell);
    const auto selections = sortedSelections();
    if (!path || path->row >= static_cast<int>(selections.size())) return;
    const SelectionPtr& selection = selections[path->row];
    if (selection->recipeId() && order()->orderType() != OrderType::Refund) {
        if (Selection::available(selection->recipeId(), context()) == 0) {
            alert("Alert", localized("Unable to order, we are currently out of this item"), {"Ok"});
            return;
        }
    }
    order()->increment(selection, session_.get());
    if (menuView()) menuView()->refresh();
    refresh();
}

} // namespace tavlo::screens
