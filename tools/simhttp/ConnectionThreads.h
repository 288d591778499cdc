#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavlo::simhttp {

// The threads a loopback server serves its connections on: one more is started whenever a
// connection comes and none is free, up to `most`, so that clients that hold their connections
// (slowly sending, or coming back as soon as they lose them) hold only their own threads and every
// other client is served. Beyond `most`, connections wait for a thread in the order they came.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t most);
    ~ConnectionThreads() override;
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void enqueue(std::function<void()> serve) override;
    // Serves what was taken, then ends every thread.
    void shutdown() override;

private:
    void work();

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<std::function<void()>> connections_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace tavlo::simhttp
