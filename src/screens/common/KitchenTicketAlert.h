#pragma once

#include "platform/foundation/Error.h"

#include <memory>
#include <string>
#include <vector>

namespace tavlo {
class Order;
class Session;
} // namespace tavlo

namespace tavlo::screens {

// A send that stood while its kitchen ticket did not print: the order went, the kitchen does not
// know. Every path that sends an order tells it the same way: "Sent, but the kitchen ticket did
// not print: ..." and, where this terminal printed the tickets, "Print ticket again", which prints
// the whole ticket again on the printers that did not print theirs, and on no other.
class KitchenTicketAlert {
public:
    // The alert after a send of `order` whose ticket failed with `error`; `printers` are those that
    // did not print (none: nothing this terminal can print again, as a store server's warning).
    static void show(const Error& error, std::vector<std::string> printers, std::shared_ptr<Order> order,
                     std::shared_ptr<Session> session);
    // After a send of `order` that stood: the alert when its error is a kitchen ticket's (every
    // error a lite send leaves; the store server's warning in gateway mode), offering the printers
    // of this terminal that did not print. Answers whether it was shown.
    static bool showAfterSend(const Error& error, std::shared_ptr<Order> order, std::shared_ptr<Session> session);
    // Every line still on the order, every unit as new, on the printers named (every printer when
    // none is); answers the failure, unset when they all printed, and the printers that did not.
    static Error printAgain(const Order& order, Session& session, const std::vector<std::string>& printers,
                            std::vector<std::string>* failed);
};

} // namespace tavlo::screens
