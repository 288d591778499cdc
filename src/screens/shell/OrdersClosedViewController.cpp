/*
 * Lists the closed orders of the open business day, shaded grey, and on a tapped row offers to
 * re-open the order or print its receipt again. In lite mode both work on the stored row: the
 * re-open goes through the order handler's sendOrder and the re-print goes straight to the
 * session's printer. Otherwise fetchAtGateway starts the counted wait and asks the gateway for its
 * copy. The step's callback either re-opens that copy or adds a printer target, and hands it back
 * through sendToGateway. The wait ends on a failed fetch or when the send answers, and reopened or
 * reprinted reports the outcome.
 */
#include "screens/shell/OrdersClosedViewController.h"

#include "core/order/Order.h"
#include "core/ports/PrinterStream.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ReceiptJob.h"
#include "screens/shell/OrdersMainController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The values match the position of the two extra buttons in didSelectRow's alert, after its cancel
// button.
enum ClosedRowButton { kReOpenButton = 1, kRePrintButton = 2 };

} // namespace

OrdersClosedViewController::OrdersClosedViewController() { openOrders_ = false; }

std::unique_ptr<FetchedResultsController> OrdersClosedViewController::makeFetchedResultsController() {
    // Keeps an order only when it has a closed time and its store batch has no closing time yet.
    // The rows are sorted by name.
    FetchRequest request("Order", Predicate::format("closed != nil && storeBatch.closedOn == nil"), {{"name"}});
    return std::make_unique<FetchedResultsController>(*context(), std::move(request));
}

void OrdersClosedViewController::showOrder(TableViewCell& cell, const OrderValues& order) {
    cell.setBackgroundColor(Color::lightGray());
    cell.contentView().setBackgroundColor(Color::lightGray());
    for (int tag : {kMarkTag, kNameTag, kServerTag, kTotalTag, kCreatedTag})
        if (auto* label = dynamic_cast<Label*>(cell.viewWithTag(tag))) label->setBackgroundColor(Color::lightGray());
    // An order counts as the signed-in user's own only when its user's userId equals the
    // session's. Without a session, every row is drawn in red as somebody else's.
    bool own = session() && order("user.userId").text() == session()->userId();
    showOrderRow(cell, order, own ? Color::black() : Color::red(), own ? Color::blue() : Color::red());
    // These colours are set after showOrderRow, so these two labels end up white whatever colour
    // it gave them.
    for (int tag : {kServerTag, kCreatedTag})
        if (auto* label = dynamic_cast<Label*>(cell.viewWithTag(tag))) label->setTextColor(Color::white());
}

void OrdersClosedViewController::didSelectRow(TableView&, IndexPath path) {
    FetchedResultsController* results = fetchedResultsController();
    // A missing results controller, or a path that no longer holds an object, does nothing.
    ManagedObjectPtr order = results ? results->objectAt(path.section, path.row) : nullptr;
    if (!order) return;
    alert("Confirmation", localized("What would you like to do with this order?"),
          {"Cancel", {localized("Re-Open"), localized("Re-Print")}}, [this, order](int button) {
              if (button == kReOpenButton) reopen(order);
              if (button == kRePrintButton) reprint(order);
          });
}

void OrdersClosedViewController::refuse() { alert("Error", localized("You do not have the required access"), {"OK"}); }

// Uses the gateway CommHelper names first, then the order handler's URL. Without either, the URL
// is an empty string.
std::string OrdersClosedViewController::gatewayURL() const {
    std::shared_ptr<OrderHandler> handler = OrderHandler::instance();
    return CommHelper::gateway().value_or(handler ? handler->url() : std::string());
}

void OrdersClosedViewController::fetchAtGateway(const ManagedObject& row, Fetched then) {
    // begin refuses while another exchange waits, so a second tap during an exchange is dropped.
    // The wait begun here is ended by sendToGateway's answer or by the failed-fetch branches.
    if (!asking_.begin(*this, gatewayName(CommHelper::gateway(), context()))) return;
    std::weak_ptr<ViewController> self = weak_from_this();
    // A row without a remoteId asks for an empty id. Callers have already checked that a session
    // exists.
    GatewaySend::fetchOrder(row.text("remoteId").value_or(""), session()->userId(), gatewayURL(), context(), self,
                            [self, then = std::move(then)](std::shared_ptr<Order> order, const Error& error) {
                                // The answer reaches `then` only while the list is alive.
                                // Otherwise it is dropped with the wait still on.
                                if (auto list = std::static_pointer_cast<OrdersClosedViewController>(self.lock()))
                                    then(*list, std::move(order), error);
                            });
}

void OrdersClosedViewController::sendToGateway(std::shared_ptr<Order> order, GatewaySend::Target target, Sent then) {
    std::weak_ptr<ViewController> self = weak_from_this();
    GatewaySend::start(std::move(order), session()->userId(), std::move(target), context(),
                       [self, then = std::move(then)](bool sent, const Error& error) {
                           auto list = std::static_pointer_cast<OrdersClosedViewController>(self.lock());
                           if (!list) return;
                           // The wait is ended before `then` runs, so `then` may alert or start
                           // another exchange.
                           list->asking_.end();
                           then(*list, sent, error);
                       });
}

void OrdersClosedViewController::reopen(const ManagedObjectPtr& row) {
    // Refuses when there is no session or the session lacks the re-open right.
    if (!session() || !session()->isGranted(Right::ReOpenOrder)) return refuse();
    if (!session()->isLite()) {
        fetchAtGateway(*row, [](OrdersClosedViewController& list, std::shared_ptr<Order> order, const Error& error) {
            if (!order) {
                list.asking_.end();
                return list.reopened(nullptr, false, error);
            }
            // Re-opens the gateway's copy as the session's user, then sends it back with only the
            // gateway URL set in the target.
            order->reOpen(list.session()->userId(), list.session().get());
            list.sendToGateway(order, {list.gatewayURL(), std::nullopt, std::nullopt},
                               [order](OrdersClosedViewController& again, bool sent, const Error& sendError) {
                                   again.reopened(order, sent, sendError);
                               });
        });
        return;
    }
    // Lite mode: the order is built from the stored row and re-opened, then sent through the order
    // handler.
    auto order = std::make_shared<Order>(*row, context());
    order->reOpen(session()->userId(), session().get());
    Error error;
    std::shared_ptr<OrderHandler> handler = OrderHandler::instance();
    const bool sent = handler && handler->sendOrder(*order, session()->userId(), context(), &error);
    // Without a handler, the send counts as failed and this error is what reopened reports.
    if (!handler) error = Error("Tavlo", 1, "No order handler");
    // Temporary data is cleared only after a successful send.
    if (sent) order->clearTempData();
    reopened(order, sent, error);
}

void OrdersClosedViewController::reopened(const std::shared_ptr<Order>& order, bool sent, const Error& error) {
    // A failure is shown with the gateway's failure text and is also sent as a mailed log line.
    if (!sent) {
        alert("Error",
              format("%@ (%@)", localized("Unable to reopen"), gatewayFailure(error, CommHelper::gateway(), context())),
              {"OK"});
        TAVLO_LOG_MAIL("Unable to reopen order: %@", error.localizedDescription());
        return;
    }
    // Refreshes the list, then opens the order with its remoteId and table on the main screen.
    // Without a main screen, only the confirmation appears.
    refreshData();
    if (mainViewController())
        mainViewController()->loadOrderView(order->remoteId(), order->areaLocationId(), false, false);
    alert("Confirmation", localized("Order was reopened"), {"Ok"});
}

void OrdersClosedViewController::reprint(const ManagedObjectPtr& row) {
    if (!session() || !session()->isGranted(Right::PrintOrder)) return refuse();
    if (!session()->isLite()) {
        // The gateway prints the receipt of its copy on this terminal's printer.
        fetchAtGateway(*row, [](OrdersClosedViewController& list, std::shared_ptr<Order> order, const Error& error) {
            if (!order) {
                list.asking_.end();
                return list.reprinted(false, error);
            }
            // The target here also carries the session's printer URL and a final true flag, which
            // the reprint path alone sets.
            list.sendToGateway(std::move(order), {list.gatewayURL(), list.session()->printerURL(), std::nullopt, true},
                               [](OrdersClosedViewController& again, bool sent, const Error& sendError) {
                                   again.reprinted(sent, sendError);
                               });
        });
        return;
    }
    // Lite mode needs the session's receipt printer; without one, an error is shown.
    const std::shared_ptr<PrinterStream>& printer = session()->printerStream();
    if (!printer) return alert("Error", localized("No printer configured"), {"OK"});
    auto order = std::make_shared<Order>(*row, context());
    // The print closure holds the order and the session by shared pointer, so both live as long as
    // the job needs them.
    ReceiptJob::print(printer, [order, session = session()](PrinterStream& stream) {
        ReceiptHelper::printReceipt(*order, *session, nullptr, stream);
    });
}

// A failed send shows an Error. A send that worked but carries an error shows a Warning. A clean
// success shows nothing.
void OrdersClosedViewController::reprinted(bool sent, const Error& error) {
    // Taken with a warning: the gateway could not print it.
    if (!sent || error.isSet())
        alert(sent ? "Warning" : "Error", gatewayFailure(error, CommHelper::gateway(), context()), {"OK"});
}

} // namespace tavlo::screens
