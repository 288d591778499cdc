#include "platform/foundation/ThreadsBeside.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavlo {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: a thread still ending as the process ends may count itself out.
Running& threads() {
    static Running* state = new Running;
    return *state;
}

void countOut() {
    Running& state = threads();
    std::lock_guard lock(state.mutex);
    --state.count;
    state.ended.notify_all();
}

} // namespace

void ThreadsBeside::start(std::function<void()> work) {
    {
        Running& state = threads();
        std::lock_guard lock(state.mutex);
        ++state.count;
    }
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                std::function<void()> job = std::move(work);
                job();
            }
            countOut();
        }).detach();
    } catch (...) {
        // No thread to start (the system has none to give): nothing runs, nothing is waited for.
        countOut();
        throw;
    }
}

int ThreadsBeside::running() {
    Running& state = threads();
    std::lock_guard lock(state.mutex);
    return state.count;
}

void ThreadsBeside::waitForAll() {
    Running& state = threads();
    std::unique_lock lock(state.mutex);
    state.ended.wait(lock, [&] { return state.count == 0; });
}

bool ThreadsBeside::waitForAll(double seconds) {
    Running& state = threads();
    std::unique_lock lock(state.mutex);
    return state.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state.count == 0; });
}

} // namespace tavlo
