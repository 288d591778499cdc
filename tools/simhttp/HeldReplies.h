#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavlo::simhttp {

// The replies a loopback server holds back on purpose: a hanging reply, which waits until the
// client has given up (the hang time) or the server stops, and a reply held until the test
// releases it (or the hang time is up). Thread-safe, with a lock of its own, so a held reply
// holds none of the server's.
class HeldReplies {
public:
    explicit HeldReplies(double hangSeconds) : hangSeconds_(hangSeconds) {}

    // Waits the hang time, or until stop().
    void hang();
    // Waits until release(), stop() or the hang time, counted in heldCount() meanwhile.
    void holdUntilReleased();
    // Lets the replies held now go on.
    void release();
    // Replies that wait now for release().
    size_t heldCount() const;
    // Ends every wait, now and from now on.
    void stop();

private:
    const double hangSeconds_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    long releases_ = 0;
    size_t held_ = 0;
};

} // namespace tavlo::simhttp
