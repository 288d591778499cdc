#pragma once

#include "payments/CardRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavlo {
class ObjectStore;
class Timer;
} // namespace tavlo

namespace tavlo::screens {

// What the wait overlay says while a screen waits for an answer asked beside the window's loop:
// who is asked and how many seconds it has waited, counted each second until the answer is in.
// The screen that waits owns it; the overlay itself is the screen's to show and take down.
class CountedWait {
public:
    struct Waited {
        std::string asked;
        int seconds = 0;
    };
    // What is waited for now; nullopt when the answer is in.
    using Asking = std::function<std::optional<Waited>()>;

    CountedWait() = default;
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;
    ~CountedWait();

    // Says what is waited for now, and again each second until stop() or until nothing is.
    void start(Asking asking);
    void stop();

    // A call to the card host `host` run beside the window's loop (CardRequest), counted while it
    // runs; `done` comes on the main thread with its answer.
    std::shared_ptr<CardRequest> startCardCall(std::shared_ptr<ObjectStore> store, const std::string& host,
                                               CardRequest::Call call, CardRequest::Done done);

private:
    std::shared_ptr<Timer> timer_;
};

} // namespace tavlo::screens
