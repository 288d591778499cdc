#include "platform/foundation/ThreadsBeside.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace tavlo;

namespace {

// What a call beside the loop holds until its thread ends (a store, as a read holds one): slow to
// let go, as a store closing its connections is.
struct Held {
    explicit Held(std::atomic<int>& count) : released(count) {}
    ~Held() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++released;
    }
    std::atomic<int>& released;
};

// The wait at the end of the program or a test returns only once every thread has let go of what
// it held, not when its answer reached the main loop; the answers wait there to be run.
TEST(ThreadsBeside, TheWaitEndsOnceEveryThreadHasLetGoOfWhatItHeld) {
    RunLoop::main().runUntilIdle();
    ThreadsBeside::waitForAll(); // none running: back at once
    ASSERT_EQ(ThreadsBeside::running(), 0);

    constexpr int kCalls = 3;
    std::atomic<int> released = 0;
    int answered = 0;
    for (int i = 0; i < kCalls; ++i)
        ThreadsBeside::start([held = std::make_shared<Held>(released), &answered] {
            RunLoop::main().perform([&answered] { ++answered; });
        });
    EXPECT_GT(ThreadsBeside::running(), 0);
    ThreadsBeside::waitForAll();

    EXPECT_EQ(ThreadsBeside::running(), 0);
    EXPECT_EQ(released.load(), kCalls) << "what each thread held is gone";
    EXPECT_EQ(answered, 0) << "the answers wait for the loop";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(answered, kCalls);
}

// The program's end waits a while only: a call whose peer has not answered yet is still running
// when the time is up, and the wait says so.
TEST(ThreadsBeside, TheBoundedWaitSaysWhetherEveryThreadEnded) {
    std::promise<void> answer;
    ThreadsBeside::start([asked = answer.get_future().share()] { asked.wait(); });
    EXPECT_FALSE(ThreadsBeside::waitForAll(0.05));
    EXPECT_EQ(ThreadsBeside::running(), 1);
    answer.set_value();
    EXPECT_TRUE(ThreadsBeside::waitForAll(20));
    EXPECT_EQ(ThreadsBeside::running(), 0);
}

} // namespace
