// The day's and one order's payment lists: the open batch's payments of the chosen tender, the
// refusal to edit what the card host cannot adjust, "New Payment" and Cancel, and the day list as
// it looks with a voided and an adjusted payment.
#include "PaymentsTerminal.h"
#include "platform/ui/render/Snapshot.h"
#include "support/TimeZoneScope.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::PaymentsTerminal;

// The terminal is default-built; pickTender selects a tender in the day list's payTypes control by
// its title.
class PaymentsListsTest : public ::testing::Test {
protected:
    AdminPaymentsViewController& dayList() { return dynamic_cast<AdminPaymentsViewController&>(*t.list); }
    void pickTender(const std::string& title) { t.h.pickSegment(*dayList().payTypes(), title); }

    PaymentsTerminal t;
};

TEST_F(PaymentsListsTest, TheDayListShowsTheOpenBatchsPaymentsOfTheChosenTender) {
    // Yesterday's order, in a closed batch, is not listed.
    t.store.addStoreBatch("DAY-0", Date(1'699'900'000.0), Date(1'699'990'000.0));
    t.store.save();
    // The old order is built and written straight into the context, with its batch set to DAY-0 by
    // hand.
    auto yesterday = std::make_shared<Order>(&t.context());
    yesterday->setRemoteId(std::string("1-1699950000-1"));
    yesterday->setName(std::string("Table 9"));
    yesterday->setBatchId(std::string("DAY-0"));
    auto old = tavlo::test::salesday::payment("P-OLD", Payment::kCash, 900);
    old->setCreatedBy(std::string("U-PAT"));
    yesterday->addPayment(old);
    yesterday->write(t.context());
    // Today's order holds 500 in cash and two card sales of 400 and 334, listed below as $5.00,
    // $4.00 and $3.34.
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.addCardSale("P-CARD1", 400);
    t.addCardSale("P-CARD2", 334);
    t.storeOrder();

    t.openDayList();
    EXPECT_EQ(t.list->title(), "Payments");
    std::vector<std::string> segments;
    for (int i = 0; i < dayList().payTypes()->numberOfSegments(); ++i)
        segments.push_back(dayList().payTypes()->titleForSegment(i));
    // The terminal's tenders in their order; no gift on a terminal that is its own till.
    EXPECT_EQ(segments, (std::vector<std::string>{"Cash", "Credit", "Tab", "Debit", "Check", "Room Charge", "Other"}));
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Cash $5.00"}));
    EXPECT_EQ(t.cell(0, 0).orderLabel().text(), "Table 1");

    // Picking a tender reloads the rows: Credit shows both card sales, Tab shows none.
    pickTender("Credit");
    EXPECT_EQ(dayList().currentType(), Payment::kCredit);
    // By the gateway's reference.
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Credit $4.00", "Credit $3.34"}));
    pickTender("Tab");
    EXPECT_TRUE(t.rows().empty());
}

TEST_F(PaymentsListsTest, WithoutACardHostCardPaymentsAreNotAdjustable) {
    // With the card-host parameter removed, Edit on Credit is refused and leaves both the list and
    // the table out of editing, while Cash still edits.
    t.setParam("PAYMENT_CREDIT_HOST", std::nullopt);
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.addPayment("P-CARD", Payment::kCredit, 734);
    t.storeOrder();
    t.openDayList();
    pickTender("Credit");
    t.h.tap("Edit");
    EXPECT_EQ(t.frontAlert(), "Alert / These type of payments are not adjustable");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.list->isEditing());
    EXPECT_FALSE(t.table().isEditing());

    pickTender("Cash");
    t.h.tap("Edit");
    EXPECT_FALSE(t.h.hasAlert());
    EXPECT_TRUE(t.table().isEditing());
}

// Each case builds its own terminal so no payment or alert carries over; the list edits only if at
// least one payment is adjustable, so a lone card and an empty order are both refused.
TEST_F(PaymentsListsTest, TheOrderListEditsWhenOnePaymentIsAdjustable) {
    struct Case {
        const char* what;
        std::vector<int32_t> types;
        bool edits;
    };
    const Case cases[] = {{"a card alone, no card host", {Payment::kCredit}, false},
                          {"a card and cash", {Payment::kCredit, Payment::kCash}, true},
                          {"no payments", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaymentsTerminal terminal;
        terminal.setParam("PAYMENT_CREDIT_HOST", std::nullopt);
        int n = 0;
        // Payments are named P-1, P-2 and so on, each of 300.
        for (int32_t type : c.types) terminal.addPayment("P-" + std::to_string(++n), type, 300);
        terminal.storeOrder();
        terminal.openOrderList();
        terminal.h.tap("Edit");
        EXPECT_EQ(terminal.table().isEditing(), c.edits);
        // frontAlert() is expected to be empty when no alert shows.
        EXPECT_EQ(terminal.frontAlert(), c.edits ? "" : "Alert / These type of payments are not adjustable");
    }
}

TEST_F(PaymentsListsTest, WithoutPaymentTypesTheDayListSaysSoAndListsNothing) {
    // Deleting every PaymentType leaves the day list with no sections at all.
    for (const ManagedObjectPtr& type : t.context().fetchAll("PaymentType")) t.context().deleteObject(type);
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();
    t.openDayList();
    EXPECT_EQ(t.frontAlert(), "Alert / No payment types are defined, please contact support");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.table().numberOfSections(), 0);
}

TEST_F(PaymentsListsTest, NewPaymentLeadsToThePayScreenWhileTheOrderOwes) {
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();
    t.openOrderList();
    Button& pay = t.h.viewWithText<Button>("New Payment");
    EXPECT_TRUE(pay.isEnabled());
    t.h.tap(pay);
    auto& payScreen = t.h.visible<PayViewController>();
    // The order owes 1234 less the 500 cash, which is 734; the pay screen's order still holds just
    // that one payment.
    EXPECT_EQ(payScreen.order()->getDue(), 734);
    EXPECT_EQ(payScreen.order()->payments().size(), 1u);

    // A second terminal paid 1234 in full: New Payment is disabled, and Cancel tells the opener
    // once through finished.
    PaymentsTerminal paid;
    paid.addPayment("P-CASH", Payment::kCash, 1234);
    paid.storeOrder();
    paid.openOrderList();
    EXPECT_FALSE(paid.h.viewWithText<Button>("New Payment").isEnabled());
    paid.h.tap("Cancel");
    EXPECT_EQ(paid.finished, 1);
}

// The pay screen the list was opened from holds the order as it was then: a new one, for the
// order as it stands, takes its place.
TEST_F(PaymentsListsTest, NewPaymentTakesThePlaceOfThePayScreenItWasOpenedFrom) {
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();
    // The list is pushed on top of a presented pay screen; after New Payment the navigation stack
    // holds one controller, a new pay screen showing $7.34 due, not the old one.
    PayViewController& payScreen = t.present();
    t.h.runUntilIdle();
    // Instantiated from the registry by OrderTaskScreen's payments interface name, then given the
    // session and the order before the push.
    auto list = std::dynamic_pointer_cast<OrderPaymentsViewController>(
        InterfaceRegistry::shared().instantiate(OrderTaskScreen::kPaymentsInterface));
    list->setSession(t.session.get());
    list->setOrder(t.order);
    t.nav->push(list, false);
    t.h.runUntilIdle();
    t.h.tap("New Payment");
    auto& shown = t.h.visible<PayViewController>();
    EXPECT_NE(&shown, &payScreen);
    EXPECT_EQ(shown.label("lblDue")->text(), "$7.34");
    EXPECT_EQ(t.nav->viewControllers().size(), 1u);
}

TEST_F(PaymentsListsTest, APartPaymentGoesOnInTheOrdersPaymentList) {
    // With a cash-in recorded on drawer D1, the $10 goes against the 12.34 owed and leaves 2.34,
    // so the list shows one payment and finished stays 0 until Cancel.
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    t.present();
    t.h.runUntilIdle();
    t.h.tap("$10");
    t.h.tap("Process");
    t.acknowledgeAlerts();
    auto& list = t.h.visible<OrderPaymentsViewController>();
    EXPECT_EQ(t.finished, 0) << "the order still owes 2.34";
    EXPECT_EQ(list.tableView().numberOfRows(0), 1);
    t.h.tap("Cancel");
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PaymentsListsTest, CancelOnAPayScreenTheListPushedReturnsToTheList) {
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();
    OrderPaymentsViewController& list = t.openOrderList();
    t.h.tap("New Payment");
    t.h.visible<PayViewController>();
    t.h.tap("Cancel");
    // Cancel returns to the very same list object and finished stays 0: leaving the pay screen is
    // not finishing.
    EXPECT_EQ(&t.h.visibleController(), &list);
    EXPECT_EQ(t.finished, 0);

    // Paid in full from there, the opener is told.
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    // After the cash-in, New Payment followed by Process with no amount tapped pays in full, so
    // finished becomes 1.
    t.h.tap("New Payment");
    t.h.tap("Process");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.finished, 1);
}

// The day's credit payments after one was voided and the other adjusted through the list.
TEST_F(PaymentsListsTest, TheDayListWithAVoidedAndAnAdjustedPayment) {
    // UTC is pinned so that times drawn in the snapshot do not depend on the machine's time zone.
    tavlo::test::TimeZoneScope zone("UTC");
    t.grant("VOID");
    t.grant("TIP_ADJUST");
    t.addCardSale("P-CARD1", 734, 100);
    t.addCardSale("P-CARD2", 500);
    t.storeOrder();
    t.openDayList(true);
    pickTender("Credit");
    // The first credit row is voided, then the second row's tip field gets 75 in edit mode.
    t.voidRow({0, 0});
    t.acknowledgeAlerts();
    t.h.tap("Edit");
    t.h.type(t.cell(0, 1).field(PaymentCellView::kTipTag), "75");
    t.h.tap(SystemItem::Done);
    t.waitForAnswer();
    t.acknowledgeAlerts();
    // alertTexts keeps every alert shown, in order: the void's, then the adjustment's.
    EXPECT_EQ(t.alertTexts, (std::vector<std::string>{"Alert / Payment was voided", "Alert / Payment was adjusted"}));
    // A 1024 by 768 snapshot of the window is compared with the stored golden picture.
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "payments_day_list_pad"));
}

// The order's payments in the order screen's form sheet, while the table edits: the voided cash
// keeps its labels, the card shows its amount fields.
TEST_F(PaymentsListsTest, TheOrderListEditingWithAVoidedPayment) {
    tavlo::test::TimeZoneScope zone("UTC");
    t.grant("VOID");
    t.grant("TIP_ADJUST");
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    t.addCardSale("P-CARD", 734, 100);
    t.storeOrder();
    t.openOrderList();
    // The 500 cash and the 734 card cover the order's 1234, so New Payment starts disabled;
    // voiding the cash makes it owed again and enables the button.
    EXPECT_FALSE(t.h.viewWithText<Button>("New Payment").isEnabled()) << "paid in full";
    t.voidRow({0, 0});
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.h.viewWithText<Button>("New Payment").isEnabled()) << "the voided cash is owed again";
    t.h.tap("Edit");
    // Edit is tapped before the snapshot, so the golden shows the table while editing.
    EXPECT_TRUE(
        ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "payments_order_list_editing_pad"));
}

} // namespace
} // namespace tavlo::screens
