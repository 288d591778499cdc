// A terminal that is not its own till hands its orders to the store gateway (the loopback store
// server), which here does not answer: the window keeps running while it waits, the wait says for
// how long, nothing of the screen moves meanwhile, and once the gateway gave up the person is
// offered the other terminals (never this one). Phone and pad; the order screen's Send, Total, Pay
// and Close, and the pay screen's Process.
#include "NamedGateway.h"
#include "OrderScreenTerminal.h"
#include "PayTerminal.h"
#include "RunUntil.h"
#include "StoreServer.h"
#include "core/order/Payment.h"
#include "payments/Encryption.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "support/ui/Golden.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

// The named gateway, which here often does not answer, and a press that waits for it.
class SilentGateway : public test::NamedGateway {
public:
    using NamedGateway::NamedGateway;

    // Taps the command and sees the wait name the gateway and count two seconds with the bar held
    // still, until the gateway is given up and an alert comes instead of the wait.
    void tapAndWaitUntilGivenUp(ui::test::Harness& h, const std::string& command) const {
        h.tap(command); // back at once
        const int before = waited();
        ASSERT_GE(before, 0) << "the wait names the gateway and counts";
        h.advance(2);
        EXPECT_EQ(waited(), before + 2);
        EXPECT_THROW(h.tap("Send"), ui::test::HarnessError) << "the bar waits too";
        ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); })) << "the gateway was given up";
        EXPECT_FALSE(ActivityIndicator::overlay());
    }
};

// Table L1's order with a line of fries, back from the menu screen on the order screen.
OrderViewController& tableWithFries(test::OrderScreenTerminal& t) {
    OrderViewController& screen = t.open(std::nullopt, std::string("L1"));
    if (screen.order()) screen.order()->addSelection(t.line("Fries", 300), t.session.get());
    t.h.tapBack(); // from the menu screen
    return screen;
}

TEST(GatewaySendWait, TheOrderScreenWaitsCountingAndOffersOnlyOtherTerminals) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Phone ? "phone" : "pad");
        test::OrderScreenTerminal t(false, idiom);
        SilentGateway gateway(t.store);
        OrderViewController& screen = tableWithFries(t);
        ASSERT_NE(screen.order(), nullptr);
        t.h.runUntilIdle();

        gateway.server.setFault("customerOrder", Fault::Hang, 1);
        t.h.tap("Send"); // back at once: the gateway is asked beside the main loop
        const int before = gateway.waited();
        ASSERT_GE(before, 0) << "the wait names the gateway and counts";
        t.h.advance(3);
        EXPECT_EQ(gateway.waited(), before + 3);
        EXPECT_TRUE(t.onScreen());
        EXPECT_THROW(t.h.tap("Send"), ui::test::HarnessError) << "the bar waits too";

        ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); })) << "the gateway was given up";
        EXPECT_FALSE(ActivityIndicator::overlay());
        EXPECT_EQ(t.h.frontAlert().title(), "Unable to send");
        // Said in the person's words, the gateway by the store's name for it.
        EXPECT_EQ(t.h.frontAlert().message(),
                  "Back office did not answer. It may have taken the order all the same; sending it again does not "
                  "add it twice. Would you like to select a different terminal as gateway?");
        EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Bar"}))
            << "the other terminals, not this one";
        ui::test::writeTestPicture(render::snapshot(t.h.window(), t.h.window().bounds().size),
                                   idiom == DeviceIdiom::Phone ? "gateway_no_answer_phone" : "gateway_no_answer_pad");
        t.h.clickAlert("Cancel");
        EXPECT_TRUE(screen.order()->modified()) << "nothing is lost";

        // The gateway answers again: Send takes the order over and the screen leaves.
        t.h.tap("Send");
        ASSERT_TRUE(test::runUntil(t.h, [&] { return !t.onScreen() || t.h.hasAlert(); }));
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        EXPECT_TRUE(gateway.server.order(screen.order()->remoteId().value_or("")).has_value());
    }
}

// Total, Pay and Close hand the order to the gateway before they go on: each waits as Send does,
// and goes on once the gateway answered.
TEST(GatewaySendWait, TotalPayAndCloseWaitCountingThenGoOn) {
    struct Case {
        const char* command;
        const char* refused; // the title of what is said when the gateway was given up
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"Total", "Unable to send", {"Cancel", "Bar"}},
        {"Pay", "Error", {"Ok"}},
        {"Close", "Alert", {"Cancel", "Bar"}},
    };
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (idiom == DeviceIdiom::Phone ? " on the phone" : " on the pad"));
            test::OrderScreenTerminal t(false, idiom);
            SilentGateway gateway(t.store);
            t.setParam("QS_SHOW_TOTAL_BUTTON", "YES");
            registerPayScreens();
            OrderViewController& screen = t.open(); // a quick sale
            ASSERT_NE(screen.order(), nullptr);
            screen.order()->addSelection(t.line("Fries", 300), t.session.get());
            if (std::string(c.command) == "Close")
                screen.order()->addPayment(Payment::initWithSession(
                    *t.session, std::nullopt, screen.order()->name(), Payment::kCash, screen.order()->getDue(), 0, 0, 0,
                    0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr));
            t.h.tapBack(); // from the menu screen
            t.h.runUntilIdle();
            ASSERT_TRUE(screen.order()->modified());

            gateway.server.setFault("customerOrder", Fault::Hang, 1);
            ASSERT_NO_FATAL_FAILURE(gateway.tapAndWaitUntilGivenUp(t.h, c.command));
            EXPECT_EQ(t.h.frontAlert().title(), c.refused);
            EXPECT_EQ(t.h.frontAlert().buttonTitles(), c.offered) << "never this terminal itself";
            t.h.clickAlert(0);
            EXPECT_TRUE(screen.order()->modified()) << "nothing is lost";
            EXPECT_TRUE(screen.order()->isOpen());

            t.h.tap(c.command);
            ASSERT_TRUE(test::runUntil(t.h, [&] { return !ActivityIndicator::overlay(); }));
            EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
            const std::optional<std::string> kept = gateway.server.order(screen.order()->remoteId().value_or(""));
            ASSERT_TRUE(kept.has_value()) << "the gateway has the order";
            EXPECT_FALSE(screen.order()->modified());
            if (std::string(c.command) == "Total") {
                EXPECT_TRUE(screen.button("totalButton")->isHidden());
                EXPECT_TRUE(t.onScreen());
            } else if (std::string(c.command) == "Pay") {
                EXPECT_NE(dynamic_cast<PayViewController*>(&t.h.visibleController()), nullptr) << "the pay screen";
            } else {
                EXPECT_FALSE(t.onScreen()) << "the closed order's screen left";
                EXPECT_NE(kept->find("<closed>true</closed>"), std::string::npos) << *kept;
            }
        }
}

// Opening an order asks the gateway for its copy: the screen comes at once with the wait over it,
// counting, and fills once the copy is in.
TEST(GatewaySendWait, OpeningAnOrderWaitsCountingForTheGatewaysCopy) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Phone ? "phone" : "pad");
        test::OrderScreenTerminal t(false, idiom);
        SilentGateway gateway(t.store);
        std::shared_ptr<Order> stored = t.storedOrder({t.line("Fries", 300)});
        Error error;
        ASSERT_TRUE(
            OrderHandler::getInstance()->sendOrder(*stored, std::string("U-ANN"), t.store.context().get(), &error))
            << error.localizedDescription();

        gateway.server.setFault("getOrder", Fault::Hang, 1);
        OrderViewController& waiting = t.open(std::string("O-1"), std::string("L1"));
        EXPECT_TRUE(t.onScreen());
        const int before = gateway.waited();
        ASSERT_GE(before, 0) << "the wait names the gateway and counts";
        t.h.advance(2);
        EXPECT_EQ(gateway.waited(), before + 2);
        EXPECT_EQ(waiting.order(), nullptr);
        EXPECT_THROW(t.h.tapBack(), ui::test::HarnessError) << "nothing leads away meanwhile";
        ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); })) << "the gateway was given up";
        EXPECT_EQ(t.h.frontAlert().title(), "Error");
        t.h.clickAlert(0);
        EXPECT_FALSE(t.onScreen()) << "no order to show";

        t.signIn("U-ANN"); // the failure signed the user out
        OrderViewController& screen = t.open(std::string("O-1"), std::string("L1"));
        ASSERT_TRUE(test::runUntil(t.h, [&] { return screen.order() != nullptr || t.h.hasAlert(); }));
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        EXPECT_FALSE(ActivityIndicator::overlay());
        // The pad's menu comes with the order; without the panes it lies over the order screen.
        if (idiom == DeviceIdiom::Tablet) t.h.tapBack();
        EXPECT_TRUE(t.onScreen());
        EXPECT_EQ(screen.order()->selections().size(), 1u);
        EXPECT_NO_THROW(t.h.tap("Send")) << "the bar answers again";
    }
}

// Print has the gateway print the receipt on the terminal's printer: it waits as Send does.
TEST(GatewaySendWait, PrintWaitsCountingForTheGatewayThatPrints) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Phone ? "phone" : "pad");
        test::OrderScreenTerminal t(false, idiom);
        SilentGateway gateway(t.store);
        OrderViewController& screen = tableWithFries(t);
        ASSERT_NE(screen.order(), nullptr);
        screen.refresh();
        t.h.runUntilIdle();

        gateway.server.setFault("customerOrder", Fault::Hang, 1);
        ASSERT_NO_FATAL_FAILURE(gateway.tapAndWaitUntilGivenUp(t.h, "Print"));
        EXPECT_NE(t.h.frontAlert().message().value_or("").find("Unable to print"), std::string::npos)
            << t.h.frontAlert().message().value_or("");
        t.h.clickAlert(0);

        t.h.tap("Print");
        ASSERT_TRUE(test::runUntil(t.h, [&] { return !ActivityIndicator::overlay(); }));
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        std::string printed;
        for (const storesim::ReceivedRequest& request : gateway.server.requests())
            if (request.kind == "customerOrder" && request.status == 200) printed = request.body;
        EXPECT_NE(printed.find("receipt.local:9100"), std::string::npos)
            << "the receipt goes to the terminal's printer";
        EXPECT_TRUE(t.onScreen());

        // A print takes the gateway's copy of the order back, changed since or not.
        auto readBacks = [&] {
            const std::vector<storesim::ReceivedRequest> requests = gateway.server.requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const storesim::ReceivedRequest& r) { return r.kind == "getOrder"; });
        };
        const auto readBefore = readBacks();
        ASSERT_FALSE(screen.order()->modified());
        t.h.tap("Print");
        ASSERT_TRUE(test::runUntil(t.h, [&] { return !ActivityIndicator::overlay(); }));
        EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
        EXPECT_EQ(readBacks(), readBefore + 1);
    }
}

TEST(GatewaySendWait, ThePayScreenWaitsCountingHoldsStillAndOffersOnlyOtherTerminals) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Phone ? "phone" : "pad");
        test::PayTerminal t(false, idiom);
        SilentGateway gateway(t.store);
        t.open();
        t.h.tap("$20");
        gateway.server.setFault("customerOrder", Fault::Hang, 1);
        t.h.tap("Process"); // back at once, as on the order screen
        ASSERT_TRUE(t.screen->isCharging());
        const int before = gateway.waited();
        ASSERT_GE(before, 0);
        t.h.advance(2);
        EXPECT_EQ(gateway.waited(), before + 2);
        EXPECT_THROW(t.pickTender("Credit"), ui::test::HarnessError) << "the tenders wait";
        t.h.tap("Cancel");
        EXPECT_EQ(t.frontAlert(), "Alert / The payment is being sent and this cannot be cancelled, please wait for "
                                  "the answer");
        t.acknowledgeAlerts();

        t.waitForCharge();
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().tag(), PayViewController::kTerminalTag);
        EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Bar"}));
        t.h.clickAlert("Cancel");
        EXPECT_TRUE(t.order->payments().front()->isNew()) << "kept for another try";

        t.h.tap("Process");
        t.waitForCharge();
        t.acknowledgeAlerts();
        EXPECT_EQ(t.alertTexts.back(), "Change Due / Tendered: $20.00\nAmount: $12.34\nChange: $7.66");
        EXPECT_EQ(t.order->payments().size(), 1u);
        EXPECT_EQ(t.finished, 1);
    }
}

// Cancel during the send, its alert left standing: the gateway's answer takes it down, whether
// the pay screen stays (the gateway given up: the other terminals are offered) or leaves (the
// card the store server charged at a card gateway that took its time).
TEST(GatewaySendWait, WhatCancelSaidGoesWhenTheGatewayAnswers) {
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "the gateway takes the payment" : "the gateway is given up");
        test::PayTerminal t(false, DeviceIdiom::Tablet);
        SilentGateway gateway(t.store);
        t.open();
        if (answers) {
            gateway.server.setCardGateway(t.gateway.url(), "merchant1", "secret");
            Encryption::getInstance().setPublicKey(AppShell::builtInServerKey(2048));
            t.gateway.script("Sale", gatewaysim::Answer::ApproveWhenReleased);
            t.pickTender("Credit");
            for (auto [name, text] : {std::pair{"amount", "$12.34"}, std::pair{"tendered", "$12.34"},
                                      std::pair{"number", "4111111111111111"}, std::pair{"expDate", "1228"}})
                t.field(name).setText(text);
        } else {
            t.h.tap("$20");
            gateway.server.setFault("customerOrder", Fault::Hang, 1);
        }
        t.h.tap("Process");
        if (answers) {
            ASSERT_TRUE(test::runUntil(t.h, [&] { return t.gateway.heldCount() == 1 || t.h.hasAlert(); }));
        }
        ASSERT_TRUE(t.screen->isCharging()) << t.frontAlert();
        t.h.tap("Cancel");
        ASSERT_EQ(t.frontAlert(), "Alert / The payment is being sent and this cannot be cancelled, please wait for "
                                  "the answer");
        if (answers) t.gateway.release();
        t.waitForCharge();
        t.h.runUntilIdle();
        ui::test::writeTestPicture(render::snapshot(t.h.window(), Size{1024, 768}),
                                   answers ? "gateway_cancel_said_paid_pad" : "gateway_cancel_said_given_up_pad");
        if (answers) {
            EXPECT_FALSE(t.h.hasAlert()) << t.frontAlert();
            EXPECT_EQ(t.finished, 1);
            EXPECT_EQ(t.gateway.kept().size(), 1u);
            continue;
        }
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().tag(), PayViewController::kTerminalTag) << t.frontAlert();
        t.h.clickAlert("Cancel");
        EXPECT_FALSE(t.h.hasAlert()) << t.frontAlert();
    }
}

} // namespace
} // namespace tavlo::screens
