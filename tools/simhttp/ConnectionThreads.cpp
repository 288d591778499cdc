/*
 * A pool that grows on demand: enqueue() queues a connection and starts a thread only when queued
 * work outnumbers idle threads, up to most_. Each thread takes from the front in work(), and
 * shutdown() lets the queue drain before joining.
 */
#include "ConnectionThreads.h"

#include <algorithm>

namespace tavlo::simhttp {

// At least one thread, so a limit of 0 still serves connections.
ConnectionThreads::ConnectionThreads(size_t most) : most_(std::max<size_t>(most, 1)) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> serve) {
    {
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(serve));
        if (idle_ < connections_.size() && threads_.size() < most_) threads_.emplace_back([this] { work(); });
    }
    waiting_.notify_one();
}

void ConnectionThreads::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    waiting_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void ConnectionThreads::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        waiting_.wait(lock, [this] { return stopping_ || !connections_.empty(); });
        --idle_;
        if (connections_.empty()) return; // stopping, with nothing left to serve
        std::function<void()> serve = std::move(connections_.front());
        connections_.pop_front();
        // Unlocked while serving, so that other threads can take connections meanwhile.
        lock.unlock();
        serve();
        lock.lock();
    }
}

} // namespace tavlo::simhttp
