/*
 * Keeps the time each payment was taken, by the payment's remote id, in a process-wide map guarded
 * by one mutex and in "PaymentTime" rows of the local store, so the time outlives both a reload
 * and a restart. keep copies the time of every stored Payment row into the map and into those
 * rows, and drops rows older than fourteen days; it must run before a reload replaces the orders.
 * stamp then picks each read payment's time from the stored row, else the map, else a kept row. If
 * none has it, the payment's own time is recorded for later readings. readOrder reads an order and
 * stamps it.
 */
#include "sync/exchange/PaymentTimes.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "platform/store/ObjectContext.h"

#include <map>
#include <mutex>
#include <string>

namespace tavlo {

namespace {

// Entity of the persisted rows, each holding a "remoteId" and its "created" time.
constexpr const char* kKept = "PaymentTime";
// A payment's time is kept for as long as its order may still be read from the server.
constexpr double kKeptFor = 14 * 24 * 3600.0;

std::mutex timesLock;
// Built on first use; every read or write of the map happens under timesLock.
std::map<std::string, Date>& times() {
    static std::map<std::string, Date> known; // by the payment's remote id
    return known;
}

} // namespace

void PaymentTimes::keep(ObjectContext& context) {
    std::vector<ManagedObjectPtr> rows = context.fetchAll("Payment");
    std::map<std::string, ManagedObjectPtr> kept;
    // Existing kept rows indexed by remote id; with duplicate ids the last one fetched wins.
    for (const ManagedObjectPtr& row : context.fetchAll(kKept))
        if (std::optional<std::string> remoteId = row->text("remoteId")) kept[*remoteId] = row;
    // Taken only after the store fetches, so the lock covers just the map and row updates.
    std::lock_guard lock(timesLock);
    for (const ManagedObjectPtr& row : rows) {
        std::optional<std::string> remoteId = row->text("remoteId");
        std::optional<Date> created = row->date("created");
        // A payment without a remote id cannot be matched to a server reading, and one without a
        // time has nothing to keep.
        if (!remoteId || !created) continue;
        times().insert_or_assign(*remoteId, *created);
        // For a new id this inserts a null entry that is filled just below, so the new row also
        // passes through the expiry loop.
        ManagedObjectPtr& keptRow = kept[*remoteId];
        if (!keptRow) {
            keptRow = context.insert(kKept);
            keptRow->setValue("remoteId", *remoteId);
        }
        // Written only when it differs, so an unchanged row is not marked changed.
        if (keptRow->date("created") != created) keptRow->setValue("created", *created);
    }
    // Fourteen days back from now, 1,209,600 seconds; a row without a time compares as equal to
    // the limit and is kept.
    const Date oldest = Date::now().addingSeconds(-kKeptFor);
    for (const auto& [remoteId, row] : kept)
        if (row->date("created").value_or(oldest) < oldest) context.deleteObject(row);
}

void PaymentTimes::stamp(const Order& order, ObjectContext* context) {
    for (const Order::PaymentPtr& payment : order.payments()) {
        const std::optional<std::string>& remoteId = payment->remoteId();
        if (!remoteId) continue;
        // With no context only the map and the payment's own time are consulted.
        ManagedObjectPtr stored = context ? context->fetchFirst("Payment", "remoteId == %@", *remoteId) : nullptr;
        std::optional<Date> created = stored ? stored->date("created") : std::nullopt;
        // Kept by a run of the program before this one.
        ManagedObjectPtr kept = context && !created ? context->fetchFirst(kKept, "remoteId == %@", *remoteId) : nullptr;
        std::optional<Date> keptTime = kept ? kept->date("created") : std::nullopt;
        std::lock_guard lock(timesLock);
        // Precedence: the stored row's time, which also refreshes the map, then the map, then a
        // kept row from an earlier run.
        if (created) {
            times().insert_or_assign(*remoteId, *created);
        } else if (auto known = times().find(*remoteId); known != times().end()) {
            created = known->second;
        } else if (keptTime) {
            created = keptTime;
            times().emplace(*remoteId, *keptTime);
        } else {
            // First sighting: emplace records the payment's own time without replacing an existing
            // entry, and the payment is left as read.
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
