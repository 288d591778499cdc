// The payment lists on a terminal that is not its own till: voids and adjustments travel with the
// order to the store gateway (the loopback store server), and the day list first downloads the
// day's orders, those other terminals took included.
#include "PaymentsTerminal.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "screens/common/ActivityIndicator.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

// Each test gets a fresh loopback store server and order handler; the server is given the same
// store id and password that SetUp writes into the user defaults, so the two sides agree.
class PaymentsGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "1000");
        t.session->setPassword(std::string("secret"));
        // The server must be started before its url() is handed to CommHelper and to OrderHandler
        // below.
        server.start();
        CommHelper::setGateway(server.url());
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        // Creates the OrderHandler instance that the tests later reach through getInstance();
        // TearDown releases it so no test sees the previous test's handler.
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 60, false);
        OrderSender::install(AppShell::orderSender());
    }
    // Undoes SetUp in reverse: the handler, probe and gateway are dropped before the server stops,
    // so nothing is left pointing at a stopped server.
    void TearDown() override {
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        server.stop();
    }
    AdminPaymentsViewController& dayList() { return dynamic_cast<AdminPaymentsViewController&>(*t.list); }
    // The day's list, once the day's orders it asks of the store server beside the window's loop
    // are in.
    void openDayList() {
        // runUntil keeps the harness running until the activity overlay is gone; if the overlay
        // never goes, the expectation fails with the message below.
        t.openDayList();
        EXPECT_TRUE(test::runUntil(t.h, [] { return !ActivityIndicator::overlay(); }))
            << "the store server never answered";
    }

    test::PaymentsTerminal t{false};
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 2}};
};

// Beyond the alert, the void must reach the server in exactly one customerOrder request, and the
// kept order must name the user and carry voidBy.
TEST_F(PaymentsGatewayTest, AVoidGoesWithTheOrderToTheStoreServer) {
    t.grant("VOID");
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    t.storeOrder();
    t.openOrderList();
    t.voidRow({0, 0});
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was voided");
    t.acknowledgeAlerts();
    ASSERT_EQ(server.requestCount("customerOrder"), 1u);
    // value_or("") makes a missing remote id fail the lookup, which the ASSERT below catches.
    std::optional<std::string> kept = server.order(t.order->remoteId().value_or(""));
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("U-PAT"), std::string::npos) << *kept;
    EXPECT_NE(kept->find("voidBy"), std::string::npos) << *kept;
    EXPECT_FALSE(t.storedPayment("P-CASH")->isNil("voided"));
}

TEST_F(PaymentsGatewayTest, AVoidTheStoreServerRefusesLeavesThePaymentAsItWas) {
    t.grant("VOID");
    t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
    t.storeOrder();
    // The server answers customerOrder with an error element, and its text is shown in parentheses
    // in the alert; the stored payment and its row's voided label stay untouched.
    server.setFault("customerOrder", Fault::ErrorElement, 0, "Order is locked");
    t.openOrderList();
    t.voidRow({0, 0});
    EXPECT_EQ(t.frontAlert(), "Alert / Unable to void payment (Order is locked)");
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.storedPayment("P-CASH")->isNil("voided"));
    EXPECT_TRUE(t.cell(0, 0).voidedLabel().isHidden());
}

// The typed tip of 250 is stored as 250 and goes out in one customerOrder request, while
// t.gateway, the card host, gets no Adjustment request.
TEST_F(PaymentsGatewayTest, AnAdjustmentGoesWithTheOrderNotToTheCardHost) {
    t.grant("TIP_ADJUST");
    t.addPayment("P-CARD", Payment::kCredit, 1234);
    t.storeOrder();
    t.openOrderList();
    t.h.tap("Edit");
    t.h.type(t.cell(0, 0).field(PaymentCellView::kTipTag), "250");
    t.h.tap("Done");
    t.waitForAnswer();
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was adjusted");
    t.acknowledgeAlerts();
    EXPECT_EQ(server.requestCount("customerOrder"), 1u);
    EXPECT_EQ(t.gateway.requestCount("Adjustment"), 0u);
    EXPECT_EQ(t.storedPayment("P-CARD")->int32("tip"), 250);
}

TEST_F(PaymentsGatewayTest, TheDayListDownloadsTheDaysOrdersIntoTheOpenBatch) {
    // sendBarOrder leaves P-BAR out of the local store, as the ASSERT checks; only the download
    // brings it in, under the open batch DAY-1.
    t.sendBarOrder();
    t.store.save();
    ASSERT_FALSE(t.storedPayment("P-BAR"));
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();

    openDayList();
    EXPECT_EQ(server.requestCount("getOrders"), 1u);
    EXPECT_FALSE(t.h.hasAlert()) << t.frontAlert();
    ManagedObjectPtr downloaded = t.storedPayment("P-BAR");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->text("order.storeBatch.remoteId"), "DAY-1");
    std::vector<std::string> orders;
    for (int r = 0; r < t.table().numberOfRows(0); ++r) orders.push_back(t.cell(0, r).orderLabel().text().value_or(""));
    // The rows are sorted first, so the check does not depend on the order in which the list shows
    // them.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<std::string>{"Bar 2", "Table 1"}));
}

// The server's orders carry no payment times. A payment keeps the time it was taken here, or first
// seen from another terminal, however often the day's orders are read again, with the orders'
// summaries reloaded (and their stored payments gone) in between.
TEST_F(PaymentsGatewayTest, APaymentKeepsItsTimeWhenTheOrdersAreReadAgain) {
    t.sendBarOrder();
    Error error;
    t.addPayment("P-CASH", Payment::kCash, 500);
    // taken is read just after the cash payment is added; the stored created date must equal it
    // exactly, now and after each reload.
    const Date taken = Date::now();
    ASSERT_TRUE(OrderHandler::getInstance()->sendOrder(*t.order, std::string("U-PAT"), &t.context(), &error))
        << error.localizedDescription();
    t.store.save();

    // The clock moves on 60 before the download, so a time stamped at download would differ from
    // taken and fail the check.
    t.h.advance(60);
    openDayList();
    ASSERT_TRUE(t.storedPayment("P-BAR"));
    const std::optional<Date> barSeen = t.storedPayment("P-BAR")->date("created");
    EXPECT_EQ(t.storedPayment("P-CASH")->date("created"), taken);
    // In each round the clock moves 90 further, the summaries reload and drop the stored payments,
    // and the day's orders are downloaded again; both payments must keep their first dates.
    for (int reload = 1; reload <= 2; ++reload) {
        SCOPED_TRACE(reload);
        t.host->dismiss(false);
        t.h.advance(90);
        OrderHandler::getInstance()->updateOrderSummaries(std::string("1"), std::string("secret"), std::string("U-PAT"),
                                                          server.url(), true, &t.context(), &error);
        ASSERT_FALSE(error.isSet()) << error.localizedDescription();
        ASSERT_FALSE(t.storedPayment("P-CASH")) << "the summaries replaced the stored orders";
        openDayList();
        ASSERT_TRUE(t.storedPayment("P-CASH"));
        EXPECT_EQ(t.storedPayment("P-CASH")->date("created"), taken);
        EXPECT_EQ(t.storedPayment("P-BAR")->date("created"), barSeen);
    }
}

// The getOrders fault's text becomes the whole alert, and the list falls back to the payments
// already stored, here the single 500 cash payment shown as $5.00.
TEST_F(PaymentsGatewayTest, AFailedDownloadIsShownAndTheStoredPaymentsAreListed) {
    t.addPayment("P-CASH", Payment::kCash, 500);
    t.storeOrder();
    server.setFault("getOrders", Fault::ErrorElement, 0, "Store is closed");
    openDayList();
    EXPECT_EQ(t.frontAlert(), "Alert / Store is closed");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Cash $5.00"}));
}

} // namespace
} // namespace tavlo::screens
