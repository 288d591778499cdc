// The store server's keeper of its day: requests' changes written outside the server's lock,
// several in one transaction, each answered only once what it changed and what it saw is kept.

#include "DayKeeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavlo::storesim {
namespace {

using namespace std::chrono_literals;

// A keeper whose writes the test holds and lets go, and whose conclusions it records, under a lock
// standing for the server's.
struct HeldWrites {
    std::mutex server; // the server's lock
    std::mutex gate;
    std::condition_variable turned;
    bool holding = false;
    int writing = 0;                   // writes that arrived at the file
    std::vector<size_t> writtenCounts; // how many requests each write took
    std::vector<std::string> workDone; // the copy's work of the requests kept, in order
    std::optional<std::string> failNext;
    bool concludeThrows = false; // the next conclusion throws before it says how the write went
    DayKeeper keeper{[this](const DayStore::Changes&) { return write(); },
                     [this](std::vector<DayKeeper::Taken>& written, const std::optional<std::string>& failure) {
                         std::lock_guard lock(server);
                         writtenCounts.push_back(written.size());
                         if (std::exchange(concludeThrows, false)) throw std::runtime_error("the copy cannot be saved");
                         if (!failure)
                             for (const DayKeeper::Taken& taken : written)
                                 for (const DayStore::Work& step : taken.tillWork) workDone.push_back(step.key);
                         keeper.concluded(failure);
                     }};

    std::optional<std::string> write() {
        std::unique_lock lock(gate);
        ++writing;
        turned.notify_all();
        turned.wait(lock, [&] { return !holding; });
        std::optional<std::string> failure = failNext;
        failNext.reset();
        return failure;
    }
    void hold() {
        std::lock_guard lock(gate);
        holding = true;
    }
    void letGo() {
        std::lock_guard lock(gate);
        holding = false;
        turned.notify_all();
    }
    void waitForWrites(int count) {
        std::unique_lock lock(gate);
        turned.wait(lock, [&] { return writing >= count; });
    }
    // A request's changes taken under the server's lock; its ticket.
    int64_t take(const std::string& key) {
        std::lock_guard lock(server);
        DayKeeper::Taken taken;
        if (!key.empty()) {
            taken.changes.put("cash", key, "1");
            taken.tillWork.push_back({"cashIn", key, "1"});
        }
        return keeper.queue(std::move(taken));
    }
    // The request answered on a thread of its own: the keeper's answer.
    std::future<std::optional<std::string>> answer(int64_t ticket) {
        return std::async(std::launch::async, [this, ticket] { return keeper.waitUntilKept(ticket); });
    }
};

TEST(DayKeeperTest, RequestsTakenWhileOneWritesAreWrittenTogetherInTheirOrderAndAnsweredOnceKept) {
    HeldWrites day;
    day.hold();
    auto first = day.answer(day.take("A"));
    day.waitForWrites(1);
    // Taken while the first is written: they wait, and are written together after it.
    auto second = day.answer(day.take("B"));
    auto third = day.answer(day.take("C"));
    // A request that changed nothing but saw B and C answers only once they are kept.
    auto reader = day.answer(day.take(""));
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(reader.wait_for(10ms), std::future_status::timeout);
    day.letGo();
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(second.get(), std::nullopt);
    EXPECT_EQ(third.get(), std::nullopt);
    EXPECT_EQ(reader.get(), std::nullopt);
    EXPECT_EQ(day.writtenCounts, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(day.workDone, (std::vector<std::string>{"A", "B", "C"}));
    // Nothing taken since the start: nothing to wait for.
    HeldWrites fresh;
    EXPECT_EQ(fresh.keeper.waitUntilKept(fresh.take("")), std::nullopt);
    EXPECT_EQ(fresh.writing, 0);
}

TEST(DayKeeperTest, AWriteThatFailsRefusesItsRequestsAndThoseTakenAfterThemButNotThoseBefore) {
    HeldWrites day;
    EXPECT_EQ(day.keeper.waitUntilKept(day.take("A")), std::nullopt);
    day.hold();
    day.failNext = "database is locked";
    auto failing = day.answer(day.take("B"));
    day.waitForWrites(2);
    // Worked out from B, which the file has not taken yet: refused with it, never written.
    auto after = day.answer(day.take("C"));
    auto reader = day.answer(day.take(""));
    std::this_thread::sleep_for(20ms);
    day.letGo();
    EXPECT_EQ(failing.get(), "database is locked");
    EXPECT_EQ(reader.get(), "database is locked");
    // C was either written with B or not written at all: refused all the same.
    EXPECT_EQ(after.get(), "database is locked");
    EXPECT_EQ(day.workDone, (std::vector<std::string>{"A"}));
    // Everything concluded, the live day is the file's: a request that changed nothing is answered.
    EXPECT_EQ(day.keeper.waitUntilKept(day.take("")), std::nullopt);
    // What comes after is kept again, and what was kept before stays kept.
    EXPECT_EQ(day.keeper.waitUntilKept(day.take("D")), std::nullopt);
    EXPECT_EQ(day.keeper.waitUntilKept(1), std::nullopt);
    EXPECT_EQ(day.workDone, (std::vector<std::string>{"A", "D"}));
}

// A conclusion that throws before it says how the write went refuses the requests of that write (and,
// when the write failed, those taken after them), and leaves no later request waiting.
TEST(DayKeeperTest, AConclusionThatThrowsRefusesItsRequestsAndLeavesNoneWaiting) {
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write failed" : "the write went");
        HeldWrites day;
        day.hold();
        day.concludeThrows = true;
        if (writeFails) day.failNext = "database is locked";
        auto throwing = day.answer(day.take("A"));
        day.waitForWrites(1);
        auto after = day.answer(day.take("B"));
        day.letGo();
        EXPECT_EQ(throwing.get(), writeFails ? "database is locked" : "the copy cannot be saved");
        // Taken while A was written: written after it, unless it was worked out from changes not kept.
        EXPECT_EQ(after.get(), writeFails ? std::optional<std::string>("database is locked") : std::nullopt);
        EXPECT_EQ(day.keeper.waitUntilKept(day.take("C")), std::nullopt);
        EXPECT_EQ(day.keeper.waitUntilKept(day.take("")), std::nullopt);
        const std::vector<std::string> kept =
            writeFails ? std::vector<std::string>{"C"} : std::vector<std::string>{"B", "C"};
        EXPECT_EQ(day.workDone, kept);
    }
}

TEST(DayKeeperTest, ManyTillsAtOnceEachKeptOnceInTheOrderTaken) {
    HeldWrites day;
    std::vector<std::thread> tills;
    std::mutex order;
    std::vector<std::string> taken;
    std::atomic<int> refused = 0;
    for (int till = 0; till < 8; ++till)
        tills.emplace_back([&, till] {
            for (int n = 0; n < 50; ++n) {
                const std::string key = std::to_string(till) + "-" + std::to_string(n);
                int64_t ticket = 0;
                {
                    // Taken under the server's lock, as the server takes them: the order of the tickets.
                    std::lock_guard lock(order);
                    ticket = day.take(key);
                    taken.push_back(key);
                }
                if (day.keeper.waitUntilKept(ticket)) ++refused;
            }
        });
    for (std::thread& t : tills) t.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(day.workDone, taken);
}

} // namespace
} // namespace tavlo::storesim
