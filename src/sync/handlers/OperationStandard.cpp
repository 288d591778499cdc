/*
 * Posts one queued row's request to the store server. main() loads the row, skips it when it is
 * gone or already sent, posts it and logs the exchange. When an order is refused as changed
 * elsewhere, the server's copy is taken through OrderQueue::takeServerCopy and its request is
 * posted once more. The row is then marked sent or has a failure counted, the context is saved,
 * and only after that save succeeds is the person alerted that the server's copy was taken.
 */
#include "sync/handlers/OperationStandard.h"

#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/AlertSink.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderQueue.h"

namespace tavlo {

OperationStandard::OperationStandard(const ObjectID& row, std::shared_ptr<ObjectStore> coordinator, std::string url)
    : OperationAdapter(std::move(coordinator)), objectURI_(row.uriRepresentation()), url_(std::move(url)) {}

void OperationStandard::main() {
    Date attempt = Date::now();
    auto context = newContext();
    if (!context) return;
    // This send uses SocketConnectTimeout, whereas the customer send uses the handler read
    // timeout.
    int timeout = CommHelper::timeout(Parameter::SocketConnectTimeout, context.get());
    ManagedObjectPtr row = OrderQueue::load(*context, objectURI_);
    if (!row) {
        // Cleaned up meanwhile: nothing left to post.
        TAVLO_LOG("Queue row %@ is gone", objectURI_);
        return;
    }
    // Taken with another row's send of the same order.
    if (!row->isNil("sentDate")) return;
    std::optional<std::string> request = row->text("request");
    Error exchangeError;
    std::optional<std::string> reply = OrderQueue::post(url_, row->text("userId"), request, timeout, &exchangeError);
    if (exchangeError.isSet()) setError(exchangeError);
    // When logExchange returns text, the warning in an accepted reply is not logged a second time
    // further down.
    std::optional<std::string> logXml = OrderQueue::logExchange(*context, request, reply);
    // Another device changed the order since: the order goes again as the server holds it, with
    // this till's payments on it, and the person is told once it is saved.
    std::optional<OrderQueue::ServerCopy> taken;
    // Only order-type rows refused as changed elsewhere are retried. Every other refusal goes
    // straight to counting a failure.
    if (!OrderQueue::isAccepted(reply) && row->text("type") == OrderQueue::kOrder &&
        OrderQueue::isChangedElsewhere(reply)) {
        Error copyError;
        taken = OrderQueue::takeServerCopy(*context, *row, url_, &copyError);
        if (!taken)
            TAVLO_LOG("Unable to read order %@ from the store server: %@", row->text("remoteId"),
                      copyError.localizedDescription());
    }
    // The retry posts the server copy's request, and its reply alone decides the row's outcome.
    if (taken) {
        request = taken->request;
        Error again;
        reply = OrderQueue::post(url_, row->text("userId"), request, timeout, &again);
        if (again.isSet()) setError(again);
        OrderQueue::logExchange(*context, request, reply);
    }

    if (OrderQueue::isAccepted(reply)) {
        if (reply->find("warning") != std::string::npos && !logXml) TAVLO_LOG("Warning: %@", reply);
        OrderQueue::markSent(*row, reply, attempt);
    } else {
        OrderQueue::countFailure(*row, attempt);
        // The log shows the error that was set when there is one; otherwise it shows the trimmed
        // reply, which is empty when no reply came.
        std::optional<Error> kept = error();
        TAVLO_LOG("Error Sending %@ '%@' (%@)", row->text("type"), objectURI_,
                  kept ? kept->localizedDescription() : trim(reply.value_or("")));
    }
    Error saveError;
    // When the save fails, the run returns before the alert, so no one is told about a copy that
    // was never stored.
    if (!context->save(&saveError)) {
        TAVLO_LOG_MAIL("Unable to save standard operation response: %@", saveError.localizedDescription());
        if (!error()) setError(saveError);
        return;
    }
    if (taken) {
        // The name falls back to the row's remoteId, then to an empty string.
        const std::string name = taken->orderName.value_or(row->text("remoteId").value_or(""));
        // With paymentsPut at 2, for example, the message also says that this terminal's own
        // payments were put on the copy.
        AlertSink::show(localized("Alert"),
                        taken->paymentsPut > 0
                            ? format(localized("Order %@ was changed on another device: this terminal took the store "
                                               "server's copy of it and put its own payments on it"),
                                     name)
                            : format(localized("Order %@ was changed on another device: this terminal took the store "
                                               "server's copy of it"),
                                     name),
                        localized("Ok"));
    }
}

} // namespace tavlo
