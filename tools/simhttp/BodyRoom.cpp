/*
 * Takes and gives bytes against a fixed size under one mutex; a taker blocks on a condition
 * variable that give() wakes, and a request beyond the size is cut down to it.
 */
#include "BodyRoom.h"

namespace tavlo::simhttp {

bool BodyRoom::take(size_t bytes, std::chrono::steady_clock::time_point until) {
    const size_t wanted = fitted(bytes);
    std::unique_lock lock(mutex_);
    ++waiting_;
    // With size 100 and 40 taken, take(80) waits until 20 are given back.
    const bool room = given_.wait_until(lock, until, [&] { return taken_ + wanted <= size_; });
    --waiting_;
    if (room) taken_ += wanted;
    return room;
}

void BodyRoom::give(size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        taken_ -= fitted(bytes);
    }
    given_.notify_all();
}

size_t BodyRoom::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

size_t BodyRoom::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

} // namespace tavlo::simhttp
