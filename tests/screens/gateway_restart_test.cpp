// A terminal of the demo restaurant in gateway mode stops while the store server charges an
// order's card: the store server charged it once and closed the order, the terminal never heard.
// Paying writes the hand-over down before it goes and forgets it once the answer is in; the
// terminal started again with the hand-over still written down (as the stopped terminal left its
// store) tells the person at the sign-in what became of the order, and its closed list shows the
// order at once. Phone and pad.
#include "CardGateway.h"
#include "DemoRestaurant.h"
#include "DemoStore.h"
#include "RunUntil.h"
#include "RunningTerminal.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "core/util/Utils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/Screens.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/pay/PayViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/OrdersMainController.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/LocalStoreScope.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using gatewaysim::Answer;

bool holds(const std::optional<std::string>& xml, const std::string& part) {
    return xml && xml->find(part) != std::string::npos;
}

size_t handOversWrittenDown() {
    ObjectContext own(DBHelper::sharedStore());
    return own.fetchAll("OrderHandOver").size();
}

TEST(GatewayRestart, AnOrderPaidWhileTheTerminalWasStoppedIsToldAtTheSignInAndListedAtOnce) {
    registerScreens();
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        const std::string size = idiom == DeviceIdiom::Phone ? "phone" : "pad";
        SCOPED_TRACE(size);
        tavlo::test::LocalStoreScope store;
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        test::DemoRestaurant restaurant;
        gatewaysim::CardGateway& gateway = restaurant.gateway;
        storesim::StoreServer& server = restaurant.server;
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("demo"), "store_id");
        defaults.setObject(std::string("demo"), "password");
        defaults.setObject(server.url(), "gateway");
        defaults.synchronize();

        std::string remoteId;
        {
            test::RunningTerminal t(idiom);
            // The manager opens the day.
            t.signIn();
            ASSERT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
            t.h.tapRow(*t.h.viewsOf<TableView>().front(), {0, 0}); // "Open Store"
            t.h.clickAlert("Yes");
            ASSERT_TRUE(test::runUntil(t.h, [&] { return t.h.hasAlert(); }));
            t.h.clickAlert(0);
            t.h.tap("Orders");
            // A quick sale, paid by a typed card that the store server charges at a card gateway
            // that holds its answer.
            t.h.tap(SystemItem::Add);
            t.h.tap("Soup of the day");
            if (idiom == DeviceIdiom::Phone) t.h.tapBack();
            t.h.tap("Pay");
            ASSERT_TRUE(test::runUntil(t.h, [&] { return !ActivityIndicator::overlay() || t.h.hasAlert(); }));
            auto& pay = t.h.visible<PayViewController>();
            t.h.pickSegment(*pay.payTypes(), "Credit");
            t.h.type(t.h.outlet<TextField>("number"), "4111111111111111");
            t.h.type(t.h.outlet<TextField>("expDate"), "1230");
            gateway.script("Sale", Answer::ApproveWhenReleased);
            t.h.tap("Process");
            ASSERT_TRUE(test::runUntil(t.h, [&] { return gateway.heldCount() == 1; }));
            EXPECT_EQ(handOversWrittenDown(), 1u) << "written down before it went";
            ASSERT_EQ(server.orderRemoteIds().size(), 1u);
            remoteId = server.orderRemoteIds().front();

            std::weak_ptr<ui::ViewController> payScreen = pay.shared_from_this();
            gateway.release();
            ASSERT_TRUE(test::runUntil(t.h, [&] {
                std::shared_ptr<ui::ViewController> screen = payScreen.lock();
                return !screen || !static_cast<PayViewController&>(*screen).isCharging();
            }));
            while (t.h.hasAlert()) t.h.clickAlert(0);
            EXPECT_EQ(handOversWrittenDown(), 0u) << "forgotten once the answer was in";
        }
        ASSERT_TRUE(holds(server.order(remoteId), "<closed>true</closed>")) << server.order(remoteId).value_or("");
        ASSERT_EQ(gateway.kept().size(), 1u);

        // The store as a terminal stopped in the charge left it: the hand-over written down, the
        // order open and without the payment.
        store.reopen();
        std::string name;
        {
            ObjectContext own(DBHelper::sharedStore());
            ManagedObjectPtr order = own.fetchFirst("Order", "remoteId == %@", remoteId);
            ASSERT_TRUE(order);
            name = order->text("name").value_or("");
            std::vector<std::string> paymentIds;
            for (const ManagedObjectPtr& payment : own.fetchAll("Payment")) {
                paymentIds.push_back(payment->text("remoteId").value_or(""));
                own.deleteObject(payment);
            }
            ASSERT_EQ(paymentIds.size(), 1u);
            order->setValue("closed", std::optional<Date>());
            ManagedObjectPtr handOver = own.insert("OrderHandOver");
            handOver->setValue("orderId", remoteId);
            handOver->setValue("orderName", name);
            handOver->setValue("paymentIds", paymentIds.front());
            handOver->setValue("amount", static_cast<int32_t>(gateway.kept()[0].amountCents));
            handOver->setValue("created", Date::now());
            Error error;
            ASSERT_TRUE(own.save(&error)) << error.localizedDescription();
        }
        store.reopen();

        // Started again: the sign-in says what became of the order, once.
        test::RunningTerminal t(idiom);
        t.signIn();
        ASSERT_TRUE(test::runUntil(t.h, [&] { return t.ordersMain() != nullptr || t.h.hasAlert(); }));
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().title().value_or("") + " / " + t.h.frontAlert().message().value_or(""),
                  "Alert / Order " + name + " was with the store server when the terminal stopped: its payment of " +
                      Utils::formatCurrency(static_cast<int32_t>(gateway.kept()[0].amountCents)) +
                      " was taken and the order is closed");
        ui::test::writeTestPicture(render::snapshot(t.h.window(), t.h.window().bounds().size),
                                   "gateway_restart_told_" + size);
        t.h.clickAlert(0);
        EXPECT_FALSE(t.h.hasAlert());
        EXPECT_EQ(handOversWrittenDown(), 0u);
        ASSERT_NE(t.ordersMain(), nullptr);
        EXPECT_EQ(t.listed(), std::vector<std::string>{}) << "no open order";
        t.h.pickSegment(*t.ordersMain()->segmentedControl(), "Closed");
        EXPECT_EQ(t.listed(), std::vector<std::string>{name}) << "the closed order, at once";
        ui::test::writeTestPicture(render::snapshot(t.h.window(), t.h.window().bounds().size),
                                   "gateway_restart_closed_" + size);
        EXPECT_EQ(gateway.kept().size(), 1u) << "charged once";
        server.stop();
        CommHelper::setGateway(std::nullopt);
        NetworkProbe::install(nullptr);
    }
}

} // namespace
} // namespace tavlo::screens
