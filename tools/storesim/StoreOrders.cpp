#include "LiveDay.h"
#include "OrderCards.h"
#include "OrderMerge.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/foundation/Clock.h"
#include "xml/XmlHelper.h"

// The orders: an order's send, kept and charged, and the lists and copies of the orders of the day.
namespace tavlo::storesim {

namespace {

bool hasElementChildren(xmlNodePtr node) {
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// The order as sent, without its payments: what its kitchen tickets are printed from, kept with
// no card field.
std::string withoutPayments(xmlDocPtr doc, xmlNodePtr order) {
    XmlDocPtr copy = XmlHelper::parse(elementXml(doc, order));
    xmlNodePtr root = xmlDocGetRootElement(copy.get());
    removeChildren(root, "payment");
    return elementXml(copy.get(), root);
}

} // namespace

std::string summaryOf(const std::string& orderXml) {
    XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
    xmlNodePtr summary = xmlDocGetRootElement(orderDoc.get());
    if (!summary) return ""; // an element that does not read back on its own (an undeclared prefix)
    xmlNodeSetName(summary, reinterpret_cast<const xmlChar*>("orderSummary"));
    for (xmlNodePtr c = summary->children; c;) {
        xmlNodePtr next = c->next;
        if (c->type == XML_ELEMENT_NODE && hasElementChildren(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    return elementXml(orderDoc.get(), summary);
}

std::string StoreServer::takeOrder(Asked& asked) {
    std::optional<std::string> remoteId = XmlHelper::getAttributeValue(asked.what, "remoteId");
    if (!remoteId || remoteId->empty()) {
        asked.whole = reply(element("error", "Order without a remoteId"));
        return "";
    }
    return summaryOf(mergeSentOrder(*remoteId, asked));
}

std::string StoreServer::listOrders(Asked& asked) {
    std::string children;
    const bool openOnly = XmlHelper::getAttributeValue(asked.what, "openOnly").value_or("") == "true";
    std::optional<std::string> area = XmlHelper::getNodeValue(asked.doc, asked.what, "areaLocationId");
    for (const auto& [id, orderXml] : live_->orders) {
        XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
        xmlNodePtr o = xmlDocGetRootElement(orderDoc.get());
        if (openOnly && childText(orderDoc.get(), o, "closed") == "true") continue;
        if (area && childText(orderDoc.get(), o, "areaLocationId") != *area) continue;
        children += summaryOf(orderXml);
    }
    // A plain request is also the one for whole orders: they follow the summaries.
    if (!openOnly && !area)
        for (const auto& entry : live_->orders) children += entry.second;
    return children;
}

std::string StoreServer::oneOrder(Asked& asked) {
    auto it = live_->orders.find(childText(asked.doc, asked.what, "remoteId"));
    return it == live_->orders.end() ? std::string() : it->second;
}

std::string StoreServer::orderData(Asked&) {
    std::string children;
    for (const auto& entry : live_->orders) children += entry.second;
    for (const auto& entry : live_->cash) children += entry.second;
    return children;
}

std::string StoreServer::mergeSentOrder(const std::string& remoteId, Asked& asked) {
    LiveDay& h = *live_;
    xmlDocPtr doc = asked.doc;
    xmlNodePtr what = asked.what;
    // The kitchen hears of what the terminal sent, before it is merged with the server's copy. Its
    // tickets are kept with the order and its units recorded once they printed: a server stopped
    // between, or a printer that refused them, leaves them due, for the next send or the start.
    if (catalogue_) {
        KitchenTickets tickets = kitchenTickets(remoteId, doc, what);
        if (tickets.job) {
            h.unwritten.put("kitchenDue", remoteId, withoutPayments(doc, what));
            asked.jobs.push_back(std::move(*tickets.job));
        } else {
            h.unwritten.add(tickets.printed);
        }
    }
    long orderId = 0;
    if (auto known = h.orderIds.find(remoteId); known != h.orderIds.end()) orderId = known->second;
    if (orderId == 0) {
        orderId = h.nextOrderId;
        h.unwritten.put("orderId", remoteId, std::to_string(orderId));
        h.unwritten.put("counter", "nextOrderId", std::to_string(orderId + 1));
    }
    removeChildren(what, "orderId");
    xmlNodePtr idNode = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("orderId"),
                                      reinterpret_cast<const xmlChar*>(std::to_string(orderId).c_str()));
    if (what->children) xmlAddPrevSibling(what->children, idNode);
    else xmlAddChild(what, idNode);
    auto serverCopy = h.orders.find(remoteId);
    const long serverUpdated = serverCopy == h.orders.end() ? 0 : updatedOf(serverCopy->second);
    // The payments taken with this send: those the server did not hold yet.
    std::set<std::string> taken;
    for (xmlNodePtr payment : XmlHelper::getChildRun(what, "payment"))
        taken.insert(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
    if (serverCopy != h.orders.end()) {
        XmlDocPtr copyDoc = XmlHelper::parse(serverCopy->second);
        for (xmlNodePtr payment : XmlHelper::getChildRun(xmlDocGetRootElement(copyDoc.get()), "payment"))
            taken.erase(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
    }
    mergeOrder(doc, what, serverCopy == h.orders.end() ? std::string() : serverCopy->second);
    // The copy kept now is stamped later than any before it, to the second of the wire.
    removeChildren(what, "updateDate");
    const long now = static_cast<long>(Date::now().wholeSeconds());
    const std::string updated = std::to_string(std::max(now, serverUpdated / 1000 + 1)) + "000";
    xmlNodePtr updatedNode = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("updateDate"),
                                           reinterpret_cast<const xmlChar*>(updated.c_str()));
    if (xmlNodePtr created = XmlHelper::getFirstChildNode(what, "creationDate"))
        xmlAddNextSibling(created, updatedNode);
    else xmlAddNextSibling(idNode, updatedNode);
    for (xmlNodePtr payment : XmlHelper::getChildRun(what, "payment")) {
        std::string reference = childText(doc, payment, "refNumber");
        if (reference.empty()) continue;
        std::string type = XmlHelper::getAttributeValue(payment, "type").value_or("");
        const std::string paymentId = XmlHelper::getAttributeValue(payment, "remoteId").value_or("");
        h.unwritten.put("cardPayment", paymentId, DayStore::joined({type, reference}));
    }
    if (catalogue_) catalogue_->addItemExemptions(doc, what);
    // No card field is kept, charged here or not: the receipts and lists need only the payment's
    // name, card type, reference and amounts.
    for (xmlNodePtr payment : XmlHelper::getChildRun(what, "payment")) OrderCards::removeCardFields(payment);
    std::string kept = elementXml(doc, what);
    h.unwritten.put("order", remoteId, kept);
    h.unwritten.put("orderSender", remoteId, asked.device);
    h.unwritten.put("orderDay", remoteId, std::to_string(h.businessDay));
    doTillWork({"order", remoteId, kept});
    if (catalogue_)
        if (std::optional<StorePrinters::Job> receipt = StorePrinters(*catalogue_).receipt(doc, what))
            asked.jobs.push_back(std::move(*receipt));
    // After the drawer opened, as a till prints them once it took the payment.
    if (catalogue_)
        for (StorePrinters::Job& slip : StorePrinters(*catalogue_).paymentSlips(doc, what, taken))
            asked.jobs.push_back(std::move(slip));
    return kept;
}

StoreServer::KitchenTickets StoreServer::kitchenTickets(const std::string& remoteId, xmlDocPtr doc, xmlNodePtr sent,
                                                        bool again) {
    StorePrinters::KitchenUnits units; // of the lines sent
    for (xmlNodePtr line : XmlHelper::getChildRun(sent, "selection")) {
        const std::string id = XmlHelper::getAttributeValue(line, "remoteId").value_or("");
        if (auto had = live_->kitchenUnits.find(id); had != live_->kitchenUnits.end()) units.lines[id] = had->second;
    }
    if (auto ahead = live_->kitchenAhead.find(remoteId); ahead != live_->kitchenAhead.end())
        units.ahead = ahead->second;
    KitchenTickets tickets{StorePrinters(*catalogue_).kitchenTickets(doc, sent, units, again), {}};
    for (const auto& [id, count] : units.lines) tickets.printed.put("announced", id, std::to_string(count));
    if (live_->unprintedTickets.contains(remoteId)) tickets.printed.erase("kitchenDue", remoteId);
    // Every printer has the order's units now.
    for (const StoreCatalogue::Printer& printer : catalogue_->printers)
        if (units.ahead.contains(printer.name) || tickets.job)
            tickets.printed.erase("kitchenAhead", DayStore::joined({remoteId, printer.name}));
    if (tickets.job) {
        tickets.job->printed = [this, printed = tickets.printed] { recordPrinted(printed); };
        // A printer that took its ticket has the order's units, whatever the others took.
        std::vector<std::string> has;
        for (const auto& [id, count] : StorePrinters::askedUnits(doc, sent)) {
            has.push_back(id);
            has.push_back(std::to_string(count));
        }
        tickets.job->printedAt = [this, remoteId, has = DayStore::joined(has)](const std::string& printer) {
            DayStore::Changes taken;
            taken.put("kitchenAhead", DayStore::joined({remoteId, printer}), has);
            recordPrinted(taken);
        };
    }
    return tickets;
}

void StoreServer::recordPrinted(const DayStore::Changes& printed) {
    // Written outside the server's lock, the other tills' requests going on meanwhile: what it
    // records, the order's units the kitchen has and its tickets no longer due, nothing else
    // changes while the order's turn is taken, which its printing holds until it is recorded.
    // Should the day's file refuse it, the tickets stay due and print again at the start.
    if (day_ && day_->write(printed)) return;
    std::lock_guard lock(mutex_);
    live_->apply(printed);
}

void StoreServer::printUnprintedTickets() {
    std::map<std::string, std::string> due;
    {
        std::lock_guard lock(mutex_);
        if (!catalogue_) return;
        due = live_->unprintedTickets;
    }
    for (const auto& [remoteId, sentXml] : due) {
        // In the order's turn, as a send of it prints.
        std::shared_ptr<std::mutex> turn = sendLock(remoteId);
        std::lock_guard sending(*turn);
        XmlDocPtr sent = XmlHelper::parse(sentXml);
        KitchenTickets tickets;
        {
            std::lock_guard lock(mutex_);
            // A server stopped while it printed cannot tell whether the printer it was printing on
            // took the ticket: printed again, it says so, so that the kitchen does not cook it twice.
            tickets = kitchenTickets(remoteId, sent.get(), xmlDocGetRootElement(sent.get()), true);
        }
        const StorePrinters::Printed printed =
            tickets.job ? StorePrinters::print(*tickets.job) : StorePrinters::Printed{};
        if (printed.failure)
            std::fprintf(stderr, "storesim: the kitchen tickets of order %s: %s\n", remoteId.c_str(),
                         printed.failure->c_str());
        if (printed.done) recordPrinted(tickets.printed);
    }
}

long StoreServer::updatedOf(const std::string& orderXml) {
    XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
    xmlNodePtr order = orderDoc ? xmlDocGetRootElement(orderDoc.get()) : nullptr;
    return order ? childNumber(orderDoc.get(), order, "updateDate") : 0;
}

} // namespace tavlo::storesim
