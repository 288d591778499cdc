#pragma once
// Cores kept busy beside a bench, so that its figures show what it does on a machine with no core
// to spare (a till whose other work runs) whatever else the machine runs: TAVLO_BENCH_BUSY=N spins
// N threads, at the bench's own priority, in a process of their own until the bench ends. Their
// processor time is not the bench's (a round's cpu_all_ms counts this process alone). With N one
// fewer than the machine's cores, the bench has one core to itself only as the system shares them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::bench {

class BusyCores {
public:
    // The threads TAVLO_BENCH_BUSY asks for (none when it is not set).
    static int fromEnvironment() {
        const char* threads = std::getenv("TAVLO_BENCH_BUSY");
        return threads ? std::max(0, std::atoi(threads)) : 0;
    }

    // Made before the bench starts a thread of its own: the process is forked.
    explicit BusyCores(int threads) {
        if (threads <= 0) return;
        const pid_t parent = getpid();
        child_ = fork();
        if (child_ == 0) spin(threads, parent);
        if (child_ > 0) benchmark::AddCustomContext("busy_threads", std::to_string(threads));
    }
    ~BusyCores() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    [[noreturn]] static void spin(int threads, pid_t parent) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // gone with the bench, however it ends
        if (getppid() != parent) _exit(0);
        auto loop = [] {
            std::atomic<uint64_t> turns{0};
            for (;;) turns.fetch_add(1, std::memory_order_relaxed);
        };
        std::vector<std::thread> others;
        for (int i = 1; i < threads; ++i) others.emplace_back(loop);
        loop();
        _exit(0);
    }

    pid_t child_ = -1;
};

} // namespace tavlo::bench
