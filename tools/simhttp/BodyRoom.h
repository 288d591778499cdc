#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavlo::simhttp {

// The room the bodies of the requests a loopback server is reading and answering take at once:
// a request takes room for its body before it is read and gives it back once it is answered, so
// that many large bodies sent together hold no more memory than the room. A body larger than the
// whole room takes all of it, once the room is empty. Thread-safe.
class BodyRoom {
public:
    explicit BodyRoom(size_t size) : size_(size) {}

    // Takes room for `bytes`, waiting until `until` while others hold it; false when there was
    // none by then (nothing taken).
    bool take(size_t bytes, std::chrono::steady_clock::time_point until);
    void give(size_t bytes);
    // The room taken now, and the takers that wait for room.
    size_t taken() const;
    size_t waiting() const;

private:
    size_t fitted(size_t bytes) const { return bytes < size_ ? bytes : size_; }

    const size_t size_;
    mutable std::mutex mutex_;
    std::condition_variable given_;
    size_t taken_ = 0;
    size_t waiting_ = 0;
};

} // namespace tavlo::simhttp
