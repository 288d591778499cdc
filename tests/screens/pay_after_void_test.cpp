// A card payment voided in the order's payment list, then "New Payment": the pay screen shows
// what the order owes as it stands, with no card number left typed, and the payment that follows
// pays the order in full: on a terminal that is its own till (the loopback card gateway its card
// host) and on one of a store gateway (the loopback store server, which charges at the loopback
// card gateway), on the phone and on the pad.
#include "PaymentsTerminal.h"

#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/OrderSender.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/render/Snapshot.h"
#include "support/ui/Golden.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tavlo::screens {
namespace {

using namespace ui;

class PayAfterVoidTest : public ::testing::TestWithParam<std::tuple<bool, DeviceIdiom>> {
protected:
    PayAfterVoidTest() : t(lite(), std::get<1>(GetParam())) {}

    void SetUp() override {
        t.grant("VOID");
        for (const char* close : {"ORDER_AUTO_CLOSE", "QS_AUTO_CLOSE"}) t.setParam(close, "YES");
        t.order->getSelections().front()->setPrice(710);
        t.storeOrder();
        if (lite()) return;
        // The store gateway takes the order with its payments and charges its cards; the list's
        // void goes to it as every order send does.
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "5000");
        server.setCardGateway(t.gateway.url(), "merchant1", "secret");
        server.start();
        CommHelper::setGateway(server.url());
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 60, false);
        OrderSender::install(AppShell::orderSender());
        Encryption::getInstance().setPublicKey(AppShell::builtInServerKey(2048));
    }
    void TearDown() override {
        if (lite()) return;
        OrderSender::install(nullptr);
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        server.stop();
    }
    static bool lite() { return std::get<0>(GetParam()); }

    // A typed card pays `amount` (all that is due when none is given) on the pay screen shown.
    void payByCard(const std::optional<std::string>& amount) {
        PayViewController& pay = *t.payScreen();
        t.h.pickSegment(*pay.payTypes(), "Credit");
        pay.number()->setText("4111111111111111");
        pay.expDate()->setText("1228");
        if (amount) pay.amount()->setText(*amount);
        t.h.tap("Process");
        ASSERT_TRUE(test::runUntil(t.h, [this] {
            PayViewController* shown = t.payScreen();
            return t.h.hasAlert() || !shown || !shown->isCharging();
        }));
        t.acknowledgeAlerts();
    }
    ManagedObjectPtr storedOrder() { return t.context().fetchFirst("Order", "remoteId == %@", *t.order->remoteId()); }

    test::PaymentsTerminal t;
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 2}};
};

TEST_P(PayAfterVoidTest, NewPaymentAfterAVoidTakesWhatTheOrderOwesNowAndPaysItInFull) {
    t.present();
    t.h.runUntilIdle();
    payByCard(std::string("$5.00"));
    ASSERT_EQ(t.gateway.kept().size(), 1u) << (t.alertTexts.empty() ? "" : t.alertTexts.back());
    auto& list = t.h.visible<OrderPaymentsViewController>();
    t.list = std::dynamic_pointer_cast<PaymentsViewController>(list.shared_from_this());
    ASSERT_EQ(t.rows(), (std::vector<std::string>{"Credit $5.00"}));

    t.voidRow({0, 0});
    ASSERT_TRUE(test::runUntil(t.h, [this] { return t.h.hasAlert(); }));
    EXPECT_EQ(t.frontAlert(), "Alert / Payment was voided");
    t.acknowledgeAlerts();
    EXPECT_TRUE(t.gateway.kept().at(0).voided);

    t.h.tap("New Payment");
    auto& pay = t.h.visible<PayViewController>();
    EXPECT_EQ(pay.label("lblDue")->text(), "$7.10");
    EXPECT_EQ(pay.amount()->text(), "$7.10");
    EXPECT_EQ(pay.number()->text(), "");
    EXPECT_EQ(pay.expDate()->text(), "");
    ui::test::writeTestPicture(render::snapshot(t.h.window(), t.h.window().bounds().size),
                               std::string("pay_after_void_") + (lite() ? "lite_" : "gateway_") +
                                   (std::get<1>(GetParam()) == DeviceIdiom::Phone ? "phone" : "pad"));

    payByCard(std::nullopt);
    EXPECT_EQ(t.finished, 1) << "paid in full, the opener is told";
    ASSERT_EQ(t.gateway.kept().size(), 2u);
    EXPECT_EQ(t.gateway.kept().at(1).amountCents, 710);
    EXPECT_FALSE(t.gateway.kept().at(1).voided);
    ManagedObjectPtr stored = storedOrder();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Order(*stored, &t.context()).getDue(), 0);
    EXPECT_FALSE(stored->isNil("closed")) << "closed with nothing due";
    if (!lite()) {
        // The server's copy: the voided payment and the one that paid, the order closed.
        const std::optional<std::string> kept = server.order(*t.order->remoteId());
        ASSERT_TRUE(kept);
        for (const char* part : {"<subTotal>500</subTotal>", "<voidBy>U-PAT</voidBy>", "<subTotal>710</subTotal>",
                                 "<closed>true</closed>"})
            EXPECT_NE(kept->find(part), std::string::npos) << part << " in " << *kept;
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndSizes, PayAfterVoidTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(DeviceIdiom::Phone, DeviceIdiom::Tablet)),
                         [](const auto& mode) {
                             return std::string(std::get<0>(mode.param) ? "Lite" : "Gateway") +
                                    (std::get<1>(mode.param) == DeviceIdiom::Phone ? "Phone" : "Pad");
                         });

} // namespace
} // namespace tavlo::screens
