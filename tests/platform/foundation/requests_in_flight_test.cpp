#include "platform/foundation/RequestsInFlight.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tavlo;

namespace {

// Requests answered on threads of their own hand their answers to the main loop, as an order send
// or a card charge does: the wait at the program's end runs the loop until each was handled, and
// says it is closing meanwhile.
TEST(RequestsInFlight, TheWaitRunsTheMainLoopUntilEveryAnswerIsHandled) {
    RunLoop::main().runUntilIdle();
    RequestsInFlight requests;
    EXPECT_FALSE(requests.isClosing());
    requests.waitForAll(); // none in flight: back at once
    EXPECT_FALSE(requests.isClosing());

    constexpr int kRequests = 3;
    std::vector<bool> closingWhenHandled;
    std::vector<std::thread> peers;
    for (int i = 0; i < kRequests; ++i) requests.add();
    EXPECT_EQ(requests.count(), kRequests);
    for (int i = 0; i < kRequests; ++i)
        peers.emplace_back([&] {
            RunLoop::main().perform([&] {
                closingWhenHandled.push_back(requests.isClosing());
                requests.remove();
            });
        });
    requests.waitForAll();
    for (std::thread& peer : peers) peer.join();

    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(closingWhenHandled, std::vector<bool>(kRequests, true)) << "each answer handled during the wait";
    EXPECT_FALSE(requests.isClosing()) << "closing only while waiting";
}

} // namespace
