#pragma once

#include <libxml/tree.h>

#include <memory>

namespace tavlo {

class ObjectContext;
class Order;

// When payments were taken, as this terminal knows it. The server's order document carries no
// time of a payment, so a payment read from it would be taken "now" at every reading. A payment
// read from the server gets the time its stored row holds, else the time this program first saw
// it; the times of the stored rows are kept before a reload replaces the orders that hold them,
// in the local store too ("PaymentTime" rows), so that a terminal started again still knows them.
// Any thread.
class PaymentTimes {
public:
    // Keeps the time of every stored payment: the orders are about to be replaced. The rows are
    // written into `context` and saved with it; those of payments taken long ago are let go.
    static void keep(ObjectContext& context);
    // Gives the order's payments their known times; a payment seen for the first time keeps its
    // own, which later readings then give it.
    static void stamp(const Order& order, ObjectContext* context);
    // Reads the server's copy of an order into `order`, its payments given their known times:
    // every reading of a server's order goes through here.
    static void readOrder(Order& order, xmlNodePtr element, xmlDocPtr doc, ObjectContext* context);
};

} // namespace tavlo
