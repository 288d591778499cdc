#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "screens/common/GatewayName.h"
#include "screens/common/HeldBarItems.h"
#include "screens/common/WaitedCall.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::screens {

// What the store server made of a request that needs only its acceptance: whether it took it, and
// why not (or the warning it took it with, code 0).
struct ServerAnswer {
    bool taken = false;
    Error error;
    // Whether the answer settles what was sent: the server took it, or said no. Otherwise (no
    // answer, a failed page, not reached) the server may hold it, and it is sent again as it was.
    bool settles() const { return taken || CommHelper::failureOf(error) == CommHelper::Failure::Said; }
};

// A screen's request to the store server, waited for on `wait` beside the window's loop (see
// WaitedCall::start): the wait names the server by the store's name for it, and the screen's bar
// items are held still until the wait ends (its answer in, or the exchange failed on its way), so
// that the screen is not left with its answer unsaid nor with its bar dead. `exchange(own)` runs
// on the call's thread in a context of its own on the store of `context` (the screen's); what it
// answers comes to `then(screen, answer)` on the main thread while the screen lives. False, with
// nothing asked, while a wait is on.
template <typename Screen, typename Exchange, typename Then>
bool askStoreServer(WaitedCall& wait, Screen& screen, ObjectContext* context, Exchange exchange, Then then) {
    auto held = std::make_shared<std::vector<std::shared_ptr<ui::BarButtonItem>>>();
    const bool asked = wait.start(
        screen, gatewayName(CommHelper::gateway(), context),
        [store = context->store(), exchange = std::move(exchange)]() mutable {
            ObjectContext own(store);
            return exchange(own);
        },
        std::move(then), [held](Screen& asker) { holdBarItems(asker, false, *held); });
    if (asked) holdBarItems(screen, true, *held);
    return asked;
}

// For askStoreServer: a request the store server need only accept (CommHelper::send), posted to
// the gateway on the call's thread as `userId`; in the call's own context when `inContext` (a
// "cashInOut" of the reply is then kept in the store), else without one.
inline std::function<ServerAnswer(ObjectContext&)> acceptedRequest(std::optional<std::string> userId,
                                                                   std::string request, bool log, bool inContext) {
    return [url = CommHelper::gateway().value_or(""), userId = std::move(userId), request = std::move(request), log,
            inContext](ObjectContext& own) {
        ServerAnswer answer;
        answer.taken = inContext ? CommHelper::send(url, userId, request, &own, log, &answer.error)
                                 : CommHelper::send(url, userId, request, log, &answer.error);
        return answer;
    };
}

// A record a screen hands to the order handler: `send(context, error)` hands it over (the
// handler's sendAttendance, sendCustomer). A queueing terminal stores it with its queue row at
// once, in the screen's context; a terminal that posts records at once asks the store server
// beside the window's loop, in a context of its own, as askStoreServer does. `then(screen,
// answer)` hears on the main thread how it went (at once when it was queued). False, with nothing
// handed over, while a wait is on.
template <typename Screen, typename Then>
bool handOverRecord(WaitedCall& wait, Screen& screen, ObjectContext* context,
                    std::function<bool(ObjectContext& context, Error* error)> send, Then then) {
    auto answerOf = [](const std::function<bool(ObjectContext&, Error*)>& sending, ObjectContext& in) {
        ServerAnswer answer;
        answer.taken = sending(in, &answer.error);
        return answer;
    };
    if (!OrderHandler::getInstance()->isQueueing())
        return askStoreServer(
            wait, screen, context,
            [send = std::move(send), answerOf](ObjectContext& own) { return answerOf(send, own); }, std::move(then));
    if (wait.isWaiting()) return false;
    then(screen, answerOf(send, *context));
    return true;
}

} // namespace tavlo::screens
