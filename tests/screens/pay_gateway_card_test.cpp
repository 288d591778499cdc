// Card payments on the pay screen of a terminal that is not its own till, as a person comes back to
// them: the loopback store server charges the card at the loopback card gateway and prints the
// order's closing receipt; what both of them kept is read back.
#include "CardCharges.h"
#include "CardGateway.h"
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "PayTerminal.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "WiFiUp.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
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

class PayGatewayCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        t.setParam("ORDER_AUTO_CLOSE", "YES");
        t.setParam("PRINT_ORDER_CLOSE_RECEIPT", "YES");
        t.store->fetchFirst("TerminalParam", "name == %@", std::string("TS_PRINTER_URL"))
            ->setValue("value", receipt.url());
        t.store.save();
        cards.start();
        server.setCardGateway(cards.url(), "demo", "demo");
        server.setCatalogue(storesim::StoreCatalogue::fromStoreData(storesim::DemoStore().reply("device-1")));
        server.start();
        CommHelper::setGateway(server.url());
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 60, false);
        // The terminal has the store's key already: its first send is the one that charges.
        Encryption::getInstance().setKeyLength(2048);
        Encryption::getInstance().setPublicKey(storesim::CardCharges::publicKey());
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
    void TearDown() override {
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        server.stop();
        cards.stop();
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
    gatewaysim::CardGateway cards{{"demo", "demo", 5}};
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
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

} // namespace
} // namespace tavlo::screens
