#pragma once

#include "core/ports/Port.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavlo {

class ObjectContext;
class Order;

// Where the model hands over what the store server must get. The order handler implements it: a
// queueing terminal stores the record together with its outgoing-queue row in one save, another
// posts it at once. Main thread.
class OrderSender : public Port<OrderSender> {
public:
    static constexpr const char* kClassName = "OrderSender";

    virtual ~OrderSender() = default;
    // Sends the order that changed on behalf of `userId`; false with `error` when it was neither
    // stored nor posted.
    virtual bool sendOrder(Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                           Error* error) = 0;
    // What a hand-over that runs beside the main loop answers, on the main thread.
    using Answer = std::function<void(bool sent, const Error& error)>;
    // The same hand-over without keeping the main thread: a sender that posts at once does it on
    // a thread of its own, the order left alone meanwhile, and `answer` hears of it on the main
    // thread once it is in; with `receipt` the gateway that takes it prints its receipt too (a
    // queued order asks for no print). Here it is made at once and answered before the call
    // returns.
    virtual void startSendOrder(std::shared_ptr<Order> order, const std::optional<std::string>& userId,
                                [[maybe_unused]] bool receipt, ObjectContext* context, Answer answer) {
        Error error;
        const bool sent = sendOrder(*order, userId, context, &error);
        answer(sent, error);
    }
    // Queues the no-sale `request` (queued even by a terminal that does not queue).
    virtual bool sendNoSale(const std::optional<std::string>& rowId, const std::optional<std::string>& request,
                            const std::optional<std::string>& userId, ObjectContext* context, Error* error) = 0;
};

} // namespace tavlo
