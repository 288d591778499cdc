// A queued order the store server refused because another device changed the order since this
// till sent it (its queue names no copy, and the server takes such a send only from the device
// whose send made the copy it holds). Sent again as it stands it is refused on every run for ever,
// and nothing more of the order, its card payments among it, reaches the server: the till takes
// the server's copy, puts its payments the server lacks on it, and sends that.
#include "sync/handlers/OrderQueue.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "platform/foundation/UserDefaults.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/exchange/PaymentTimes.h"
#include "xml/XmlHelper.h"

#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavlo {

bool OrderQueue::isChangedElsewhere(const std::optional<std::string>& reply) {
    XmlDocPtr doc = reply ? XmlHelper::parse(*reply) : nullptr;
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    const std::optional<std::string> refusal = root ? XmlHelper::getNodeValue(doc.get(), root, "error") : std::nullopt;
    return refusal && CommHelper::isOrderChangedElsewhere(
                          Error(CommHelper::kStoreServerErrorDomain, CommHelper::Refused, *refusal));
}

std::optional<OrderQueue::ServerCopy> OrderQueue::takeServerCopy(ObjectContext& context, ManagedObject& row,
                                                                 const std::string& url, Error* error) {
    const std::optional<std::string> remoteId = row.text("remoteId");
    if (!remoteId) return std::nullopt;
    std::shared_ptr<Order> held;
    CommHelper::getOrder(
        *remoteId, url, row.text("userId"),
        [&](xmlDocPtr doc, xmlNodePtr element) {
            held = std::make_shared<Order>(&context);
            PaymentTimes::readOrder(*held, element, doc, &context);
        },
        &context, error);
    if (!held) return std::nullopt;
    ServerCopy copy;
    copy.orderName = held->name();
    // The order's other pending sends are older copies of what this one is about to carry: each was
    // stored with the order in one save, before the order is read below.
    const std::vector<ManagedObjectPtr> pending =
        context.fetch(kEntityName, "type == %@ AND remoteId == %@ AND sentDate == nil", std::string(kOrder), *remoteId);
    // The payments this till took that the server does not hold go on its copy, as new ones: the
    // server takes each once (a card payment carries the till's own approval).
    if (ManagedObjectPtr stored = context.fetchFirst("Order", "remoteId == %@", *remoteId)) {
        Order mine(*stored, &context);
        for (const Order::PaymentPtr& payment : mine.payments()) {
            const auto& onCopy = held->payments();
            if (!payment->remoteId() || std::any_of(onCopy.begin(), onCopy.end(), [&](const Order::PaymentPtr& p) {
                    return p->remoteId() == payment->remoteId();
                }))
                continue;
            payment->setNew(true);
            held->addPayment(payment);
            ++copy.paymentsPut;
        }
    }
    // Stamped with the server's copy it was read from, the send is taken as any device's that read
    // the order; the queue's later sends, from this till whose send made the copy, are taken too.
    copy.request = OrderDocument(*held).document(UserDefaults::standardUserDefaults().stringForKey("store_id"),
                                                 DBHelper::getTerminalId(IDBroker::deviceIdentifier(), &context), false,
                                                 std::nullopt, std::nullopt, true,
                                                 Parameters::flag(Parameter::SendBackVoids, &context), &context);
    if (!copy.request) return std::nullopt;
    held->write(context);
    row.setValue("request", copy.request);
    for (const ManagedObjectPtr& other : pending)
        if (other.get() != &row) markSent(*other, std::string("taken with the store server's copy"), Date::now());
    return copy;
}

} // namespace tavlo
