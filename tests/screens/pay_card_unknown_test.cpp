// A card charge the pay screen cannot account for is never charged again: one whose answer never
// came is asked about first, and one the host approved stays on the order until it is stored or
// voided at the host.
#include "PayTerminal.h"
#include "platform/ui/Label.h"
#include "screens/common/ActivityIndicator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavlo::screens {
namespace {

using test::PayTerminal;
using Answer = gatewaysim::Answer;

class PayCardUnknownTest : public ::testing::Test {
protected:
    void typedCard() {
        t.open();
        t.pickTender("Credit");
        t.field("amount").setText("$12.34");
        t.field("tendered").setText("$12.34");
        t.field("number").setText("4111111111111111");
        t.field("expDate").setText("1228");
    }
    // Process; the first alert it shows, answered.
    std::string process() {
        t.process();
        std::string shown = t.frontAlert();
        t.acknowledgeAlerts();
        return shown;
    }
    size_t sales() { return t.gateway.requestCount("Sale"); }
    // A card sale of the whole order that the gateway approves and answers after the terminal gave
    // up.
    void lostSale() {
        t.setParam("HOST_LARCH_READ_TIMEOUT", "1");
        t.gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
            if (request.fields.count("TransType") && request.fields.at("TransType") == "Sale")
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        typedCard();
        EXPECT_EQ(process(), "Error / Unable to communicate with Larch, verify Internet connection");
        t.gateway.onCarriedOut(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer goes out
    }

    PayTerminal t;
};

TEST_F(PayCardUnknownTest, AChargeWithoutAnswerIsAskedAboutBeforeTheOrderIsChargedAgain) {
    t.setParam("ORDER_AUTO_CLOSE", "YES");
    lostSale();

    // The host cannot be asked: the order is not charged.
    t.gateway.script("TrxDetail", Answer::RefuseConnection);
    EXPECT_EQ(process(), "Alert / An earlier card charge of this order got no answer from the card host. The order "
                         "is not charged again until the host says what became of it: try again shortly");
    EXPECT_EQ(sales(), 1u);
    EXPECT_FALSE(t.order->hasPayments());

    // Asked, the host has it: that charge pays the order.
    EXPECT_EQ(process(), "Alert / An earlier card charge of this order was approved by the card host: the order is "
                         "paid with it");
    EXPECT_EQ(sales(), 1u);
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->hostData(), t.gateway.kept().at(0).reference);
    EXPECT_EQ(t.order->payments().front()->subTotal(), 1234);
    // Paid in full by it, the order closes as a payment taken here would have closed it.
    EXPECT_TRUE(t.order->closed());
    EXPECT_EQ(t.sender->orders.size(), 1u);
}

TEST_F(PayCardUnknownTest, TheHostIsAskedBesideTheWindowAndTheWaitCannotBeCancelled) {
    lostSale();
    t.setParam("HOST_LARCH_READ_TIMEOUT", "10");
    // The detail service takes its time.
    t.gateway.script("TrxDetail", Answer::ApproveWhenReleased);
    t.h.tap("Process"); // back at once: the question runs beside the main loop
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1; }));
    EXPECT_TRUE(t.screen->isCharging());
    EXPECT_FALSE(t.h.hasAlert());
    // The wait is drawn: which host, for how long.
    std::shared_ptr<ui::View> overlay = ActivityIndicator::overlay();
    ASSERT_TRUE(overlay);
    auto* waiting = dynamic_cast<ui::Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->text().value_or("").rfind("Waiting for LARCH to answer (", 0), 0u) << *waiting->text();
    t.h.tap("Cancel");
    EXPECT_EQ(t.frontAlert(), "Alert / The card is being charged and this cannot be cancelled, please wait for the "
                              "answer");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.finished, 0);

    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / An earlier card charge of this order was approved by the card host: the "
                              "order is paid with it");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.screen->isCharging());
    EXPECT_EQ(sales(), 1u);
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.order->payments().front()->hostData(), t.gateway.kept().at(0).reference);
}

TEST_F(PayCardUnknownTest, AVoidTheHostCarriedOutWithoutAnAnswerTakesThePaymentOffTheOrder) {
    typedCard();
    t.field("amount").setText("$5.00");
    t.field("tendered").setText("$5.00");
    process();
    ASSERT_EQ(t.order->payments().size(), 1u);
    const std::string reference = t.gateway.kept().at(0).reference;
    // The payment list's void: the host voids it, its answer comes after the terminal gave up.
    t.setParam("HOST_LARCH_READ_TIMEOUT", "1");
    std::shared_ptr<PaymentHandlerAdapter> handler =
        PaymentHandlerFactory::getInstance().getPaymentHandler(std::string("LARCH"));
    const HostConfig config = Session::getHostConfig(std::string("LARCH"), t.store.context().get());
    t.gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "Void")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    std::shared_ptr<PaymentTransaction> charge = handler->transaction(t.order->payments().front()->refNum(), config);
    ASSERT_TRUE(charge);
    EXPECT_FALSE(handler->cancel(*charge, config, nullptr));
    t.gateway.onCarriedOut(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer goes out
    EXPECT_TRUE(t.gateway.kept().at(0).voided);
    EXPECT_FALSE(t.order->payments().front()->isVoided());

    // The next Process asks the host first: the guest has the $5.00 back, the order owes it again
    // and is not charged before the person saw it.
    const size_t sent = t.sender->orders.size();
    typedCard();
    EXPECT_EQ(process(), "Alert / The card host voided the card payment of $5.00 on Table 1: it is voided here too "
                         "and the order is open again");
    EXPECT_EQ(sales(), 1u);
    ASSERT_EQ(t.order->payments().size(), 1u);
    EXPECT_TRUE(t.order->payments().front()->isVoided());
    EXPECT_EQ(t.order->getDue(), 1234);
    ASSERT_EQ(t.sender->orders.size(), sent + 1) << "the order goes with its payment voided";
    // Told once; then the order is charged.
    t.field("amount").setText("$12.34");
    t.field("tendered").setText("$12.34");
    process();
    EXPECT_EQ(sales(), 2u);
    EXPECT_EQ(t.order->getDue(), 0);
}

TEST_F(PayCardUnknownTest, AnApprovedChargeWhoseOrderCannotBeStoredIsStoredByTheNextProcess) {
    t.sender->failure = Error("Store", 13, "The disk is full");
    typedCard();
    // The failure shows over the approval.
    EXPECT_EQ(process(), "Error / The disk is full");
    EXPECT_EQ(t.alertTexts.back(), "Alert / Approved");
    EXPECT_EQ(process(), "Error / The disk is full");
    t.sender->failure.reset();
    process();
    EXPECT_EQ(sales(), 1u);
    ASSERT_EQ(t.order->payments().size(), 1u);
    // Each Process handed the order over with the one charge; the third time it was stored.
    EXPECT_EQ(t.sender->orders.size(), 3u);
    EXPECT_EQ(t.finished, 1);
}

TEST_F(PayCardUnknownTest, CancelVoidsAnApprovedChargeAtTheHostOrKeepsIt) {
    t.sender->failure = Error("Store", 13, "The disk is full");
    typedCard();
    process();
    // The host refuses the void: the charge stays on the order and the screen stays.
    t.gateway.script("Void", Answer::DeclineRespMsg, "Try later");
    t.h.tap("Cancel");
    EXPECT_EQ(t.frontAlert(), "Error / Try later");
    t.acknowledgeAlerts();
    EXPECT_EQ(t.order->payments().size(), 1u);
    EXPECT_EQ(t.finished, 0);
    // Voided at the host, it leaves.
    t.h.tap("Cancel");
    t.acknowledgeAlerts();
    EXPECT_FALSE(t.order->hasPayments());
    EXPECT_TRUE(t.gateway.kept().at(0).voided);
    EXPECT_EQ(t.finished, 1);
    EXPECT_EQ(sales(), 1u);
}

} // namespace
} // namespace tavlo::screens
