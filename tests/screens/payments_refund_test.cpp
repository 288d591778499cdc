// Refunds from the payment list of a tipped card charge the card host settled, on a terminal that
// is its own till (the loopback card gateway pays it back) and on one that is not (the loopback
// store server pays it back at the gateway): each amount of the charge given back once, the order
// open and owing its check again, and the close report netting the charge to nothing. What the
// gateway and the server kept is read back.
#include "CardCharges.h"
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "GatewayTill.h"
#include "PaymentsTerminal.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "WiFiUp.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "printing/EscPosPrinter.h"
#include "printing/ReportGenerator.h"
#include "support/LoopbackPrinter.h"
#include "support/TextCount.h"
#include "support/ui/Golden.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tavlo::screens {
namespace {

using gatewaysim::Answer;
using storesim::Fault;
using tavlo::test::occurrences;

constexpr const char* kSettled = "Alert / The card host has settled this charge: it can no longer be voided and must "
                                 "be refunded";

// The amounts of the close report's Orders section that are not nothing: "label amount". The
// sections after it (sales by area, items) count what was sold, which a refund leaves as it was.
std::vector<std::string> amountsNotNothing(const std::vector<std::string>& lines) {
    auto orders = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find(" ORDERS ") != std::string::npos; });
    if (orders == lines.end()) return {"no Orders section"};
    std::vector<std::string> left;
    for (auto line = orders; line != lines.end() && !line->starts_with("===="); ++line)
        for (const char* label : {"  Sub Total:", "  Gratuity:", "  Tip:", "  Total:"})
            if (line->starts_with(label) && !line->ends_with("$0.00")) left.push_back(*line);
    return left;
}

void reportOrders(test::PaymentsTerminal& t) {
    t.setParam("REPORT_SUMMARY_ORDERS_SECTION", "YES");
    t.setParam("REPORT_SUMMARY_PAYMENTS_SUMMARY_SECTION", "YES");
}

// The charge's row swiped to Void, the host's "settled" answered with Refund, and the answer
// waited for; `beforeRefund` runs between the two.
void refundFromTheList(
    test::PaymentsTerminal& t, const std::function<void()>& beforeRefund = [] {}) {
    t.openOrderList();
    t.voidRow({0, 0});
    ASSERT_EQ(t.frontAlert(), kSettled);
    ASSERT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Refund"}));
    beforeRefund();
    t.h.clickAlert("Refund");
    t.waitForAnswer();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
}

// What a receipt printer on loopback printed, as the paper reads.
std::string paperOf(tavlo::test::LoopbackPrinter& printer, size_t jobs) {
    std::string text;
    for (const std::string& job : printer.jobs(jobs)) {
        printersim::TicketText ticket;
        printersim::decodeEscPos(job, ticket);
        text += ticket.text();
    }
    return text;
}

// The refund of the order: its payment giving a charge back.
ManagedObjectPtr refundOf(test::PaymentsTerminal& t, const std::string& chargeId) {
    return t.context().fetchFirst("Payment", "refundOf == %@", chargeId);
}

TEST(PaymentsRefundLite, ATippedSettledChargeIsGivenBackAmountByAmountAndNetsToNothing) {
    test::PaymentsTerminal t;
    tavlo::test::LoopbackPrinter paper;
    t.session->setPrinterStream(std::make_shared<EscPosPrinter>(paper.url(), 2));
    t.grant("VOID_CREDIT");
    reportOrders(t);
    t.addCardSale("P-CARD", 8471, 1200);
    t.order->setClosed(Date::now());
    t.storeOrder();
    ASSERT_TRUE(storesim::CardCharges(t.gateway.url(), "merchant1", "secret").settle().approved);

    refundFromTheList(t);
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was refunded");
    t.acknowledgeAlerts();

    // One press of Void, one void asked of the card host.
    EXPECT_EQ(t.gateway.requestCount("Void"), 1u);
    // The charge's row says it was refunded, the word whole.
    const ui::test::DrawnWords drawn = ui::test::drawWords(t.h.window());
    for (const std::string& cut : drawn.notWhole) EXPECT_EQ(cut.find("REFUND"), std::string::npos) << cut;
    ui::test::writeTestPicture(drawn.picture, "payments_order_list_refunded_lite_pad");
    // The guest has the whole charge back, its tip among it, once.
    ASSERT_EQ(t.gateway.kept().size(), 2u);
    EXPECT_EQ(t.gateway.kept()[1].transType, "Return");
    EXPECT_EQ(t.gateway.kept()[1].amountCents, 9671);
    EXPECT_EQ(t.gateway.kept()[1].tipCents, 1200);
    ManagedObjectPtr back = refundOf(t, "P-CARD");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->int32("subTotal"), -8471);
    EXPECT_EQ(back->int32("tip"), -1200);
    EXPECT_EQ(back->text("hostData"), t.gateway.kept()[1].reference);
    // The order owes its check again, no more.
    Order order(*back->toOne("order"), &t.context());
    EXPECT_FALSE(order.closed());
    EXPECT_EQ(order.getDue(), order.getTotal());
    EXPECT_EQ(order.getDue(), 1234);

    ReportGenerator reports(t.session);
    reports.setBatchIds([](bool) { return std::optional<std::string>("DAY-1"); });
    const std::vector<std::string> lines = reports.reportTotalSales(false, 42);
    EXPECT_EQ(amountsNotNothing(lines), std::vector<std::string>{}) << ::testing::PrintToString(lines);
    EXPECT_EQ(t.gateway.requestCount("Return"), 1u);

    // The refund's slips, laid out as a charge's: the merchant's copy and one for the guest.
    const std::string printed = paperOf(paper, 1);
    EXPECT_EQ(occurrences(printed, "Merchant Copy"), 1u) << printed;
    EXPECT_EQ(occurrences(printed, "Customer Copy"), 1u) << printed;
    EXPECT_NE(printed.find("96.71"), std::string::npos) << printed;
    EXPECT_NE(printed.find(t.gateway.kept()[1].approvalCode), std::string::npos) << printed;
}

// The terminal is not its own till: its card payments are charged, voided and paid back by the
// store server at the card gateway.
class PaymentsRefundGatewayTest : public test::GatewayTillTest {
protected:
    PaymentsRefundGatewayTest() : GatewayTillTest(3) {}
    void SetUp() override {
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        t.store->fetchFirst("TerminalParam", "name == %@", std::string("TS_PRINTER_URL"))
            ->setValue("value", paper.url());
        t.store.save();
        t.session->setPassword(std::string("secret"));
        t.grant("VOID_CREDIT");
        startTill({.interval = 60, .cards = true, .catalogue = true});
        Error error;
        ASSERT_TRUE(CommHelper::send(server.url(), std::string("U-PAT"),
                                     XmlHelper::getXmlOpenStore("U-PAT", "T1", std::nullopt), &t.context(), false,
                                     &error))
            << error.localizedDescription();
    }
    // The order paid in full by card with a tip, charged by the store server, and the day's card
    // batch settled.
    void payByCardAndSettle() {
        std::shared_ptr<Payment> card = t.addPayment("P-CARD", Payment::kCredit, 1234, 200);
        card->setAccountNumber(std::string("4111111111111111"));
        card->setExpDate(std::string("1230"));
        t.order->setClosed(Date::now());
        send();
        ASSERT_EQ(cards.kept().size(), 1u);
        ASSERT_EQ(t.storedPayment("P-CARD")->text("hostData"), cards.kept()[0].reference);
        ASSERT_TRUE(storesim::CardCharges(cards.url(), "demo", "demo").settle().approved);
    }
    bool send() {
        Error error;
        const bool sent = OrderHandler::getInstance()->sendOrder(*t.order, std::string("U-PAT"), &t.context(), &error);
        refusal = sent ? "" : error.localizedDescription();
        return sent;
    }
    std::string held() const { return server.order(t.order->remoteId().value_or("")).value_or(""); }
    void askAgainAfterTheAnswerWasLost(const std::function<void()>& lose, const std::function<void()>& found);

    test::PaymentsTerminal t{false};
    tavlo::test::LoopbackPrinter paper;
    std::string refusal;
};

TEST_F(PaymentsRefundGatewayTest, ASettledChargeIsRefundedByTheStoreServerOnceAndTheOrderOwesItsCheck) {
    reportOrders(t);
    payByCardAndSettle();
    refundFromTheList(t);
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was refunded");
    t.acknowledgeAlerts();
    // One press of Void, one void asked of the card gateway (declined: the charge is settled).
    EXPECT_EQ(cards.requestCount("Void"), 1u);

    // The gateway paid the charge back by its reference, tip and all.
    ASSERT_EQ(cards.kept().size(), 2u);
    const gatewaysim::KeptTransaction returned = cards.kept()[1];
    EXPECT_EQ(returned.transType, "Return");
    EXPECT_EQ(returned.amountCents, 1434);
    EXPECT_EQ(returned.tipCents, 200);
    EXPECT_EQ(cards.requests().back().fields.at("PNRef"), cards.kept()[0].reference);
    // The server keeps the refund on the order, naming the charge, with the gateway's answer.
    EXPECT_NE(held().find("<refundOf>P-CARD</refundOf>"), std::string::npos) << held();
    EXPECT_NE(held().find(returned.reference), std::string::npos) << held();
    ManagedObjectPtr back = refundOf(t, "P-CARD");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->int32("subTotal"), -1234);
    EXPECT_EQ(back->int32("tip"), -200);
    EXPECT_EQ(back->text("hostData"), returned.reference);
    Order order(*back->toOne("order"), &t.context());
    EXPECT_FALSE(order.closed());
    EXPECT_EQ(order.getDue(), 1234);
    // Refunded once: the charge's row says so and offers nothing more.
    const int charged = t.rows().front() == "Credit $12.34" ? 0 : 1;
    EXPECT_EQ(t.cell(0, charged).voidedLabel().text(), "REFUNDED");
    EXPECT_FALSE(t.cell(0, charged).voidedLabel().isHidden());
    EXPECT_FALSE(t.table().deleteConfirmationTitle({0, charged}));
    // The row's word shows whole.
    const ui::test::DrawnWords drawn = ui::test::drawWords(t.h.window());
    for (const std::string& cut : drawn.notWhole) EXPECT_EQ(cut.find("REFUND"), std::string::npos) << cut;
    ui::test::writeTestPicture(drawn.picture, "payments_order_list_refunded_pad");
    // The store server printed the refund's slips on this terminal's printer, as a charge's.
    const std::string printed = paperOf(paper, 2);
    EXPECT_EQ(occurrences(printed, "Merchant Copy"), 1u) << printed;
    EXPECT_EQ(occurrences(printed, "Customer Copy"), 1u) << printed;
    EXPECT_NE(printed.find("14.34"), std::string::npos) << printed;

    // The order sent again is the same refund, not a second one.
    t.order = std::make_shared<Order>(*back->toOne("order"), &t.context());
    t.order->setModified(true);
    EXPECT_TRUE(send()) << refusal;
    EXPECT_EQ(cards.requestCount("Return"), 1u);

    // The server's close report nets the charge to nothing.
    Error error;
    const std::vector<std::string> lines =
        CommHelper::getReport("getTotalSalesReport", std::nullopt, *t.session, &error)
            .value_or(std::vector<std::string>{});
    ASSERT_FALSE(lines.empty()) << error.localizedDescription();
    EXPECT_EQ(amountsNotNothing(lines), std::vector<std::string>{}) << ::testing::PrintToString(lines);
}

// A refund whose answer was lost is told as one the store server may have made, and asked again
// from the list under its own id: the server answers with the Return it made, and pays nothing back
// twice. `lose` loses the answer as the refund goes, `found` waits for the server to have it.
void PaymentsRefundGatewayTest::askAgainAfterTheAnswerWasLost(const std::function<void()>& lose,
                                                              const std::function<void()>& found) {
    payByCardAndSettle();
    refundFromTheList(t, lose);
    const std::string told = t.frontAlert();
    EXPECT_NE(told.find("The store server did not answer. It may have made the refund all the same; refunding the "
                        "payment again does not pay the guest back twice"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("Unable to refund"), std::string::npos) << told;
    t.acknowledgeAlerts();
    found();
    ASSERT_TRUE(test::runUntil(t.h, [this] {
        return cards.kept().size() == 2 && held().find(cards.kept()[1].reference) != std::string::npos;
    })) << "the store server kept the refund the gateway made";
    ManagedObjectPtr pending = refundOf(t, "P-CARD");
    ASSERT_TRUE(pending) << "kept, to be asked again under its id";
    const std::string refundId = pending->text("remoteId").value_or("");
    EXPECT_TRUE(pending->isNil("hostData"));

    // The list opened again: the charge's row asks the server again for the refund.
    t.host->dismiss(false);
    t.h.runUntilIdle();
    t.openOrderList();
    const int charged = t.rows().front() == "Credit $12.34" ? 0 : 1;
    t.h.swipeDelete(t.table(), {0, charged});
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().title(), "Refund Payment");
    t.h.clickAlert("Refund");
    t.waitForAnswer();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was refunded");
    t.acknowledgeAlerts();
    EXPECT_EQ(cards.requestCount("Return"), 1u) << "paid back once";
    EXPECT_EQ(occurrences(held(), "<refundOf>P-CARD</refundOf>"), 1u) << held();
    EXPECT_EQ(t.context().count("Payment", "refundOf == %@", "P-CARD"), 1u);
    EXPECT_EQ(refundOf(t, "P-CARD")->text("remoteId"), refundId);
    EXPECT_EQ(refundOf(t, "P-CARD")->text("hostData"), cards.kept()[1].reference);
    EXPECT_EQ(t.cell(0, charged).voidedLabel().text(), "REFUNDED");
    EXPECT_FALSE(t.table().deleteConfirmationTitle({0, charged}));
    for (const std::string& said : t.alertTexts) EXPECT_EQ(said.find("another terminal"), std::string::npos) << said;
}

// The store server keeps the refund, then its answer is dropped on the way.
TEST_F(PaymentsRefundGatewayTest, ARefundWhoseAnswerWasDroppedIsAskedAgainUnderItsId) {
    askAgainAfterTheAnswerWasLost([this] { server.setFault("customerOrder", Fault::DropReply, 1); }, [] {});
}

// The gateway takes its time over the return: the terminal stops waiting first.
TEST_F(PaymentsRefundGatewayTest, ARefundTheTerminalGaveUpOnIsAskedAgainUnderItsId) {
    cards.script("Return", Answer::ApproveWhenReleased);
    askAgainAfterTheAnswerWasLost([this] { t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "1000"); },
                                  [this] {
                                      cards.release();
                                      t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
                                  });
}

// Another refund of a charge paid back, as another terminal might send it: refused in words, and
// nothing more is paid back.
TEST_F(PaymentsRefundGatewayTest, ASecondRefundOfAChargeIsRefused) {
    payByCardAndSettle();
    refundFromTheList(t);
    t.acknowledgeAlerts();
    ASSERT_TRUE(refundOf(t, "P-CARD"));
    t.order = std::make_shared<Order>(*refundOf(t, "P-CARD")->toOne("order"), &t.context());
    auto again = std::make_shared<Payment>();
    again->setRemoteId(std::string("P-AGAIN"));
    again->setType(Payment::kCredit);
    again->setSubTotal(-1234);
    again->setCreatedBy(std::string("U-PAT"));
    again->setRefundOf(std::string("P-CARD"));
    t.order->addPayment(again);
    EXPECT_FALSE(send());
    EXPECT_EQ(refusal, "The card payment was refunded already");
    EXPECT_EQ(cards.requestCount("Return"), 1u);
}

} // namespace
} // namespace tavlo::screens
