// The pay screen: the tender table, money entry and the quick keys, the adjustment rules, swipes,
// cash with its change, drawer and slips, and card sales at the loopback card gateway.
#include "PayTerminal.h"

#include "devices/MSRMediator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/PixelImage.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/pay/SignatureCapture.h"
#include "support/LogLines.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::PayTerminal;

// Raw bytes posted as reader data in the swipe test; with a card tender picked they fill the
// number and expiry checked there.
constexpr const char* kSwipe =
    "%B4111111111111111^LEE/ANN^28121010000000000000?;4111111111111111=28121010000000000000?";

// Linear search for an exact match, used to look for one entry in the printer's call log.
bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Each TEST_F gets a fresh PayTerminal; tests that need several independent starting states build
// their own local terminals instead.
class PayScreenTest : public ::testing::Test {
protected:
    // Every test here changes params and store rows before calling open(), so the screen reads
    // them as it opens.
    PayTerminal t;
};

// One open screen is reused while the tenders are picked in turn, so each row also checks that
// switching from the previous tender sets every control afresh.
TEST_F(PayScreenTest, TheTenderTableSetsWhatEachTenderTakes) {
    // Expected enabled state of each control for one tender, plus the text of the number label.
    struct Row {
        std::string tender;
        bool tendered, quickCash, number, expDate, secCode, tip, percent;
        std::string numberLabel;
    };
    const Row rows[] = {
        {"Cash", true, true, false, false, false, true, false, "Number:"},
        {"Credit", false, false, true, true, true, true, true, "Number:"},
        {"Tab", false, false, true, true, true, false, false, "Number:"},
        {"Debit", false, false, false, false, false, false, false, "Number:"},
        {"Check", true, true, true, false, false, true, false, "Number:"},
        {"Room Charge", false, false, true, false, false, true, false, "Room"},
        {"Other", false, false, true, false, false, true, false, "Number:"},
    };
    t.open();
    for (const Row& row : rows) {
        t.pickTender(row.tender);
        PayViewController& s = *t.screen;
        EXPECT_EQ(s.tendered()->isEnabled(), row.tendered) << row.tender;
        // The quick cash keys are checked through the $20 key alone.
        EXPECT_EQ(s.button("amount20")->isEnabled(), row.quickCash) << row.tender;
        EXPECT_EQ(s.number()->isEnabled(), row.number) << row.tender;
        EXPECT_EQ(s.expDate()->isEnabled(), row.expDate) << row.tender;
        EXPECT_EQ(s.secCode()->isEnabled(), row.secCode) << row.tender;
        EXPECT_EQ(s.tip()->isEnabled(), row.tip) << row.tender;
        EXPECT_EQ(s.button("percentCustom")->isEnabled(), row.percent) << row.tender;
        EXPECT_EQ(s.label("lblNumber")->text(), row.numberLabel) << row.tender;
        // Under the default params the zip field and Force stay hidden for every tender; the next
        // test sets the params that show them.
        EXPECT_TRUE(s.zip()->isHidden()) << row.tender;
        EXPECT_TRUE(s.button("forceButton")->isHidden()) << row.tender;
    }
}

// Both params are set before open; Credit shows the two controls, and switching back to Cash hides
// them again.
TEST_F(PayScreenTest, ForceAndZipShowWhereTheStoreAllowsThem) {
    t.setParam("HH_ALLOW_FORCE_CC", "YES");
    t.setParam("AVS_ZIP_ONLY_SUPPORT", "YES");
    t.open();
    t.pickTender("Credit");
    EXPECT_FALSE(t.screen->button("forceButton")->isHidden());
    EXPECT_FALSE(t.screen->zip()->isHidden());
    t.pickTender("Cash");
    EXPECT_TRUE(t.screen->button("forceButton")->isHidden());
    EXPECT_TRUE(t.screen->zip()->isHidden());
}

TEST_F(PayScreenTest, AStoreWithoutTendersSaysSo) {
    // Every PaymentType row is deleted and saved before open, so the screen opens with no tenders
    // to list.
    for (const ManagedObjectPtr& type : t.store.context()->fetchAll("PaymentType"))
        t.store.context()->deleteObject(type);
    t.store.save();
    t.open();
    // frontAlert gives the title and message joined by " / ", the form every alert expectation in
    // this file uses.
    EXPECT_EQ(t.frontAlert(), "Alert / No payment types are defined, please contact support");
    EXPECT_EQ(t.screen->payTypes()->numberOfSegments(), 0);
}

// The order's due is $12.34. The first $20 replaces the pre-filled tendered, and the second adds
// to it: 20.00 + 20.00 = 40.00. The amount stays at the due.
TEST_F(PayScreenTest, QuickCashReplacesTheDueThenAddsAndNextRoundsUp) {
    t.open();
    EXPECT_EQ(t.field("tendered").text(), "$12.34");
    EXPECT_EQ(t.screen->label("lblDue")->text(), "$12.34");
    t.h.tap("$20");
    t.h.tap("$20");
    EXPECT_EQ(t.field("tendered").text(), "$40.00");
    EXPECT_EQ(t.field("amount").text(), "$12.34");

    // A second terminal, so Next starts from the pre-filled 12.34 rather than 40.00. It rounds
    // 12.34 up to 13.00, and pressing it again on 13.00 leaves it unchanged.
    PayTerminal other;
    other.open();
    other.h.tap("Next");
    EXPECT_EQ(other.field("tendered").text(), "$13.00");
    other.h.tap("Next");
    EXPECT_EQ(other.field("tendered").text(), "$13.00") << "a whole amount stays";
}

TEST_F(PayScreenTest, DigitsMoveInFromTheRight) {
    t.open();
    TextField& amount = t.field("amount");
    // Empties the field so each digit shifts in from the right, in cents: 1 gives 0.01, then 0.12,
    // then 1.25.
    amount.clearText(); // the field's clear button
    std::vector<std::string> shown;
    for (char key : std::string("125")) {
        t.h.type(amount, std::string(1, key));
        shown.push_back(amount.text());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"$0.01", "$0.12", "$1.25"}));
}

TEST_F(PayScreenTest, ATipKeyTakesItsShareOfTheAmount) {
    t.setParam("PAYMENT_TIP_PERCENTAGE_1", "15");
    t.setParam("PAYMENT_TIP_PERCENTAGE_2", "0");
    t.open();
    t.pickTender("Credit");
    EXPECT_TRUE(t.screen->button("percent2")->isHidden());
    // 15% of 10.01 is 1.5015; the expectation shows the fraction of a cent dropped to 1.50, and
    // the tendered becomes 10.01 + 1.50 = 11.51.
    t.field("amount").setText("$10.01");
    t.h.tap("15%");
    EXPECT_EQ(t.field("tip").text(), "$1.50");
    EXPECT_EQ(t.field("tendered").text(), "$11.51");
}

// Each case types into one field on a fresh terminal and checks where all three amounts end up
// once that field's rule has run.
TEST_F(PayScreenTest, TheFieldRulesAdjustAndSaySo) {
    struct Case {
        std::string field, typed, alert;
        std::string tendered, amount, tip;
    };
    // The tendered is 10.00 against an amount of 12.34, so the amount drops to 10.00. An amount of
    // 20.00 against a due of 12.34 is cut to 12.34. A 2.00 tip on top of a 12.34 amount raises the
    // tendered to 14.34.
    const Case cases[] = {
        // Tendered below the amount moves the amount down and zeroes the tip.
        {"tendered", "1000", "", "$10.00", "$10.00", "$0.00"},
        // An amount above the due is cut back to what the tendered covers.
        {"amount", "2000",
         "Error / Amount to be paid cannot be higher than total due for the order, Amount was auto "
         "adjusted, verify it.",
         "$12.34", "$12.34", "$0.00"},
        // A tip beyond the tendered raises it.
        {"tip", "200",
         "Alert / Tendered was incremented in order to fulfill the specified tip. Verify that new "
         "Tendered is correct",
         "$14.34", "$12.34", "$2.00"},
    };
    for (const Case& c : cases) {
        PayTerminal terminal;
        terminal.open();
        TextField& edited = terminal.field(c.field);
        edited.clearText();
        terminal.h.type(edited, c.typed);
        // Ending the editing is what runs the field's rule; runUntilIdle then lets any alert it
        // raises appear before the checks.
        edited.resignFirstResponder();
        terminal.h.runUntilIdle();
        EXPECT_EQ(terminal.frontAlert(), c.alert) << c.field;
        EXPECT_EQ(terminal.field("tendered").text(), c.tendered) << c.field;
        EXPECT_EQ(terminal.field("amount").text(), c.amount) << c.field;
        EXPECT_EQ(terminal.field("tip").text(), c.tip) << c.field;
    }
}

// Each case fills the fields directly and taps Process. The screen must stop on an error that
// offers only OK, start no payment and record nothing on the order.
TEST_F(PayScreenTest, VerificationStopsAnEntryWithItsReason) {
    struct Case {
        std::string tender;
        std::string tendered, amount, number, expDate;
        std::string alert;
    };
    const Case cases[] = {
        {"Cash", "", "$12.34", "", "", "Error / Please specify amount tendered"},
        {"Cash", "$12.34", "", "", "", "Error / Please specify amount paying"},
        {"Credit", "$12.34", "$12.34", "", "", "Error / Please specify card number and expiration date"},
        {"Credit", "$12.34", "$12.34", "4111111111111112", "1228",
         "Error / The card number entered is not valid, please verify and reenter"},
    };
    for (const Case& c : cases) {
        PayTerminal terminal;
        terminal.open();
        terminal.pickTender(c.tender);
        // setText writes the values without typing, so verification sees exactly these strings,
        // empty ones included.
        terminal.field("tendered").setText(c.tendered);
        terminal.field("amount").setText(c.amount);
        terminal.field("number").setText(c.number);
        terminal.field("expDate").setText(c.expDate);
        terminal.h.tap("Process");
        EXPECT_EQ(terminal.frontAlert(), c.alert) << c.alert;
        EXPECT_EQ(terminal.h.frontAlert().buttonTitles(), (std::vector<std::string>{"OK"})) << c.alert;
        EXPECT_FALSE(terminal.screen->payment());
        EXPECT_FALSE(terminal.order->hasPayments());
    }
}

TEST_F(PayScreenTest, ATabAuthorisesTheStoreAmount) {
    // 5000 in cents is $50.00; the Tab tender replaces the typed 0.09 with it and sets the
    // tendered to zero.
    t.setParam("CREDIT_AUTH_ONLY_AMOUNT", "5000");
    t.open();
    t.field("amount").clearText();
    t.h.type(t.field("amount"), "9");
    t.pickTender("Tab");
    EXPECT_EQ(t.field("amount").text(), "$50.00");
    EXPECT_EQ(t.field("tendered").text(), "$0.00");
}

TEST_F(PayScreenTest, AnAmountStillBeingTypedIsCheckedBeforeProcessNeverAfter) {
    // A cashed-in drawer lets a cash payment go through without a drawer question.
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    t.open();
    t.h.tap("$10"); // a part payment: the amount follows the tendered down to 10.00
    // The pre-filled 10.00 gives way to the first key, so typing 1000 leaves the amount at $10.00
    // while the field is still being edited.
    t.h.type(t.field("amount"), "1000");
    // This confirms the field is still being edited when Process is tapped, which is the case this
    // test is about.
    ASSERT_TRUE(t.field("amount").isFirstResponder());
    t.h.tap("Process");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.alertTexts, std::vector<std::string>{}) << "a correct part payment says nothing afterwards";
    // The part payment is taken as typed: 10.00 is paid, and 12.34 - 10.00 leaves 234 cents due.
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->subTotal(), 1000);
    EXPECT_EQ(t.order->getDue(), 234);
}

// A field whose editing moves another one without a word (the amount follows a lower tendered):
// the first tap on Process takes the payment with the fields as they now stand.
TEST_F(PayScreenTest, ProcessAfterAnEditThatMovedAnotherFieldTakesThePaymentAtOnce) {
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    t.open();
    // The tendered is left at 10.00 and still being edited; ending that edit on Process lowers the
    // amount to 10.00 as well.
    t.h.type(t.field("tendered"), "1000");
    ASSERT_TRUE(t.field("tendered").isFirstResponder());
    t.h.tap("Process");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u) << "the tap was not swallowed";
    EXPECT_EQ(t.order->payments().front()->subTotal(), 1000);
    // Tendered and amount are both 10.00, so no change is owed and 234 cents stay due.
    EXPECT_EQ(t.order->payments().front()->change(), 0);
    EXPECT_EQ(t.order->getDue(), 234);
}

TEST_F(PayScreenTest, AnAmountBeyondTheDueIsCutBackBeforeAnythingIsTaken) {
    t.open();
    // The amount becomes 20.00, above the 12.34 due. Process cuts it back and shows the error, but
    // no payment is taken yet.
    t.h.type(t.field("amount"), "2000");
    t.h.tap("Process");
    EXPECT_EQ(t.frontAlert(),
              "Error / Amount to be paid cannot be higher than total due for the order, Amount was auto "
              "adjusted, verify it.");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.field("amount").text(), "$12.34");
    EXPECT_FALSE(t.order->hasPayments()) << "the person verifies the cut-back amount first";
}

TEST_F(PayScreenTest, TheDueHeadlineIsTheOrdersDueAndTypingStartsFromTheKeys) {
    t.open();
    Label& due = *t.screen->label("lblDue");
    EXPECT_EQ(due.text(), "$12.34");
    // The tip's first key replaces its pre-filled text; 150 becomes $1.50, and once editing ends
    // the tendered is 12.34 + 1.50 = 13.84.
    t.h.type(t.field("tip"), "150");
    EXPECT_EQ(t.field("tip").text(), "$1.50") << "the pre-filled tip gives way to the first key";
    t.field("tip").resignFirstResponder();
    t.acknowledgeAlerts();
    EXPECT_EQ(t.field("tendered").text(), "$13.84");
    EXPECT_EQ(due.text(), "$12.34") << "the tendered grew with the tip, the due did not";
    t.h.type(t.field("amount"), "1");
    EXPECT_EQ(t.field("amount").text(), "$0.01") << "the pre-filled amount gives way to the first key";
    t.h.type(t.field("amount"), "2");
    EXPECT_EQ(t.field("amount").text(), "$0.12");
    // The tip survives the switch to Credit: the tendered becomes 0.12 + 1.50 = 1.62, while the
    // headline still shows the order's 12.34.
    t.pickTender("Credit");
    EXPECT_EQ(t.field("tendered").text(), "$1.62");
    EXPECT_EQ(due.text(), "$12.34");
}

TEST_F(PayScreenTest, ATipAboveTheAmountIsAskedAboutAndOneTooLargeRefused) {
    t.open();
    // Letters are dropped, and the eight nines become 99999999 cents, which is above the 12.34
    // amount, so the screen asks for confirmation.
    t.h.type(t.field("tip"), "abc99999999");
    t.field("tip").resignFirstResponder();
    EXPECT_EQ(t.frontAlert(),
              "Confirmation / The tip of $999999.99 is larger than the amount of $12.34. Is it correct?");
    // Answering No zeroes the tip and puts the tendered back to the amount.
    t.h.clickAlert("No");
    EXPECT_EQ(t.field("tip").text(), "$0.00");
    EXPECT_EQ(t.field("tendered").text(), "$12.34");

    t.h.type(t.field("tip"), "1500");
    t.field("tip").resignFirstResponder();
    // Answering Yes keeps the 15.00 tip and raises the tendered to 12.34 + 15.00 = 27.34.
    t.h.clickAlert("Yes");
    EXPECT_EQ(t.field("tip").text(), "$15.00");
    EXPECT_EQ(t.field("tendered").text(), "$27.34");

    // Clears any alert left over from the accepted tip before the next entry.
    t.acknowledgeAlerts();
    // 2147483647 is the largest int32_t value; this tip is refused outright rather than asked
    // about, and the field is zeroed.
    t.h.type(t.field("tip"), "2147483647");
    t.field("tip").resignFirstResponder();
    EXPECT_EQ(t.frontAlert(), "Alert / The tip is too large to be taken");
    EXPECT_EQ(t.field("tip").text(), "$0.00");
}

// ---- swipes

TEST_F(PayScreenTest, ASwipeFillsTheCardFieldsOnlyForACardTender) {
    t.open();
    // Posts bytes on the default notification center in the same way the card reader's data
    // arrives.
    auto swipe = [](const std::string& bytes) {
        NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(bytes));
    };
    swipe(kSwipe); // cash is selected: ignored
    EXPECT_EQ(t.field("number").text(), "");
    t.pickTender("Credit");
    // A reader status line is not card data; it is ignored with a logged warning even though a
    // card tender is picked.
    swipe("IDT,READER,STATUS");
    EXPECT_EQ(t.field("number").text(), "");
    EXPECT_TRUE(tavlo::test::logged("WARNING: Ignoring swipe: IDT..."));
    swipe(kSwipe);
    EXPECT_EQ(t.field("number").text(), "4111111111111111");
    EXPECT_EQ(t.field("expDate").text(), "1228");
    // A reader error notification turns into an alert asking for another try.
    NotificationCenter::defaultCenter().post(kMsrErrorNotification, std::any(std::string("Swipe error")));
    EXPECT_EQ(t.frontAlert(), "Error / Unable to read card, please try again");
}

// ---- cash

TEST_F(PayScreenTest, CashShowsTheChangeOpensTheDrawerAndPrintsTheCustomerCopy) {
    // Tip in cents, and the exact change alert expected after Process.
    struct Case {
        int32_t tip;
        std::string change;
    };
    const Case cases[] = {
        {0, "Change Due / Tendered: $20.00\nAmount: $12.34\nChange: $7.66"},
        {100, "Change Due / Tendered: $20.00\nAmount: $12.34\nGratuity and/or Tip: $1.00\nChange: $6.66"},
    };
    for (const Case& c : cases) {
        PayTerminal terminal;
        terminal.store.addCashIn(terminal.store.row("CashDrawer", "cashDrawerId", "D1"), terminal.pat);
        terminal.store.save();
        terminal.open();
        terminal.h.tap("$20");
        // The tip is set after $20, so the 20.00 tendered already covers amount plus tip and stays
        // unchanged.
        if (c.tip) terminal.field("tip").setText("$1.00");
        terminal.h.tap("Process");
        terminal.acknowledgeAlerts();
        EXPECT_EQ(terminal.alertTexts, std::vector<std::string>{c.change}) << c.tip;
        ASSERT_EQ(terminal.order->payments().size(), 1u);
        const Payment& taken = *terminal.order->payments().front();
        EXPECT_EQ(taken.type(), Payment::kCash);
        EXPECT_EQ(taken.subTotal(), 1234);
        EXPECT_EQ(taken.tip(), c.tip);
        EXPECT_EQ(taken.change(), 2000 - 1234 - c.tip);
        EXPECT_EQ(taken.drawerId(), "D1");
        EXPECT_EQ(terminal.sender->orders.size(), 1u) << "the order is queued";
        const auto& calls = terminal.printer->calls;
        ASSERT_GE(calls.size(), 3u);
        // The drawer pulse is a print session of its own: open, pulse, close, ahead of any slip.
        EXPECT_EQ((std::vector<std::string>{calls[0], calls[1], calls[2]}),
                  (std::vector<std::string>{"open", "drawer 2", "close"}));
        // Exactly two opens means one session for the drawer and one for the customer copy, with
        // no merchant copy printed.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 2) << "drawer, then the customer copy only";
        // The screen reports that it has finished exactly once.
        EXPECT_EQ(terminal.finished, 1);
    }
}

TEST_F(PayScreenTest, TwoCashedInDrawersAskWhichSortedByName) {
    // Two cashed-in drawers make Process ask which one to use.
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat); // "Till B"
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D2"), t.pat); // "Till A"
    t.store.save();
    t.open();
    t.process();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().title(), "Select a drawer");
    // The buttons are listed by drawer name, so D2's "Till A" comes before D1's "Till B" even
    // though D2 was added second.
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Till A", "Till B"}));
    t.h.clickAlert("Till A");
    t.acknowledgeAlerts();
    ASSERT_EQ(t.order->payments().size(), 1u);
    // The payment records the drawer picked, and the printer log is expected to hold the pulse for
    // that drawer.
    EXPECT_EQ(t.order->payments().front()->drawerId(), "D2");
    EXPECT_TRUE(has(t.printer->calls, "drawer 1"));
}

TEST_F(PayScreenTest, TendersWithoutARoadHereSaySoAndTakeNothing) {
    t.open();
    // Debit has no processing path on this terminal; Process only explains this, takes no payment
    // and queues no order.
    t.pickTender("Debit");
    t.process();
    EXPECT_EQ(t.frontAlert(), "Alert / Debit payments are not available on this terminal");
    EXPECT_FALSE(t.order->hasPayments());
    EXPECT_TRUE(t.sender->orders.empty());
}

// ---- starting a payment

TEST_F(PayScreenTest, AForcedSaleNeedsItsRight) {
    // The param shows the Force button, but the default user lacks the right, so tapping it alerts
    // and starts no payment.
    t.setParam("HH_ALLOW_FORCE_CC", "YES");
    t.open();
    t.pickTender("Credit");
    t.h.tap("Force");
    EXPECT_EQ(t.frontAlert(), "Alert / You do not have access to force transactions");
    EXPECT_FALSE(t.screen->payment());
}

TEST_F(PayScreenTest, ARefundAsksForTheOriginalReference) {
    // A refund order shows a warning as soon as the screen opens.
    t.order->setOrderType(OrderType::Refund);
    t.open();
    EXPECT_EQ(t.frontAlert(),
              "Alert / This order is a Refund. When you process the payment, funds will go to the customer");
    // Dismisses the opening warning by its first button.
    t.h.clickAlert(0);
    t.pickTender("Credit");
    // A card refund first asks for the original sale's reference in a prompt tagged for that
    // purpose.
    t.process();
    EXPECT_EQ(t.frontAlert(), "Larch / Enter original Larch reference:");
    EXPECT_EQ(t.h.frontAlert().tag(), PayViewController::kRefundReferenceTag);
    t.h.clickAlert("Cancel");
    // After the prompt is cancelled, cash instead asks for confirmation that the funds go to the
    // customer.
    t.pickTender("Cash");
    t.process();
    EXPECT_EQ(t.frontAlert(), "Confirmation / If you process this as a refund, funds will go to the customer. Are you "
                              "sure you want to process this as a refund?");
}

} // namespace
} // namespace tavlo::screens

namespace tavlo::screens {
namespace {

using namespace ui;

// ---- pictures

TEST(PayScreenPictureTest, CashAndCreditOnAPad) {
    test::PayTerminal t;
    // Three percentages give three tip keys in the picture.
    t.setParam("PAYMENT_TIP_PERCENTAGE_1", "15");
    t.setParam("PAYMENT_TIP_PERCENTAGE_2", "18");
    t.setParam("PAYMENT_TIP_PERCENTAGE_3", "20");
    t.open();
    t.h.tap("$20");
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_cash_pad"));
    t.pickTender("Credit");
    t.field("number").setText("4111111111111111");
    t.field("expDate").setText("1228");
    // writeTestPicture only records the picture; only the matchesGolden calls are checked by
    // expectations.
    ui::test::writeTestPicture(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_credit_pad");
    t.process();
    ui::test::writeTestPicture(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_approved_pad");
}

TEST(PayScreenPictureTest, TheWaitForTheCardHost) {
    test::PayTerminal t;
    // The gateway holds the Sale until release(), so the screen stays in its wait state.
    t.gateway.script("Sale", gatewaysim::Answer::ApproveWhenReleased);
    t.open();
    t.pickTender("Credit");
    t.field("number").setText("4111111111111111");
    t.field("expDate").setText("1228");
    t.h.tap("Process");
    // Advances the clock so the wait has time to draw before the picture is taken.
    t.h.advance(12);
    ui::test::writeTestPicture(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_waiting_pad");
    t.gateway.release();
    // Releases the held sale and waits for the charge, so the test ends with the sale complete.
    t.waitForCharge();
}

TEST(PayScreenPictureTest, CashOnAPhone) {
    test::PayTerminal t(true, DeviceIdiom::Phone);
    t.open();
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {320, 480}), "pay_screen_cash_phone"));
}

// A touch terminal has no Return key: the bar over a field being edited ends the editing (which
// runs the field's rules) and moves through the fields the tender takes.
TEST(PayScreenDoneBarTest, TheBarEndsTheEditingAndMovesBetweenTheFields) {
    test::PayTerminal t;
    t.open();
    PayViewController& s = *t.screen;
    // Typing nothing only makes the tendered field first responder, which brings up the bar.
    t.h.type(t.field("tendered"), "");
    ASSERT_EQ(s.currentField(), &t.field("tendered"));
    ASSERT_EQ(t.field("tendered").inputAccessoryView().get(), s.doneBar());
    EXPECT_TRUE(s.doneButton()->isEnabled());
    // The right arrow moves forward through the fields the tender takes, and the left arrow moves
    // back.
    t.h.tap("\u25B6");
    EXPECT_TRUE(t.field("amount").isFirstResponder());
    t.h.tap("\u25B6");
    EXPECT_TRUE(t.field("tip").isFirstResponder()) << "the gratuity is off without gratuities";
    t.h.tap("\u25C0");
    ASSERT_TRUE(t.field("amount").isFirstResponder());
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_done_bar_pad"));
    // The amount becomes 20.00; Done then ends the editing, and the amount rule cuts it back to
    // the due with its error.
    t.h.type(t.field("amount"), "2000");
    t.h.tap("Done");
    EXPECT_EQ(View::currentFirstResponder(), nullptr);
    EXPECT_FALSE(s.doneButton()->isEnabled()) << "no keyboard, no Done";
    EXPECT_EQ(t.frontAlert(),
              "Error / Amount to be paid cannot be higher than total due for the order, Amount was auto "
              "adjusted, verify it.");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.field("amount").text(), "$12.34");
}

TEST(PayScreenPictureTest, TheDoneBarOnAPhone) {
    test::PayTerminal t(true, DeviceIdiom::Phone);
    t.open();
    // One digit keeps the amount field editing, so the bar is on screen for the picture.
    t.h.type(t.field("amount"), "5");
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {320, 480}), "pay_screen_done_bar_phone"));
}

TEST(PayScreenPictureTest, TheChangeDue) {
    test::PayTerminal t;
    t.open();
    t.h.tap("$20");
    t.process();
    ui::test::writeTestPicture(render::snapshot(t.h.window(), {1024, 768}), "pay_screen_change_pad");
}

TEST(PayScreenPictureTest, TheSignatureScreen) {
    test::PayTerminal t;
    // Signature capture for credit, with two tip keys, brings up the signature screen after an
    // approved sale.
    t.setParam("SIGNATURE_CAPTURE_CREDIT", "YES");
    t.setParam("PAYMENT_TIP_PERCENTAGE_1", "18");
    t.setParam("PAYMENT_TIP_PERCENTAGE_2", "20");
    t.open();
    t.pickTender("Credit");
    t.field("number").setText("4111111111111111");
    t.field("expDate").setText("1228");
    t.process();
    t.acknowledgeAlerts();
    ui::test::writeTestPicture(render::snapshot(t.h.window(), {1024, 768}), "signature_capture_empty_pad");
    auto& capture = t.h.visible<SignatureCapture>();
    // Two strokes, a zigzag and then a straight line, give the pad a fixed drawing to compare.
    t.h.drag(*capture.touchView(), {{120, 260}, {160, 200}, {200, 280}, {240, 190}, {300, 270}, {380, 210}});
    t.h.drag(*capture.touchView(), {{100, 300}, {420, 300}});
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(t.h.window(), {1024, 768}), "signature_capture_pad"));
}

} // namespace
} // namespace tavlo::screens
