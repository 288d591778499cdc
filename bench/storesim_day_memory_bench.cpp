// The store server's resident memory over a long day, the program as ./run starts it (the demo
// restaurant, its printers): storesim in a process of its own, ten tills sending 6,000 orders
// (each sent to the kitchen, then paid in cash and closed, which prints its tickets, opens the
// drawer and prints the guest's slip on printers that throw the paper away), then six requests
// of 100 MB. Its resident size is read from /proc at the start, after the first 1,000 orders,
// at the day's end and after the large requests.
//
//   build/bench/storesim_day_memory_bench --benchmark_counters_tabular=true
//   STORESIM=other/build/tools/storesim/storesim build/bench/storesim_day_memory_bench   (another build's)
//
//   build/bench/storesim_day_memory_bench --benchmark_filter=Burst   (the burst of large bodies alone)
//
// start_MB, at1000_MB, day_MB, large_MB: the server's resident size at those points; KB_order:
// (day - at1000) / 5,000, what each order of the day left in memory; refused: how many of the large
// requests were answered 413.

#include "StoreDayOrders.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace tavlo;

constexpr int kTills = 10;
constexpr int kOrders = 6000;

// A printer on 127.0.0.1 that takes every job and throws it away.
class PaperBin {
public:
    PaperBin() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 64) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no printer");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd ready{fd_, POLLIN, 0};
                if (poll(&ready, 1, 100) <= 0) continue;
                int job = accept(fd_, nullptr, nullptr);
                if (job < 0) continue;
                std::thread([job] {
                    char buffer[4096];
                    while (recv(job, buffer, sizeof buffer, 0) > 0) {}
                    close(job);
                }).detach();
            }
        });
    }
    ~PaperBin() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The storesim program, started as ./run starts it, stopped at the end.
class StoreProgram {
public:
    explicit StoreProgram(const std::string& printer) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* other = std::getenv("STORESIM");
        const std::string program = other ? other : std::string(TAVLO_BINARY_DIR) + "/tools/storesim/storesim";
        std::vector<std::string> args = {program,     "--demo",
                                         "--port",    "0",
                                         "--printer", "grill=" + printer,
                                         "--printer", "bar=" + printer,
                                         "--printer", "receipt=" + printer};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string said;
        char c = 0;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        const size_t at = said.find("listening on ");
        if (at == std::string::npos) throw std::runtime_error("storesim did not start: " + said);
        url_ = said.substr(at + 13, said.find('\n') - at - 13);
    }
    ~StoreProgram() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& url() const { return url_; }
    double residentMB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
        return 0;
    }

private:
    pid_t pid_ = 0;
    std::string url_;
};

// Orders [from, to) of the day, the ten tills sending at once.
void sendOrders(const std::string& url, const std::string& printer, int from, int to) {
    std::vector<std::thread> tills;
    for (int till = 0; till < kTills; ++till)
        tills.emplace_back([&, till] {
            for (int number = from + till; number < to; number += kTills)
                bench::sendDayOrder(url, printer, till, number);
        });
    for (std::thread& t : tills) t.join();
}

// A 100 MB body sent whole, its length said; true when answered 413.
bool largeRequest(const std::string& url) {
    const std::string body(size_t(100) * 1024 * 1024, 'x');
    std::optional<HttpResponse> answer = bench::postToDemoStore(url, "till-x", body);
    return answer && answer->status == 413;
}

void BM_StoreServerDay(benchmark::State& state) {
    for (auto _ : state) {
        PaperBin printer;
        StoreProgram server(printer.url());
        bench::postToDemoStore(server.url(), "till-0",
                               "<tavloRequest><open><userId>U-MANAGER</userId></open></tavloRequest>");
        const double start = server.residentMB();
        sendOrders(server.url(), printer.url(), 0, 1000);
        const double at1000 = server.residentMB();
        sendOrders(server.url(), printer.url(), 1000, kOrders);
        const double day = server.residentMB();
        int refused = 0;
        for (int i = 0; i < 6; ++i) refused += largeRequest(server.url()) ? 1 : 0;
        const double large = server.residentMB();
        state.counters["start_MB"] = start;
        state.counters["at1000_MB"] = at1000;
        state.counters["day_MB"] = day;
        state.counters["large_MB"] = large;
        state.counters["KB_order"] = (day - at1000) * 1024.0 / (kOrders - 1000);
        state.counters["refused"] = refused;
    }
}
BENCHMARK(BM_StoreServerDay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A burst of large requests: N bodies just under the 8 MB limit sent at once (a request the store
// names, with one long element), the server's resident size read once all were answered and
// again 3 s later; answered: how many of them were answered 200 (the others 503, for want of room).
void BM_StoreServerBurst(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PaperBin printer;
        StoreProgram server(printer.url());
        const double start = server.residentMB();
        const std::string head = "<tavloRequest><getOrders><areaLocationId>",
                          tail = "</areaLocationId></getOrders></tavloRequest>";
        const std::string body = head + std::string(8 * 1024 * 1024 - 1024 - head.size() - tail.size(), 'x') + tail;
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < bodies; ++i)
            senders.emplace_back([&, i] {
                std::optional<HttpResponse> answer =
                    bench::postToDemoStore(server.url(), "till-" + std::to_string(i), body);
                if (answer && answer->status == 200) ++answered;
            });
        for (std::thread& sender : senders) sender.join();
        const double after = server.residentMB();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["start_MB"] = start;
        state.counters["burst_MB"] = after;
        state.counters["later_MB"] = server.residentMB();
        state.counters["answered"] = answered.load();
    }
}
BENCHMARK(BM_StoreServerBurst)->Arg(24)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
