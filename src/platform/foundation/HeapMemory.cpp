#include "HeapMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavlo {

void shareOneHeap() { mallopt(M_ARENA_MAX, 1); }

bool releaseFreeHeap() {
    // A walk over the free lists, without a system call.
    if (mallinfo2().fordblks < kFreeHeapWorthReleasing) return false;
    malloc_trim(0);
    return true;
}

namespace {

// The thread that runs the releases asked for, started with the first ask (again in a process
// forked after it, which has no copy of it). It and its state live as long as the process.
class LaterRelease {
public:
    void ask() {
        std::lock_guard lock(mutex_);
        ++asked_;
        if (owner_ != getpid()) {
            owner_ = getpid();
            done_ = asked_ - 1;
            std::thread([this] { run(); }).detach();
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        const uint64_t target = asked_;
        changed_.wait(lock, [&] { return done_ >= target || owner_ != getpid(); });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return asked_ > done_; });
            const uint64_t serving = asked_;
            lock.unlock();
            releaseFreeHeap();
            lock.lock();
            done_ = serving;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t asked_ = 0;
    uint64_t done_ = 0;
    pid_t owner_ = 0;
};

LaterRelease& laterRelease() {
    static LaterRelease* release = new LaterRelease;
    return *release;
}

} // namespace

void releaseFreeHeapLater() { laterRelease().ask(); }

void waitForHeapRelease() { laterRelease().wait(); }

const char* releasePages(const void* begin, const void* end) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    // Advice only: pages it does not drop stay as they are.
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return reinterpret_cast<const char*>(from < to ? to : reinterpret_cast<uintptr_t>(begin));
}

} // namespace tavlo
