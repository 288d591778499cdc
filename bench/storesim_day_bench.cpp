// The store server's send latency over a long day and its start after it: the server in-process
// with the demo restaurant's catalogue and its copy of the store (printers without an address, so
// nothing is printed), ten tills sending the day's orders at once (each sent to the kitchen, then
// paid in cash and closed), with its day kept in a data folder (kept:1) or kept by nobody
// (kept:0). After a kept day, a server is started again on the folder, as the program starts:
// made, its day read (keepDayIn), the catalogue read and its copy brought up to the day
// (setCatalogue), listening. The copy of the store is kept in the folder as the program keeps it
// (copy:1: the start opens it and does only the work it lacks), or made afresh by each start
// (copy:0: the day's work done on it again, as servers did before they kept it). orders: the
// day's length.
//
//   build-release/bench/storesim_day_bench --benchmark_counters_tabular=true
//
// d1_ms .. d10_ms: the median send (both sends of each order) of the orders of each tenth of the
// day, in the order the tills numbered them; restart_s: the start after the day, of which
// read_s the day read and catalogue_s the catalogue and the copy (0 without a folder).

#include "DemoStore.h"
#include "StoreCatalogue.h"
#include "StoreDayOrders.h"
#include "StoreServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

constexpr int kTills = 10;
constexpr int kTenths = 10;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A folder of its own under the temporary folder, removed at the end.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "storesim-day-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The demo restaurant's server as the program makes it (--demo), its day kept in `folder` when
// given. How long reading the day and the catalogue took goes into the two times given.
std::unique_ptr<storesim::StoreServer> demoServer(const std::filesystem::path* folder, bool copyKept,
                                                  double& readSeconds, double& catalogueSeconds) {
    storesim::StoreServer::Options options;
    options.storeId = options.password = "demo";
    options.dayOpen = false;
    options.requestsKept = 0;
    auto server = std::make_unique<storesim::StoreServer>(options);
    auto start = Clock::now();
    if (folder) server->keepDayIn(*folder);
    readSeconds = secondsSince(start);
    start = Clock::now();
    storesim::DemoStore restaurant;
    // The copy of the store kept with the day, as the program keeps it.
    std::optional<std::filesystem::path> copy;
    if (folder && copyKept) copy = *folder / "copy";
    server->setCatalogue(storesim::StoreCatalogue::fromStoreData(restaurant.reply(""), copy));
    server->setStoreData(
        [restaurant](const storesim::StoreDataRequest& asked) { return restaurant.reply(asked.deviceId, asked.till); });
    catalogueSeconds = secondsSince(start);
    server->start();
    return server;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void BM_StoreServerDaySends(benchmark::State& state) {
    const bool kept = state.range(0) != 0;
    const int kOrders = static_cast<int>(state.range(1));
    const bool copyKept = state.range(2) != 0;
    // The copy of the store keeps its settings apart from anything else on the machine.
    ScratchFolder home;
    setenv("TAVLO_HOME", home.path.c_str(), 1);
    for (auto _ : state) {
        ScratchFolder data;
        const std::filesystem::path* folder = kept ? &data.path : nullptr;
        double readSeconds = 0, catalogueSeconds = 0;
        auto server = demoServer(folder, copyKept, readSeconds, catalogueSeconds);
        bench::postToDemoStore(server->url(), "till-0",
                               "<tavloRequest><open><userId>U-MANAGER</userId></open></tavloRequest>");

        std::vector<bench::DayOrderSends> sends(kOrders);
        std::vector<std::thread> tills;
        for (int till = 0; till < kTills; ++till)
            tills.emplace_back([&, till] {
                for (int number = till; number < kOrders; number += kTills)
                    sends[number] = bench::sendDayOrder(server->url(), "", till, number);
            });
        for (std::thread& t : tills) t.join();
        server.reset();
        if (!std::all_of(sends.begin(), sends.end(), [](const auto& s) { return s.taken; })) {
            state.SkipWithError("the server refused a send");
            break;
        }
        for (int tenth = 0; tenth < kTenths; ++tenth) {
            std::vector<double> seconds;
            for (int number = tenth * kOrders / kTenths; number < (tenth + 1) * kOrders / kTenths; ++number)
                seconds.insert(seconds.end(), sends[number].seconds.begin(), sends[number].seconds.end());
            const std::string name = std::to_string(tenth + 1);
            state.counters["d" + name + "_ms"] = median(std::move(seconds)) * 1000;
        }

        const auto start = Clock::now();
        server = demoServer(folder, copyKept, readSeconds, catalogueSeconds);
        state.counters["restart_s"] = folder ? secondsSince(start) : 0;
        state.counters["read_s"] = folder ? readSeconds : 0;
        state.counters["catalogue_s"] = folder ? catalogueSeconds : 0;
    }
}
BENCHMARK(BM_StoreServerDaySends)
    ->ArgNames({"kept", "orders", "copy"})
    ->Args({0, 6000, 0})
    ->Args({1, 2000, 0})
    ->Args({1, 2000, 1})
    ->Args({1, 6000, 0})
    ->Args({1, 6000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
