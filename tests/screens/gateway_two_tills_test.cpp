// Two tills on one order in gateway mode: this terminal's order screen holds the copy it read from
// the store gateway (the loopback store server) while another till changes the order and sends it.
// What this one sends from its older copy must not undo the other's change: the gateway refuses it,
// says why, and the screen shows the order as the gateway now holds it.
#include "GatewayTill.h"
#include "OrderScreenTerminal.h"
#include "RunUntil.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

class GatewayTwoTillsTest : public test::GatewayTillTest {
protected:
    void SetUp() override {
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        startTill({});
    }

    // The order as the other till reads it from the gateway.
    std::shared_ptr<Order> readAtOtherTill(const std::string& remoteId) {
        auto order = std::make_shared<Order>(t.store.context().get());
        Error error;
        EXPECT_TRUE(CommHelper::getOrder(
            remoteId, server.url(), std::string("U-BOB"),
            [&](xmlDocPtr doc, xmlNodePtr element) { order->read(element, doc, t.store.context().get()); },
            t.store.context().get(), &error))
            << error.localizedDescription();
        return order;
    }
    bool sendFromOtherTill(Order& order) {
        OrderDocument document(order);
        Error error;
        const bool sent = CommHelper::sendOrder(document, server.url(), std::string("U-BOB"), false, std::nullopt,
                                                std::nullopt, false, t.store.context().get(), &error);
        EXPECT_TRUE(sent) << error.localizedDescription();
        return sent;
    }
    std::vector<std::string> lineNames(const Order& order) const {
        std::vector<std::string> names;
        for (const SelectionPtr& line : order.getSelections())
            if (!line->deleted()) names.push_back(line->name().value_or(""));
        return names;
    }

    test::OrderScreenTerminal t{false};
};

TEST_F(GatewayTwoTillsTest, ASendFromTheCopyBeforeAnotherTillsVoidIsRefusedAndTheGatewaysCopyShown) {
    using Names = std::vector<std::string>;
    // The table's soup and burger were sent.
    SelectionPtr soup = t.line("Soup", 450), burger = t.line("Burger", 1234);
    soup->setRemoteId(std::string("S-SOUP"));
    burger->setRemoteId(std::string("S-BURGER"));
    std::shared_ptr<Order> sent = t.storedOrder({soup, burger});
    Error error;
    ASSERT_TRUE(OrderHandler::getInstance()->sendOrder(*sent, std::string("U-ANN"), t.store.context().get(), &error))
        << error.localizedDescription();

    // This till opens the order: the gateway's copy.
    OrderViewController& screen = t.open(std::string("O-1"));
    ASSERT_TRUE(test::runUntil(t.h, [&] { return screen.order() != nullptr || t.h.hasAlert(); }));
    ASSERT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
    ASSERT_EQ(lineNames(*screen.order()), (Names{"Soup", "Burger"}));

    // The other till voids the soup and sends.
    std::shared_ptr<Order> other = readAtOtherTill("O-1");
    for (const SelectionPtr& line : other->getSelections())
        if (line->name() == "Soup") line->setDeleted(Date::now());
    ASSERT_TRUE(sendFromOtherTill(*other));
    ASSERT_EQ(server.order("O-1").value_or("").find("Soup"), std::string::npos);

    // This till, on its copy from before, adds a coffee and sends.
    screen.order()->addSelection(t.line("Coffee", 250), t.session.get());
    t.h.tap("Send");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert() || !t.onScreen(); }));
    ASSERT_TRUE(t.h.hasAlert()) << "the send was taken";
    const std::string said = t.h.frontAlert().message().value_or("");
    EXPECT_NE(said.find("The order was changed on another terminal"), std::string::npos) << said;

    // The soup stays voided at the gateway, and this till shows the gateway's copy.
    const std::string held = server.order("O-1").value_or("");
    EXPECT_EQ(held.find("Soup"), std::string::npos) << held;
    EXPECT_EQ(held.find("Coffee"), std::string::npos) << held;
    EXPECT_EQ(lineNames(*screen.order()), (Names{"Burger"}));
    EXPECT_EQ(screen.tableView().numberOfRows(0), 1);
    t.h.clickAlert(0);
    t.h.runUntilIdle();
    EXPECT_TRUE(t.onScreen());

    // The coffee added again on the copy now shown goes.
    screen.order()->addSelection(t.line("Coffee", 250), t.session.get());
    t.h.tap("Send");
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert() || !t.onScreen(); }));
    EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
    const std::string after = server.order("O-1").value_or("");
    EXPECT_NE(after.find("Coffee"), std::string::npos) << after;
    EXPECT_EQ(after.find("Soup"), std::string::npos) << after;
}

} // namespace
} // namespace tavlo::screens
