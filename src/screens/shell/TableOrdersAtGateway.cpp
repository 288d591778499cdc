/*
 * Builds the call that asks the gateway for a table's open orders. The store, store id, password,
 * user id and table are copied into the closure when it is built, so running it later on another
 * thread needs no session. It works in an ObjectContext of its own on that store. The result lists
 * each summary's remote id and name; a failed request is logged, and a thrown exception is logged
 * and mailed. In either case the list holds whatever was gathered, possibly none.
 */
#include "screens/shell/TableOrdersAtGateway.h"

#include "core/order/Order.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/store/ObjectContext.h"
#include "sync/exchange/CommHelper.h"

#include <exception>
#include <memory>

namespace tavlo::screens {

std::function<TableOrders()> tableOrdersAtGateway(const Session& session, std::string areaLocationId) {
    return [store = session.managedObjectContext()->store(), storeId = session.storeId(), password = session.password(),
            userId = session.userId(), areaLocationId = std::move(areaLocationId)] {
        TableOrders orders;
        try {
            ObjectContext asking(store);
            std::vector<std::shared_ptr<Order>> summaries;
            Error error;
            if (!CommHelper::getOrderSummaries(areaLocationId, true, CommHelper::loadOrders(summaries, &asking),
                                               storeId, password, userId, &asking, &error))
                TAVLO_LOG("Open orders of table %@: %@", areaLocationId, error.localizedDescription());
            // The summaries are read even after a failed request, so a partial answer still yields
            // its orders.
            for (const std::shared_ptr<Order>& summary : summaries)
                orders.push_back({summary->remoteId(), summary->name()});
        } catch (const std::exception& e) {
            TAVLO_LOG_MAIL("Open orders of table %@ failed: %@", areaLocationId, std::string(e.what()));
        }
        return orders;
    };
}

} // namespace tavlo::screens
