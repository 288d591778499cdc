#pragma once

#include <mutex>

namespace tavlo {

// The requests of one kind that run beside the main loop (an order handed to a gateway, a card
// charge) and whose answers have not been handled yet. A request is added as it starts and
// removed once its answer was handled on the main thread; at the end of the program waitForAll()
// keeps the main loop running until none is left, so that what a peer answered is stored before
// the process ends. Adding, removing and counting are safe from any thread.
class RequestsInFlight {
public:
    void add();
    void remove();
    int count() const;
    // Runs the main loop until every request added has been removed. Main thread, at the end of
    // the program; while it runs, isClosing() is true.
    void waitForAll();
    bool isClosing() const;

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    bool closing_ = false;
};

} // namespace tavlo
