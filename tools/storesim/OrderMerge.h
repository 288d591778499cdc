#pragma once

#include <libxml/tree.h>

#include <string>

namespace tavlo::storesim {

// Folds an order's new document into the one the server holds, as a store server must to stay
// in step with a terminal that sends every line but only new or changed payments: the lines,
// discounts, payments and activity entries are kept by their remoteId (the new document's
// version wins), the ones the new document does not name stay as held, and the lines and
// discounts it sends with action "delete" go. The header (name, table, totals) is the new
// document's. `order` is the new `customerOrder` element, changed in place; `held` is the
// element held so far (empty for a new order).
void mergeOrder(xmlDocPtr doc, xmlNodePtr order, const std::string& held);

// Whether the order held (`held` in `heldDoc`) has everything the order document `order` brings:
// its header as held, each of its lines, discounts, payments and activity entries held as sent,
// and what it deletes not held. What the server adds to an order it holds (its number and stamp,
// the items' exemptions, a card host's answer), what it never holds (the card's fields) and what a
// send only asks for (a receipt, a drawer) are left out.
bool heldHasAllOf(xmlDocPtr heldDoc, xmlNodePtr held, xmlDocPtr doc, xmlNodePtr order);

} // namespace tavlo::storesim
