// Voids from the payment list: what a voided row shows and allows, the cash a closed drawer count
// holds, the authorisation of a user without the right, the card void at the loopback gateway and
// what is left when the gateway or the order send refuses.
#include "PaymentsTerminal.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/pay/PayViewController.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::PaymentsTerminal;
using Answer = gatewaysim::Answer;

// Tests of voiding and refunding payments from the order list, run through a PaymentsTerminal.
// Each test first seeds payments with addPayment or addCardSale, then calls storeOrder to persist
// them, then openOrderList to show the list, and drives it with swipes, taps and alert clicks
// through the harness h. The results are read back from the stored payment (voided,
// voidBy.userId), the order's closed field, the orders the sender captured, the loopback gateway's
// request counts and kept records, and the cell labels. Gateway scripts, parameters and sender
// failures are set before the action they should affect.
class PaymentsVoidTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so each test starts from its own terminal, store
    // and gateway.
    PaymentsTerminal t;
};

TEST_F(PaymentsVoidTest, AVoidedRowShowsVoidedAndCannotBeSwipedOrEdited) {
    // The last argument is a tip: the 734 sale with a 100 tip shows a total of $8.34 and a tip
    // field of $1.00 below.
    t.addCardSale("P-CARD", 734, 100);
    // Voided by U-ANN before the order is stored, so the list opens with the row already voided.
    t.addPayment("P-CASH", Payment::kCash, 500)->voidPayment(std::string("U-ANN"));
    t.storeOrder();
    t.openOrderList();
    // Sections by tender: cash (1), then credit (2).
    ASSERT_EQ(t.rows(), (std::vector<std::string>{"Cash $5.00", "Credit $7.34"}));
    // Section 0 is cash, per the row order asserted above, so this is the voided cash row.
    PaymentCellView& voided = t.cell(0, 0);
    EXPECT_FALSE(voided.voidedLabel().isHidden());
    EXPECT_EQ(voided.voidedLabel().text(), "VOIDED");
    // No delete confirmation title means the row offers no swipe action, so the harness's swipe
    // throws.
    EXPECT_FALSE(t.table().deleteConfirmationTitle({0, 0}));
    EXPECT_THROW(t.h.swipeDelete(t.table(), {0, 0}), ui::test::HarnessError);

    PaymentCellView& card = t.cell(1, 0);
    EXPECT_TRUE(card.voidedLabel().isHidden());
    EXPECT_EQ(t.table().deleteConfirmationTitle({1, 0}), "Void");
    EXPECT_TRUE(card.adjustable());
    // The reference is read back from the stored payment, so the check does not depend on which id
    // the gateway issued.
    EXPECT_EQ(card.detailLabel().text(),
              "Credit: Visa (ref: " + t.storedPayment("P-CARD")->text("transactionId").value_or("") +
                  ", last 4: 1111)");
    EXPECT_EQ(card.totalLabel().text(), "$8.34");
    EXPECT_EQ(card.userLabel().text(), "Pat");

    // While the table edits, the voided row keeps its labels; the card row shows its fields.
    t.grant("TIP_ADJUST");
    t.h.tap("Edit");
    EXPECT_FALSE(voided.valueLabel(PaymentCellView::kTipTag).isHidden());
    EXPECT_TRUE(voided.field(PaymentCellView::kTipTag).isHidden());
    // The voided row's tip field stays hidden and has no delegate, so its tip is not editable.
    EXPECT_EQ(voided.field(PaymentCellView::kTipTag).delegate(), nullptr);
    EXPECT_FALSE(card.field(PaymentCellView::kTipTag).isHidden());
    EXPECT_EQ(card.field(PaymentCellView::kTipTag).text(), "$1.00");
}

TEST_F(PaymentsVoidTest, CashOfAClosedDrawerCountIsRefusedWithTheCashMessage) {
    t.grant("VOID");
    // The trailing "D1" attaches the cash to a drawer count, which the assertion below expects to
    // be Till B's open one.
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    t.storeOrder();
    ManagedObjectPtr count = t.storedPayment("P-CASH")->toOne("cashInOut");
    ASSERT_TRUE(count) << "the payment belongs to Till B's open count";
    // Setting outDate closes the count, and the save lets the list read it as cashed out.
    count->setValue("outDate", Date::now());
    t.store.save();

    t.openOrderList();
    EXPECT_EQ(t.cell(0, 0).detailLabel().text(), "Cash: Till B");
    EXPECT_EQ(t.h.swipeDelete(t.table(), {0, 0}), "Void");
    // swipeDelete only opens the confirmation; this click answers it and starts the void.
    t.h.clickAlert("Void"); // the question before it
    EXPECT_EQ(t.frontAlert(), "Alert / Unable to void payment as it was part of a previous cash drawer cash out or was "
                              "already voided");
    t.acknowledgeAlerts();
    // The refusal leaves the store untouched, sends no order and leaves the row unvoided.
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided"));
    EXPECT_TRUE(t.sender->orders.empty());
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden());
}

TEST_F(PaymentsVoidTest, WithoutTheRightTheAuthoriserVoidsAndIsRecorded) {
    // No right is granted here, so the void has to go through the authorisation prompt.
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    // The order is closed before it is stored, so the reopening on void can be checked.
    t.order->setClosed(Date::now());
    t.storeOrder();
    t.openOrderList();
    t.voidRow({0, 0});

    auto& prompt = t.h.visible<AuthenticateViewController>();
    EXPECT_EQ(prompt.title(), "Void Payment");
    EXPECT_EQ(prompt.permissions(), (std::vector<std::string>{"VOID_CASH"}));
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided")) << "nothing happens before the authorisation";
    // The code typed in textNumber authorises as the user recorded below, U-MAX, not as the
    // signed-in user.
    t.h.type(t.h.outlet<TextField>("textNumber"), "1005");
    t.h.tap("Done");

    EXPECT_EQ(&t.h.visibleController(), t.list.get()) << "the prompt is gone";
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was voided");
    t.acknowledgeAlerts();
    ManagedObjectPtr stored = t.storedPayment("P-CASH");
    EXPECT_FALSE(stored->isNil("voided"));
    EXPECT_EQ(stored->text("voidBy.userId"), "U-MAX");
    // A void reopens the order it belongs to.
    EXPECT_TRUE(stored->toOne("order")->isNil("closed")) << "the order is open again";
    ASSERT_EQ(t.sender->orders.size(), 1u);
    // The order sent is this payment's own order.
    EXPECT_EQ(t.sender->orders[0].remoteId, t.order->remoteId());
    EXPECT_FALSE(t.cell(0, 0).voidedLabel().isHidden());
}

TEST_F(PaymentsVoidTest, AVoidIsAskedForFirstAndCancelLeavesThePayment) {
    t.grant("VOID_CREDIT");
    t.addCardSale("P-CARD", 1234);
    t.storeOrder();
    t.openOrderList();
    EXPECT_EQ(t.h.swipeDelete(t.table(), {0, 0}), "Void");
    ASSERT_TRUE(t.h.hasAlert());
    // The question shows the amount in dollars: 1234 cents reads as $12.34.
    EXPECT_EQ(t.frontAlert(), "Void Payment / Void this payment of $12.34? A void cannot be taken back.");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Void"}));
    t.h.clickAlert("Cancel");
    // Lets the dismissal finish before the alert and the gateway are checked.
    t.h.runUntilIdle();
    EXPECT_FALSE(t.h.hasAlert());
    // Cancel stops the void before any request reaches the gateway.
    EXPECT_EQ(t.gateway.requestCount("Void"), 0u);
    EXPECT_TRUE(t.storedPayment("P-CARD")->isNil("voided"));
    // The row still offers the void afterwards.
    EXPECT_EQ(t.table().deleteConfirmationTitle({0, 0}), "Void");
}

TEST_F(PaymentsVoidTest, ALiteCardVoidGoesToTheGatewayThenTheOrderIsReopenedAndSent) {
    t.grant("VOID_CREDIT");
    t.addCardSale("P-CARD", 1234);
    t.order->setClosed(Date::now());
    t.storeOrder();
    const std::string reference = t.storedPayment("P-CARD")->text("transactionId").value_or("");
    t.openOrderList();
    t.voidRow({0, 0});

    EXPECT_EQ(t.frontAlert(), "Alert / Payment was voided");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.gateway.requestCount("Void"), 1u);
    // The gateway's kept record of the charge is marked voided at the host.
    EXPECT_TRUE(t.gateway.kept().at(0).voided);
    ManagedObjectPtr stored = t.storedPayment("P-CARD");
    EXPECT_FALSE(stored->isNil("voided"));
    // With VOID_CREDIT granted, no prompt appears and the void is recorded as the signed-in user.
    EXPECT_EQ(stored->text("voidBy.userId"), "U-PAT");
    EXPECT_TRUE(stored->toOne("order")->isNil("closed"));
    ASSERT_EQ(t.sender->orders.size(), 1u);
    EXPECT_EQ(t.sender->orders[0].userId, "U-PAT");
    EXPECT_EQ(t.cell(0, 0).voidedLabel().text(), "VOIDED");
    EXPECT_FALSE(t.cell(0, 0).voidedLabel().isHidden());
    EXPECT_FALSE(t.table().deleteConfirmationTitle({0, 0}));
}

// While the table edits, rows are chosen and voided together; a user without the right has the
// tender's right authorised once for all of them.
TEST_F(PaymentsVoidTest, RowsChosenWhileEditingAreVoidedTogether) {
    // One cash payment of 500 and two card sales of 400 and 334; the cards fill section 1.
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.addCardSale("P-CARD1", 400);
    t.addCardSale("P-CARD2", 334);
    t.storeOrder();
    t.openOrderList();
    t.h.tap("Edit");
    ASSERT_TRUE(t.table().allowsMultipleSelectionDuringEditing());
    t.h.tapRow(t.table(), {1, 0});
    t.h.tapRow(t.table(), {1, 1});
    t.h.tapRow(t.table(), {0, 0});
    // A second tap on the same row unchooses it, leaving only the two card rows chosen.
    t.h.tapRow(t.table(), {0, 0}); // chosen, then not
    EXPECT_EQ(t.table().indexPathsForSelectedRows().size(), 2u);
    // Compares a 1024 by 768 snapshot of the window with the stored golden image.
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "payments_order_list_chosen_pad"));

    // The button title carries the count of chosen rows.
    t.h.tap("Void (2)");
    auto& prompt = t.h.visible<AuthenticateViewController>();
    // Only card rows are chosen, so only VOID_CREDIT is asked for, once.
    EXPECT_EQ(prompt.permissions(), (std::vector<std::string>{"VOID_CREDIT"}));
    t.h.type(t.h.outlet<TextField>("textNumber"), "1005");
    t.h.tap(t.h.viewWithText<Button>("Done")); // the prompt's, not the list's
    // Waits until both gateway answers are in before the alert is read.
    t.waitForAnswer();
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was voided") << "one alert for both";
    t.acknowledgeAlerts();
    // One alert in all, not one per payment.
    EXPECT_EQ(t.alertTexts.size(), 1u);
    EXPECT_EQ(t.gateway.requestCount("Void"), 2u);
    for (const char* id : {"P-CARD1", "P-CARD2"}) {
        EXPECT_FALSE(t.storedPayment(id)->isNil("voided")) << id;
        EXPECT_EQ(t.storedPayment(id)->text("voidBy.userId"), "U-MAX") << id;
    }
    // The cash row was unchosen, so it is not voided.
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided"));
    // After the void, no row is left chosen.
    EXPECT_TRUE(t.table().indexPathsForSelectedRows().empty());
}

// What refuses, and what the list says; the payment stays as it was in the store and on screen.
TEST_F(PaymentsVoidTest, ARefusedVoidLeavesThePaymentAsItWas) {
    // what names the case in failure traces; refuse changes the terminal after the order is
    // stored; alert is the expected message; voidRequests is how many Void requests reach the
    // gateway.
    struct Case {
        const char* what;
        std::function<void(PaymentsTerminal&)> refuse;
        std::string alert;
        size_t voidRequests;
    };
    const Case cases[] = {
        {"the gateway declines",
         [](PaymentsTerminal& terminal) { terminal.gateway.script("Void", Answer::DeclineMessage, "Void refused"); },
         "Alert / Unable to void payment (Void refused)", 1},
        {"no card host", [](PaymentsTerminal& terminal) { terminal.setParam("PAYMENT_CREDIT_HOST", std::nullopt); },
         "Alert / Merchant account has not been setup", 0},
        {"the host does not know the transaction",
         [](PaymentsTerminal& terminal) {
             // An id the host does not know, saved so the lookup fails before any Void is sent,
             // hence the count of 0.
             terminal.storedPayment("P-CARD")->setValue("transactionId", "999999");
             terminal.store.save();
         },
         "Alert / Unable to find transaction", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh terminal for each case, so one case's script, parameter or edited id does not
        // carry into the next.
        PaymentsTerminal terminal;
        // The general VOID right covers the card void here, so no prompt appears.
        terminal.grant("VOID");
        terminal.addCardSale("P-CARD", 1234);
        terminal.storeOrder();
        // Called after storeOrder because the third case edits the stored payment.
        c.refuse(terminal);
        terminal.openOrderList();
        terminal.voidRow({0, 0});
        EXPECT_EQ(terminal.frontAlert(), c.alert);
        terminal.acknowledgeAlerts();
        EXPECT_EQ(terminal.gateway.requestCount("Void"), c.voidRequests);
        EXPECT_TRUE(terminal.storedPayment("P-CARD")->isNil("voided"));
        EXPECT_TRUE(terminal.sender->orders.empty());
        EXPECT_TRUE(terminal.cell(0, 0).voidedLabel().isHidden());
        EXPECT_EQ(terminal.table().deleteConfirmationTitle({0, 0}), "Void");
    }
}

TEST_F(PaymentsVoidTest, ACashVoidTheOrderSendRefusesIsNotStored) {
    t.grant("VOID");
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    t.storeOrder();
    // The order send fails. For cash, the void depends on the send, so nothing is stored as
    // voided.
    t.sender->failure = Error("Tavlo", -1, "Queue is full");
    t.openOrderList();
    t.voidRow({0, 0});
    EXPECT_EQ(t.frontAlert(), "Alert / Unable to void payment (Queue is full)");
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided"));
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden());
}

TEST_F(PaymentsVoidTest, ACardVoidWhoseOrderCannotBeSentStaysVoidedAsAtTheHost) {
    t.grant("VOID");
    t.addCardSale("P-CARD", 1234);
    t.storeOrder();
    // The same send failure, but here the host has already voided the card charge.
    t.sender->failure = Error("Tavlo", -1, "Queue is full");
    t.openOrderList();
    t.voidRow({0, 0});
    EXPECT_EQ(t.frontAlert(), "Alert / Unable to void payment (Queue is full)");
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.gateway.kept().at(0).voided);
    // The store keeps the void the host made, even though the alert reports the send's failure.
    EXPECT_FALSE(t.storedPayment("P-CARD")->isNil("voided"));
    EXPECT_FALSE(t.cell(0, 0).voidedLabel().isHidden());
}

TEST_F(PaymentsVoidTest, ASettledChargeIsNotVoidedAndItsRefundIsOffered) {
    t.grant("VOID_CREDIT");
    t.addCardSale("P-CARD", 1234);
    t.order->setClosed(Date::now());
    t.storeOrder();
    // The charge's reference, which the refund must quote.
    const std::string reference = t.gateway.kept().at(0).reference;
    // The host answers the void as already settled, which turns the void into a refund offer.
    t.gateway.script("Void", Answer::PreviouslySettled);
    t.openOrderList();
    t.voidRow({0, 0});

    // The charge stands: so does the payment, and the order is still paid.
    EXPECT_EQ(t.frontAlert(), "Alert / The card host has settled this charge: it can no longer be voided and must be "
                              "refunded");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Refund"}));
    EXPECT_TRUE(t.storedPayment("P-CARD")->isNil("voided"));
    // The order stays closed, since the charge still stands.
    EXPECT_FALSE(t.storedPayment("P-CARD")->toOne("order")->isNil("closed"));
    EXPECT_TRUE(t.sender->orders.empty());
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden());
    // No refund is sent until Refund is chosen.
    EXPECT_EQ(t.gateway.requestCount("Return"), 0u);

    // Refunded: the guest has the money back on the card, the order owes it again.
    t.h.clickAlert("Refund");
    t.h.runUntilIdle();
    // The refund's answer comes back asynchronously, so the loop runs until its alert appears.
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was refunded");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.gateway.requestCount("Return"), 1u);
    gatewaysim::GatewayRequest refund = t.gateway.requests().back();
    EXPECT_EQ(refund.fields.at("PNRef"), reference);
    // The same amount as the charge: 1234 cents sent as "12.34".
    EXPECT_EQ(refund.fields.at("Amount"), "12.34");
    // By the charge's reference, without card data: the last digits kept here are no card number.
    for (const char* card : {"CardNum", "ExpDate", "MagData"}) EXPECT_EQ(refund.fields[card], "") << card;
    ASSERT_EQ(t.gateway.kept().size(), 2u);
    EXPECT_EQ(t.gateway.kept().at(1).transType, "Return");
    // The return is kept with the charge's last four digits, 1111.
    EXPECT_EQ(t.gateway.kept().at(1).lastFour, "1111");
    ManagedObjectPtr order = t.storedPayment("P-CARD")->toOne("order");
    std::vector<int32_t> amounts;
    for (const ManagedObjectPtr& payment : order->toMany("payments")) amounts.push_back(payment->int32("subTotal"));
    std::sort(amounts.begin(), amounts.end());
    // The refund is stored as a second payment with a negated subTotal, so the order holds -1234
    // and 1234.
    EXPECT_EQ(amounts, (std::vector<int32_t>{-1234, 1234}));
    ManagedObjectPtr back = t.context().fetchFirst("Payment", "subTotal == %d", -1234);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text("number"), "1111");
    EXPECT_EQ(back->text("cardType"), "Visa");
    EXPECT_TRUE(order->isNil("closed"));
    // The charge and the refund cancel out (1234 − 1234 = 0 paid), so the order owes its full 1234
    // again.
    EXPECT_EQ(Order(*order, &t.context()).getDue(), 1234);
    ASSERT_EQ(t.sender->orders.size(), 1u);
    EXPECT_EQ(t.rows().size(), 2u);

    // Refunded once: the charge says so and offers nothing more.
    const int charged = t.rows().front() == "Credit $12.34" ? 0 : 1;
    EXPECT_FALSE(t.cell(0, charged).voidedLabel().isHidden());
    EXPECT_EQ(t.cell(0, charged).voidedLabel().text(), "REFUNDED");
    EXPECT_FALSE(t.cell(0, charged).adjustable());
    EXPECT_FALSE(t.table().deleteConfirmationTitle({0, charged}));
    EXPECT_THROW(t.h.swipeDelete(t.table(), {0, charged}), ui::test::HarnessError);
    EXPECT_EQ(t.gateway.requestCount("Return"), 1u);
    // Still one Return and one Void: the refunded row offered nothing more.
    EXPECT_EQ(t.gateway.requestCount("Void"), 1u);
}

// The seconds the wait over the list says it has waited for the card host, or -1 when it shows none.
int waitedForTheCardHost() {
    // The overlay is null when no wait is shown, and then the result is -1.
    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    int seconds = -1;
    if (!label ||
        std::sscanf(label->text().value_or("").c_str(), "Waiting for LARCH to answer (%d\u00a0s) ...", &seconds) != 1)
        return -1;
    return seconds;
}

// A silent card host: the list's void, tip adjustment and refund wait beside the window's loop,
// the seconds counted over the list, which is held still, until the silence is the answer.
TEST_F(PaymentsVoidTest, TheCardHostIsAskedBesideTheWindowWithTheWaitCounted) {
    t.grant("VOID_CREDIT");
    t.grant("TIP_ADJUST");
    t.addCardSale("P-CARD", 1234);
    t.storeOrder();
    // The same list serves every case, so each case must leave it idle and the payment unchanged.
    OrderPaymentsViewController& list = t.openOrderList();
    // request is the gateway transaction type made to hang; ask performs the action on the list;
    // said is the alert expected once the silence is taken as the answer.
    struct Case {
        const char* request;
        std::function<void()> ask;
        std::string said;
    };
    const std::string silent = "(Unable to communicate with Larch, verify Internet connection)";
    const Case cases[] = {
        {"Void",
         [this] {
             t.h.swipeDelete(t.table(), {0, 0});
             t.h.clickAlert("Void");
         },
         "Alert / Unable to void payment " + silent},
        {"Adjustment",
         [this] {
             t.h.tap("Edit");
             // A tip of 100 typed into the card row while editing.
             t.h.type(t.cell(0, 0).field(PaymentCellView::kTipTag), "100");
             t.h.tap("Done");
         },
         "Alert / Unable to adjust payment " + silent},
        {"Return",
         [this] {
             // Void answers settled so that a refund is offered; only the Return is scripted to
             // hang.
             t.gateway.script("Void", Answer::PreviouslySettled);
             t.h.swipeDelete(t.table(), {0, 0});
             t.h.clickAlert("Void");
             // Waits for the settled answer to the void before Refund is clicked.
             t.waitForAnswer();
             t.h.clickAlert("Refund");
         },
         "Alert / Unable to refund payment " + silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Scripted before ask so that this case's request hangs.
        t.gateway.script(c.request, Answer::Hang);
        c.ask();
        t.h.runUntilIdle();
        // Waits until the overlay has counted at least one second.
        ASSERT_TRUE(test::runUntil(t.h, [] { return waitedForTheCardHost() >= 1; })) << "the window counts";
        EXPECT_TRUE(list.isCalling());
        // While the host is silent, the rows, the Cancel button and any alert are all held back.
        EXPECT_FALSE(list.view()->isUserInteractionEnabled()) << "the rows wait too";
        EXPECT_FALSE(list.navigationItem().leftBarButtonItem()->isEnabled()) << "and Cancel";
        EXPECT_FALSE(t.h.hasAlert());
        // Waits until the timeout turns the silence into the failure alert.
        t.waitForAnswer();
        EXPECT_EQ(t.frontAlert(), c.said);
        t.acknowledgeAlerts();
        EXPECT_TRUE(list.view()->isUserInteractionEnabled());
        EXPECT_TRUE(list.navigationItem().leftBarButtonItem()->isEnabled());
        EXPECT_TRUE(t.storedPayment("P-CARD")->isNil("voided"));
        // The failed adjustment leaves the tip at 0.
        EXPECT_EQ(t.storedPayment("P-CARD")->int32("tip"), 0);
    }
    // Only the original sale is kept: none of the hanging requests was carried out.
    EXPECT_EQ(t.gateway.kept().size(), 1u) << "the silent host carried nothing out";
}

// A refund whose answer was lost may have paid the guest back: the host is asked before any new
// refund, and a refund it made is put on the order, which owes it again.
TEST_F(PaymentsVoidTest, ARefundWithoutAnswerIsAskedAboutBeforeAnyNewOne) {
    t.grant("VOID_CREDIT");
    t.addCardSale("P-CARD", 1234);
    t.order->setClosed(Date::now());
    t.storeOrder();
    t.openOrderList();
    // A fatal ASSERT inside this lambda returns only from the lambda, not from the test.
    auto refund = [this] {
        t.gateway.script("Void", Answer::PreviouslySettled);
        t.voidRow({0, 0});
        ASSERT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Refund"}));
        t.h.clickAlert("Refund");
        t.h.runUntilIdle();
        ASSERT_TRUE(test::runUntil(t.h, [this] { return t.h.hasAlert(); }));
    };

    // The host pays back and answers after the terminal gave up.
    t.setParam("HOST_LARCH_READ_TIMEOUT", "1");
    t.gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "Return")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    refund();
    EXPECT_EQ(t.frontAlert(),
              "Alert / Unable to refund payment (Unable to communicate with Larch, verify Internet connection)");
    t.acknowledgeAlerts();
    // The hook is cleared so later requests answer at once.
    t.gateway.onCarriedOut(nullptr);
    // Gives the delayed return time to finish; then the gateway keeps the charge and the return.
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer goes out
    ASSERT_EQ(t.gateway.kept().size(), 2u);
    // The lost answer leaves the row unmarked.
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden()) << "not known to be refunded yet";

    // The host cannot be asked: nothing is paid back again.
    t.gateway.script("TrxDetail", Answer::RefuseConnection);
    refund();
    EXPECT_EQ(t.frontAlert(), "Alert / An earlier card request of this order got no answer from the card host. The "
                              "payment is not refunded until the host says what became of it: try again shortly");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.gateway.requestCount("Return"), 1u);

    // Asked, the host has it: that refund is on the order, which is open and owes it again.
    refund();
    EXPECT_EQ(t.frontAlert(), "Alert / The card host paid $12.34 back to the card on Table 1 while its answer was "
                              "lost: the refund is on the order, which is open again and owes it");
    t.acknowledgeAlerts();
    // Still one Return: the earlier return is found and put on the order instead of being sent
    // again.
    EXPECT_EQ(t.gateway.requestCount("Return"), 1u);
    ManagedObjectPtr order = t.storedPayment("P-CARD")->toOne("order");
    EXPECT_TRUE(order->isNil("closed"));
    EXPECT_EQ(Order(*order, &t.context()).getDue(), 1234);
    ASSERT_EQ(t.rows().size(), 2u);
    const int charged = t.rows().front() == "Credit $12.34" ? 0 : 1;
    EXPECT_EQ(t.cell(0, charged).voidedLabel().text(), "REFUNDED");
    EXPECT_FALSE(t.cell(0, charged).voidedLabel().isHidden());
    EXPECT_THROW(t.h.swipeDelete(t.table(), {0, charged}), ui::test::HarnessError);
}

TEST_F(PaymentsVoidTest, TheOrderListSaysOnceWhichPaymentTheHostVoided) {
    t.addCardSale("P-CARD", 1234);
    t.order->setClosed(Date::now());
    t.storeOrder();
    // The void was stored, then the terminal stopped before the order's save; the start-up check
    // completes it.
    std::shared_ptr<PaymentHandlerAdapter> handler =
        PaymentHandlerFactory::getInstance().getPaymentHandler(std::string("LARCH"));
    const HostConfig config = Session::getHostConfig(std::string("LARCH"), &t.context());
    std::shared_ptr<PaymentTransaction> charge =
        handler->transaction(t.storedPayment("P-CARD")->text("transactionId"), config);
    // Voids the charge at the host only; the store does not know of it yet.
    ASSERT_TRUE(charge && handler->cancel(*charge, config, nullptr));
    Error error;
    // The check finds the host's void, stores the payment as voided and reopens the order.
    ASSERT_TRUE(handler->checkCharges(config, std::nullopt, &error)) << error.localizedDescription();
    EXPECT_FALSE(t.storedPayment("P-CARD")->isNil("voided"));
    EXPECT_TRUE(t.storedPayment("P-CARD")->toOne("order")->isNil("closed"));

    t.openOrderList();
    // Opening the list reports the host's void once.
    EXPECT_EQ(t.frontAlert(), "Alert / The card host voided the card payment of $12.34 on Table 1: it is voided here "
                              "too and the order is open again");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.cell(0, 0).voidedLabel().isHidden());
    t.h.tap("Cancel");
    // Opening the list a second time shows no alert.
    t.openOrderList();
    EXPECT_FALSE(t.h.hasAlert());
}

// The pay screen asks about the order's requests without an answer before it charges: a refund
// the host made from the list while its answer was lost is put on the order, and the screen shows
// what the order owes then, charging nothing.
TEST_F(PaymentsVoidTest, ThePayScreenFindsARefundWithoutAnswerAndShowsWhatTheOrderOwesThen) {
    t.grant("VOID_CREDIT");
    // The card pays 500 of an order that owes 1234 in all.
    t.addCardSale("P-CARD", 500);
    t.storeOrder();
    t.openOrderList();
    // The same lost-answer setup: a 1 second timeout against a 1.5 s delay on Return.
    t.setParam("HOST_LARCH_READ_TIMEOUT", "1");
    t.gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "Return")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    t.gateway.script("Void", Answer::PreviouslySettled);
    t.voidRow({0, 0});
    t.h.clickAlert("Refund");
    t.waitForAnswer();
    EXPECT_EQ(t.frontAlert(),
              "Alert / Unable to refund payment (Unable to communicate with Larch, verify Internet connection)");
    t.acknowledgeAlerts();
    t.gateway.onCarriedOut(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer goes out

    t.h.tap("New Payment");
    PayViewController& pay = t.h.visible<PayViewController>();
    // The due amount is 1234 − 500 = 734, since the lost refund is not known yet.
    EXPECT_EQ(pay.label("lblDue")->text(), "$7.34");
    t.h.pickSegment(*pay.payTypes(), "Credit");
    pay.number()->setText("4111111111111111");
    pay.expDate()->setText("1228");
    t.h.tap("Process");
    // Waits until the pay screen has stopped charging and shows its alert.
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert() && !pay.isCharging(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / The card host paid $5.00 back to the card on Table 1 while its answer was "
                              "lost: the refund is on the order, which is open again and owes it");
    t.acknowledgeAlerts();
    // With the refund put on the order, the card pays 500 − 500 = 0, so the full 1234 is due.
    EXPECT_EQ(pay.label("lblDue")->text(), "$12.34");
    EXPECT_EQ(pay.amount()->text(), "$12.34");
    // The one Sale is the original charge; the new charge was never sent.
    EXPECT_EQ(t.gateway.requestCount("Sale"), 1u) << "nothing charged";
    EXPECT_EQ(t.gateway.requestCount("Return"), 1u);
    ManagedObjectPtr order = t.storedPayment("P-CARD")->toOne("order");
    EXPECT_EQ(Order(*order, &t.context()).getDue(), 1234);
}

} // namespace
} // namespace tavlo::screens
