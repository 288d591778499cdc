/*
 * Tells the person, after an order was sent, that its kitchen tickets did not print, and offers to
 * print them again. showAfterSend decides whether the send's error calls for the alert: any error
 * in a lite session (logged first), and otherwise only the server-warning code. show adds a "Print
 * ticket again" button when printers are listed. Pressing it reprints the whole order on those
 * printers through printAgain, and a new failure shows the alert again with just the printers that
 * failed.
 */
#include "screens/common/KitchenTicketAlert.h"

#include "core/order/Order.h"
#include "core/order/Selection.h"
#include "core/ports/Announcer.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AlertView.h"

namespace tavlo::screens {

namespace {

// Failures with this code are only logged; any other code is also mailed.
constexpr int kConnectionFailure = -95;
// A store server's "warning": it took the order and says what it could not do with it.
constexpr int kServerWarning = 0;

// Every line still on the order with all its units new: the ticket of the whole order.
std::shared_ptr<Order> wholeTicket(const Order& order) {
    // The clone is changed, never the order: voided quantities are cleared and each undeleted line
    // gets its full quantity as new, so a line of 3 with 2 already sent is printed as 3.
    std::shared_ptr<Order> ticket = order.clone();
    for (const SelectionPtr& line : ticket->getSelections()) {
        line->setVoidedQuantity(0);
        if (!line->deleted()) line->setNewQuantity(line->quantity());
    }
    return ticket;
}

// Logged as a failed send is: mailed unless the connection failed.
void logFailure(const Error& error) {
    if (error.code() == kConnectionFailure) TAVLO_LOG("Unable to announce order: %@", error.localizedDescription());
    else TAVLO_LOG_MAIL("Unable to announce order: %@", error.localizedDescription());
}

} // namespace

Error KitchenTicketAlert::printAgain(const Order& order, Session& session, const std::vector<std::string>& printers,
                                     std::vector<std::string>* failed) {
    Error error;
    // With no announcer for the session, `error` stays unset, so the reprint counts as a success
    // and `failed` is left untouched.
    if (std::unique_ptr<Announcer> announcer = Announcer::initWithSession(session)) {
        announcer->announce(*wholeTicket(order), printers, &error);
        if (failed) *failed = announcer->failedPrinters();
    }
    if (error.isSet()) logFailure(error);
    return error;
}

bool KitchenTicketAlert::showAfterSend(const Error& error, std::shared_ptr<Order> order,
                                       std::shared_ptr<Session> session) {
    if (!error.isSet() || !order || !session) return false;
    if (session->isLite()) {
        logFailure(error);
    } else {
        // Outside lite sessions, only the server's warning shows the alert; any other error
        // returns false for the caller to handle.
        if (error.code() != kServerWarning) return false;
        TAVLO_LOG("Sent order with a warning: %@", error.localizedDescription());
    }
    std::vector<std::string> printers = order->ticketsNotPrinted();
    show(error, std::move(printers), std::move(order), std::move(session));
    return true;
}

void KitchenTicketAlert::show(const Error& error, std::vector<std::string> printers, std::shared_ptr<Order> order,
                              std::shared_ptr<Session> session) {
    std::vector<std::string> others;
    // The retry button appears only when there are printers to retry; the click handler treats
    // index 1 as this button.
    if (!printers.empty()) others.push_back(localized("Print ticket again"));
    auto shown = ui::AlertView::make(
        localized("Kitchen ticket"),
        format("%@: %@", localized("Sent, but the kitchen ticket did not print"), error.localizedDescription()),
        localized("OK"), others);
    shown->setClickHandler([printers, order, session](ui::AlertView&, int index) {
        if (index != 1 || !order || !session) return;
        std::vector<std::string> failed;
        // Each retry uses only the printers that failed again, so the alert repeats until a
        // reprint succeeds or the person presses OK.
        if (Error again = printAgain(*order, *session, printers, &failed); again.isSet())
            show(again, failed, order, session);
    });
    shown->show();
}

} // namespace tavlo::screens
