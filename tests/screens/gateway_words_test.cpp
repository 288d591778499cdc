// A terminal that is not its own till asks the store gateway (the loopback store server, which the
// store lists as its terminal "Back office") to take a payment, void a payment or adjust its tip on
// the order's payment list, open a drawer (No Sale on the orders screen), and send, close or pay an
// order (which goes before its payment). However the gateway fails, the person is told in words of
// the store's own: the gateway by its name, what became of the request and what to do; what the
// gateway said itself stands as it said it. Neither its address nor the transport's own text
// reaches the screen.
#include "NamedGateway.h"
#include "OrderScreenTerminal.h"
#include "PayTerminal.h"
#include "PaymentsTerminal.h"
#include "RunUntil.h"
#include "SignedInTerminal.h"
#include "StoreServer.h"
#include "core/order/Payment.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/prompts/PromptScreens.h"
#include "screens/shell/OrdersMainController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

// A screen that asks the gateway when a person presses something, and what it said then.
class Scene {
public:
    virtual ~Scene() = default;
    virtual ui::test::Harness& h() = 0;
    virtual storesim::StoreServer& server() = 0;
    // The request the press makes.
    virtual const char* request() const { return "customerOrder"; }
    // The press, then the wait for what the screen says of the answer.
    virtual void ask() = 0;
    std::string said() {
        EXPECT_TRUE(test::runUntil(h(), [this] { return h().hasAlert() && !ActivityIndicator::overlay(); }))
            << "the screen said nothing";
        return h().hasAlert() ? h().frontAlert().message().value_or("") : "";
    }
};

// The pay screen takes $20 in cash for the order.
class PayScene : public Scene {
public:
    PayScene() {
        t.open();
        t.h.tap("$20");
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return gateway.server; }
    void ask() override { t.h.tap("Process"); }

    test::PayTerminal t{false, DeviceIdiom::Phone};
    test::NamedGateway gateway{t.store, "1000"};
};

// The order's payment list: Pat voids a cash payment, or adds a tip to a card payment.
class PaymentListScene : public Scene {
public:
    explicit PaymentListScene(bool tip) : tip_(tip) {
        t.session->setPassword(std::string("secret"));
        t.grant(tip ? "TIP_ADJUST" : "VOID");
        if (tip) t.addPayment("P-CARD", Payment::kCredit, 1234);
        else t.addPayment("P-CASH", Payment::kCash, 500, 0, std::string("D1"));
        t.storeOrder();
        t.openOrderList();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return gateway.server; }
    void ask() override {
        if (tip_) {
            t.h.tap("Edit");
            t.h.type(t.cell(0, 0).field(PaymentCellView::kTipTag), "250");
            t.h.tap("Done");
        } else {
            t.h.swipeDelete(t.table(), {0, 0});
            t.h.clickAlert("Void");
        }
    }

    bool tip_;
    test::PaymentsTerminal t{false};
    test::NamedGateway gateway{t.store, "1000"};
};

// No Sale on the orders main screen: Ann, who may open any drawer, opens "Till B".
class NoSaleScene : public Scene {
public:
    NoSaleScene() { main = test::showOrdersForNoSale(t); }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    const char* request() const override { return "noSale"; }
    void ask() override {
        t.h.tap("No Sale");
        t.h.clickAlert("Till B");
    }

    test::SignedInTerminal t{{DeviceIdiom::Phone, false, {{"TS_SOCKET_CONNECT_TIMEOUT", "1000"}}}};
    std::shared_ptr<OrdersMainController> main;
};

// The order screen of a quick sale with fries: Send, Pay, or Close once it is paid.
class OrderScene : public Scene {
public:
    explicit OrderScene(const char* command) : command_(command) {
        OrderViewController& screen = t.open();
        screen.order()->addSelection(t.line("Fries", 300), t.session.get());
        if (command_ == "Close")
            screen.order()->addPayment(Payment::initWithSession(
                *t.session, std::nullopt, screen.order()->name(), Payment::kCash, screen.order()->getDue(), 0, 0, 0, 0,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr));
        t.h.tapBack(); // from the menu screen
        t.h.runUntilIdle();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return gateway.server; }
    void ask() override { t.h.tap(command_); }

    std::string command_;
    test::OrderScreenTerminal t{false};
    test::NamedGateway gateway{t.store, "1000"};
};

struct Asking {
    const char* name;
    std::function<std::unique_ptr<Scene>()> make;
};

// How the gateway fails, and what the person is told of it beside the gateway's name.
struct Failing {
    const char* name;
    Fault fault;
    const char* told;
};

constexpr const char* kRefusal = "Order 12 is locked by the kitchen";

TEST(GatewayWords, EveryFailureOfTheGatewayIsToldInThePersonsWords) {
    const std::vector<Asking> screens = {
        {"the pay screen", [] { return std::make_unique<PayScene>(); }},
        {"a void on the payment list", [] { return std::make_unique<PaymentListScene>(false); }},
        {"a tip on the payment list", [] { return std::make_unique<PaymentListScene>(true); }},
        {"No Sale on the orders screen", [] { return std::make_unique<NoSaleScene>(); }},
        {"Send", [] { return std::make_unique<OrderScene>("Send"); }},
        {"Close", [] { return std::make_unique<OrderScene>("Close"); }},
        {"Pay on the order screen", [] { return std::make_unique<OrderScene>("Pay"); }},
    };
    const std::vector<Failing> failures = {
        {"no answer in the time allowed", Fault::Hang, "Back office did not answer"},
        {"the connection closed without an answer", Fault::RefuseConnection, "Back office did not answer"},
        {"a failed page", Fault::ServerErrorPage, "Back office could not carry out the request. Please try again."},
        {"nobody listening", Fault::None,
         "Back office could not be reached. Check that it is running, then try again."},
        {"the gateway's own refusal", Fault::ErrorElement, kRefusal},
    };
    for (const Asking& asking : screens)
        for (const Failing& failing : failures) {
            SCOPED_TRACE(std::string(asking.name) + ", " + failing.name);
            std::unique_ptr<Scene> scene = asking.make();
            if (failing.fault == Fault::None) scene->server().stop();
            else scene->server().setFault(scene->request(), failing.fault, 0, kRefusal);
            scene->ask();
            const std::string said = scene->said();
            EXPECT_NE(said.find(failing.told), std::string::npos) << said;
            for (const char* unsaid : {"http", "127.0.0.1", "curl", "Operation", "timed out", "Empty reply", "<",
                                       "Unable to complete request", "Unable to connect"})
                EXPECT_EQ(said.find(unsaid), std::string::npos) << unsaid << " in: " << said;
            // What to do after a request that got no answer: the screen's words, or to try again.
            if (failing.fault == Fault::Hang) { EXPECT_NE(said.find("again"), std::string::npos) << said; }
        }
}

} // namespace
} // namespace tavlo::screens
