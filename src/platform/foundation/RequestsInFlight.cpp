#include "platform/foundation/RequestsInFlight.h"

#include "platform/foundation/RunLoop.h"

namespace tavlo {

void RequestsInFlight::add() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void RequestsInFlight::remove() {
    std::lock_guard lock(mutex_);
    --count_;
}

int RequestsInFlight::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool RequestsInFlight::isClosing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

void RequestsInFlight::waitForAll() {
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) return;
        closing_ = true;
    }
    // Answers reach the main loop as calls performed on it: each pass handles what came.
    while (count() > 0) RunLoop::main().runOnce(RunLoop::defaultMode, 0.1);
    std::lock_guard lock(mutex_);
    closing_ = false;
}

} // namespace tavlo
