// The pay screen on a pad, a sheet over the two panes, while the card host takes its time: the
// wait is drawn over the sheet that asked, counts the seconds, and nothing of the entry moves
// until the answer is in.
#include "PayTerminal.h"
#include "platform/ui/Label.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/PointerInput.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tavlo::screens {
namespace {

using namespace ui;
using gatewaysim::Answer;
using render::PointerInput;

// The pay terminal with the order's pane and the menu's pane side by side, as a pad shows them,
// and a person's pointer on the drawn screen.
class PadPayWait : public ::testing::Test {
protected:
    void SetUp() override {
        auto panes = std::make_shared<ui::SplitViewController>();
        panes->setViewControllers(std::make_shared<NavigationController>(t.host),
                                  std::make_shared<NavigationController>(std::make_shared<ViewController>()));
        t.h.show(panes);
        t.open();
        t.pickTender("Credit");
        for (auto [name, text] : {std::pair{"amount", "$12.34"}, std::pair{"tendered", "$12.34"},
                                  std::pair{"number", "4111111111111111"}, std::pair{"expDate", "1228"}})
            t.field(name).setText(text);
    }

    static Point centreOf(View& view) { return view.convertRect(view.bounds(), nullptr).center(); }
    void click(Point at) {
        pointer.press(at, now);
        now += 0.1;
        pointer.release(at, now, 1);
        now += 1;
        t.h.runUntilIdle();
    }
    // The middle of the tender segment with this title, where the bar draws it in the window.
    Point segment(const std::string& title) {
        SegmentedControl& types = *t.screen->payTypes();
        Rect frame;
        for (const auto& region : render::fingerprintScreen(t.h.app()).regions)
            if (region.view == &types) frame = region.rect;
        double width = frame.width() / types.numberOfSegments();
        for (int i = 0; i < types.numberOfSegments(); ++i)
            if (types.titleForSegment(i) == title) return {frame.x() + width * (i + 0.5), frame.center().y};
        ADD_FAILURE() << "no segment " << title;
        return {};
    }
    // The seconds the wait says it has waited, or -1.
    static int waited() {
        std::shared_ptr<View> overlay = ActivityIndicator::overlay();
        auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
        int seconds = -1;
        if (label && std::sscanf(label->text().value_or("").c_str(), "Waiting for LARCH to answer (%d\u00a0s) ...",
                                 &seconds) != 1)
            seconds = -1;
        return seconds;
    }
    render::Bitmap picture() { return render::snapshot(t.h.window(), {1024, 768}); }

    test::PayTerminal t;
    PointerInput pointer{[this] { return render::fingerprintScreen(t.h.app()).regions; }};
    double now = 100;
};

TEST_F(PadPayWait, TheWaitCoversTheSheetThatAskedCountsAndHoldsTheEntryStill) {
    t.gateway.script("Sale", Answer::ApproveWhenReleased);
    t.h.tap("Process");
    // Drawn as the charge starts, before the clock moves on.
    EXPECT_TRUE(ui::test::matchesGolden(picture(), "pay_pad_card_wait"));
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));
    ASSERT_TRUE(t.screen->isCharging());

    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), t.screen->view().get()) << "over the pay sheet, not under it on the panes";
    EXPECT_EQ(overlay->convertRect(overlay->bounds(), nullptr),
              t.screen->view()->convertRect(t.screen->view()->bounds(), nullptr));
    const int before = waited();
    ASSERT_GE(before, 0);
    t.h.advance(12);
    EXPECT_EQ(waited(), before + 12);

    // The tenders, the fields and the keys take nothing while the host is asked.
    click(segment("Cash"));
    EXPECT_EQ(t.screen->payTypes()->titleForSegment(t.screen->payTypes()->selectedSegmentIndex()), "Credit");
    EXPECT_THROW(t.pickTender("Cash"), ui::test::HarnessError) << "the tenders are off";
    click(centreOf(t.field("number")));
    EXPECT_EQ(View::currentFirstResponder(), nullptr) << "a field under the wait is not reached";
    pointer.key(PointerInput::Key::Tab);
    EXPECT_EQ(View::currentFirstResponder(), nullptr) << "nor by the Tab key";
    pointer.text("9");
    EXPECT_EQ(t.field("number").text(), "4111111111111111");

    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Approved");
    t.acknowledgeAlerts();
    EXPECT_FALSE(ActivityIndicator::overlay());
    EXPECT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.finished, 1);
}

// A declined charge gives the entry back: the person may change the tender and try again.
TEST_F(PadPayWait, AfterADeclineTheEntryAnswersAgain) {
    t.gateway.script("Sale", Answer::DeclineBare);
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    t.acknowledgeAlerts();
    EXPECT_FALSE(ActivityIndicator::overlay());
    EXPECT_TRUE(t.screen->view()->isUserInteractionEnabled());

    click(segment("Cash"));
    EXPECT_EQ(t.screen->payTypes()->titleForSegment(t.screen->payTypes()->selectedSegmentIndex()), "Cash");
    click(centreOf(t.field("tendered")));
    EXPECT_EQ(View::currentFirstResponder(), &t.field("tendered"));
}

} // namespace
} // namespace tavlo::screens
