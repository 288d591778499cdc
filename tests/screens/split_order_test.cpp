/*
 * Tests the split-order sheet on a stored order that was already sent. The SplitOrder fixture
 * stores the order, opens it on the order screen, opens its details from the title and taps
 * "Split". Each test then moves lines between the source and the new orders and either sends or
 * cancels. It checks what the installed sender, the stored rows, the recipe stock, the kitchen
 * tickets and the order screen's own order end up with. FailingSender and VoidCountingSender
 * replace the fixture's sender, to fail one hand-over or to record the voids in each handed-over
 * order.
 */
#include "DetailsTerminal.h"
#include "KitchenPrinters.h"

#include "core/order/ActivityLog.h"
#include "core/order/Selection.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/Text.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/SlideView.h"
#include "support/ui/Golden.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"
#include "sync/handlers/OrderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo::screens::test {
namespace {

// Fails the hand-over of the n-th order it is given (counting from 1); takes the others.
class FailingSender : public tavlo::test::FakeOrderSender {
public:
    // `failing` counts from 1: FailingSender(2) passes the first call to the fake, fails the
    // second and passes every later one; a value below 1 never matches.
    explicit FailingSender(int failing) : failing_(failing) {}
    bool sendOrder(tavlo::Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                   Error* error) override {
        // The count rises before the comparison, so a failed call counts too and the next call is
        // not retried as the failing one.
        if (++calls_ == failing_) {
            // The alert shown after a failed send carries this message, which is what the cancel
            // test reads.
            Error::set(error, Error("StoreServerErrorDomain", -95, "No connection"));
            return false;
        }
        // Only calls that reach the base class are recorded in `orders`, so a failed hand-over
        // leaves no entry there.
        return FakeOrderSender::sendOrder(order, userId, context, error);
    }

private:
    int failing_, calls_ = 0;
};

// Order 12 (or the name given) at a table, stored as sent with Burger (its stock counted), Fries and Soda, open on the
// order screen; its details opened from the title and "Split" tapped.
class SplitOrder {
public:
    // Whatever name is given, the order is opened by remote id O-12 at location L1, and the
    // sheet's first buttons take the name ("12", "12-1").
    explicit SplitOrder(ui::DeviceIdiom idiom = ui::DeviceIdiom::Phone, const std::string& name = "12")
        : t(true, idiom) {
        // The burger's recipe is counted: 10 left.
        auto recipe = t.store->insert("Recipe");
        recipe->setValue("recipeId", "R-BURGER");
        recipe->setValue("name", "Burger");
        // Tests compare the stored `available` against 1000 to see whether the burger's stock
        // moved.
        recipe->setValue("available", 1000);
        SelectionPtr burger = t.line("Burger", 900);
        burger->setRecipeId(std::string("R-BURGER"));
        // The prices add up to 900 + 300 + 200 = 1400, the $14.00 shown for 12 before anything
        // moves.
        auto order = t.order({burger, t.line("Fries", 300), t.line("Soda", 200)});
        order->setName(name);
        order->write(*t.store.context());
        // The order is saved before the screen opens, so the cancel test can compare against the
        // stored rows.
        t.store.save();
        orderScreen = &t.open(std::string("O-12"), std::string("L1"));
        if (idiom == ui::DeviceIdiom::Tablet) t.h.tapBack(); // from the menu, pushed here without a detail pane
        t.h.tap(dynamic_cast<ui::Button&>(*orderScreen->navigationItem().titleView()));
        // Runs the loop so the details are on screen before "Split" is looked up among their
        // controls.
        t.h.runUntilIdle();
        t.h.tap("Split");
        t.h.runUntilIdle();
    }

    // All helpers reach through the visible controller, so they only work while the split sheet is
    // on top.
    SplitViewController& split() { return t.h.visible<SplitViewController>(); }
    std::vector<std::string> buttonTitles() {
        std::vector<std::string> titles;
        // The strip's first button is "Split", followed by one button per order; a button without
        // a title reads as "".
        for (const auto& button : split().slideView()->buttons()) titles.push_back(button->title().value_or(""));
        return titles;
    }
    ui::Button& button(const std::string& title) { return *split().slideView()->getButton(title); }
    // Selects the rows shown and taps the order's button.
    void move(const std::vector<int>& rows, const std::string& to) {
        // Rows index section 0 of the order currently shown, so after a move the remaining rows
        // shift up.
        for (int row : rows) t.h.tapRow(split().tableView(), {0, row});
        t.h.tap(button(to));
        t.h.runUntilIdle();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        // Reads the order the sheet currently shows, which is not always the source.
        for (const auto& line : split().order()->activeSelections()) names.push_back(line->name().value_or(""));
        return names;
    }
    std::vector<std::string> activeNames(const Order& order) {
        std::vector<std::string> names;
        for (const auto& line : order.activeSelections()) names.push_back(line->name().value_or(""));
        return names;
    }
    int64_t counter(const char* name) {
        // Reads a stored sequence counter as a number; a missing value reads as 0.
        return longLongValue(DBHelper::getValue(name, t.store.context().get()).value_or("0"));
    }

    DetailsTerminal t;
    OrderViewController* orderScreen = nullptr;
};

TEST(SplitOrder, OpensOnTheSourceAndOneNewOrderAndAddsMore) {
    SplitOrder s;
    EXPECT_EQ(s.split().title(), "Split Order");
    EXPECT_EQ(s.buttonTitles(), (std::vector<std::string>{"Split", "12", "12-1"}));
    // The button of the order being shown is disabled; tapping another order's button shows that
    // order instead.
    EXPECT_FALSE(s.button("12").isEnabled()) << "the order shown";
    s.t.h.tap(s.button("Split"));
    s.t.h.tap(s.button("Split"));
    EXPECT_EQ(s.buttonTitles(), (std::vector<std::string>{"Split", "12", "12-1", "12-2", "12-3"}));
    EXPECT_TRUE(s.split().original()->split());
    // The sheet splits a copy, so the order screen's order stays untouched until the send reports
    // back.
    EXPECT_NE(s.split().original(), s.orderScreen->order()) << "the screen works on a copy";
}

TEST(SplitOrder, SelectedLinesMoveWithLineIdsAndSendReportsTheSourceToTheOrderScreen) {
    SplitOrder s;
    const int64_t orders = s.counter("IPHONE_SEQUENCE_NUMBER_ORDER");
    const int64_t lines = s.counter("IPHONE_SEQUENCE_NUMBER_SELECTION");
    s.move({0, 1}, "12-1");
    EXPECT_EQ(s.shownNames(), std::vector<std::string>{"Soda"});
    // Two moved lines take two new line ids; the order counter stays put because 12-1's id was
    // taken when the sheet opened.
    EXPECT_EQ(s.counter("IPHONE_SEQUENCE_NUMBER_SELECTION"), lines + 2) << "a moved line's id is a line id";
    EXPECT_EQ(s.counter("IPHONE_SEQUENCE_NUMBER_ORDER"), orders);
    s.t.h.tap(s.button("12-1"));
    EXPECT_EQ(s.shownNames(), (std::vector<std::string>{"Burger", "Fries"}));
    EXPECT_FALSE(s.button("12-1").isEnabled());
    EXPECT_TRUE(s.button("12").isEnabled());
    const std::shared_ptr<Order> moved = s.split().splits().front();
    // No moved line keeps the remote id of any source line, including those the source later
    // deletes.
    for (const auto& line : moved->activeSelections())
        for (const auto& source : s.orderScreen->order()->selections()) EXPECT_NE(line->remoteId(), source->remoteId());

    s.t.h.tap("Send");
    s.t.h.runUntilIdle();
    EXPECT_NE(dynamic_cast<OrderDetailsViewController*>(&s.t.h.visibleController()), nullptr) << "the sheet is gone";
    // The sender sees the source first, then 12-1.
    ASSERT_EQ(s.t.sender->orders.size(), 2u) << "12 and 12-1; the empty new orders stay unsent";
    EXPECT_EQ(s.t.sender->orders[0].remoteId, "O-12");
    EXPECT_EQ(s.t.sender->orders[1].remoteId, moved->remoteId());
    EXPECT_EQ(s.activeNames(*s.orderScreen->order()), std::vector<std::string>{"Soda"})
        << "the order screen voids the lines that moved";
    // Each of the two lines that left 12 is kept as a deleted selection on it.
    EXPECT_EQ(s.orderScreen->order()->deletedSelections().size(), 2u);
    EXPECT_EQ(moved->seats(), 0) << "the table's two guests are counted once, on 12";
    EXPECT_EQ(s.orderScreen->order()->seats(), 2);
}

// Counts the voids of lines in the orders handed over.
class VoidCountingSender : public tavlo::test::FakeOrderSender {
public:
    bool sendOrder(tavlo::Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                   Error* error) override {
        for (const ActivityLog& entry : order.logs())
            if (entry.action() == "removeMainSelection")
                voided.push_back(order.remoteId().value_or("") + " " + entry.name().value_or(""));
        return FakeOrderSender::sendOrder(order, userId, context, error);
    }
    std::vector<std::string> voided;
};

TEST(SplitOrder, AMovedLineIsVoidedOnceAndKeepsItsStock) {
    SplitOrder s;
    auto sender = std::make_shared<VoidCountingSender>();
    // Replaces the fixture's sender for this test only.
    OrderSender::install(sender);
    auto available = [&s] { return s.t.store.row("Recipe", "recipeId", "R-BURGER")->int32("available"); };
    s.move({0}, "12-1");
    EXPECT_EQ(available(), 1000);
    s.t.h.tap("Send");
    s.t.h.runUntilIdle();
    EXPECT_EQ(available(), 1000) << "the burger is still sold, in 12-1";
    EXPECT_EQ(sender->voided, std::vector<std::string>{"O-12 Burger"});
    EXPECT_EQ(s.activeNames(*s.orderScreen->order()), (std::vector<std::string>{"Fries", "Soda"}));
    // The order screen sends the order again as it leaves: no second void.
    s.orderScreen->send();
    s.t.h.runUntilIdle();
    EXPECT_EQ(sender->voided, std::vector<std::string>{"O-12 Burger"});
    EXPECT_EQ(available(), 1000);
}

// The grill made the burger for 12; moved to 12-1 it is still to be eaten. The split prints no
// void for it, and nothing for 12-1 (its copy of the line went to the kitchen before): the grill's
// next ticket is the burger ordered after the split.
TEST(SplitOrder, ASentLineThatMovesIsNoVoidForTheKitchen) {
    SplitOrder s;
    KitchenPrinters kitchen(s.t.store);
    kitchen.add("Grill", {"R-BURGER"});
    // The burger leaves 12 after it was sent, so the kitchen already made it.
    s.move({0}, "12-1");
    s.t.h.tap("Send");
    s.t.h.runUntilIdle();
    ASSERT_FALSE(s.t.h.hasAlert()) << s.t.h.frontAlert().message().value_or("");
    // The new burger is given its own remote id, so it is a fresh line on 12 and not the moved
    // one.
    SelectionPtr another = s.t.newLine("Burger", 900);
    another->setRecipeId(std::string("R-BURGER"));
    another->setRemoteId(std::string("S-Burger-2"));
    s.orderScreen->order()->addSelection(another, s.t.session.get());
    s.orderScreen->send();
    s.t.h.runUntilIdle();

    const std::vector<std::string> tickets = kitchen.tickets("Grill", 1);
    ASSERT_FALSE(tickets.empty());
    const std::string& first = tickets.front();
    EXPECT_EQ(first.find("VOID"), std::string::npos) << first;
    // The ticket names the order 12 on a line of its own and holds only the one new burger.
    EXPECT_NE(first.find("\n12\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\n1-Burger \n"), std::string::npos) << first;
    EXPECT_EQ(first.find("12-1"), std::string::npos) << first;
}

TEST(SplitOrder, ALiteTerminalQueuesTheSourceAndTheNewOrderWithItsLines) {
    SplitOrder s;
    // The order handler of a lite terminal (not running: rows stay queued) behind the sender.
    struct LiteHandler {
        LiteHandler() {
            OrderHandler::getInstance(DBHelper::sharedStore(), "http://127.0.0.1:9/xml", 60, true);
            // The application shell's sender now goes through this lite handler, so sends become
            // queued rows.
            OrderSender::install(AppShell::orderSender());
        }
        ~LiteHandler() {
            // Clears the installed sender and then releases the handler, so later tests start
            // without either.
            OrderSender::install(nullptr);
            OrderHandler::releaseInstance();
        }
    } handler;
    s.move({0, 2}, "12-1");
    const std::string moved = s.split().splits().front()->remoteId().value_or("");
    s.t.h.tap("Send");
    s.t.h.runUntilIdle();
    std::vector<std::string> queued;
    for (const auto& row : s.t.store->fetch(OrderQueue::kEntityName, "type == %@", std::string(OrderQueue::kOrder)))
        queued.push_back(row->text("remoteId").value_or(""));
    std::vector<std::string> sent{"O-12", moved};
    // Both lists are sorted, so the test does not depend on queue order.
    std::sort(queued.begin(), queued.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(queued, sent);
    auto stored = s.t.store->fetchFirst("Order", "remoteId == %@", moved);
    ASSERT_NE(stored, nullptr);
    Order newOrder(s.t.store.context().get());
    // Reads the new order back from its stored row to see what the queue will send.
    newOrder.read(*stored);
    EXPECT_EQ(s.activeNames(newOrder), (std::vector<std::string>{"Burger", "Soda"}));
    EXPECT_EQ(newOrder.name(), "12-1");
    EXPECT_EQ(s.activeNames(*s.orderScreen->order()), std::vector<std::string>{"Fries"});
}

TEST(SplitOrder, ALineCanMoveBackToTheSource) {
    SplitOrder s;
    s.move({2}, "12-1");
    s.t.h.tap(s.button("12-1"));
    // Soda goes to 12-1 and back again; 12-1 is left empty, and the source shows its lines in
    // their first order.
    s.move({0}, "12");
    EXPECT_TRUE(s.split().order()->isEmpty());
    s.t.h.tap(s.button("12"));
    EXPECT_EQ(s.shownNames(), (std::vector<std::string>{"Burger", "Fries", "Soda"}));
}

TEST(SplitOrder, CancelBeforeAnySendLeavesTheOrderAsItWas) {
    SplitOrder s;
    s.move({0, 1}, "12-1");
    s.t.h.tap("Cancel");
    s.t.h.runUntilIdle();
    EXPECT_NE(dynamic_cast<OrderDetailsViewController*>(&s.t.h.visibleController()), nullptr) << "back on the details";
    EXPECT_TRUE(s.t.sender->orders.empty());
    EXPECT_EQ(s.activeNames(*s.orderScreen->order()), (std::vector<std::string>{"Burger", "Fries", "Soda"}));
    // After a cancel, no order other than O-12 is stored, so the new orders leave nothing behind.
    EXPECT_EQ(s.t.store->fetch("Order", "remoteId != %@", std::string("O-12")).size(), 0u);
}

TEST(SplitOrder, CancelAfterAFailedSecondSendLosesNoLine) {
    SplitOrder s;
    // The source is hand-over 1; 12-1 is hand-over 2, so 12-1 is the one that fails.
    auto failing = std::make_shared<FailingSender>(2);
    OrderSender::install(failing);
    s.move({0}, "12-1");
    s.t.h.tap(s.button("Split"));
    // Tapping Split leaves 12 shown, so row 0 is now Fries and it goes to 12-2.
    s.move({0}, "12-2");
    s.t.h.tap("Send");
    s.t.h.runUntilIdle();
    ASSERT_TRUE(s.t.h.hasAlert());
    EXPECT_EQ(s.t.h.frontAlert().message(), "No connection");
    s.t.h.clickAlert("Ok");
    ASSERT_EQ(failing->orders.size(), 1u) << "the source went; 12-1 failed, so 12-2 was not tried";
    s.t.h.tap("Cancel");
    s.t.h.runUntilIdle();

    EXPECT_EQ(s.activeNames(*s.orderScreen->order()), std::vector<std::string>{"Soda"})
        << "the source as sent reaches the order screen";
    std::vector<std::string> kept;
    // The names on all stored orders other than O-12 are pooled and sorted, so the test does not
    // check which order holds which line.
    for (const auto& row : s.t.store->fetch("Order", "remoteId != %@", std::string("O-12"))) {
        Order stored(s.t.store.context().get());
        stored.read(*row);
        for (const auto& name : s.activeNames(stored)) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"Burger", "Fries"})) << "each moved line is on a stored order";
}

// Under each order's button its total, following the lines that move; on the pad's sheet the strip
// is as wide as the sheet.
TEST(SplitOrder, EachPartShowsItsTotalUnderItsButton) {
    SplitOrder s(ui::DeviceIdiom::Tablet);
    auto total = [&](const std::string& order) {
        ui::View* shown = s.button(order).viewWithTag(SplitViewController::kTotalTag);
        // "(none)" stands for a button that carries no total view.
        return shown ? shown->displayedText().value_or("") : std::string("(none)");
    };
    EXPECT_EQ(total("12"), "$14.00");
    EXPECT_EQ(total("12-1"), "$0.00");
    s.move({0, 2}, "12-1");
    // Moving Burger (900) and Soda (200) leaves Fries at 300 on 12 and puts 1100, $11.00, on 12-1.
    EXPECT_EQ(total("12"), "$3.00");
    EXPECT_EQ(total("12-1"), "$11.00");
    // The scroll view spans the whole slide view, so the strip is as wide as the sheet.
    EXPECT_EQ(s.split().slideView()->scroll().frame().width(), s.split().slideView()->frame().width());
    EXPECT_TRUE(ui::test::matchesGolden(s.t.picture(), "split_order_pad"));
}

// A table's name and its parts' names ("Table 1-1") show whole on the strip, on the pad and on
// the phone; a name too long for its column is shortened in the middle, within the column, so that
// the part's number still shows and no neighbour covers it.
TEST(SplitOrder, TheStripShowsTheOrdersNamesWhole) {
    for (ui::DeviceIdiom idiom : {ui::DeviceIdiom::Tablet, ui::DeviceIdiom::Phone}) {
        const std::string device = idiom == ui::DeviceIdiom::Tablet ? "pad" : "phone";
        SCOPED_TRACE(device);
        SplitOrder s(idiom, "Table 1");
        // A second Split adds "Table 1-2", making three order buttons.
        s.t.h.tap("Split");
        s.t.h.runUntilIdle();
        EXPECT_EQ(s.buttonTitles(), (std::vector<std::string>{"Split", "Table 1", "Table 1-1", "Table 1-2"}));
        ui::test::DrawnWords drawn = ui::test::drawWords(s.t.h.window());
        EXPECT_EQ(drawn.notWhole, std::vector<std::string>{});
        EXPECT_TRUE(ui::test::matchesGolden(drawn.picture, "split_order_names_" + device));
    }
    SplitOrder s(ui::DeviceIdiom::Phone, "Table 1 Smith");
    const std::vector<std::shared_ptr<ui::Button>>& buttons = s.split().slideView()->buttons();
    // Starts after "Split" and stops one short of the end, so every button checked has a
    // right-hand neighbour.
    for (size_t at = 1; at + 1 < buttons.size(); ++at) {
        ui::View* name = buttons[at]->viewWithTag(SplitViewController::kNameTag);
        ASSERT_NE(name, nullptr);
        // Converts the name label into the button's parent's coordinates, where the next button's
        // frame is given.
        const ui::Rect shown = name->convertRect(name->bounds(), buttons[at]->superview());
        EXPECT_LE(shown.maxX(), buttons[at + 1]->frame().minX()) << "a name ends before the next button";
    }
    ui::test::DrawnWords drawn = ui::test::drawWords(s.t.h.window());
    // rfind at 0 is a prefix test: no shortened word may start with the whole name, so any cut
    // falls inside it.
    for (const std::string& cut : drawn.notWhole) EXPECT_EQ(cut.rfind("Table 1 Smith", 0), std::string::npos) << cut;
    ui::test::writeTestPicture(drawn.picture, "split_order_long_names_phone");
}

TEST(SplitOrder, LooksRight) {
    SplitOrder s;
    s.move({1}, "12-1");
    // Selects the first row so the golden picture shows a selected line.
    s.t.h.tapRow(s.split().tableView(), {0, 0});
    s.t.h.runUntilIdle();
    EXPECT_TRUE(ui::test::matchesGolden(s.t.picture(), "split_order_phone"));
}

} // namespace
} // namespace tavlo::screens::test
