// A shift on a terminal of the demo restaurant in gateway mode, through the real screens as a
// person uses them, on the phone and on the pad: the manager signs in and opens the day, opens a
// quick sale, adds a soup and a lager and sends them; then pays the order by a typed card, which
// the store server charges at a card gateway that takes its time: the window counts the seconds
// it waits and its controls wait too. Once the gateway approved, the order is closed at the
// server with its card payment.
#include "CardGateway.h"
#include "DemoRestaurant.h"
#include "DemoStore.h"
#include "RunUntil.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "core/util/Utils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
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

#include <cstdio>

namespace tavlo::screens {
namespace {

using namespace ui;
using gatewaysim::Answer;

bool holds(const std::optional<std::string>& xml, const std::string& part) {
    return xml && xml->find(part) != std::string::npos;
}

// The seconds the wait over the screen says it has waited for `asked`, or -1 when it shows none.
int waitedFor(const std::string& asked) {
    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    const std::string expected = "Waiting for " + asked + " to answer (%d\u00a0s) ...";
    int seconds = -1;
    if (!label || std::sscanf(label->text().value_or("").c_str(), expected.c_str(), &seconds) != 1) return -1;
    return seconds;
}

TEST(GatewayJourney, AManagerServesAQuickSaleAndTakesACardAtASlowGateway) {
    registerScreens();
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        const std::string size = idiom == DeviceIdiom::Phone ? "phone" : "pad";
        SCOPED_TRACE(size);
        tavlo::test::LocalStoreScope store;
        ui::test::Harness h(idiom);
        NetworkProbe::install(std::make_shared<test::WiFiUp>());

        // The demo restaurant as ./run serves it: its day closed, its card gateway on loopback.
        // (Its copy of the store, which prints and reports, shares this process's notifications
        // with the terminal's store here: it is left out.)
        test::DemoRestaurant restaurant;
        gatewaysim::CardGateway& gateway = restaurant.gateway;
        storesim::StoreServer& server = restaurant.server;
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("demo"), "store_id");
        defaults.setObject(std::string("demo"), "password");
        defaults.setObject(server.url(), "gateway");
        defaults.synchronize();
        // The demo store lists no terminal at the store server's address.
        const std::string gatewayName = "the store server";

        // The start loads the store; the manager signs in, opens the day and goes to the orders.
        AppShell::installPorts();
        auto delegate = std::make_shared<TavloMobileAppDelegate>();
        delegate->setFreeSpaceReader([] { return uint64_t{8} << 30; });
        h.app().setDelegate(delegate);
        h.app().launch();
        h.runUntilIdle();
        auto& login = h.visible<LoginViewController>();
        h.type(*login.textNumber(), std::to_string(storesim::DemoStore::kManagerNumber));
        h.tap("Login");
        ASSERT_TRUE(test::runUntilAnswered(h));
        ASSERT_FALSE(h.hasAlert()) << h.frontAlert().message().value_or("");
        h.tapRow(*h.viewsOf<TableView>().front(), {0, 0}); // "Open Store"
        h.clickAlert("Yes");
        ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); }));
        EXPECT_EQ(h.frontAlert().message(), "Store was opened");
        h.clickAlert(0);
        EXPECT_TRUE(server.dayOpen());
        h.tap("Orders");

        // A quick sale: a soup (on the lunch and the dinner menu alike) and a lager, sent.
        h.tap(SystemItem::Add);
        h.tap("Soup of the day");
        h.tap("Drinks");
        h.tap("Draught lager");
        if (idiom == DeviceIdiom::Phone) h.tapBack(); // the menu lies over the order on the phone
        ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                   "gateway_journey_order_" + size);
        h.tap("Send");
        // The orders main screen once the gateway took the order; the orders' screens lie in the
        // root pane on a pad.
        auto pane = [&]() -> NavigationController* {
            return delegate->rootViewController()
                       ? delegate->rootViewController()->navigationController()
                       : dynamic_cast<NavigationController*>(h.window().rootViewController());
        };
        auto ordersMain = [&]() -> OrdersMainController* {
            return pane() ? dynamic_cast<OrdersMainController*>(pane()->topViewController()) : nullptr;
        };
        ASSERT_TRUE(test::runUntil(h, [&] { return ordersMain() != nullptr || h.hasAlert(); }));
        ASSERT_FALSE(h.hasAlert()) << h.frontAlert().message().value_or("");
        const std::vector<std::string> sent = server.orderRemoteIds();
        ASSERT_EQ(sent.size(), 1u) << "the gateway has the order";
        const std::string remoteId = sent.front();
        EXPECT_TRUE(holds(server.order(remoteId), "Draught lager")) << server.order(remoteId).value_or("");

        // The order again from the open list, paid by a typed card.
        auto* list = dynamic_cast<OrdersOpenViewController*>(ordersMain()->activeViewController());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->tableView().numberOfRows(0), 1);
        h.tapRow(list->tableView(), {0, 0});
        // The gateway's copy of the order is asked for beside the window's loop.
        ASSERT_TRUE(test::runUntil(h, [&] { return !ActivityIndicator::overlay() || h.hasAlert(); }));
        ASSERT_FALSE(h.hasAlert()) << h.frontAlert().message().value_or("");
        ASSERT_EQ(pane()->topViewController()->interfaceName(), "OrderView");
        gateway.script("Sale", Answer::ApproveWhenReleased);
        h.tap("Pay");
        auto& pay = h.visible<PayViewController>();
        h.pickSegment(*pay.payTypes(), "Credit");
        h.type(h.outlet<TextField>("number"), "4111111111111111");
        h.type(h.outlet<TextField>("expDate"), "1230");
        h.tap("Process");

        // The store server charges the card at the gateway, which holds its answer: the window
        // counts the seconds and its controls wait.
        ASSERT_TRUE(test::runUntil(h, [&] { return gateway.heldCount() == 1; }));
        ASSERT_TRUE(pay.isCharging());
        const int before = waitedFor(gatewayName);
        ASSERT_GE(before, 0) << "the wait names the gateway";
        h.advance(5);
        EXPECT_EQ(waitedFor(gatewayName), before + 5);
        EXPECT_THROW(h.pickSegment(*pay.payTypes(), "Cash"), ui::test::HarnessError) << "the tenders wait";
        ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                   "gateway_journey_waiting_" + size);
        EXPECT_FALSE(holds(server.order(remoteId), "<closed>true</closed>")) << "not before the card is charged";

        // The pay screen goes once the charge is in: it is asked after only while it lives.
        std::weak_ptr<ui::ViewController> payScreen = pay.shared_from_this();
        gateway.release();
        ASSERT_TRUE(test::runUntil(h, [&] {
            std::shared_ptr<ui::ViewController> screen = payScreen.lock();
            return !screen || !static_cast<PayViewController&>(*screen).isCharging();
        }));
        while (h.hasAlert()) h.clickAlert(0);
        h.runUntilIdle();
        ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                   "gateway_journey_paid_" + size);

        // The terminal holds the order closed; the store server got it closed with its card
        // payment, charged once.
        ManagedObjectPtr row = store->fetchFirst("Order", "remoteId == %@", remoteId);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->isNil("closed"));
        const std::optional<std::string> held = server.order(remoteId);
        EXPECT_TRUE(holds(held, "<closed>true</closed>")) << held.value_or("");
        EXPECT_TRUE(holds(held, "type=\"credit\"")) << held.value_or("");
        ASSERT_EQ(gateway.kept().size(), 1u);
        EXPECT_TRUE(holds(held, "<hostData>" + gateway.kept()[0].reference + "<")) << held.value_or("");

        delegate->waitForBackgroundWork();
        AppShell::endHandlers();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        NetworkProbe::install(nullptr);
        server.stop();
    }
}

} // namespace
} // namespace tavlo::screens
