// Card payments on the pay screen of a terminal that is not its own till, as a person comes back to
// them: the loopback store server charges the card at the loopback card gateway and prints the
// order's closing receipt; what both of them kept is read back. A declined card, a press again
// after the store's answer was lost, and another terminal paying the order meanwhile. A declined card, a press again
// after the store's answer was lost, and another terminal paying the order meanwhile.
#include "CardCharges.h"
#include "CardGateway.h"
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "GatewayTill.h"
#include "PayTerminal.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "WiFiUp.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using gatewaysim::Answer;
using storesim::Fault;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The order's document as another till writes it: with that till's terminal id.
class AnotherTillsDocument : public OrderDocument {
public:
    using OrderDocument::OrderDocument;
    std::optional<std::string> document(const std::optional<std::string>& storeId, const std::optional<std::string>&,
                                        bool printReceipt, const std::optional<std::string>& printURL,
                                        const std::optional<std::string>& drawerURL, bool allPayments,
                                        bool sendBackVoids, ObjectContext* context) override {
        return OrderDocument::document(storeId, std::string("T2"), printReceipt, printURL, drawerURL, allPayments,
                                       sendBackVoids, context);
    }
};

class PayGatewayCardTest : public test::GatewayTillTest {
protected:
    void SetUp() override {
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        t.setParam("ORDER_AUTO_CLOSE", "YES");
        t.setParam("PRINT_ORDER_CLOSE_RECEIPT", "YES");
        t.store->fetchFirst("TerminalParam", "name == %@", std::string("TS_PRINTER_URL"))
            ->setValue("value", receipt.url());
        t.store.save();
        startTill({.interval = 60, .orderSender = false, .cards = true, .catalogue = true});
        sendOrder();
    }
    // The order was sent before it is paid, as the order screen's Pay sends it.
    void sendOrder() {
        Error error;
        ASSERT_TRUE(
            OrderHandler::getInstance()->sendOrder(*t.order, std::string("U-PAT"), t.store.context().get(), &error))
            << error.localizedDescription();
    }
    // Another table of the same line, sent.
    void nextOrder() {
        static int tables = 1;
        ++tables;
        t.order = std::make_shared<Order>(t.store.context().get());
        t.order->setRemoteId("1-1700000000-" + std::to_string(tables));
        t.order->setName("Table " + std::to_string(tables));
        t.order->setOrderType(OrderType::DineIn);
        t.order->setAreaLocationId(std::string("L1"));
        t.order->addSelection(
            tavlo::test::salesday::line("o" + std::to_string(tables) + "-1", "r-burger", "Burger", 1234), nullptr);
        t.finished = 0;
        sendOrder();
    }
    void pickCard() {
        t.pickTender("Credit");
        t.field("number").setText("4111111111111111");
        t.field("expDate").setText("1230");
    }
    std::string remoteId() const { return t.order->remoteId().value_or(""); }
    std::string held() const { return server.order(remoteId()).value_or(""); }
    // The receipts the store server printed, as the paper reads.
    std::string printed() {
        std::string text;
        for (const std::string& job : receipt.jobs()) {
            printersim::TicketText ticket;
            printersim::decodeEscPos(job, ticket);
            text += ticket.text();
        }
        return text;
    }

    test::PayTerminal t{false};
    tavlo::test::LoopbackPrinter receipt;
};

TEST_F(PayGatewayCardTest, ADeclinedCardLeavesTheOrderOpenAndOwing) {
    cards.script("Sale", Answer::DeclineMessage);
    t.open();
    pickCard();
    t.process();
    EXPECT_EQ(t.frontAlert(), "Error / Card declined by the issuer");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.finished, 0) << "the pay screen stays";
    EXPECT_FALSE(t.order->closed());
    EXPECT_EQ(t.order->getDue(), 1234);
    EXPECT_TRUE(cards.kept().empty());
    EXPECT_EQ(cards.requestCount("Sale"), 1u) << "a declined payment is not charged again";
    EXPECT_EQ(count(held(), "<payment "), 0u) << held();
    EXPECT_EQ(count(held(), "<closed>true</closed>"), 0u) << held();
    const std::string paper = printed();
    EXPECT_EQ(paper.find("CLOSED"), std::string::npos) << paper;
    EXPECT_EQ(paper.find("Amt. Due"), std::string::npos) << paper;

    // The guest pays by another card: that one is charged and closes the order.
    t.process();
    t.acknowledgeAlerts();
    ASSERT_EQ(cards.kept().size(), 1u);
    EXPECT_EQ(cards.kept()[0].amountCents, 1234);
    EXPECT_EQ(count(held(), "<payment "), 1u) << held();
    EXPECT_EQ(count(held(), "<closed>true</closed>"), 1u) << held();
    EXPECT_EQ(t.finished, 1);
}

// The store keeps the payment (and charges the card) but its answer never reaches the terminal,
// which says it could not be sent; the person presses Process again.
TEST_F(PayGatewayCardTest, APressAgainAfterALostAnswerIsTheSamePayment) {
    for (const char* tender : {"Credit", "Cash"}) {
        SCOPED_TRACE(tender);
        nextOrder();
        const size_t salesBefore = cards.kept().size();
        server.setFault("customerOrder", Fault::DropReply, 1);
        t.open();
        if (std::string(tender) == "Credit") pickCard();
        else t.pickTender("Cash");
        t.process();
        EXPECT_NE(t.frontAlert().find("The store server did not answer. It may have taken the payment all the same; "
                                      "processing it again does not take it twice"),
                  std::string::npos)
            << t.frontAlert();
        t.acknowledgeAlerts(); // "Cancel": no other terminal
        EXPECT_EQ(count(held(), "<payment "), 1u) << "the store has it: " << held();

        t.process();
        t.acknowledgeAlerts();
        EXPECT_EQ(cards.kept().size(), salesBefore + (std::string(tender) == "Credit" ? 1 : 0)) << "charged once";
        EXPECT_EQ(count(held(), "<payment "), 1u) << held();
        EXPECT_EQ(count(held(), "<closed>true</closed>"), 1u) << held();
        ASSERT_EQ(t.order->payments().size(), 1u);
        EXPECT_FALSE(t.order->payments().front()->isNew());
        EXPECT_EQ(t.order->getDue(), 0);
        EXPECT_EQ(t.finished, 1);
    }
}

// The person gave up on the store server while it still waits for the card gateway's answer to the
// first send, and presses Process again: the read before the resend misses the payment (the first
// send holds the order), so the resend goes and waits its turn behind the first one. It is that
// payment, answered as the first send is: one charge, the order paid, and no word of another
// terminal.
TEST_F(PayGatewayCardTest, APressAgainWhileTheFirstSendIsChargedIsThatPayment) {
    t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "1000");
    cards.script("Sale", Answer::ApproveWhenReleased);
    t.open();
    pickCard();
    t.process();
    EXPECT_NE(t.frontAlert().find("The store server did not answer"), std::string::npos) << t.frontAlert();
    t.acknowledgeAlerts();
    ASSERT_TRUE(test::runUntil(t.h, [this] { return cards.heldCount() == 1; })) << "the gateway holds the charge";

    const size_t reads = server.requestCount("getOrder");
    t.h.tap("Process");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return server.requestCount("getOrder") > reads; }));
    EXPECT_EQ(count(held(), "<payment "), 0u) << "the read missed the payment: " << held();
    cards.release();
    t.waitForCharge();
    t.acknowledgeAlerts();
    for (const std::string& said : t.alertTexts) EXPECT_EQ(said.find("another terminal"), std::string::npos) << said;
    EXPECT_EQ(server.requestCount("customerOrder"), 3u) << "the order, its first send and the resend";
    ASSERT_EQ(cards.kept().size(), 1u) << "charged once";
    EXPECT_EQ(count(held(), "<payment "), 1u) << held();
    EXPECT_EQ(count(held(), "<closed>true</closed>"), 1u) << held();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_FALSE(t.order->payments().front()->isNew());
    EXPECT_EQ(t.order->getDue(), 0);
    EXPECT_EQ(t.finished, 1);
}

// The card gateway charges the first send but its answer never reaches the store server, and
// then the gateway cannot be asked about that charge for a moment (at the press again). Each
// answer asks for the payment again: the pay screen keeps it with its id (a refused send is not
// sent again by itself), and the press after finds the charge the gateway made under its invoice
// number. One sale, on the order.
TEST_F(PayGatewayCardTest, ALostSaleAnswerAndAShortOutageKeepThePaymentToSendAgain) {
    cards.script("Sale", Answer::ApproveUnanswered);
    cards.script("TrxDetail", Answer::RefuseConnection);
    t.open();
    pickCard();
    t.process();
    EXPECT_NE(t.frontAlert().find("send it again"), std::string::npos) << t.frontAlert();
    t.acknowledgeAlerts();
    EXPECT_EQ(count(held(), "<payment "), 0u) << held();
    EXPECT_EQ(t.finished, 0);

    t.process();
    EXPECT_NE(t.frontAlert().find("could not be asked about the payment's earlier charge"), std::string::npos)
        << t.frontAlert();
    t.acknowledgeAlerts();
    EXPECT_EQ(t.finished, 0);

    t.process();
    t.acknowledgeAlerts();
    EXPECT_EQ(cards.requestCount("Sale"), 1u) << "one sale asked of the gateway";
    ASSERT_EQ(cards.kept().size(), 1u) << "charged once";
    EXPECT_EQ(count(held(), "<hostData>" + cards.kept()[0].reference + "</hostData>"), 1u) << held();
    EXPECT_EQ(count(held(), "<payment "), 1u) << held();
    EXPECT_EQ(count(held(), "<closed>true</closed>"), 1u) << held();
    EXPECT_EQ(t.order->getDue(), 0);
    EXPECT_EQ(t.finished, 1);
}

// A part of the order went by card, the store kept and charged it and its answer was lost. The
// person types another amount and presses again while the store cannot be read: nothing goes, and
// the person is told in plain words. The press after reads the order: the payment sent before
// stands on it, for what the card was charged.
TEST_F(PayGatewayCardTest, AnotherAmountPressedAgainIsNotSentWithoutARead) {
    struct Case {
        const char* sent;
        int32_t sentCents;
        const char* typedAfter;
    };
    for (const Case& c : {Case{"$5.00", 500, "$12.34"}, Case{"$12.34", 1234, "$5.00"}}) {
        SCOPED_TRACE(c.sent);
        nextOrder();
        const size_t salesBefore = cards.kept().size();
        server.setFault("customerOrder", Fault::DropReply, 1);
        t.open();
        pickCard();
        t.field("amount").setText(c.sent);
        t.field("tendered").setText(c.sent);
        t.process();
        t.acknowledgeAlerts();
        ASSERT_EQ(cards.kept().size(), salesBefore + 1);

        const size_t sends = server.requestCount("customerOrder");
        t.field("amount").setText(c.typedAfter);
        t.field("tendered").setText(c.typedAfter);
        server.setFault("getOrder", Fault::RefuseConnection, 1);
        t.process();
        EXPECT_NE(t.frontAlert().find("nothing was sent"), std::string::npos) << t.frontAlert();
        EXPECT_EQ(t.frontAlert().find("http"), std::string::npos) << t.frontAlert();
        t.acknowledgeAlerts();
        EXPECT_EQ(server.requestCount("customerOrder"), sends) << "nothing sent without a read";

        t.process();
        t.acknowledgeAlerts();
        EXPECT_EQ(cards.kept().size(), salesBefore + 1) << "charged once";
        EXPECT_EQ(cards.kept().back().amountCents, c.sentCents);
        EXPECT_EQ(count(held(), "<subTotal>" + std::to_string(c.sentCents) + "</subTotal>"), 1u) << held();
        EXPECT_EQ(t.order->getDue(), 1234 - c.sentCents);
    }
}

// Two tills opened the order and both pay its whole due by card: the other one was first. This
// one, still on the copy from before, is shown the order as the store holds it and charges nothing.
TEST_F(PayGatewayCardTest, AnOrderAnotherTillPaidMeanwhileIsNotChargedAgain) {
    t.open();
    pickCard();
    Order other(t.store.context().get());
    other.setRemoteId(t.order->remoteId());
    other.setName(t.order->name());
    other.setOrderType(OrderType::DineIn);
    other.setAreaLocationId(std::string("L1"));
    other.addSelection(tavlo::test::salesday::line("o1-1", "r-burger", "Burger", 1234), nullptr);
    auto card = std::make_shared<Payment>();
    card->setRemoteId(std::string("P-OTHER-TILL"));
    card->setType(Payment::kCredit);
    card->setSubTotal(1234);
    card->setCreatedBy(std::string("U-PAT"));
    card->setAccountNumber(std::string("5454545454545454"));
    card->setExpDate(std::string("1230"));
    other.addPayment(card);
    AnotherTillsDocument document(other);
    Error error;
    ASSERT_TRUE(CommHelper::sendOrder(document, server.url(), std::string("U-PAT"), false, std::nullopt, std::nullopt,
                                      false, t.store.context().get(), &error))
        << error.localizedDescription();
    ASSERT_EQ(cards.kept().size(), 1u);

    t.process();
    EXPECT_EQ(t.frontAlert(), "Alert / The order was changed on another terminal. It now owes $0.00.");
    t.acknowledgeAlerts();
    EXPECT_EQ(cards.kept().size(), 1u) << "one charge for the order";
    EXPECT_EQ(count(held(), "<payment "), 1u) << held();
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->remoteId(), "P-OTHER-TILL");
    EXPECT_EQ(t.order->getDue(), 0);
    EXPECT_EQ(t.field("amount").text(), "$0.00");
}

// The till's last send was taken by the store, but the till stopped before it stored the answer:
// it starts again with a copy older than the store's, which its own send made. Its next payment
// goes on the store's copy once, and nobody is told of another terminal.
TEST_F(PayGatewayCardTest, ATillWhoseCopyIsOlderThanItsOwnLastSendPaysOnTheStoresCopy) {
    for (const char* tender : {"Cash", "Credit"}) {
        SCOPED_TRACE(tender);
        nextOrder();
        const std::optional<Date> before = t.order->gatewayUpdated();
        ASSERT_TRUE(before);
        // The order renamed and sent (the store stamps each copy later than the one before), then
        // the till stopped before the stamp of that send was stored.
        t.order->setName("Window " + t.order->name().value_or(""));
        t.order->setModified(true);
        sendOrder();
        ASSERT_NE(t.order->gatewayUpdated(), before);
        ManagedObjectPtr row = t.store->fetchFirst("Order", "remoteId == %@", remoteId());
        row->setValue("gatewayUpdated", before);
        t.store.save();
        t.order = std::make_shared<Order>(*row, t.store.context().get());
        t.alertTexts.clear();

        t.open();
        if (std::string(tender) == "Credit") pickCard();
        else t.pickTender("Cash");
        t.process();
        t.acknowledgeAlerts();
        for (const std::string& said : t.alertTexts)
            EXPECT_EQ(said.find("another terminal"), std::string::npos) << said;
        EXPECT_EQ(count(held(), "<payment "), 1u) << held();
        EXPECT_EQ(count(held(), "<closed>true</closed>"), 1u) << held();
        EXPECT_NE(held().find("Window "), std::string::npos) << held();
        EXPECT_EQ(t.order->getDue(), 0);
        EXPECT_EQ(t.finished, 1);
    }
}

} // namespace
} // namespace tavlo::screens
