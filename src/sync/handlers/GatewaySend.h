#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {

class ObjectContext;
class ObjectStore;
class Order;

// One hand-over of an order to a store gateway that takes it at once (a terminal that does not
// queue), run on a thread of its own so that the window keeps drawing and counting while the
// gateway takes its time, as a card charge runs. The exchange is the order handler's: the order's
// document (written on the main thread, also when a new key asks for it again), the key
// handshake, and for a modified order the copy the gateway answers with. The thread works in a
// context of its own; the order and the caller's context are touched on the main thread only,
// where the copy is applied and saved and `done` hears the answer. "ordersChange" is posted as
// after every hand-over.
//
// A send in flight cannot be called off: the gateway may already have taken the order (with its
// payment). At the end of the program waitForAll() keeps the main loop running until every answer
// is in and stored.
class GatewaySend : public std::enable_shared_from_this<GatewaySend> {
public:
    using Done = std::function<void(bool sent, const Error& error)>;
    // Where the order goes and what the gateway does with it.
    struct Target {
        std::string url;
        std::optional<std::string> printURL, drawerURL;
        bool receipt = false;
        // The order is read back from the gateway after the send even when it was not modified
        // (a print, which takes the gateway's copy whatever was sent).
        bool readBackAlways = false;
    };

    // Starts the send of `order` on behalf of `userId`. Main thread.
    static std::shared_ptr<GatewaySend> start(std::shared_ptr<Order> order, std::optional<std::string> userId,
                                              Target target, ObjectContext* context, Done done);

    const std::string& url() const { return target_.url; }
    // Whole seconds since the send started, by the process clock.
    int elapsedSeconds() const;
    // The answer has been handed to `done`.
    bool isFinished() const { return finished_; }

    using Fetched = std::function<void(std::shared_ptr<Order> order, const Error& error)>;
    // The order as the gateway at `url` holds it, asked on a thread of its own: `fetched` hears it
    // on the main thread, read into `context` and saved there, or null with the error when it
    // could not be had, while `asker` (the screen that asked, whose context it is) still lives.
    // Main thread.
    static void fetchOrder(const std::string& remoteId, std::optional<std::string> userId, std::string url,
                           ObjectContext* context, std::weak_ptr<const void> asker, Fetched fetched);

    // What a hand-over with payments became whose answer this terminal never heard (it stopped
    // meanwhile), as the gateway holds the order now.
    struct LeftOver {
        std::string orderName;
        int32_t amount = 0; // the payments that went with it
        bool taken = false; // the gateway holds them
        bool closed = false;
        int32_t due = 0;
        // Why the gateway could not be asked about it (none when it answered): what became of
        // the payments is still to be checked, at the next sign-in.
        std::optional<Error> unanswered = std::nullopt;
    };
    // What the gateway answered of one such hand-over.
    struct LeftOverAnswer {
        std::string orderId;
        // The order as the gateway holds it (its element); none when it holds no such order.
        std::optional<std::string> order;
        // Why no answer came about it; none when the gateway answered.
        std::optional<Error> unanswered = std::nullopt;
    };
    // Every such hand-over's order asked of the gateway at `url`, on the calling thread in a
    // context of its own over `store`: what it answered about each, or why it did not. Any thread.
    static std::vector<LeftOverAnswer> askLeftOvers(const std::optional<std::string>& userId, const std::string& url,
                                                    const std::shared_ptr<ObjectStore>& store);
    // What became of each hand-over: one the gateway answered about has its order stored as the
    // gateway holds it, the hand-over forgotten; one it did not answer about stays for the next
    // time, and is told as still to be checked. A send with payments is written down before it
    // goes and forgotten once its answer is in. Main thread.
    static std::vector<LeftOver> settleLeftOvers(const std::vector<LeftOverAnswer>& answers, ObjectContext* context);
    // Hand-overs are written down whose answer was never heard.
    static bool hasLeftOvers(ObjectContext* context);

    // Sends whose answer has not been handled yet.
    static int inFlight();
    // Runs the main loop until every send in flight has been answered and handled. Main thread,
    // at the end of the program.
    static void waitForAll();

private:
    GatewaySend(std::shared_ptr<Order> order, std::optional<std::string> userId, Target target, ObjectContext* context,
                Done done);
    void run(std::shared_ptr<ObjectStore> store, bool readBack, std::optional<std::string> remoteId,
             std::string readBackUrl);
    void finish(bool sent, Error error, std::optional<std::string> returned, bool readBack,
                std::optional<Date> updated);

    std::shared_ptr<Order> order_;
    std::optional<std::string> userId_;
    Target target_;
    ObjectContext* context_;
    Done done_;
    Date started_;
    std::atomic<bool> finished_{false};
};

} // namespace tavlo
