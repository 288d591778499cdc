// A window shorter than the pad's (1024 by 600, as on a display that shows no more): a shift's
// screens, walked as a person walks them in both ways of working, leave nothing a person must reach
// off the window: each control is in it, or in a scroll view in it that brings it into sight.
#include "AdminTerminal.h"
#include "PadOrder.h"
#include "platform/ui/NavigationController.h"
#include "screens/details/DetailsScreens.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;

const Size kShortPad{600, 1024}; // held upright; 1024 by 600 in landscape

TEST(ShortWindow, TheSignInScreenFits) {
    test::LoginScreen s({DeviceIdiom::Tablet, false, {}, false});
    s.h.app().setScreenSize(kShortPad);
    s.show();
    EXPECT_EQ(s.h.window().bounds().size, (Size{1024, 600}));
    EXPECT_EQ(s.h.controlsOutOfReach(), std::vector<std::string>{});
}

TEST(ShortWindow, AShiftsScreensKeepEveryControlInReach) {
    for (bool lite : {true, false}) {
        SCOPED_TRACE(lite ? "lite" : "gateway");
        test::PadOrder pad(lite, kShortPad);
        registerDetailsScreens();
        ASSERT_EQ(pad.s.h.window().bounds().size, (Size{1024, 600}));
        int step = 0;
        auto reach = [&](const char* where) {
            EXPECT_EQ(pad.s.h.controlsOutOfReach(), std::vector<std::string>{}) << where;
            ui::test::writeTestPicture(pad.picture(), std::string("short_window_") + (lite ? "lite_" : "gateway_") +
                                                          std::to_string(++step));
        };
        reach("the orders");
        OrderViewController* order = pad.newQuickSale();
        ASSERT_NE(order, nullptr) << pad.s.alertText();
        reach("a new quick sale with its menu");
        pad.tap("Soup");
        reach("the order of one soup");
        pad.s.h.tap(dynamic_cast<Button&>(*order->navigationItem().titleView()));
        reach("the order details");
        pad.tap("Void All Items");
        ASSERT_TRUE(pad.s.h.hasAlert());
        pad.s.h.pressEscape(); // No
        // Back to the order by its name at the top of the details.
        ViewController* details = order->navigationController()->topViewController();
        ASSERT_NE(details, order);
        pad.s.h.tap(dynamic_cast<Button&>(*details->navigationItem().titleView()));
        pad.tap("Pay");
        ASSERT_NE(pad.s.h.app().window().subviews().size(), 0u);
        reach("the pay sheet");
        pad.s.h.pressEscape();
        reach("the order again");
    }
}

// The administration screen of a till, and the amount it asks for a cash in.
TEST(ShortWindow, TheAdministrationAndItsCashInFit) {
    test::AdminTerminal t(true, DeviceIdiom::Tablet);
    t.h.app().setScreenSize(kShortPad);
    t.openDay();
    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER"});
    t.open();
    EXPECT_EQ(t.h.controlsOutOfReach(), std::vector<std::string>{}) << "the administration";
    ui::test::writeTestPicture(t.picture(), "short_window_admin");
    t.tapRow(1, 0); // Cash Management: Cash In
    t.h.clickAlert("Yes");
    ASSERT_EQ(t.h.visibleController().title(), "Cash In");
    EXPECT_EQ(t.h.controlsOutOfReach(), std::vector<std::string>{}) << "the cash in";
    ui::test::writeTestPicture(ui::render::snapshot(t.h.window(), t.h.window().bounds().size), "short_window_cash_in");
}

} // namespace
} // namespace tavlo::screens
