/*
 * Both waits share one mutex and condition variable and give up after the hang time: hang() ends
 * early only on stop(), holdUntilReleased() also on a release.
 */
#include "HeldReplies.h"

#include <chrono>

namespace tavlo::simhttp {

void HeldReplies::hang() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(hangSeconds_), [this] { return stopped_; });
}

void HeldReplies::holdUntilReleased() {
    std::unique_lock lock(mutex_);
    // Comparing with the count seen on entry lets one release() free every reply held then, but
    // not those held after it.
    const long seen = releases_;
    ++held_;
    changed_.wait_for(lock, std::chrono::duration<double>(hangSeconds_),
                      [this, seen] { return stopped_ || releases_ != seen; });
    --held_;
}

void HeldReplies::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

size_t HeldReplies::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void HeldReplies::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

} // namespace tavlo::simhttp
