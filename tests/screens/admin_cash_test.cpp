// Cashing drawers in and out from the administration screen: the record queued with its
// breakdown in lite mode, the drawer kicked and the drawer report printed; the gateway's requests
// in gateway mode, answered beside the window's loop (run here until the answer is in), where a
// refusal leaves the drawer cashed in; cancelled counts; user cash-outs.
#include "AdminTerminal.h"
#include "core/records/CashInOut.h"
#include "sync/handlers/OrderQueue.h"

#include <algorithm>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::AdminTerminal;

using Rows = std::vector<std::string>;
constexpr int kCash = 1; // Cash Management

// True when the printer's call log holds this exact string anywhere. A partial match does not
// count, so a check on printed text must pass the whole "line <text>" entry.
bool printed(const AdminTerminal& t, const std::string& call) {
    return std::find(t.printer->calls.begin(), t.printer->calls.end(), call) != t.printer->calls.end();
}

// In lite mode a cash in, a cancelled count and a cash out each add one OrderQueue row of the
// cash-in-out type. The size of this fetch therefore counts the drawer records waiting to be sent,
// and the gateway tests expect it to stay empty.
std::vector<ManagedObjectPtr> queued(AdminTerminal& t) {
    return t.store->fetch(FetchRequest("OrderQueue", Predicate::format("type == %@", OrderQueue::kCashInOut)));
}

// Till A (D2, drawer 1 on the printer) is the first row; Till B (D1, Ann's) the second.
TEST(AdminCashTest, CashingInQueuesTheRecordKicksTheDrawerAndPrintsTheReport) {
    // true selects lite mode, where the terminal writes and prints the record itself. The gateway
    // tests below pass false and leave drawer actions to the simulated server.
    AdminTerminal t(true);
    t.openDay();
    t.open();
    // Without CASH_IN_CASH_DRAWER the tap stops at an access alert, before any confirmation or
    // amount screen.
    t.tapRow(kCash, 0);
    EXPECT_EQ(t.alertText(), "Alert / You do not have access to cash in the drawer, please have the manager do it");
    t.h.clickAlert("Ok");

    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER"});
    t.tapRow(kCash, 0);
    ASSERT_EQ(t.alertText(), "Confirmation / Are you sure you want to cash in?");
    // The alert's tag marks it as the cash in for the first drawer row, which is Till A.
    EXPECT_EQ(t.h.frontAlert().tag(), LiteAdminViewController::kCashInDrawer0Tag);
    t.h.clickAlert("Yes");
    EXPECT_EQ(t.h.visibleController().title(), "Cash In");
    // 1234 cents ($12.34). The saved breakdown splits it into 12 hundreds and 34 units, the same
    // way breakDown does in the next test.
    t.enterAmount("1234");

    EXPECT_EQ(t.alertText(), "Confirmation / Cash drawer cashed in");
    t.h.clickAlert("Ok");
    // After the confirmation the amount screen is gone and the admin screen is on top again.
    EXPECT_EQ(&t.h.visibleController(), t.admin.get());
    std::vector<ManagedObjectPtr> rows = queued(t);
    ASSERT_EQ(rows.size(), 1u);
    // The queued row names the user who cashed in.
    EXPECT_EQ(rows[0]->text("userId"), "U-ANN");
    ManagedObjectPtr stored = t.cashRecord("D2");
    ASSERT_TRUE(stored);
    CashInOut record;
    record.read(*stored);
    EXPECT_EQ(record.inAmount(), 1234);
    EXPECT_EQ(record.inBreakDown(), (CashInOut::BreakDown{{"100", 12}, {"1", 34}}));
    EXPECT_EQ(record.inBy(), "U-ANN");
    // The record belongs to store batch B1, the batch of the day that openDay opened.
    EXPECT_EQ(record.batchId(), "B1");
    // A cash in leaves the out date unset until the drawer is cashed out.
    EXPECT_FALSE(record.outDate());
    // The drawer opened for the float, then the report printed.
    ASSERT_GE(t.printer->calls.size(), 4u);
    // The first four calls show the drawer kick as a print session of its own: open, kick drawer
    // 1, close. A second session then opens for the Cash In report and ends with the close checked
    // below.
    EXPECT_EQ(Rows(t.printer->calls.begin(), t.printer->calls.begin() + 4),
              (Rows{"open", "drawer 1", "close", "open"}));
    EXPECT_TRUE(printed(t, "line Cash In"));
    EXPECT_EQ(t.printer->calls.back(), "close");
    // The row has turned from Cash In to Cash Out for Till A and shows when and by whom the drawer
    // was cashed in.
    EXPECT_EQ(t.sectionRows(kCash)[0], "Cash Out Till A / Cashed in Today at 10:13 PM (Ann Marie Lee)");
}

TEST(AdminCashTest, CashingInZeroKeepsOnlyTheUnits) {
    // breakDown divides by 100. Zero gives 0 hundreds and 5000 gives 50 hundreds, with no units
    // entry in either case. 7 gives 0 hundreds plus 7 units. The hundreds entry is always present;
    // the units entry appears only when the remainder is nonzero.
    EXPECT_EQ(LiteAdminViewController::breakDown(0), (CashInOut::BreakDown{{"100", 0}}));
    EXPECT_EQ(LiteAdminViewController::breakDown(5000), (CashInOut::BreakDown{{"100", 50}}));
    EXPECT_EQ(LiteAdminViewController::breakDown(7), (CashInOut::BreakDown{{"100", 0}, {"1", 7}}));
}

TEST(AdminCashTest, ACashInWithoutAnAmountIsAskedForAgainAndACancelDoesNothing) {
    AdminTerminal t(true);
    t.openDay();
    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER"});
    t.open();
    t.tapRow(kCash, 0);
    t.h.clickAlert("Yes");
    // Saving an empty amount is refused with an alert and the Cash In screen stays up for another
    // try. Zero has to be typed as 0.
    t.h.tap("Save");
    EXPECT_EQ(t.alertText(), "Alert / Please specify an amount for cashing in the drawer. If nothing, enter 0.");
    t.h.clickAlert("Ok");
    EXPECT_EQ(t.h.visibleController().title(), "Cash In");
    // Cancel leaves no record, no queue row and no printer activity, because the drawer is not
    // kicked before an amount is saved.
    t.h.tap("Cancel");
    EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
    EXPECT_EQ(&t.h.visibleController(), t.admin.get());
    EXPECT_TRUE(queued(t).empty());
    EXPECT_TRUE(t.printer->calls.empty());
}

TEST(AdminCashTest, CashOutIsRefusedWhileAnOrderIsOpen) {
    AdminTerminal t(true);
    t.openDay();
    t.grant("U-ANN", {"CASH_OUT_CASH_DRAWER"});
    // Ann still has an open order, so the cash out of her drawer (row 1, Till B) is refused before
    // the drawer is kicked.
    t.store.addOrder("O-1", t.store.row("User", "userId", "U-ANN"));
    t.open();
    t.tapRow(kCash, 1);
    EXPECT_EQ(t.alertText(), "Alert / Please close all orders before cashing out drawer");
    EXPECT_TRUE(t.printer->calls.empty());
}

TEST(AdminCashTest, ACancelledCountIsCountedAndTheFinalCashOutWorksOutTheExpectedCash) {
    AdminTerminal t(true);
    t.openDay();
    t.grant("U-ANN", {"CASH_OUT_CASH_DRAWER"});
    // Ann's drawer took $10.00 cash with a $1.00 tip, a voided cash payment and a card payment.
    ManagedObjectPtr drawerSession = t.cashRecord("D1");
    // 10000 cents is the float the drawer was cashed in with.
    drawerSession->setValue("inAmount", 10000);
    drawerSession->setToOne("storeBatch", t.store.row("StoreBatch", "remoteId", "B1"));
    // Adds a payment of the given type to Ann's drawer session. A voided payment also gets a void
    // date.
    auto pay = [&](int type, int subTotal, int tip, bool voided) {
        ManagedObjectPtr payment = t.store->insert("Payment");
        payment->setValue("type", type);
        payment->setValue("subTotal", subTotal);
        payment->setValue("tip", tip);
        if (voided) payment->setValue("voided", Date::now());
        drawerSession->addTo("payments", payment);
    };
    pay(1, 1000, 100, false);
    // The voided cash payment and the card payment below must not count towards the expected cash.
    pay(1, 700, 0, true);
    pay(2, 2500, 300, false);
    t.open();

    t.tapRow(kCash, 1);
    ASSERT_EQ(t.alertText(), "Confirmation / Are you sure you want to cash out?");
    // The tag marks this as the cash out for the second drawer row.
    EXPECT_EQ(t.h.frontAlert().tag(), LiteAdminViewController::kCashOutDrawer1Tag);
    t.h.clickAlert("Yes");
    // The drawer opens for counting.
    EXPECT_EQ(t.printer->calls, (Rows{"open", "drawer 2", "close"}));
    EXPECT_EQ(t.h.visibleController().title(), "Cash Out");
    t.h.tap("Cancel");
    EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
    // A cancelled count is still recorded: outCounts rises to 1 and a queue row is written. The
    // drawer stays cashed in, with no out date.
    EXPECT_EQ(t.cashRecord("D1")->int32("outCounts"), 1);
    EXPECT_FALSE(t.cashRecord("D1")->date("outDate"));
    EXPECT_EQ(queued(t).size(), 1u);

    t.tapRow(kCash, 1);
    t.h.clickAlert("Yes");
    // 11050 cents counted, which the breakdown splits into 110 hundreds and 50 units.
    t.enterAmount("11050");
    EXPECT_EQ(t.alertText(), "Confirmation / Cash drawer cashed out");
    CashInOut record;
    record.read(*t.cashRecord("D1"));
    // This count follows the cancelled one, so it is the second.
    EXPECT_EQ(record.outCount(), 2);
    EXPECT_EQ(record.outAmount(), 11050);
    EXPECT_EQ(record.outBreakDown(), (CashInOut::BreakDown{{"100", 110}, {"1", 50}}));
    // Expected cash is the 10000 float plus the live cash payment's 1000 subtotal and 100 tip,
    // 11100 in all. The voided 700 and the card's 2500 and 300 are left out, so the 11050 counted
    // is 50 short.
    EXPECT_EQ(record.outAmountCalculated(), 10000 + 1000 + 100);
    EXPECT_EQ(record.outBy(), "U-ANN");
    EXPECT_TRUE(record.outDate());
    // The cash out adds a second queue row to the one from the cancelled count.
    EXPECT_EQ(queued(t).size(), 2u);
    EXPECT_TRUE(printed(t, "line Cash Out"));
    // Once cashed out, the row offers Cash In again.
    EXPECT_EQ(t.sectionRows(kCash)[1], "Cash In Till B / Cash drawer has not been cashed in");
}

TEST(AdminCashTest, TheSummariesSplitThePaymentsByType) {
    AdminTerminal t(true);
    t.openDay();
    t.open();
    // Builds a payment row attached to no drawer session. A voided row gets a void date.
    auto payment = [&](int type, int subTotal, int tip, int gratuity, bool voided = false) {
        ManagedObjectPtr row = t.store->insert("Payment");
        row->setValue("type", type);
        row->setValue("subTotal", subTotal);
        row->setValue("tip", tip);
        row->setValue("gratuity", gratuity);
        if (voided) row->setValue("voided", Date::now());
        return row;
    };
    std::vector<ManagedObjectPtr> payments{payment(1, 1000, 100, 50), payment(2, 2000, 200, 0),
                                           payment(2, 999, 0, 0, true), payment(8, 500, 10, 5)};
    CashInOut record;
    // The returned total is the type 1 payment's subtotal, tip and gratuity: 1000 + 100 + 50 =
    // 1150. The other types only fill the summaries.
    EXPECT_EQ(t.admin->getSummaries(record, payments), 1150);
    EXPECT_EQ(record.summaries().size(), 5u);
    // nonCash adds the subtotals of the live type 2 and type 8 payments, 2000 + 500 = 2500, and
    // takes the type 8 gratuity of 5. It takes none of their tips, and the voided 999 counts
    // nowhere.
    const PaymentTypeSummary& nonCash = record.summaries().at("nonCash");
    EXPECT_EQ(nonCash.subTotal, 2500);
    EXPECT_EQ(nonCash.gratuity, 5);
    EXPECT_EQ(nonCash.tip, 0);
    // Type 2 lands in credit together with its tip, and type 8 in extCredit. onlineCredit is
    // present with zero because no payment falls into it.
    EXPECT_EQ(record.summaries().at("credit").subTotal, 2000);
    EXPECT_EQ(record.summaries().at("credit").tip, 200);
    EXPECT_EQ(record.summaries().at("extCredit").subTotal, 500);
    EXPECT_EQ(record.summaries().at("onlineCredit").subTotal, 0);
}

// ---- gateway mode

TEST(AdminCashTest, AGatewayCashInSendsTheWholeAmountAndShowsTheGatewaysWarning) {
    AdminTerminal t(false);
    t.openDay();
    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER"});
    // The server answers the first cashInCashDrawer request with a warning carrying this text. The
    // screen shows that text under an Error title.
    t.server.setFault("cashInCashDrawer", storesim::Fault::Warning, 1, std::string("Drawer counted short"));
    t.open();
    t.tapRow(kCash, 0);
    t.h.clickAlert("Yes");
    t.enterAmount("1234");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Error / Drawer counted short");
    ASSERT_EQ(t.server.requestCount("cashInCashDrawer"), 1u);
    std::string body = t.server.requests().back().body;
    // The body carries the entered 1234 in the count element, beside an amount of 1, and names
    // this terminal's receipt printer.
    EXPECT_NE(body.find("<amount>1</amount><count>1234</count>"), std::string::npos) << body;
    EXPECT_NE(body.find("receipt.local:9100"), std::string::npos) << body;
    // The terminal neither queues nor prints: the gateway does.
    EXPECT_TRUE(queued(t).empty());
    EXPECT_TRUE(t.printer->calls.empty());
}

TEST(AdminCashTest, ADrawerTheGatewayCashedInShowsCashedIn) {
    AdminTerminal t(false);
    t.openDay();
    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER", "CASH_OUT_CASH_DRAWER"});
    t.open();
    // rfind at position 0 is a starts-with check. Before the cash in, the first row offers Cash In
    // for Till A.
    ASSERT_EQ(t.sectionRows(kCash)[0].rfind("Cash In Till A", 0), 0u);
    t.tapRow(kCash, 0);
    t.h.clickAlert("Yes");
    t.enterAmount("1234");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Confirmation / Cash drawer cashed in");
    t.h.clickAlert("Ok");
    // After the gateway confirms, the same row offers Cash Out.
    EXPECT_EQ(t.sectionRows(kCash)[0].rfind("Cash Out Till A", 0), 0u) << t.sectionRows(kCash)[0];
    ManagedObjectPtr kept = t.cashRecord("D2");
    ASSERT_TRUE(kept);
    // The terminal keeps a local record for D2 with cashInOutId "-1" and the entered amount.
    EXPECT_EQ(kept->text("cashInOutId"), "-1");
    EXPECT_EQ(kept->int32("inAmount"), 1234);
    // Tapped again it offers the cash out, not a second cash in.
    t.tapRow(kCash, 0);
    EXPECT_EQ(t.alertText(), "Confirmation / Are you sure you want to cash out?");
    // The second tap only asks for confirmation; no second cash-in request has gone out.
    EXPECT_EQ(t.server.requestCount("cashInCashDrawer"), 1u);
}

TEST(AdminCashTest, WithoutAPrinterAddressNoDrawerActionReachesTheGateway) {
    AdminTerminal t(false);
    t.openDay();
    t.grant("U-ANN", {"CASH_IN_CASH_DRAWER", "CASH_OUT_CASH_DRAWER", "CASH_OUT_OTHERS"});
    // Deleting TS_PRINTER_URL leaves the terminal without a printer address.
    t.store->deleteObject(t.store->fetchFirst("TerminalParam", "name == %@", std::string("TS_PRINTER_URL")));
    // Bob is the only user the gateway lists as not cashed out, so the Users row offers only him.
    t.server.setUsersNotCashedOut({"U-BOB"});
    t.open();

    t.tapRow(kCash, 0);
    t.h.clickAlert("Yes");
    t.enterAmount("100");
    // The cash in is refused only after the amount is entered. The reason appears inside the
    // cash-in error.
    EXPECT_EQ(t.alertText(), "Error / Unable to cash in drawer (No printer configured)");
    t.h.clickAlert("Ok");

    t.tapRow(kCash, 1);
    t.h.clickAlert("Yes");
    EXPECT_EQ(t.alertText(), "Error / No printer configured");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Rows{"OK"})); // the cash out did not start: nothing to cancel
    t.h.clickAlert("OK");

    t.tapRow(kCash, 2);
    // The user list is still fetched without a printer; only the cash out itself is refused.
    t.waitForAnswer();
    ASSERT_EQ(t.alertText(), "Confirmation / Who would you like to cash out?");
    t.h.clickAlert("Bob");
    EXPECT_EQ(t.alertText(), "Error / No printer configured");
    // None of these four drawer or user requests reached the server. getUsersNotCashedOut is not
    // in the list because it was asked above.
    for (const char* kind : {"cashInCashDrawer", "preCashOutCashDrawer", "cashOutCashDrawer", "cashOutUser"})
        EXPECT_EQ(t.server.requestCount(kind), 0u) << kind;
}

TEST(AdminCashTest, ARefusedCashOutWritesNothingAndCanBeTriedAgain) {
    AdminTerminal t(false);
    t.openDay();
    t.grant("U-ANN", {"CASH_OUT_CASH_DRAWER"});
    // Only the first cashOutCashDrawer request is refused with an error element, so the retry
    // below goes through.
    t.server.setFault("cashOutCashDrawer", storesim::Fault::ErrorElement, 1, std::string("Drawer is being counted"));
    t.open();

    t.tapRow(kCash, 1);
    t.h.clickAlert("Yes");
    t.waitForAnswer();
    // Confirming a gateway cash out first sends one preCashOutCashDrawer request, and the amount
    // is entered after its answer.
    EXPECT_EQ(t.server.requestCount("preCashOutCashDrawer"), 1u);
    t.enterAmount("2000");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Error / Unable to cash out drawer (Drawer is being counted)");
    t.h.clickAlert("Ok");
    // The refusal changed nothing locally: there is no out date, the count is still zero, and the
    // row still offers Cash Out.
    ManagedObjectPtr open = t.cashRecord("D1");
    EXPECT_FALSE(open->date("outDate"));
    EXPECT_EQ(open->int32("outCounts"), 0);
    EXPECT_EQ(t.sectionRows(kCash)[1].rfind("Cash Out Till B", 0), 0u);

    t.tapRow(kCash, 1);
    ASSERT_EQ(t.alertText(), "Confirmation / Are you sure you want to cash out?");
    t.h.clickAlert("Yes");
    t.waitForAnswer();
    t.enterAmount("2000");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Confirmation / Cash drawer cashed out");
    std::vector<storesim::ReceivedRequest> sent = t.server.requests();
    auto last = std::find_if(sent.rbegin(), sent.rend(), [](auto& r) { return r.kind == "cashOutCashDrawer"; });
    ASSERT_NE(last, sent.rend());
    // The retry goes out as count 1 and is stored with outCounts 1, so the refused attempt added
    // no count.
    EXPECT_NE(last->body.find("<count>1</count>"), std::string::npos) << last->body;
    EXPECT_TRUE(t.cashRecord("D1")->date("outDate"));
    EXPECT_EQ(t.cashRecord("D1")->int32("outAmount"), 2000);
    EXPECT_EQ(t.cashRecord("D1")->int32("outCounts"), 1);
}

TEST(AdminCashTest, ACancelledCountInGatewayModeIsSavedWithoutARequest) {
    AdminTerminal t(false);
    t.openDay();
    t.grant("U-ANN", {"CASH_OUT_CASH_DRAWER"});
    t.open();
    t.tapRow(kCash, 1);
    t.h.clickAlert("Yes");
    t.waitForAnswer();
    // In gateway mode a cancelled count is saved locally as outCounts 1 without any cash-out
    // request, and the drawer stays cashed in.
    t.h.tap("Cancel");
    EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
    EXPECT_EQ(t.server.requestCount("cashOutCashDrawer"), 0u);
    EXPECT_EQ(t.cashRecord("D1")->int32("outCounts"), 1);
    EXPECT_FALSE(t.cashRecord("D1")->date("outDate"));
}

TEST(AdminCashTest, UserCashOutsOfferOnlyTheUsersTheRightsAllow) {
    AdminTerminal t(false);
    t.openDay();
    // Three users are not cashed out, but Bob signs in himself and holds only CASH_OUT_USER.
    t.server.setUsersNotCashedOut({"U-ANN", "U-BOB", "U-DAN"});
    t.grant("U-BOB", {"CASH_OUT_USER"});
    t.open("U-BOB");
    t.tapRow(kCash, 2);
    t.waitForAnswer();
    ASSERT_EQ(t.alertText(), "Confirmation / Who would you like to cash out?");
    // Bob has no right to cash out others, so the only user offered, after Cancel, is Bob himself.
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Rows{"Cancel", "Bob"}));
    t.h.clickAlert("Cancel");
    // Cancelling clears the list of offered users.
    EXPECT_TRUE(t.admin->offeredUsers().empty());

    // Bob holds no drawer: the request goes without one.
    t.tapRow(kCash, 2);
    t.waitForAnswer();
    t.h.clickAlert("Bob");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Confirmation / Bob was cashed out");
    ASSERT_EQ(t.server.requestCount("cashOutUser"), 1u);
    std::string body = t.server.requests().back().body;
    EXPECT_NE(body.find("U-BOB"), std::string::npos) << body;
    // The request carries no cashDrawerId element at all.
    EXPECT_EQ(body.find("<cashDrawerId>"), std::string::npos) << body;
}

// The gateway prints the user's slip on this terminal's receipt printer; the screen says what
// became of the cash out, as it does for a drawer's: confirmed, or the warning the gateway took it
// with (the slip that did not print), or why it was refused.
TEST(AdminCashTest, AUserCashOutSaysWhatBecameOfIt) {
    // Each case gives the gateway's answer, the alert text expected for it and the name under
    // which the screen's picture is saved.
    struct Case {
        storesim::Fault fault;
        const char* said;
        const char* picture;
    };
    const std::vector<Case> cases = {
        {storesim::Fault::None, "Confirmation / Dan was cashed out", "admin_user_cashed_out_phone"},
        {storesim::Fault::Warning, "Error / The slip did not print", "admin_user_cash_out_warning_phone"},
        {storesim::Fault::ErrorElement, "Error / Unable to cash out user (Dan is not on the clock)",
         "admin_user_cash_out_refused_phone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        AdminTerminal t(false);
        t.openDay();
        t.server.setUsersNotCashedOut({"U-DAN"});
        t.grant("U-ANN", {"CASH_OUT_OTHERS"});
        // Fault::None leaves the server answering normally. The other two cases set a warning or a
        // refusal for the first cashOutUser request, carrying the text the alert must show.
        if (c.fault == storesim::Fault::Warning) t.server.setFault("cashOutUser", c.fault, 1, "The slip did not print");
        if (c.fault == storesim::Fault::ErrorElement)
            t.server.setFault("cashOutUser", c.fault, 1, "Dan is not on the clock");
        t.open();
        t.tapRow(kCash, 2);
        t.waitForAnswer();
        t.h.clickAlert("Dan");
        t.waitForAnswer();
        EXPECT_EQ(t.alertText(), c.said);
        // Saves a picture of the screen for each outcome under the case's name.
        ui::test::writeTestPicture(t.picture(), c.picture);
        // What the gateway was asked: Dan's cash out into Ann's drawer, its slip on this terminal's
        // receipt printer.
        ASSERT_EQ(t.server.requestCount("cashOutUser"), 1u);
        const std::string body = t.server.requests().back().body;
        for (const char* part : {"<userId>U-DAN</userId>", "<cashDrawerId>D1</cashDrawerId>", "receipt.local:9100"})
            EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
        // Dismisses the alert with its first button. No further alert may follow in any of the
        // cases.
        t.h.clickAlert(0);
        EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
    }
}

TEST(AdminCashTest, AManagerWithTwoDrawersIsAskedWhichOneToUse) {
    AdminTerminal t(false);
    t.openDay();
    t.server.setUsersNotCashedOut({"U-ANN", "U-BOB", "U-DAN"});
    t.grant("U-ANN", {"CASH_OUT_OTHERS"});
    // Ann also cashes in Till A (D2), so she now holds it as well as Till B.
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D2"), t.store.row("User", "userId", "U-ANN"));
    t.open();
    t.tapRow(kCash, 2);
    t.waitForAnswer();
    ASSERT_EQ(t.alertText(), "Confirmation / Who would you like to cash out?");
    // U-ANN is not offered although the gateway lists her; Bob and Dan are.
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Rows{"Cancel", "Bob", "Dan"}));
    t.h.clickAlert("Dan");
    // Because the cash out can go into either of her drawers, a second question asks which one.
    ASSERT_EQ(t.alertText(), "Confirmation / What cash drawer do you want to use?");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Rows{"Cancel", "Till A", "Till B"}));
    t.h.clickAlert("Till A");
    t.waitForAnswer();
    EXPECT_EQ(t.alertText(), "Confirmation / Dan was cashed out");
    // Both offered lists are cleared once the cash out is done.
    EXPECT_TRUE(t.admin->offeredUsers().empty());
    EXPECT_TRUE(t.admin->offeredDrawers().empty());
    ASSERT_EQ(t.server.requestCount("cashOutUser"), 1u);
    std::string body = t.server.requests().back().body;
    EXPECT_NE(body.find("U-DAN"), std::string::npos) << body;
    // D2 is Till A's id, the drawer picked above.
    EXPECT_NE(body.find("D2"), std::string::npos) << body;
}

TEST(AdminCashTest, UserCashOutsNeedARight) {
    AdminTerminal t(false);
    t.openDay();
    t.open();
    t.tapRow(kCash, 2);
    // The right is checked before the gateway is asked anything, so no getUsersNotCashedOut
    // request goes out.
    EXPECT_EQ(t.alertText(), "Error / You do not have the required access");
    EXPECT_EQ(t.server.requestCount("getUsersNotCashedOut"), 0u);
}

} // namespace
} // namespace tavlo::screens
