#include "payments/CardRequest.h"

#include "core/util/TavloLog.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/RequestsInFlight.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadsBeside.h"
#include "platform/store/ObjectContext.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace tavlo {

namespace {

RequestsInFlight& requests() {
    static RequestsInFlight registry;
    return registry;
}

// The calls' threads that have not let go yet of what they hold (the store, the call); never
// destroyed, so that a thread ending as the process ends may count itself out.
struct Threads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};
Threads& threads() {
    static Threads* state = new Threads;
    return *state;
}

} // namespace

CardRequest::CardRequest(std::string host, Done done)
    : host_(std::move(host)), done_(std::move(done)), started_(Date::now()) {}

std::shared_ptr<CardRequest> CardRequest::start(std::shared_ptr<ObjectStore> store, const std::string& host, Call call,
                                                Done done) {
    std::shared_ptr<CardRequest> request(new CardRequest(host, std::move(done)));
    requests().add();
    {
        std::lock_guard guard(threads().mutex);
        ++threads().running;
    }
    // The thread keeps the request until its answer is handed over.
    auto work = [request, store = std::move(store), call = std::move(call)]() mutable {
        request->run(std::move(store), std::move(call));
        request.reset();
        Threads& state = threads();
        std::lock_guard guard(state.mutex);
        --state.running;
        state.ended.notify_all();
    };
    try {
        ThreadsBeside::start(std::move(work));
    } catch (...) {
        std::lock_guard guard(threads().mutex);
        --threads().running;
        requests().remove();
        throw;
    }
    return request;
}

void CardRequest::run(std::shared_ptr<ObjectStore> store, Call call) {
    Error error;
    bool succeeded = false;
    try {
        ObjectContext context(store);
        context.setMergePolicy(ObjectContext::MergePolicy::Overwrite);
        std::shared_ptr<PaymentHandlerAdapter> handler =
            PaymentHandlerFactory::getInstance().makePaymentHandler(host_, &context);
        if (handler) succeeded = call(*handler, &error);
        else Error::set(&error, PaymentHandlerAdapter::error("Host not supported, please contact support"));
    } catch (const std::exception& e) {
        // The answer is unknown: said so rather than lost with the thread.
        TAVLO_LOG_MAIL("Card request to %@ failed: %@", host_, std::string(e.what()));
        Error::set(&error, PaymentHandlerAdapter::error("Unable to process payment"));
        succeeded = false;
    }
    std::shared_ptr<CardRequest> self = shared_from_this();
    RunLoop::main().perform([self, succeeded, error] { self->finish(succeeded, error); });
}

void CardRequest::finish(bool succeeded, Error error) {
    finished_ = true;
    // Answered from here on, whatever its handling does: the program's end waits no more.
    requests().remove();
    Done done = std::move(done_);
    if (done) done(succeeded, error);
}

int CardRequest::elapsedSeconds() const {
    return static_cast<int>(std::floor(std::max(0.0, Date::now().secondsSince(started_))));
}

int CardRequest::inFlight() { return requests().count(); }

bool CardRequest::isClosing() { return requests().isClosing(); }

void CardRequest::waitForAll() {
    if (inFlight() > 0) {
        TAVLO_LOG("Waiting for %d card requests before ending", inFlight());
        requests().waitForAll();
    }
    // Every answer is handled; their threads only let go of what they held now, and have done so
    // when this returns: nothing of a card call works on while the program ends.
    Threads& state = threads();
    std::unique_lock lock(state.mutex);
    state.ended.wait(lock, [&] { return state.running == 0; });
}

} // namespace tavlo
