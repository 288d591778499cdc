#pragma once

#include <functional>

namespace tavlo {

// Work that runs on a thread of its own beside the main loop (an exchange with a peer, a
// connection tried) and hands its answer to the loop. Nobody joins these threads: the work keeps
// what it needs. A thread counts as running until its work has returned and let go of everything
// it held (a store and its connections), so that waitForAll() at the end of the program or of a
// test leaves no thread behind to use what the process is tearing down.
class ThreadsBeside {
public:
    static void start(std::function<void()> work);
    // Threads started and not yet ended. Safe from any thread.
    static int running();
    // Blocks until every thread started has ended. The answers they handed to the main loop wait
    // there to be run; none of them is needed for a thread to end.
    static void waitForAll();
    // The same for at most so many seconds: false when a thread still runs then (an exchange that
    // has not timed out yet).
    static bool waitForAll(double seconds);
};

} // namespace tavlo
