// The store's day on the phone tills of the demo restaurant in gateway mode, through the real
// screens as a person uses them: a till joins the day another till opened at the store server,
// and a store server that fails to give an order once leaves the person as the failure says:
// signed in after a time-out, taken to sign in again after a refusal, never told the store is
// closed.
#include "DemoRestaurant.h"
#include "RunUntil.h"
#include "RunningTerminal.h"
#include "WiFiUp.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "screens/Screens.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/OrdersMainController.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "support/LocalStoreScope.h"
#include "sync/exchange/CommHelper.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

// The demo restaurant whose store server makes each device a till of its own (till 1, till 2, ...
// as they first ask), answering in the time the store allows.
class TwoTillRestaurant : public test::DemoRestaurant {
public:
    TwoTillRestaurant() {
        demo.params.emplace_back("TS_SOCKET_CONNECT_TIMEOUT", "2000");
        server.setStoreData([store = demo](const storesim::StoreDataRequest& asked) {
            return store.reply(asked.deviceId, asked.till);
        });
    }
};

// A phone till started on a data folder of its own as the device `device`: the program's start
// loads the store from the restaurant's server and shows the sign-in.
class PhoneTill {
public:
    PhoneTill(storesim::StoreServer& server, const std::string& device) {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(UserDefaults::Value(device), IDBroker::kDeviceIdKey);
        IDBroker::releaseInstance();
        defaults.setObject(std::string("demo"), "store_id");
        defaults.setObject(std::string("demo"), "password");
        defaults.setObject(server.url(), "gateway");
        defaults.synchronize();
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        program_ = std::make_unique<test::RunningTerminal>(DeviceIdiom::Phone);
    }
    ~PhoneTill() {
        program_.reset();
        CommHelper::setGateway(std::nullopt);
        NetworkProbe::install(nullptr);
    }

    ui::test::Harness& h() { return program_->h; }
    ViewController* top() {
        auto* pane = dynamic_cast<NavigationController*>(h().window().rootViewController());
        return pane ? pane->topViewController() : nullptr;
    }
    OrdersMainController* ordersMain() { return program_->ordersMain(); }
    // An order screen is open (on the phone its menu may lie over it).
    bool showsAnOrder() {
        auto* pane = dynamic_cast<NavigationController*>(h().window().rootViewController());
        if (!pane) return false;
        for (const auto& screen : pane->viewControllers())
            if (screen->interfaceName() == "OrderView") return true;
        return false;
    }
    std::string alertText() {
        if (!h().hasAlert()) return "(no alert)";
        return h().frontAlert().title().value_or("") + " / " + h().frontAlert().message().value_or("");
    }

    // The manager signs in.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(program_->signIn());
        ASSERT_FALSE(h().hasAlert()) << alertText();
    }
    // On the administration screen the sign-in opened: Open Store, then the orders.
    void openTheDay() {
        h().tapRow(*h().viewsOf<TableView>().front(), {0, 0});
        h().clickAlert("Yes");
        ASSERT_TRUE(test::runUntil(h(), [&] { return h().hasAlert(); }));
        ASSERT_EQ(alertText(), "Confirmation / Store was opened");
        h().clickAlert(0);
        h().tap("Orders");
    }
    // "+" on the orders: a quick sale of a soup, sent. Back on the orders once the gateway took it.
    void sellASoup() {
        h().tap(SystemItem::Add);
        ASSERT_FALSE(h().hasAlert()) << alertText();
        ASSERT_TRUE(showsAnOrder());
        h().tap("Soup of the day");
        h().tapBack(); // the menu lies over the order on the phone
        h().tap("Send");
        ASSERT_TRUE(test::runUntil(h(), [&] { return ordersMain() != nullptr || h().hasAlert(); }));
        ASSERT_FALSE(h().hasAlert()) << alertText();
    }
    // The first order of the open list, as the gateway gives it.
    void openTheFirstOrder() {
        auto* list = dynamic_cast<OrdersOpenViewController*>(ordersMain()->activeViewController());
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->tableView().numberOfRows(0), 1);
        h().tapRow(list->tableView(), {0, 0});
        ASSERT_TRUE(test::runUntilAnswered(h()));
    }

    tavlo::test::LocalStoreScope store;

private:
    std::unique_ptr<test::RunningTerminal> program_;
};

// Till 1 opens the day; till 2, whose store never saw the open, signs in to the orders, takes a
// sale, and the store server holds one opening of the day.
TEST(GatewayDayTest, ATillJoinsTheDayAnotherTillOpened) {
    registerScreens();
    TwoTillRestaurant restaurant;
    {
        PhoneTill first(restaurant.server, "till-one");
        first.signIn();
        first.openTheDay();
    }
    ASSERT_TRUE(restaurant.server.dayOpen());
    ASSERT_EQ(restaurant.server.requestCount("open"), 1u);

    PhoneTill second(restaurant.server, "till-two");
    second.signIn();
    ASSERT_NE(second.ordersMain(), nullptr) << "the day is open: the orders, not the administration";
    second.sellASoup();
    EXPECT_EQ(restaurant.server.orderRemoteIds().size(), 1u);
    EXPECT_EQ(restaurant.server.requestCount("open"), 1u);
    // Its store keeps the day open as the server's, which it did not open itself.
    ManagedObjectPtr day = second.store->fetchFirst("StoreBatch", "closedOn == nil");
    ASSERT_TRUE(day);
    EXPECT_FALSE(day->isNil("synchedOn"));
    EXPECT_FALSE(day->toOne("openedFrom"));
}

// The store server fails once to give an order the person opens from the list, then answers. A
// time-out keeps the person signed in: the order opens at the next try, and so does a new sale.
// A failed status ends the session: the person is told and taken to sign in again.
TEST(GatewayDayTest, AStoreServerThatFailsToGiveAnOrderOnceLeavesThePersonAsTheFailureSays) {
    registerScreens();
    struct Case {
        const char* what;
        Fault fault;
        std::string told;
        bool signedIn;
    };
    for (const Case& c :
         {Case{"no answer in the time allowed", Fault::Hang,
               "Error / The store server did not answer. Check that it is running, then try again.", true},
          Case{"a failed status", Fault::ServerErrorPage,
               "Error / The store server did not give the order. Please sign in again.", false}}) {
        SCOPED_TRACE(c.what);
        TwoTillRestaurant restaurant;
        PhoneTill till(restaurant.server, "till-one");
        till.signIn();
        till.openTheDay();
        till.sellASoup();
        std::shared_ptr<Session> session = till.ordersMain()->session();

        restaurant.server.setFault("getOrder", c.fault, 1);
        till.openTheFirstOrder();
        ASSERT_TRUE(test::runUntil(till.h(), [&] { return till.h().hasAlert(); }));
        EXPECT_EQ(till.alertText(), c.told);
        till.h().clickAlert(0);
        till.h().runUntilIdle();
        EXPECT_EQ(session->isValid(), c.signedIn);
        if (!c.signedIn) {
            EXPECT_NE(dynamic_cast<LoginViewController*>(till.top()), nullptr) << "back at the sign-in";
            continue;
        }
        ASSERT_NE(till.ordersMain(), nullptr);

        // The server answers again: the order opens, and so does a new sale.
        till.openTheFirstOrder();
        EXPECT_FALSE(till.h().hasAlert()) << till.alertText();
        EXPECT_TRUE(till.showsAnOrder());
        till.h().tap("Cancel");
        ASSERT_TRUE(test::runUntil(till.h(), [&] { return till.ordersMain() != nullptr || till.h().hasAlert(); }));
        till.h().tap(SystemItem::Add);
        EXPECT_FALSE(till.h().hasAlert()) << till.alertText();
        EXPECT_TRUE(till.showsAnOrder());
    }
}

} // namespace
} // namespace tavlo::screens
