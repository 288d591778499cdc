#include "LiveDay.h"
#include "OrderCards.h"
#include "OrderMerge.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <map>
#include <string>

#include "xml/XmlHelper.h"

// An order's send before its handler: its turn, its check against the server's copy, a payment sent
// again, and its card work.
namespace tavlo::storesim {

namespace {

constexpr const char* kOrderChangedText =
    "The order was changed on another terminal since this copy of it was read: nothing of this send was kept";

} // namespace

std::optional<std::string> StoreServer::sendOrder(xmlDocPtr doc, xmlNodePtr order, const std::string& device,
                                                  OrderSend& send) {
    std::shared_ptr<std::mutex> turn = sendLock(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
    waitForTurn(send.turn, *turn);
    {
        // Nothing is charged while the day cannot be read: the order could not be kept.
        std::lock_guard lock(mutex_);
        if (std::optional<std::string> refusal = dayNotRead()) return refusal;
    }
    std::optional<std::string> refusal = olderCopy(doc, order);
    if (!refusal) refusal = unstampedCopy(order, device);
    // A resend of a payment whose first send went on here after its terminal gave up waiting is
    // no change from another terminal: it is answered as that send was.
    if (refusal)
        if (std::optional<std::string> resent = resentPayment(doc, order)) return resent;
    if (refusal) return refusal;
    refusal = charge(doc, order, send.warnings, send.ledger);
    // A refused send keeps what its card work changed.
    if (refusal) keepAlone(std::move(send.ledger));
    return refusal;
}

std::optional<std::string> StoreServer::olderCopy(xmlDocPtr doc, xmlNodePtr order) const {
    // A terminal that never read the order here sends no stamp: its send is taken as it is.
    if (!XmlHelper::getFirstChildNode(order, "updateDate")) return std::nullopt;
    const long sent = childNumber(doc, order, "updateDate");
    std::lock_guard lock(mutex_);
    auto serverCopy = live_->orders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
    if (serverCopy == live_->orders.end() || sent >= updatedOf(serverCopy->second)) return std::nullopt;
    return reply(element("error", kOrderChangedText));
}

std::optional<std::string> StoreServer::unstampedCopy(xmlNodePtr order, const std::string& device) const {
    if (XmlHelper::getFirstChildNode(order, "updateDate")) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto sender = live_->orderSenders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
    if (sender == live_->orderSenders.end() || sender->second == device) return std::nullopt;
    return reply(element("error", kOrderChangedText));
}

std::optional<std::string> StoreServer::resentPayment(xmlDocPtr doc, xmlNodePtr order) const {
    std::string serverCopy;
    {
        std::lock_guard lock(mutex_);
        auto found = live_->orders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
        if (found == live_->orders.end()) return std::nullopt;
        serverCopy = found->second;
    }
    XmlDocPtr copyDoc = XmlHelper::parse(serverCopy);
    std::map<std::string, long> copyAmounts;
    for (xmlNodePtr payment : XmlHelper::getChildRun(xmlDocGetRootElement(copyDoc.get()), "payment"))
        copyAmounts[XmlHelper::getAttributeValue(payment, "remoteId").value_or("")] =
            childNumber(copyDoc.get(), payment, "subTotal");
    bool resent = false;
    for (xmlNodePtr payment : XmlHelper::getChildRun(order, "payment")) {
        if (XmlHelper::getAttributeValue(payment, "action").value_or("") != "add") continue;
        auto copyAmount = copyAmounts.find(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
        if (copyAmount == copyAmounts.end()) continue;
        if (std::optional<std::string> other =
                OrderCards::otherAmount(copyAmount->second, childNumber(doc, payment, "subTotal")))
            return reply(element("error", *other));
        resent = true;
    }
    // Anything else new would be dropped by an answer that takes the send as done: such a send
    // is refused as the older copy it is.
    if (!resent || !copyHasAllOf(copyDoc.get(), xmlDocGetRootElement(copyDoc.get()), doc, order)) return std::nullopt;
    return reply(element("success", "OK") + summaryOf(serverCopy));
}

std::optional<std::string> StoreServer::charge(xmlDocPtr doc, xmlNodePtr order, std::vector<std::string>& warnings,
                                               DayStore::Changes& ledger) {
    OrderCards* cards = nullptr;
    {
        std::lock_guard lock(mutex_);
        cards = cards_.get();
    }
    if (!cards) return std::nullopt;
    OrderCards::Outcome outcome = cards->carryOut(doc, order, ledger);
    warnings = std::move(outcome.warnings);
    if (outcome.refusal) return reply(*outcome.refusal);
    return std::nullopt;
}

} // namespace tavlo::storesim
