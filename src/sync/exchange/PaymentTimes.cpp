#include "sync/exchange/PaymentTimes.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "platform/store/ObjectContext.h"

#include <map>
#include <mutex>
#include <string>

namespace tavlo {

namespace {

std::mutex timesLock;
std::map<std::string, Date>& times() {
    static std::map<std::string, Date> known; // by the payment's remote id
    return known;
}

} // namespace

void PaymentTimes::keep(ObjectContext& context) {
    std::vector<ManagedObjectPtr> rows = context.fetchAll("Payment");
    std::lock_guard lock(timesLock);
    for (const ManagedObjectPtr& row : rows) {
        std::optional<std::string> remoteId = row->text("remoteId");
        std::optional<Date> created = row->date("created");
        if (remoteId && created) times().insert_or_assign(*remoteId, *created);
    }
}

void PaymentTimes::stamp(const Order& order, ObjectContext* context) {
    for (const Order::PaymentPtr& payment : order.payments()) {
        const std::optional<std::string>& remoteId = payment->remoteId();
        if (!remoteId) continue;
        ManagedObjectPtr stored = context ? context->fetchFirst("Payment", "remoteId == %@", *remoteId) : nullptr;
        std::optional<Date> created = stored ? stored->date("created") : std::nullopt;
        std::lock_guard lock(timesLock);
        if (created) {
            times().insert_or_assign(*remoteId, *created);
        } else if (auto known = times().find(*remoteId); known != times().end()) {
            created = known->second;
        } else {
            if (payment->created()) times().emplace(*remoteId, *payment->created());
            continue;
        }
        payment->setCreated(created);
    }
}

void PaymentTimes::readOrder(Order& order, xmlNodePtr element, xmlDocPtr doc, ObjectContext* context) {
    order.read(element, doc, context);
    stamp(order, context);
}

} // namespace tavlo
