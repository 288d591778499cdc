/*
 * Answers the store server's list and report requests from the live day's state. Each handler
 * takes an Asked and returns the reply's child elements as a string; it may instead set
 * asked.whole to an error reply, or add print jobs to asked.jobs. Payment references and the users
 * not cashed out come from a list set on the live day when there is one. Otherwise they are worked
 * out from the day's card payments or orders. answerOther tries a chain of sources in turn, and
 * its last step keeps the request itself as a record.
 */
#include "LiveDay.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <set>

#include "platform/foundation/Text.h"
#include "xml/XmlHelper.h"

// The lists and reports: the customers, the card payments' references, the users not cashed out,
// the reports of the day, print requests, and the records kept by kind.
namespace tavlo::storesim {

namespace {

// The tender an order document's payment `type` names for a payment-reference request's type.
std::optional<std::string> tenderLabel(const std::string& paymentType) {
    // Any other type, including an empty one when the request names none, gives no tender, so
    // paymentRefs answers with no references.
    if (paymentType == "2") return "credit";
    if (paymentType == "10") return "creditAuthOnly";
    return std::nullopt;
}

} // namespace

std::string StoreServer::listCustomers(Asked&) {
    std::string children;
    // Each kept value is appended as it stands, in the container's key order.
    for (const auto& entry : live_->records["customer"]) children += entry.second;
    return children;
}

std::string StoreServer::checkStoreData(Asked& asked) {
    // With store data configured, this handler adds nothing to the reply.
    if (!storeData_) asked.whole = reply(element("error", "No store data is configured"));
    return "";
}

std::string StoreServer::paymentRefs(Asked& asked) {
    std::string children;
    const LiveDay& h = *live_;
    // A set list wins even when it is empty; only its absence falls back to the day's card
    // payments.
    if (h.paymentRefs) {
        for (const std::string& ref : *h.paymentRefs) children += element("paymentRef", ref);
    } else if (std::optional<std::string> tender = tenderLabel(childText(asked.doc, asked.what, "paymentType"))) {
        for (const auto& [id, payment] : h.dayCardPayments)
            if (payment.type == *tender) children += element("paymentRef", payment.reference);
    }
    return children;
}

std::string StoreServer::usersNotCashedOut(Asked&) {
    std::string children;
    // A list set on the live day wins; otherwise the users are worked out from every order of the
    // day.
    for (const std::string& user : live_->usersNotCashedOut ? *live_->usersNotCashedOut : usersOfTheDay())
        children += element("userId", user);
    return children;
}

std::string StoreServer::printRequest(Asked& asked) {
    if (catalogue_)
        if (std::optional<StorePrinters::Job> job = StorePrinters::printRequest(asked.doc, asked.what))
            asked.jobs.push_back(*job);
    return "";
}

std::string StoreServer::answerOther(Asked& asked) {
    LiveDay& h = *live_;
    std::string children;
    // The sources are tried in this order: a stored report for the kind, the cash report, the
    // till's report writer, a summary for kinds starting with get, and finally keeping the request
    // as a record.
    if (auto report = h.reports.find(asked.kind); report != h.reports.end()) {
        for (const std::string& line : report->second) children += element("line", line);
    } else if (std::optional<std::vector<std::string>> drawerReport =
                   cashReport(asked.kind, asked.doc, asked.what, asked.whole)) {
        for (const std::string& line : *drawerReport) children += element("line", line);
    } else if (std::optional<std::vector<std::string>> lines =
                   catalogue_ && catalogue_->till ? catalogue_->till->report(asked.kind) : std::nullopt) {
        // The day's figures as the terminal's report writer gives them.
        for (const std::string& line : *lines) children += element("line", line);
    } else if (startsWith(asked.kind, "get")) {
        // A kind starting with get that nothing above answered gets two lines: the store id and
        // the number of the day's orders.
        children = element("line", "Store " + options_.storeId) +
                   element("line", "Orders: " + std::to_string(h.orders.size()));
    } else if (std::optional<std::string> key = recordId(asked.what)) {
        const std::string record = elementXml(asked.doc, asked.what);
        // The record is filed under the kind joined with its id, so a second request with the same
        // kind and id replaces the first. Kinds other than customer get no children back.
        h.unwritten.put("record", DayStore::joined({asked.kind, *key}), record);
        // A customer is answered with the customer kept, which the terminal stores.
        if (asked.kind == "customer") children = record;
    }
    return children;
}

std::vector<std::string> StoreServer::usersOfTheDay() const {
    std::set<std::string> users;
    for (const auto& [id, orderXml] : live_->orders) {
        XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
        for (xmlNodePtr p : XmlHelper::getChildRun(xmlDocGetRootElement(orderDoc.get()), "payment"))
            if (!XmlHelper::getFirstChildNode(p, "voidBy")) users.insert(childText(orderDoc.get(), p, "createdBy"));
    }
    std::vector<std::string> out;
    for (const std::string& user : users)
        if (!user.empty() && !live_->cashedOutUsers.contains(user)) out.push_back(user);
    return out;
}

} // namespace tavlo::storesim
