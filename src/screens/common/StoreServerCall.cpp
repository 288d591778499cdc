/*
 * Runs one store-server exchange on a worker thread and hands its outcome to `done` on the main
 * thread, while the counted wait shows the gateway's name and the elapsed seconds. Both runBeside
 * closures hold the call through a shared pointer, so it lives until finish() has run. The wait's
 * poller holds only a weak pointer and stops once the call is finished or freed. run() fills
 * succeeded_ and error_ on the worker, and finish() reads them only after runBeside has handed
 * over to the main thread.
 */
#include "screens/common/StoreServerCall.h"

#include "core/util/TavloLog.h"
#include "platform/store/ObjectContext.h"
#include "screens/common/GatewayName.h"
#include "screens/common/WaitedCall.h"
#include "sync/exchange/CommHelper.h"

#include <cmath>
#include <exception>

namespace tavlo::screens {

StoreServerCall::StoreServerCall(Done done) : done_(std::move(done)), started_(Date::now()) {}

std::shared_ptr<StoreServerCall> StoreServerCall::start(CountedWait& wait, ObjectContext* context,
                                                        const std::optional<std::string>& url, Exchange exchange,
                                                        Done done) {
    std::shared_ptr<StoreServerCall> call(new StoreServerCall(std::move(done)));
    // The store is taken here on the main thread, and the worker builds its own context from it
    // rather than using the screen's.
    runBeside([call, store = context->store(),
               exchange = std::move(exchange)]() mutable { call->run(std::move(store), std::move(exchange)); },
              [call] { call->finish(); });
    std::weak_ptr<StoreServerCall> asked = call;
    wait.start([asked, server = gatewayName(url, context)]() -> std::optional<CountedWait::Waited> {
        std::shared_ptr<StoreServerCall> running = asked.lock();
        if (!running || running->isFinished()) return std::nullopt;
        return CountedWait::Waited{server, running->elapsedSeconds()};
    });
    return call;
}

void StoreServerCall::run(std::shared_ptr<ObjectStore> store, Exchange exchange) {
    try {
        ObjectContext context(store);
        succeeded_ = exchange(context, &error_);
    } catch (const std::exception& e) {
        // The answer is unknown: said so rather than lost with the thread.
        TAVLO_LOG_MAIL("Store server request failed: %@", std::string(e.what()));
        error_ = Error(CommHelper::kStoreServerErrorDomain, CommHelper::NoResponse, "Unable to complete request");
        succeeded_ = false;
    }
}

void StoreServerCall::finish() {
    finished_ = true;
    // Moved out before the call, so `done` can run at most once and its captures are released when
    // finish() returns.
    Done done = std::move(done_);
    if (done) done(succeeded_, error_);
}

int StoreServerCall::elapsedSeconds() const {
    // Clamped at zero in case the clock went back, then floored, so 2.9 seconds shows as 2.
    return static_cast<int>(std::floor(std::max(0.0, Date::now().secondsSince(started_))));
}

} // namespace tavlo::screens
