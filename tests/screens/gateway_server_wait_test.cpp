// A terminal that is not its own till asks the store gateway (the loopback store server, which the
// store lists as its terminal "Back office") for the day's payments, to open a drawer (No Sale), to
// total an order and to take an order whose payment was voided on its payment list. While the
// gateway holds its answer the window keeps running: the wait over the screen says who is asked
// and counts the seconds, a second press asks nothing more, and the answer lands on the screen once
// the gateway gives it. A gateway that never answers is said so in the person's words. Phone and
// pad.
#include "AdminTerminal.h"
#include "HeldAnswer.h"
#include "NamedGateway.h"
#include "OrderScreenTerminal.h"
#include "PaymentsTerminal.h"
#include "RunUntil.h"
#include "SignedInTerminal.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/NoSale.h"
#include "screens/common/prompts/PromptScreens.h"
#include "screens/shell/OrdersMainController.h"
#include "support/ui/Golden.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;
using test::nameTheGateway;

// What the wait over the screen says: who is asked, and the seconds it counted.
struct WaitShown {
    std::string asked;
    int seconds = 0;
};

std::optional<WaitShown> waitShown() {
    std::shared_ptr<View> overlay = ActivityIndicator::overlay();
    auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
    std::smatch said;
    const std::string text = label ? label->text().value_or("") : "";
    if (!std::regex_match(text, said, std::regex("Waiting for (.+) to answer \\((\\d+)\u00a0s\\) \\.\\.\\.")))
        return std::nullopt;
    return WaitShown{said[1], std::stoi(said[2])};
}

const char* idiomName(DeviceIdiom idiom) { return idiom == DeviceIdiom::Phone ? "phone" : "pad"; }

using Scene = test::GatewayScene;

// A payment list of a terminal whose gateway is the loopback store server.
class GatewayPaymentList : public Scene {
public:
    explicit GatewayPaymentList(DeviceIdiom idiom) : t(false, idiom) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "3000");
        t.session->setPassword(std::string("secret"));
        gateway.start();
        test::nameTheGateway(t.store, gateway.url());
        CommHelper::setGateway(gateway.url());
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), gateway.url(), 60, false);
    }
    ~GatewayPaymentList() override {
        GatewaySend::waitForAll();
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        gateway.stop();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return gateway; }

    test::PaymentsTerminal t;
    // A request it holds waits longer than the terminal waits for its answer.
    storesim::StoreServer gateway{storesim::StoreServer::Options{"1", "secret", 20}};
};

// The administration's list of the day's payments, which first downloads the day's orders: Bob's
// order at the bar, which reached the gateway from another terminal, is listed once they are in.
class PaymentList : public GatewayPaymentList {
public:
    explicit PaymentList(DeviceIdiom idiom) : GatewayPaymentList(idiom) {
        t.sendBarOrder();
        t.addPayment("P-CASH", Payment::kCash, 500);
        t.storeOrder();
    }
    void press() override { t.openDayList(); }
    bool landed() override {
        std::vector<std::string> rows = t.rows();
        std::sort(rows.begin(), rows.end());
        return rows == std::vector<std::string>{"Cash $20.00", "Cash $5.00"};
    }
};

// A cash payment voided on its order's payment list: the order goes to the gateway with the
// payment voided, and the row shows it voided once the gateway took it.
class VoidOnTheList : public GatewayPaymentList {
public:
    explicit VoidOnTheList(DeviceIdiom idiom) : GatewayPaymentList(idiom) {
        OrderSender::install(AppShell::orderSender());
        t.grant("VOID");
        t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
        t.storeOrder();
        t.openOrderList();
    }
    void press() override {
        t.h.swipeDelete(t.table(), {0, 0});
        t.h.clickAlert("Void");
    }
    // The void's answer is an alert, acknowledged here as a person would; then the row shows the
    // payment voided.
    bool landed() override {
        if (t.frontAlert() == "Alert / Payment was voided") t.acknowledgeAlerts();
        return !t.h.hasAlert() && !ActivityIndicator::overlay() && !t.storedPayment("P-CASH")->isNil("voided") &&
               !t.cell(0, 0).voidedLabel().isHidden();
    }
};

// No Sale on the administration screen: Ann opens "Till B", which she cashed in.
class NoSaleScene : public Scene {
public:
    explicit NoSaleScene(DeviceIdiom idiom) : t(false, idiom) {
        t.openDay();
        t.grant("U-ANN", {"NO_SALE_WHEN_ASSIGNED"});
        test::nameTheGateway(t.store, t.server.url());
        t.open();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    void press() override {
        t.h.tap("No Sale");
        t.h.clickAlert("Till B");
    }
    void pressAgain() override {
        // The bar waits; a No Sale that comes all the same (from another screen's bar) asks
        // nothing more.
        EXPECT_THROW(t.h.tap("No Sale"), ui::test::HarnessError) << "the bar waits too";
        NoSale::start(*t.admin, t.session, NoSale::Rules{"Select a drawer", true, false, std::nullopt});
        EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
        if (t.h.hasAlert() && t.h.frontAlert().tag() == NoSale::kDrawerAlertTag) t.h.clickAlert("Till B");
    }
    bool landed() override { return t.server.requestCount("noSale") >= 1 && !ActivityIndicator::overlay(); }

    test::AdminTerminal t;
};

// No Sale on the orders main screen: Ann, who may open any drawer, opens "Till B".
class OrdersNoSale : public Scene {
public:
    explicit OrdersNoSale(DeviceIdiom idiom) : t({idiom, false, {}}) { main = test::showOrdersForNoSale(t); }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    void press() override {
        t.h.tap("No Sale");
        t.h.clickAlert("Till B");
    }
    void pressAgain() override {
        EXPECT_THROW(t.h.tap("No Sale"), ui::test::HarnessError) << "the bar waits too";
        NoSale::start(*main, t.session, NoSale::Rules{"Select a drawer:", false, true, std::nullopt});
        EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
        if (t.h.hasAlert() && t.h.frontAlert().tag() == NoSale::kDrawerAlertTag) t.h.clickAlert("Till B");
    }
    bool landed() override { return t.server.requestCount("noSale") >= 1 && !ActivityIndicator::overlay(); }

    test::SignedInTerminal t;
    std::shared_ptr<OrdersMainController> main;
};

// Total on the order screen of a quick sale: the gateway takes the order, and the screen shows
// its totals.
class TotalScene : public Scene {
public:
    explicit TotalScene(DeviceIdiom idiom) : t(false, idiom) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        t.store.addStoreParam("TS_SOCKET_CONNECT_TIMEOUT", std::string("3000"));
        t.setParam("QS_SHOW_TOTAL_BUTTON", "YES");
        gateway.start();
        test::nameTheGateway(t.store, gateway.url());
        CommHelper::setGateway(gateway.url());
        NetworkProbe::install(std::make_shared<test::WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), gateway.url(), 600, false);
        OrderSender::install(AppShell::orderSender());
        OrderViewController& screen = t.open();
        screen.order()->addSelection(t.line("Fries", 300), t.session.get());
        t.h.tapBack(); // from the menu screen
        t.h.runUntilIdle();
    }
    ~TotalScene() override {
        GatewaySend::waitForAll();
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        gateway.stop();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return gateway; }
    void press() override { t.h.tap("Total"); }
    void pressAgain() override { t.h.tap("Total"); }
    bool landed() override {
        return !t.screen->order()->modified() && t.screen->button("totalButton")->isHidden() &&
               !ActivityIndicator::overlay();
    }

    test::OrderScreenTerminal t;
    // A request it holds waits longer than the terminal waits for its answer.
    storesim::StoreServer gateway{storesim::StoreServer::Options{"1", "secret", 20}};
};

struct Exchange {
    const char* name;
    const char* request; // what the gateway is asked
    const char* picture; // the snapshots' name
    std::function<std::unique_ptr<Scene>(DeviceIdiom)> make;
};

const std::vector<Exchange>& exchanges() {
    static const std::vector<Exchange> all = {
        {"the payment list", "getOrders", "payments",
         [](DeviceIdiom idiom) { return std::make_unique<PaymentList>(idiom); }},
        {"No Sale on the administration screen", "noSale", "admin_no_sale",
         [](DeviceIdiom idiom) { return std::make_unique<NoSaleScene>(idiom); }},
        {"No Sale on the orders screen", "noSale", "orders_no_sale",
         [](DeviceIdiom idiom) { return std::make_unique<OrdersNoSale>(idiom); }},
        {"Total", "customerOrder", "total", [](DeviceIdiom idiom) { return std::make_unique<TotalScene>(idiom); }},
        {"a void on the order's payment list", "customerOrder", "void",
         [](DeviceIdiom idiom) { return std::make_unique<VoidOnTheList>(idiom); }},
    };
    return all;
}

TEST(GatewayServerWait, TheWindowRunsCountingWhileTheGatewayHoldsItsAnswerThenShowsIt) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet})
        for (const Exchange& exchange : exchanges()) {
            SCOPED_TRACE(std::string(exchange.name) + " on the " + idiomName(idiom));
            std::unique_ptr<Scene> scene = exchange.make(idiom);
            ui::test::Harness& h = scene->h();
            storesim::StoreServer& server = scene->server();
            server.setFault(exchange.request, Fault::HoldUntilReleased, 1);

            scene->press(); // back at once: the gateway is asked beside the window's loop
            ASSERT_TRUE(test::runUntil(h, [&] { return server.heldCount() == 1; })) << "the gateway was asked";
            const std::optional<WaitShown> first = waitShown();
            ASSERT_TRUE(first) << "the wait says who is asked and counts";
            EXPECT_EQ(first->asked, "Back office") << "the gateway by the store's name for it";
            h.advance(2);
            const std::optional<WaitShown> later = waitShown();
            ASSERT_TRUE(later);
            EXPECT_EQ(later->seconds, first->seconds + 2) << "the window's loop keeps running";
            scene->pressAgain();
            EXPECT_FALSE(scene->landed());
            ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                       std::string("server_wait_") + exchange.picture + "_" + idiomName(idiom));

            server.release();
            ASSERT_TRUE(test::runUntil(h, [&] { return scene->landed(); })) << "the answer lands on the screen";
            EXPECT_FALSE(ActivityIndicator::overlay());
            EXPECT_FALSE(h.hasAlert()) << h.frontAlert().message().value_or("");
            EXPECT_EQ(server.requestCount(exchange.request), 1u) << "asked once";
        }
}

// The day's list is left (the terminal signed the person out) while the gateway holds the day's
// orders: the answer finds no list and leaves nothing behind, neither the wait nor an alert.
TEST(GatewayServerWait, ADayListLeftMeanwhileTakesTheAnswerQuietly) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiomName(idiom));
        PaymentList scene(idiom);
        scene.gateway.setFault("getOrders", Fault::HoldUntilReleased, 1);
        scene.press();
        ASSERT_TRUE(test::runUntil(scene.t.h, [&] { return scene.gateway.heldCount() == 1; }));
        ASSERT_TRUE(ActivityIndicator::overlay());
        std::weak_ptr<PaymentsViewController> left = scene.t.list;
        scene.t.host->dismiss(false);
        scene.t.list.reset();
        scene.t.nav.reset();
        scene.t.h.runUntilIdle();
        ASSERT_TRUE(left.expired()) << "the list is gone";

        scene.gateway.release();
        ASSERT_TRUE(test::runUntil(scene.t.h, [&] {
            return scene.gateway.requestCount("getOrders") == 1 && !ActivityIndicator::overlay();
        })) << "the wait is taken down";
        EXPECT_FALSE(scene.t.h.hasAlert()) << scene.t.frontAlert();
    }
}

// The gateway never answers: once the terminal gave up, the person is told in words of the
// store's own what it means, and the screen answers again.
TEST(GatewayServerWait, AGatewayThatNeverAnswersIsSaidInThePersonsWords) {
    struct Case {
        size_t exchange;
        const char* said;
    };
    const std::vector<Case> cases = {
        {0, "Back office could not be reached: the payments other terminals took may be missing"},
        {1, "Back office did not answer. The drawer may have opened all the same; if it did not, try again"},
    };
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet})
        for (const Case& c : cases) {
            const Exchange& exchange = exchanges()[c.exchange];
            SCOPED_TRACE(std::string(exchange.name) + " on the " + idiomName(idiom));
            std::unique_ptr<Scene> scene = exchange.make(idiom);
            ui::test::Harness& h = scene->h();
            storesim::StoreServer& server = scene->server();
            server.setFault(exchange.request, Fault::HoldUntilReleased, 1);

            scene->press();
            EXPECT_TRUE(waitShown()) << "the wait counts until the terminal gives up";
            ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); })) << "the terminal gave up";
            EXPECT_FALSE(ActivityIndicator::overlay());
            EXPECT_EQ(h.frontAlert().message(), c.said);
            ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                                       std::string("server_no_answer_") + exchange.picture + "_" + idiomName(idiom));
            h.clickAlert(0);
            server.release();
        }
}

} // namespace
} // namespace tavlo::screens
