// The order details on a pad, in the order's pane beside the menu: every sheet they open closes
// again, by its own way out and by the answer it gives, and what it answered is taken once.
#include "DetailsTerminal.h"

#include "core/order/OrderDiscount.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/PointerInput.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/common/prompts/TextViewController.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavlo::screens::test {
namespace {

using ui::IndexPath;

// A pad terminal with customers and comps, the details of a table order of a sent Burger and an
// unsent Fries open in the order's pane.
class PadDetails {
public:
    // Turns on customer accounts and comp comments, then stores one customer and one comp named
    // Manager. It builds the order of a sent Burger at 900 and an unsent Fries at 300, names the
    // terminal, and opens the order's details in the panes.
    PadDetails() {
        t.setParam("MODULE_CUSTOMER_ACCOUNTS", "YES");
        t.setParam("COMP_COMMENTS", "YES");
        t.setParam("HH_TEMP_COMP_COMMENTS", "YES");
        ManagedObjectPtr customer = t.store->insert("Customer");
        customer->setValue("customerId", std::string("C1"));
        customer->setValue("remoteId", std::string("R-C1"));
        customer->setValue("firstName", std::string("Dana"));
        customer->setValue("lastName", std::string("Cruz"));
        ManagedObjectPtr comp = t.store->insert("Complimentary");
        comp->setValue("complimentaryId", std::string("C-MGR"));
        comp->setValue("name", std::string("Manager"));
        comp->setValue("percentage", 10000);
        t.store.save();
        order = t.order({t.line("Burger", 900), t.newLine("Fries", 300)});
        t.session->setTerminalName(std::string("Front"));
        t.detailsInPanes(order);
    }

    // The sheet over the panes, or null.
    ui::ViewController* sheet() { return t.panes->presentedViewController(); }
    // Section 2, row 0 of the details table is the customer row. Tapping its accessory opens the
    // customer list.
    IndexPath customerRow() { return {2, 0}; }
    // The comp list, pushed over the details in the order's pane.
    FakeCompList& compList() { return dynamic_cast<FakeCompList&>(*t.navigation->topViewController()); }
    // Renders the whole window at 1024 by 768 for golden comparisons.
    ui::render::Bitmap picture() { return ui::render::snapshot(t.h.window(), {1024, 768}); }

    // Built as a tablet, so the details open in panes beside the menu and their prompts open as
    // sheets over the panes.
    DetailsTerminal t{true, ui::DeviceIdiom::Tablet};
    std::shared_ptr<Order> order;
};

// The ways a person cancels a sheet: its Cancel, the Escape key, a click beside it.
enum class CancelWay { Tap, Escape, Beside };

// Each prompt of the details: how a person opens it, how they leave it, and what the order shows
// afterwards. A prompt left by its Cancel (`leave` calls `cancel`) is tried each way.
struct Prompt {
    const char* what;
    std::function<void(PadDetails&)> open;
    std::function<void(PadDetails&)> leave;
    std::function<void(PadDetails&)> check;
    // Set when leave is cancel. Such a prompt is run by Tap, by Escape and by a click beside the
    // sheet, while the others run once.
    bool cancels = false;
};

// A shared setting read by cancel. The test loop sets it before each run, so a Prompt's leave
// function doesn't need to know the way.
CancelWay cancelWay = CancelWay::Tap;
void cancel(PadDetails& p) {
    switch (cancelWay) {
    case CancelWay::Tap: return p.t.h.tap("Cancel");
    case CancelWay::Escape: return p.t.h.pressEscape();
    case CancelWay::Beside: return p.t.h.clickInWindow({20, 740}); // over the order's pane, beside the sheet
    }
}

// Types the digits into the amount field of the visible amount prompt. "500" becomes a discount
// amount of 500.
void typeDiscount(PadDetails& p, const char* cents) {
    p.t.h.type(*p.t.h.visible<AmountViewController>().amountView(), cents);
}

TEST(PadOrderDetails, EveryPromptClosesByItsAnswerAndByItsWayBack) {
    const std::vector<Prompt> prompts = {
        {"rename, saved",
         [](PadDetails& p) {
             p.t.h.tapRow(p.t.table(), {0, 0});
         },
         [](PadDetails& p) {
             p.t.h.type(*p.t.h.visible<TextViewController>().textView(), "A");
             p.t.h.tap("Save");
         },
         [](PadDetails& p) {
             // The order's name starts as "12", as the cancelled case shows, and the typed A is
             // added to it.
             EXPECT_EQ(p.order->name(), "12A");
             EXPECT_EQ(p.t.rowText({0, 0}, OrderDetailsViewController::kValueTag), "12A") << "the row beside the sheet";
         }},
        {"rename, cancelled",
         [](PadDetails& p) {
             p.t.h.tapRow(p.t.table(), {0, 0});
         },
         cancel, [](PadDetails& p) { EXPECT_EQ(p.order->name(), "12"); }, true},
        {"discount, saved", [](PadDetails& p) { p.t.h.tap("Discount"); },
         [](PadDetails& p) {
             typeDiscount(p, "500");
             p.t.h.tap("Save");
         },
         [](PadDetails& p) {
             ASSERT_EQ(p.order->activeDiscounts().size(), 1u) << "one discount, taken once";
             EXPECT_EQ(p.order->activeDiscounts().front()->amount(), 500);
         }},
        {"discount, cancelled", [](PadDetails& p) { p.t.h.tap("Discount"); },
         [](PadDetails& p) {
             // Cancelling an empty discount raises the greater-than-0 alert. Clicking its first
             // button closes the sheet with no discount made.
             cancel(p);
             ASSERT_TRUE(p.t.h.hasAlert());
             EXPECT_EQ(p.t.h.frontAlert().message(), "Discount amount must be greater than 0");
             p.t.h.clickAlert(0);
         },
         [](PadDetails& p) { EXPECT_TRUE(p.order->discounts().empty()); }, true},
        {"customer picked", [](PadDetails& p) { p.t.h.tapAccessory(p.t.table(), p.customerRow()); },
         [](PadDetails& p) {
             auto& list = p.t.h.visible<ui::TableViewController>();
             p.t.h.tapRow(list.tableView(), {0, 0});
         },
         [](PadDetails& p) {
             EXPECT_EQ(p.order->customerId(), "C1");
             EXPECT_EQ(p.order->name(), "Dana Cruz");
             EXPECT_EQ(p.t.rowText({0, 0}, OrderDetailsViewController::kValueTag), "Dana Cruz");
         }},
        {"customer list left", [](PadDetails& p) { p.t.h.tapAccessory(p.t.table(), p.customerRow()); },
         [](PadDetails& p) { p.t.h.tap("Back"); },
         [](PadDetails& p) { EXPECT_EQ(p.order->customerId(), std::nullopt); }},
        {"void all, a manager says yes",
         [](PadDetails& p) {
             // Signs in U-GUS and reopens the details under that user before voiding. The number
             // typed into textNumber then answers the prompt.
             p.t.signIn("U-GUS");
             p.t.detailsInPanes(p.order);
             p.t.h.tap("Void All Items");
             p.t.h.clickAlert("Yes");
         },
         [](PadDetails& p) {
             p.t.h.type(p.t.h.outlet<ui::TextField>("textNumber"), "1002");
             p.t.h.tap("Done");
         },
         [](PadDetails& p) {
             EXPECT_TRUE(p.order->isEmpty());
             EXPECT_EQ(p.t.navigation->topViewController(), p.t.host.get()) << "back on the order";
         }},
        {"void all, cancelled",
         [](PadDetails& p) {
             p.t.signIn("U-GUS");
             p.t.detailsInPanes(p.order);
             p.t.h.tap("Void All Items");
             p.t.h.clickAlert("Yes");
         },
         cancel, [](PadDetails& p) { EXPECT_FALSE(p.order->isEmpty()); }, true},
        {"comp comment, saved",
         [](PadDetails& p) {
             p.t.h.tap("Comp All Items");
             // The fake list answers as if comp C-MGR were chosen by U-BOB. Because comp comments
             // are on, a text prompt for the comment follows.
             p.compList().answer(std::string("C-MGR"), std::string("U-BOB"));
             p.t.h.runUntilIdle();
         },
         [](PadDetails& p) {
             p.t.h.type(*p.t.h.visible<TextViewController>().textView(), "birthday");
             p.t.h.tap("Save");
         },
         [](PadDetails& p) {
             EXPECT_EQ(p.order->selections().front()->compDescription(), "birthday");
             EXPECT_EQ(p.t.navigation->topViewController(), p.t.detailsScreen.get()) << "the comp list is gone";
         }},
        {"comp comment, cancelled",
         [](PadDetails& p) {
             p.t.h.tap("Comp All Items");
             p.compList().answer(std::string("C-MGR"), std::string("U-BOB"));
             p.t.h.runUntilIdle();
         },
         cancel,
         [](PadDetails& p) {
             // Cancelling the comment keeps the comp on the line but leaves its description empty.
             EXPECT_EQ(p.order->selections().front()->compName(), "Manager");
             EXPECT_EQ(p.order->selections().front()->compDescription(), std::nullopt);
         },
         true},
        {"split, cancelled", [](PadDetails& p) { p.t.h.tap("Split"); }, cancel,
         [](PadDetails& p) { EXPECT_EQ(p.order->activeSelections().size(), 2u); }, true},
    };
    // Each prompt runs once for each way it allows, each time on a fresh PadDetails. A failing
    // ASSERT ends the whole test, not just that run.
    for (const Prompt& prompt : prompts)
        for (CancelWay way : {CancelWay::Tap, CancelWay::Escape, CancelWay::Beside}) {
            if (way != CancelWay::Tap && !prompt.cancels) continue;
            SCOPED_TRACE(std::string(prompt.what) + (way == CancelWay::Escape   ? " by Escape"
                                                     : way == CancelWay::Beside ? " by a click beside the sheet"
                                                                                : ""));
            // Set before the run, because cancel reads it during leave.
            cancelWay = way;
            PadDetails p;
            prompt.open(p);
            p.t.h.runUntilIdle();
            // The open step must leave no alert. If one is up, its message shows in the failure.
            ASSERT_FALSE(p.t.h.hasAlert()) << p.t.h.frontAlert().message().value_or("");
            ASSERT_NE(p.sheet(), nullptr) << "the prompt opens as a sheet over the panes";
            prompt.leave(p);
            p.t.h.runUntilIdle();
            EXPECT_FALSE(p.t.h.hasAlert()) << p.t.h.frontAlert().message().value_or("");
            EXPECT_EQ(p.sheet(), nullptr) << "the sheet closed";
            // After closing, the pane shows either the details or, after a void all, the order
            // itself.
            EXPECT_TRUE(p.t.navigation->topViewController() == p.t.detailsScreen.get() ||
                        p.t.navigation->topViewController() == p.t.host.get());
            prompt.check(p);
        }
}

// A sheet is modal, as the pad's are: a tap beside it reaches nothing under it but is the sheet's
// Cancel, asking what Cancel asks; then the panes answer again.
TEST(PadOrderDetails, ASheetKeepsThePanesStillUntilItCloses) {
    // Compares golden pictures of the plain details and of the open discount sheet with 250 typed.
    PadDetails p;
    EXPECT_TRUE(ui::test::matchesGolden(p.picture(), "order_details_pad"));
    p.t.h.tap("Discount");
    ASSERT_NE(p.sheet(), nullptr);
    typeDiscount(p, "250");
    EXPECT_TRUE(ui::test::matchesGolden(p.picture(), "order_details_pad_discount"));

    // The pointer clicks through the screen's fingerprinted regions on its own clock. Each click
    // is a press, a release 0.1 later, then a one-second step before the next, and runUntilIdle
    // lets the result settle.
    double now = 100;
    ui::render::PointerInput pointer([&p] { return ui::render::fingerprintScreen(p.t.h.app()).regions; });
    auto click = [&](ui::Point at) {
        pointer.press(at, now);
        now += 0.1;
        pointer.release(at, now, 1);
        now += 1;
        p.t.h.runUntilIdle();
    };
    ui::View& voidTool = p.t.h.viewWithText("Void All Items");
    // Clicks the centre of the Void All Items tool, converted to window coordinates. While the
    // sheet is up, the click raises the sheet's cancel alert instead of reaching the tool.
    click(voidTool.convertRect(voidTool.bounds(), nullptr).center());
    ASSERT_TRUE(p.t.h.hasAlert());
    EXPECT_EQ(p.t.h.frontAlert().message(), "Discount amount must be greater than 0")
        << "the sheet's Cancel, not the tool under the sheet";
    p.t.h.clickAlert(0);
    EXPECT_EQ(p.sheet(), nullptr);
    EXPECT_TRUE(p.order->discounts().empty());
    // The same point, once the sheet is gone, reaches the tool, which asks for confirmation before
    // voiding everything.
    click(voidTool.convertRect(voidTool.bounds(), nullptr).center());
    ASSERT_TRUE(p.t.h.hasAlert()) << "the panes answer once the sheet is gone";
    EXPECT_EQ(p.t.h.frontAlert().message(), "Are you sure you want to void all items in this order?");
}

} // namespace
} // namespace tavlo::screens::test
