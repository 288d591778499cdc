#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "screens/common/CountedWait.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavlo {
class ObjectContext;
class ObjectStore;
} // namespace tavlo

namespace tavlo::screens {

// One exchange with the store server asked in gateway mode, run beside the window's loop (see
// runBeside) so that the window keeps drawing and answering while the server takes its time. Unlike
// a screen's WaitedCall, its answer comes whether or not the asking screen is still there: for an
// exchange whose outcome must be said all the same (a drawer opened). The screen's
// counted wait says meanwhile who is asked (the server by the store's name for it) and for how
// long. The exchange works in a context of its own on the store; what it brings it keeps in what
// its closure holds, and `done` handles it on the main thread, where the screen, which may have
// been left meanwhile, is reached through weak pointers.
//
//   auto reply = std::make_shared<XmlDocPtr>();
//   call_ = StoreServerCall::start(wait_, context(), CommHelper::gateway(),
//       [reply](ObjectContext& own, Error* error) { *reply = ...; return *reply != nullptr; },
//       [weak, reply](bool succeeded, const Error& error) { ... on the main thread ... });
class StoreServerCall {
public:
    // On the call's thread, in a context of its own: the exchange; false with `error` when it failed.
    using Exchange = std::function<bool(ObjectContext& context, Error* error)>;
    using Done = std::function<void(bool succeeded, const Error& error)>;

    // Starts the exchange with the store server at `url` and counts it on `wait` until `done` has
    // its answer. Main thread; `context` is the asking screen's.
    static std::shared_ptr<StoreServerCall> start(CountedWait& wait, ObjectContext* context,
                                                  const std::optional<std::string>& url, Exchange exchange, Done done);

    // Whole seconds since the call started, by the process clock.
    int elapsedSeconds() const;
    // The answer has been handed to `done`.
    bool isFinished() const { return finished_; }

private:
    explicit StoreServerCall(Done done);
    // On the call's thread.
    void run(std::shared_ptr<ObjectStore> store, Exchange exchange);
    // On the main thread, once run() has ended.
    void finish();

    Done done_;
    bool succeeded_ = false;
    Error error_;
    Date started_;
    std::atomic<bool> finished_{false};
};

} // namespace tavlo::screens
