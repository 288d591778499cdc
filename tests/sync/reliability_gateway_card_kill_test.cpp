// The card kill test's gateway-mode payments: a terminal that is not its own till sends the order
// with its card payment to the store server (the loopback one), which charges the card at the
// loopback card gateway. The terminal is killed after each of its saves and while the gateway
// holds the charge it just carried out (the server keeps the payment all the same, its answer
// going nowhere). Then it starts again and the cashier pays the order as the pay screen does: the
// order read from the server first. No order is charged twice, no charge is missing from the
// server's order, and the terminal stores the payment the server kept.
#include "CardCharges.h"
#include "CardGateway.h"
#include "StoreServer.h"
#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "payments/Encryption.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/LocalStoreScope.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

namespace {

constexpr const char* kServerUrl = "TAVLO_GATEWAY_CARD_SERVER";
constexpr const char* kKillAtSave = "TAVLO_GATEWAY_CARD_KILL_AT_SAVE";
constexpr const char* kOrderId = "TAVLO_GATEWAY_CARD_ORDER";
constexpr int kRounds = 4;
constexpr int kDone = 0, kFailed = 4;

// The store's credentials and its card key, as a terminal of the store holds them.
void joinStore() {
    UserDefaults::standardUserDefaults().setObject(std::string("1"), "store_id");
    UserDefaults::standardUserDefaults().setObject(std::string("secret"), "password");
    Encryption::getInstance().setKeyLength(2048);
    Encryption::getInstance().setPublicKey(storesim::CardCharges::publicKey());
}

bool paidByCard(const Order& order) {
    const auto& payments = order.payments();
    return std::any_of(payments.begin(), payments.end(),
                       [](const auto& p) { return p->type() == Payment::kCredit && !p->voided(); });
}

// The order as the server holds it, read into the context; null when it could not be read.
std::shared_ptr<Order> readOrder(ObjectContext& context, const std::string& url, const std::string& orderId,
                                 Error* error) {
    auto order = std::make_shared<Order>(&context);
    bool found = false;
    CommHelper::getOrder(
        orderId, url, std::string("u5"),
        [&](xmlDocPtr doc, xmlNodePtr element) {
            order->read(element, doc, &context);
            found = true;
        },
        &context, error);
    return found ? order : nullptr;
}

// What the pay screen does with a card in gateway mode: the order read from the server (a card
// payment it holds stands and is not taken again), then the order sent with a new card payment of
// its due, stored once the server took it.
int payAtGateway(ObjectContext& context, const std::string& url, const std::string& orderId) {
    Error error;
    std::shared_ptr<Order> order = readOrder(context, url, orderId, &error);
    if (!order) return kFailed;
    order->write(context);
    if (!context.save(&error)) return kFailed;
    if (paidByCard(*order)) return kDone;
    auto card = std::make_shared<Payment>();
    card->setRemoteId(IDBroker::getInstance().generateRemoteIdPayment());
    card->setType(Payment::kCredit);
    card->setSubTotal(order->getDue());
    card->setCreatedBy(std::string("u5"));
    card->setAccountNumber(std::string("4111111111111111"));
    card->setExpDate(std::string("1230"));
    card->setNew(true);
    order->addPayment(card);
    OrderDocument document(*order);
    if (!CommHelper::sendOrder(document, url, std::string("u5"), false, std::nullopt, std::nullopt, false, &context,
                               &error)) {
        std::fprintf(stderr, "pay: %s\n", error.localizedDescription().c_str());
        return kFailed;
    }
    card->setNew(false);
    order->write(context);
    return context.save(&error) ? kDone : kFailed;
}

// What the pay screen does when the cashier presses again after a send of `card` that got no
// answer: the order read from the server (the payment standing on it is paid), else, once
// `afterRead` has run, that payment sent again as it was, with its id. Whether the server answered
// it as paid; its error when not.
bool pressAgain(
    ObjectContext& context, const std::string& url, const std::string& orderId, const std::shared_ptr<Payment>& card,
    Error* error, const std::function<void()>& afterRead = [] {}) {
    std::shared_ptr<Order> order = readOrder(context, url, orderId, error);
    if (!order) return false;
    const auto& payments = order->payments();
    if (std::any_of(payments.begin(), payments.end(), [&](const auto& p) { return p->remoteId() == card->remoteId(); }))
        return true;
    afterRead();
    order->addPayment(card);
    OrderDocument document(*order);
    return CommHelper::sendOrder(document, url, std::string("u5"), false, std::nullopt, std::nullopt, false, &context,
                                 error);
}

// The child: one payment, killed by itself right after its K-th save, or by the card gateway.
TEST(GatewayCardKillChild, PaysOneOrder) {
    if (!isChild() || !std::getenv(kServerUrl)) GTEST_SKIP() << "runs only as the child of the gateway card kill test";
    auto context = DBHelper::mainContext();
    ASSERT_TRUE(context);
    IDBroker::initWithMOC(context);
    joinStore();
    const int killAt = std::atoi(std::getenv(kKillAtSave));
    std::atomic<int> saves = 0;
    NotificationCenter::defaultCenter().addObserver(ObjectContext::kDidSaveNotification, nullptr,
                                                    [&](const Notification&) {
                                                        if (++saves == killAt) ::raise(SIGKILL);
                                                    });
    childReady();
    std::_Exit(payAtGateway(*context, std::getenv(kServerUrl), std::getenv(kOrderId)));
}

class GatewayCardKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        store->insert("User")->setValue("userId", std::string("u5"));
        store.addThisTerminal("T1", "1");
        store.save();
        joinStore();
        cards.start();
        server.setCardGateway(cards.url(), "demo", "demo");
        server.start();
        cards.onCarriedOut([this](const gatewaysim::GatewayRequest&) {
            if (requestsToKill <= 0 || --requestsToKill != 0) return;
            while (victim <= 0) std::this_thread::yield();
            ::kill(victim, SIGKILL);
        });
        restart();
    }
    void TearDown() override {
        server.stop();
        cards.stop();
    }

    void restart() {
        store.reopen();
        IDBroker::releaseInstance();
        IDBroker::initWithMOC(store.context());
    }

    // A table of soup, sent to the server unpaid.
    std::string newOrder() {
        auto order = std::make_unique<Order>(store.context().get());
        order->setRemoteId("G" + std::to_string(++orders) + "-" + std::to_string(::getpid()));
        order->setName("Table " + std::to_string(orders));
        order->setOrderType(OrderType::DineIn);
        order->setCreated(Date::now());
        auto line = std::make_shared<Selection>();
        line->setRemoteId(*order->remoteId() + "-1");
        line->setName("Soup");
        line->setPrice(450 + orders);
        line->setQuantity(1);
        order->addSelection(line, nullptr);
        OrderDocument document(*order);
        Error error;
        EXPECT_TRUE(CommHelper::sendOrder(document, server.url(), std::string("u5"), false, std::nullopt, std::nullopt,
                                          false, store.context().get(), &error))
            << error.localizedDescription();
        order->write(*store.context());
        store.save();
        return *order->remoteId();
    }

    // Pays the order in a child killed after its `killAtSave`-th save or at the gateway's
    // `killAtRequest`-th request; the server finishes what it was sent, the terminal starts again
    // and the cashier pays. False when the child finished before the kill point.
    bool killDuring(int killAtSave, int killAtRequest) {
        const std::string orderId = newOrder();
        const size_t sendsBefore = server.requestCount("customerOrder");
        requestsToKill = killAtRequest;
        pid_t child = spawnSelf("GatewayCardKillChild.*",
                                {std::string(kServerUrl) + "=" + server.url(), std::string(kOrderId) + "=" + orderId,
                                 std::string(kKillAtSave) + "=" + std::to_string(killAtSave)},
                                true);
        victim = child;
        EXPECT_GT(child, 0);
        const int status = waitChild(child);
        victim = -1;
        requestsToKill = 0;
        const bool killed = status == -SIGKILL;
        if (!killed) { EXPECT_EQ(status, kDone) << "save " << killAtSave << " request " << killAtRequest; }
        // Killed at the gateway, the terminal's send is still with the server, which keeps it.
        if (killAtRequest > 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (server.requestCount("customerOrder") == sendsBefore && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kills += killed;
        keptBeforeRestart += killed && server.order(orderId).value_or("").find("type=\"credit\"") != std::string::npos;
        restart();
        EXPECT_EQ(payAtGateway(*store.context(), server.url(), orderId), kDone)
            << "save " << killAtSave << " request " << killAtRequest;
        expectOneChargeOn(orderId);
        return killed;
    }

    // The order's card charge: once at the gateway, on the server's order, and the terminal stores
    // that payment (the one the server holds, by its id) on the order.
    void expectOneChargeOn(const std::string& orderId) {
        const std::string held = server.order(orderId).value_or("");
        int charges = 0;
        for (const gatewaysim::KeptTransaction& kept : cards.kept())
            if (kept.approved && !kept.voided &&
                held.find("<hostData>" + kept.reference + "</hostData>") != std::string::npos)
                ++charges;
        size_t onServer = 0;
        for (size_t at = held.find("type=\"credit\""); at != std::string::npos;
             at = held.find("type=\"credit\"", at + 1))
            ++onServer;
        if (charges > 1 || onServer > 1) {
            ++doubled;
            ADD_FAILURE() << orderId << " is charged " << charges << " times: " << held;
        }
        EXPECT_EQ(charges, 1) << held;
        const std::vector<ManagedObjectPtr> stored =
            store->fetch("Payment", "type == 2 AND voided == nil AND order.remoteId == %@", orderId);
        const bool known = stored.size() == 1 && held.find("remoteId=\"" + stored[0]->text("remoteId").value_or("") +
                                                           "\"") != std::string::npos;
        if (!known) {
            ++unknownToTerminal;
            ADD_FAILURE() << orderId << ": the terminal stores " << stored.size()
                          << " card payments, not the server's: " << held;
        }
    }

    // Every charge the gateway holds is on one order of the server.
    void expectNoChargeLost() {
        std::vector<std::string> held;
        for (const std::string& id : server.orderRemoteIds()) held.push_back(server.order(id).value_or(""));
        for (const gatewaysim::KeptTransaction& kept : cards.kept()) {
            if (!kept.approved) continue;
            const bool onAnOrder = std::any_of(held.begin(), held.end(), [&](const std::string& order) {
                return order.find("<hostData>" + kept.reference + "</hostData>") != std::string::npos;
            });
            if (!onAnOrder) {
                ++lost;
                ADD_FAILURE() << "the gateway holds " << kept.reference << ", no order of the server does";
            }
        }
    }

    LocalStoreScope store;
    gatewaysim::CardGateway cards{gatewaysim::CardGateway::Options{"demo", "demo", 10}};
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 3}};
    std::atomic<pid_t> victim = -1;
    std::atomic<int> requestsToKill = 0;
    int orders = 0;
    size_t kills = 0, keptBeforeRestart = 0, doubled = 0, unknownToTerminal = 0, lost = 0;
};

// The terminal gives up waiting for the server while the card gateway still holds the first
// charge, and the cashier presses again: at once (the read misses the payment and the resend waits
// behind the first send, which the gateway answers meanwhile), a little later (the read misses it,
// the gateway answers before the resend comes) or once the gateway answered (the read finds it).
// Each press is the same payment: no order is charged twice and no press is called another
// terminal's change.
TEST_F(GatewayCardKillTest, APressAgainWhileTheGatewayHoldsTheFirstChargeIsThatPayment) {
    enum class Press { BehindTheFirstSend, AfterTheRead, AfterTheGatewayAnswered };
    DBHelper::saveStoreParam("TS_SOCKET_CONNECT_TIMEOUT", std::string("1000"), store.context().get());
    store.save();
    size_t presses = 0, refusedAsChange = 0, notPaid = 0;
    for (int round = 0; round < 2; ++round) {
        for (Press press : {Press::BehindTheFirstSend, Press::AfterTheRead, Press::AfterTheGatewayAnswered}) {
            const std::string orderId = newOrder();
            cards.script("Sale", gatewaysim::Answer::ApproveWhenReleased);
            auto card = std::make_shared<Payment>();
            card->setRemoteId(IDBroker::getInstance().generateRemoteIdPayment());
            card->setType(Payment::kCredit);
            card->setCreatedBy(std::string("u5"));
            card->setAccountNumber(std::string("4111111111111111"));
            card->setExpDate(std::string("1230"));
            card->setNew(true);
            {
                Error error;
                std::shared_ptr<Order> order = readOrder(*store.context(), server.url(), orderId, &error);
                ASSERT_TRUE(order) << error.localizedDescription();
                card->setSubTotal(order->getDue());
                order->addPayment(card);
                OrderDocument document(*order);
                EXPECT_FALSE(CommHelper::sendOrder(document, server.url(), std::string("u5"), false, std::nullopt,
                                                   std::nullopt, false, store.context().get(), &error));
                EXPECT_EQ(error.code(), CommHelper::NotAccepted) << "the terminal gave up waiting";
            }
            ASSERT_EQ(cards.heldCount(), 1u) << "the gateway still holds the first charge";
            auto waitFor = [](const auto& condition) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!condition() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return condition();
            };
            // The gateway answers the first charge and the server keeps the order with it.
            auto answerFirst = [&] {
                cards.release();
                EXPECT_TRUE(waitFor(
                    [&] { return server.order(orderId).value_or("").find("type=\"credit\"") != std::string::npos; }));
            };
            Error error;
            bool paid = false;
            if (press == Press::BehindTheFirstSend) {
                std::future<bool> again = std::async(std::launch::async, [&] {
                    ObjectContext own(store.context()->store());
                    return pressAgain(own, server.url(), orderId, card, &error);
                });
                EXPECT_TRUE(waitFor([&] { return server.sendsWaiting() == 1; })) << "the resend waits its turn";
                cards.release();
                paid = again.get();
            } else if (press == Press::AfterTheRead) {
                paid = pressAgain(*store.context(), server.url(), orderId, card, &error, answerFirst);
            } else {
                answerFirst();
                paid = pressAgain(*store.context(), server.url(), orderId, card, &error);
            }
            ++presses;
            if (!paid) {
                ++notPaid;
                refusedAsChange += CommHelper::isOrderChangedElsewhere(error);
                ADD_FAILURE() << orderId << ": the press again was answered " << error.localizedDescription();
            }
            const std::string held = server.order(orderId).value_or("");
            size_t charges = 0;
            for (const gatewaysim::KeptTransaction& kept : cards.kept())
                charges +=
                    kept.approved && held.find("<hostData>" + kept.reference + "</hostData>") != std::string::npos;
            if (charges != 1 || held.find("type=\"credit\"") != held.rfind("type=\"credit\"")) {
                ++doubled;
                ADD_FAILURE() << orderId << " is charged " << charges << " times: " << held;
            }
        }
    }
    expectNoChargeLost();
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(notPaid, 0u);
    EXPECT_EQ(lost, 0u);
    std::printf("[ figures  ] %zu presses again while the gateway held the first charge: %zu orders charged twice, "
                "%zu presses not answered as paid (%zu of them called another terminal's change), %zu charges on no "
                "order of the server\n",
                presses, doubled, notPaid, refusedAsChange, lost);
}

TEST_F(GatewayCardKillTest, NoGatewayPaymentIsLostOrDoubledWhereverTheTerminalDies) {
    for (int round = 0; round < kRounds; ++round) {
        for (int save = 1; save < 20 && killDuring(save, 0); ++save) {}
        for (int request = 1; request < 5 && killDuring(0, request); ++request) {}
    }
    expectNoChargeLost();
    EXPECT_GT(kills, 4u);
    EXPECT_GT(keptBeforeRestart, 0u);
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(unknownToTerminal, 0u);
    EXPECT_EQ(lost, 0u);
    std::printf("[ figures  ] %zu kills of gateway-mode card payments (%zu after the server kept the payment): %zu "
                "orders charged twice, %zu orders whose card payment the terminal does not store as the server holds "
                "it, %zu charges on no order of the server\n",
                kills, keptBeforeRestart, doubled, unknownToTerminal, lost);
}

} // namespace
