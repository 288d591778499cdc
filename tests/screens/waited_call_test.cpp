// A screen's exchange run beside the window's loop: the overlay says who is asked and counts while
// the loop goes on, a second start while one runs starts nothing, the answer comes on the main
// thread with the wait down, and a screen gone meanwhile hears nothing and leaves no overlay. A call
// that throws is said to the person; a wait for a read may be given up after a while.
#include "RunUntil.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/ServerRequest.h"
#include "screens/common/WaitedCall.h"
#include "support/StoreFixture.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;

class AskingScreen : public ViewController {
public:
    void loadView() override { setView(std::make_shared<View>(Rect(0, 0, 320, 480))); }
    WaitedCall call;
    std::vector<int> answers;
    std::vector<std::thread::id> answeredOn;
};

// The overlay's text, or "" when none is up.
std::string overlayText() {
    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    return label ? label->text().value_or("") : "";
}

class WaitedCallTest : public ::testing::Test {
protected:
    void TearDown() override {
        released = true;
        ActivityIndicator::hide();
        h.runUntilIdle();
    }
    // A call that answers `value` once the test lets it go.
    auto heldCall(int value) {
        return [this, value] {
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++calls;
            return value;
        };
    }
    static auto keepAnswer() {
        return [](AskingScreen& screen, int answer) {
            screen.answers.push_back(answer);
            screen.answeredOn.push_back(std::this_thread::get_id());
        };
    }

    ui::test::Harness h{DeviceIdiom::Phone};
    std::atomic<bool> released{false};
    std::atomic<int> calls{0};
};

TEST_F(WaitedCallTest, TheWaitCountsWhileTheCallRunsAndTheAnswerComesOnTheMainThread) {
    auto screen = std::make_shared<AskingScreen>();
    h.show(screen);
    ASSERT_TRUE(screen->call.start(*screen, "Back office", heldCall(7), keepAnswer()));
    EXPECT_TRUE(screen->call.isWaiting());
    EXPECT_EQ(overlayText(), "Waiting for Back office to answer (0\u00a0s) ...");
    h.advance(2);
    EXPECT_EQ(overlayText(), "Waiting for Back office to answer (2\u00a0s) ...");
    EXPECT_FALSE(screen->call.start(*screen, "Back office", heldCall(8), keepAnswer())) << "one at a time";

    released = true;
    ASSERT_TRUE(test::runUntil(h, [&] { return !screen->answers.empty(); }));
    EXPECT_EQ(screen->answers, std::vector<int>{7});
    EXPECT_EQ(screen->answeredOn.front(), std::this_thread::get_id());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(screen->call.isWaiting());
    h.runUntilIdle();
    EXPECT_FALSE(ActivityIndicator::overlay());
    EXPECT_TRUE(screen->call.start(*screen, "Back office", heldCall(9), keepAnswer())) << "free again";
    ASSERT_TRUE(test::runUntil(h, [&] { return screen->answers.size() == 2; }));
}

TEST_F(WaitedCallTest, AScreenGoneMeanwhileHearsNothingAndTakesItsWaitDown) {
    auto screen = std::make_shared<AskingScreen>();
    h.show(screen);
    std::weak_ptr<AskingScreen> gone = screen;
    ASSERT_TRUE(screen->call.start(*screen, "Back office", heldCall(7), [](AskingScreen&, int) { FAIL(); }));
    h.show(std::make_shared<AskingScreen>());
    screen.reset();
    ASSERT_TRUE(gone.expired());
    h.runUntilIdle();
    EXPECT_FALSE(ActivityIndicator::overlay()) << "the wait went with its screen";
    released = true;
    ASSERT_TRUE(test::runUntil(h, [&] { return calls == 1; }));
    h.advance(1);
    h.runUntilIdle();
}

// A call that throws gives no answer, yet the wait ends: the person is told, and may ask again.
TEST_F(WaitedCallTest, ACallThatThrowsEndsItsWaitAndThePersonIsTold) {
    auto screen = std::make_shared<AskingScreen>();
    h.show(screen);
    ASSERT_TRUE(screen->call.start(
        *screen, "Back office", []() -> int { throw std::runtime_error("the reply was cut short"); },
        [](AskingScreen&, int) { FAIL() << "no answer came"; }));
    ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); })) << "the failure is said";
    EXPECT_EQ(h.frontAlert().title(), "Error");
    EXPECT_EQ(h.frontAlert().message(),
              "Something went wrong while waiting for Back office to answer. Please try again.");
    EXPECT_FALSE(screen->call.isWaiting());
    h.runUntilIdle();
    EXPECT_FALSE(ActivityIndicator::overlay());
    h.clickAlert(0);
    released = true;
    EXPECT_TRUE(screen->call.start(*screen, "Back office", heldCall(7), keepAnswer())) << "free again";
    ASSERT_TRUE(test::runUntil(h, [&] { return screen->answers == std::vector<int>{7}; }));
}

// A wait that may be given up offers Cancel once it has lasted a while; Cancel ends it there and
// then. A wait that may not (a send that changes something) never offers it.
TEST_F(WaitedCallTest, AWaitThatMayBeGivenUpOffersCancelAfterAWhile) {
    for (bool mayGiveUp : {true, false}) {
        SCOPED_TRACE(mayGiveUp ? "a read" : "a send");
        auto screen = std::make_shared<AskingScreen>();
        h.show(screen);
        int givenUp = 0;
        std::function<void()> giveUp;
        if (mayGiveUp) giveUp = [&givenUp] { ++givenUp; };
        ASSERT_TRUE(screen->call.begin(*screen, "Back office", giveUp));
        h.advance(WaitedCall::kGiveUpOfferedAfter - 1);
        EXPECT_THROW(h.tap("Cancel"), ui::test::HarnessError) << "not at once";
        h.advance(1);
        if (!mayGiveUp) {
            h.advance(30);
            EXPECT_THROW(h.tap("Cancel"), ui::test::HarnessError);
            screen->call.end();
            continue;
        }
        h.tap("Cancel");
        EXPECT_EQ(givenUp, 1);
        EXPECT_FALSE(screen->call.isWaiting());
        h.runUntilIdle();
        EXPECT_FALSE(ActivityIndicator::overlay());
    }
}

// A screen's request to the store server holds its bar still while it waits, and gives every item
// back at each end of the wait: with the answer, and after an exchange that threw on its way, when
// the person is told and must be able to go on (sign out, see the orders, ask again).
TEST_F(WaitedCallTest, AStoreServerRequestGivesItsBarBackAtEveryEndOfItsWait) {
    tavlo::test::StoreFixture store;
    auto screen = std::make_shared<AskingScreen>();
    std::vector<std::shared_ptr<BarButtonItem>> bar = {BarButtonItem::titled("Logout", BarButtonStyle::Bordered),
                                                       BarButtonItem::titled("Orders", BarButtonStyle::Bordered),
                                                       BarButtonItem::titled("No Sale", BarButtonStyle::Bordered)};
    screen->setToolbarItems({bar[0], bar[1], bar[2]});
    auto search = BarButtonItem::system(SystemItem::Search);
    screen->navigationItem().setRightBarButtonItem(search);
    bar.push_back(search);
    auto nav = std::make_shared<NavigationController>(screen);
    nav->setToolbarHidden(false);
    h.show(nav);
    auto enabled = [&] {
        size_t count = 0;
        for (const auto& item : bar) count += item->isEnabled() ? 1 : 0;
        return count;
    };
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "an exchange that throws" : "an answer");
        released = false;
        ASSERT_TRUE(askStoreServer(
            screen->call, *screen, store.context().get(),
            [this, throws](ObjectContext&) -> int {
                while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (throws) throw std::runtime_error("the reply was cut short");
                return 7;
            },
            keepAnswer()));
        h.runUntilIdle();
        EXPECT_EQ(enabled(), 0u) << "the bar waits with the screen";
        released = true;
        ASSERT_TRUE(test::runUntil(h, [&] { return !screen->call.isWaiting(); }));
        h.runUntilIdle();
        EXPECT_EQ(enabled(), bar.size()) << "the bar is given back";
        if (throws) {
            ASSERT_TRUE(h.hasAlert());
            EXPECT_EQ(h.frontAlert().message(),
                      "Something went wrong while waiting for the store server to answer. Please try again.");
            ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                       "server_request_threw_bar_back_phone");
            h.clickAlert(0);
        }
    }
    EXPECT_EQ(screen->answers, std::vector<int>{7});
    h.tap("Logout"); // a person can go on
}

} // namespace
} // namespace tavlo::screens
