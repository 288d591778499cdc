#pragma once

#include <libxml/tree.h>

#include <string>

namespace tavlo::storesim {

// Folds an order's new document into the server's copy of the order, as a store server must to
// stay in step with a terminal that sends every line but only new or changed payments: the lines,
// discounts, payments and activity entries are kept by their remoteId (the new document's
// version wins), the ones the new document does not name stay as the copy has them, and the lines
// and discounts it sends with action "delete" go. The header (name, table, totals) is the new
// document's. `order` is the new `customerOrder` element, changed in place; `serverCopy` is the
// server's copy's element so far (empty for a new order).
void mergeOrder(xmlDocPtr doc, xmlNodePtr order, const std::string& serverCopy);

// Whether the server's copy of the order (`copyOrder` in `copyDoc`) has everything the order
// document `order` brings: its header as the copy has it, each of its lines, discounts, payments
// and activity entries as sent, and none of what it deletes. What the server adds to its copy of
// an order (its number and stamp, the items' exemptions, a card host's answer), what it never
// keeps (the card's fields) and what a send only asks for (a receipt, a drawer) are left out.
bool copyHasAllOf(xmlDocPtr copyDoc, xmlNodePtr copyOrder, xmlDocPtr doc, xmlNodePtr order);

} // namespace tavlo::storesim
