// A terminal killed at every step of a card sale, a refund, a void, a tip adjustment, the payment
// list's refund of a paid order's charge and the day's close against the loopback card gateway:
// after each save (the first one before the request leaves), and while the gateway holds the
// request it just carried out. Orders are handed over as a till's order handler queues them, and
// the close is given the card payments of the orders as they were handed over: what the server
// knows. Then it starts again (the
// start-up check asks the gateway about what got no answer) and the cashier does what was left
// undone. No order is charged or refunded twice, no charge the gateway holds is unknown to the
// terminal or missing from its order, no payment stands whose charge the gateway voided, the tips
// agree, and the day closes.
#include "CardGateway.h"
#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/LocalStoreModel.h"
#include "payments/CardAttempts.h"
#include "payments/LarchHandler.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectStore.h"
#include "support/ChildProcess.h"
#include "support/LiteTill.h"
#include "support/LocalStoreScope.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"
#include "xml/XmlFields.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

namespace {

constexpr const char* kStep = "TAVLO_CARD_STEP";
constexpr const char* kKillAtSave = "TAVLO_CARD_KILL_AT_SAVE";
constexpr const char* kGatewayUrl = "TAVLO_CARD_GATEWAY";
constexpr const char* kOrderId = "TAVLO_CARD_ORDER";
constexpr int kRounds = 12;
// The tip a cashier adjusts a payment to.
constexpr int32_t kAdjustedTip = 275;
// Exit codes of a step.
constexpr int kDone = 0, kRefused = 3, kFailed = 4;

HostConfig configFor(const std::string& url) {
    return {{"HOST_LARCH_CAPTURE_URL", url + "/capture"},
            {"HOST_LARCH_DETAILS_URL", url + "/details"},
            {"HOST_LARCH_USER", "merchant1"},
            {"HOST_LARCH_PASSWORD", "secret"},
            {"HOST_LARCH_RP", "42"},
            {"HOST_LARCH_SETTLE_TZ_ABBREV", "UTC"},
            {"HOST_LARCH_READ_TIMEOUT", "5"}};
}

std::shared_ptr<Payment> cardPaymentOf(const Order& order) {
    for (const std::shared_ptr<Payment>& payment : order.payments())
        if (payment->type() == Payment::kCredit && payment->hostData() && !payment->voided()) return payment;
    return nullptr;
}

// The order that a refund order pays back: its name is "Refund of " and the paid order's id.
constexpr const char* kRefundOf = "Refund of ";

std::unique_ptr<Order> storedOrder(ObjectContext& context, const std::string& orderId) {
    ManagedObjectPtr row = context.fetchFirst("Order", "remoteId == %@", orderId);
    return row ? std::make_unique<Order>(*row, &context) : nullptr;
}

void openDay(ObjectContext& context) {
    static int days = 0;
    ManagedObjectPtr day = context.insert("StoreBatch");
    day->setValue("remoteId", "B" + std::to_string(++days) + "-" + std::to_string(::getpid()));
    day->setValue("openedOn", Date::now().wholeSecondsDate());
}

// What a cashier does with the terminal's card handler, as the pay screen and the payment list do.
struct Cashier {
    LarchHandler& cards;
    HostConfig config;
    ObjectContext& context;

    int pay(const std::string& orderId) {
        Error error;
        cards.checkCharges(config, orderId, &error);
        if (cards.hasUnknownCharge(config, orderId)) return kRefused;
        std::unique_ptr<Order> order = storedOrder(context, orderId);
        if (!order) return kFailed;
        const bool refund = order->orderType() == OrderType::Refund;
        // A charge the gateway approved meanwhile pays the order, as on the pay screen.
        for (const ManagedObjectPtr& charge : cards.storedCharges(orderId)) {
            const auto& payments = order->payments();
            const std::optional<std::string> reference = LarchHandler::hostReference(charge);
            if (std::none_of(payments.begin(), payments.end(),
                             [&](const auto& p) { return p->hostData() == reference; })) {
                order->addPayment(LarchHandler::paymentOf(charge, *order));
                return OrderSender::required()->sendOrder(*order, std::string("u5"), &context, &error) ? kDone
                                                                                                       : kFailed;
            }
        }
        if (cardPaymentOf(*order)) return kDone;
        std::shared_ptr<PaymentTransaction> charge = cards.newTransaction(config, &error);
        if (!charge) return kFailed;
        // A refund order owes the guest: its due is what goes back to the card.
        const int32_t amount = order->getDue();
        charge->setValue(std::to_string(amount), "SUB_TOTAL");
        charge->setValue("4111111111111111", "NUMBER");
        charge->setValue("2811", "EXP_DATE");
        charge->setValue(orderId, CardAttempts::kOrderField);
        if (refund) charge->setHostData(paidReference(order->name().value_or("").substr(std::strlen(kRefundOf))));
        const bool approved = refund ? cards.refund(*charge, config, &error) : cards.sale(*charge, config, &error);
        if (!approved || !charge->wasApproved()) {
            std::fprintf(stderr, "pay: %s\n", error.localizedDescription().c_str());
            return kFailed;
        }
        auto payment = std::make_shared<Payment>();
        payment->setRemoteId(IDBroker::getInstance().generateRemoteIdPayment());
        payment->setType(Payment::kCredit);
        payment->setCreatedBy(std::string("u5"));
        payment->setOrder(order->name());
        payment->setSubTotal(amount);
        payment->setNumber(charge->valueForField("NUMBER"));
        payment->setApproval(charge->approvalCode());
        payment->setRefNum(charge->transactionId());
        payment->setHostData(charge->hostData());
        payment->setNew(true);
        order->addPayment(payment);
        return OrderSender::required()->sendOrder(*order, std::string("u5"), &context, &error) ? kDone : kFailed;
    }

    // The gateway's reference of the card payment of the order.
    std::optional<std::string> paidReference(const std::string& orderId) {
        std::unique_ptr<Order> order = storedOrder(context, orderId);
        std::shared_ptr<Payment> payment = order ? cardPaymentOf(*order) : nullptr;
        return payment ? payment->hostData() : std::nullopt;
    }

    // The order's card payment tipped kAdjustedTip, as the payment list adjusts it.
    int adjust(const std::string& orderId) {
        std::unique_ptr<Order> order = storedOrder(context, orderId);
        std::shared_ptr<Payment> payment = order ? cardPaymentOf(*order) : nullptr;
        if (!payment) return kFailed;
        if (payment->tip() == kAdjustedTip) return kDone;
        std::shared_ptr<PaymentTransaction> charge = cards.transaction(payment->refNum(), config);
        Error error;
        if (!charge) return kFailed;
        charge->setValue(std::to_string(kAdjustedTip), "TIP");
        if (!cards.adjust(*charge, config, &error)) return kFailed;
        payment->setTip(kAdjustedTip);
        return OrderSender::required()->sendOrder(*order, std::string("u5"), &context, &error) ? kDone : kFailed;
    }

    // The order's card charge paid back by its reference, as the payment list refunds it: once.
    // A request of the order without an answer is asked about first; what the gateway made of it
    // goes on its order.
    int listRefund(const std::string& orderId) {
        std::unique_ptr<Order> order = storedOrder(context, orderId);
        std::shared_ptr<Payment> paid;
        for (const std::shared_ptr<Payment>& payment : order ? order->payments() : std::vector<Order::PaymentPtr>{})
            if (payment->type() == Payment::kCredit && payment->hostData() && payment->subTotal() > 0) paid = payment;
        if (!paid) return kFailed;
        Error error;
        if (cards.hasUnknownCharge(config, orderId)) {
            cards.askAboutCharges(config, orderId, &error);
            cards.attachCharges(std::nullopt, &error);
            if (!cards.isRefunded(paid->hostData()) && cards.hasUnknownCharge(config, orderId)) return kRefused;
        }
        if (cards.isRefunded(paid->hostData())) return kDone;
        std::shared_ptr<PaymentTransaction> refund = cards.newTransaction(config, &error);
        if (!refund) return kFailed;
        refund->setValue(std::to_string(paid->subTotal()), "SUB_TOTAL");
        refund->setValue(std::to_string(paid->tip() + paid->gratuity()), "TIP");
        refund->setValue(orderId, CardAttempts::kOrderField);
        refund->setValue(paid->hostData(), CardAttempts::kRefundOfField);
        refund->setHostData(paid->hostData());
        if (!cards.refund(*refund, config, &error) || !refund->wasApproved()) {
            std::fprintf(stderr, "list refund: %s\n", error.localizedDescription().c_str());
            return kFailed;
        }
        order = storedOrder(context, orderId);
        for (const ManagedObjectPtr& stored : cards.storedCharges(orderId))
            if (LarchHandler::hostReference(stored) == refund->hostData())
                return cards.attachCharge(stored, *order, std::string("u5"), &error) ? kDone : kFailed;
        return kFailed;
    }

    // The server's references of the day: the card payments of its orders as each was last
    // handed over (a till's queue keeps every hand-over).
    std::vector<std::string> handedOverReferences(const std::string& dayId) {
        std::map<std::string, std::string> lastHandedOver;
        for (const ManagedObjectPtr& row : context.fetch("OrderQueue", "type == %@", std::string("order")))
            lastHandedOver[row->text("remoteId").value_or("")] = row->text("request").value_or("");
        std::vector<std::string> references;
        for (const auto& [orderId, request] : lastHandedOver) {
            if (!context.exists("Order", "remoteId == %@ AND storeBatch.remoteId == %@", orderId, dayId)) continue;
            XmlDocPtr doc = XmlHelper::parse(request);
            xmlNodePtr order =
                doc ? XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "customerOrder") : nullptr;
            for (xmlNodePtr payment : order ? XmlHelper::getChildRun(order, "payment") : std::vector<xmlNodePtr>{}) {
                XmlFields fields(payment, doc.get());
                if (fields.attribute("type") == "credit" && fields.text("refNumber"))
                    references.push_back(*fields.text("refNumber"));
            }
        }
        return references;
    }

    int voidPayment(const std::string& orderId) {
        // What the payment list says first of a void the gateway carried out meanwhile.
        Error told;
        cards.takeVoidNotices(orderId, &told);
        std::unique_ptr<Order> order = storedOrder(context, orderId);
        std::shared_ptr<Payment> payment = order ? cardPaymentOf(*order) : nullptr;
        if (!payment) return kDone;
        std::shared_ptr<PaymentTransaction> charge = cards.transaction(payment->refNum(), config);
        Error error;
        if (!charge || !cards.cancel(*charge, config, &error)) return kFailed;
        payment->voidPayment(std::string("u5"));
        order->setClosed(std::nullopt);
        return OrderSender::required()->sendOrder(*order, std::string("u5"), &context, &error) ? kDone : kFailed;
    }

    // The day's close, and the next day opened.
    int close() {
        ManagedObjectPtr day = context.fetchFirst("StoreBatch", "closedOn == nil");
        if (!day) return kFailed;
        // The server's references: every card payment of the day this terminal handed over.
        const std::vector<std::string> references = handedOverReferences(*day->text("remoteId"));
        Error error;
        if (!cards.closeBatch(config, references, &error)) {
            std::fprintf(stderr, "close: %s\n", error.localizedDescription().c_str());
            return kFailed;
        }
        day->setValue("closedOn", Date::now());
        openDay(context);
        return context.save(&error) && cards.openBatch(config, Date::now(), &error) > 0 ? kDone : kFailed;
    }

    int run(const std::string& step, const std::string& orderId) {
        if (step == "sale" || step == "refund") return pay(orderId);
        if (step == "void") return voidPayment(orderId);
        if (step == "adjust") return adjust(orderId);
        if (step == "listRefund") return listRefund(orderId);
        return close();
    }
};

// Orders handed over as the order handler of a till does: written with their queue row.
void useOrderHandler() {
    OrderHandler::getInstance(DBHelper::sharedStore(), "http://127.0.0.1:9", 60, true);
    OrderSender::install(AppShell::orderSender());
}

// The child: one step, killed by itself right after its K-th save, or by the gateway.
TEST(CardKillChild, RunsOneStep) {
    if (!isChild() || !std::getenv(kStep)) GTEST_SKIP() << "runs only as the child of the card kill test";
    auto context = DBHelper::mainContext();
    ASSERT_TRUE(context);
    IDBroker::initWithMOC(context);
    useOrderHandler();
    LarchHandler cards(context.get());
    Cashier cashier{cards, configFor(std::getenv(kGatewayUrl)), *context};
    const int killAt = std::atoi(std::getenv(kKillAtSave));
    std::atomic<int> saves = 0;
    NotificationCenter::defaultCenter().addObserver(ObjectContext::kDidSaveNotification, nullptr,
                                                    [&](const Notification&) {
                                                        if (++saves == killAt) ::raise(SIGKILL);
                                                    });
    childReady();
    std::_Exit(cashier.run(std::getenv(kStep), std::getenv(kOrderId)));
}

class CardKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standardUserDefaults().setObject(std::string("1"), "store_id");
        store->insert("User")->setValue("userId", std::string("u5"));
        store.addThisTerminal("T1", "1");
        openDay(*store.context());
        store.save();
        gateway.start();
        config = configFor(gateway.url());
        // The till as the terminal program starts on it: the card check at its start runs there.
        makeLiteTill(*store.context(), config);
        gateway.onCarriedOut([this](const gatewaysim::GatewayRequest&) {
            if (requestsToKill <= 0 || --requestsToKill != 0) return;
            // The child may ask before its starter has noted its pid.
            while (victim <= 0) std::this_thread::yield();
            ::kill(victim, SIGKILL);
        });
        restart();
    }
    void TearDown() override {
        gateway.stop();
        OrderSender::install(nullptr);
        OrderHandler::releaseInstance();
    }

    // A new start of the terminal: the store read again from its file, the start-up check.
    // `whileStopped` runs while the store is closed.
    void restart(const std::function<void()>& whileStopped = {}) {
        OrderSender::install(nullptr);
        OrderHandler::releaseInstance();
        store.reopen(whileStopped);
        IDBroker::releaseInstance();
        IDBroker::initWithMOC(store.context());
        useOrderHandler();
        cards = std::make_unique<LarchHandler>(store.context().get());
        Error error;
        cards->checkCharges(config, std::nullopt, &error);
        // The sign-in: a terminal in an open day has its batch of that day.
        if (ManagedObjectPtr day = store->fetchFirst("StoreBatch", "closedOn == nil")) {
            EXPECT_GT(cards->openBatch(config, day->date("openedOn"), &error), 0) << error.localizedDescription();
        }
    }
    Cashier cashier() { return Cashier{*cards, config, *store.context()}; }

    // A dine-in order of soup, or the refund of the paid order `refundOf`.
    std::string newOrder(const std::optional<std::string>& refundOf = std::nullopt) {
        auto order = std::make_unique<Order>();
        order->setRemoteId("O" + std::to_string(++orders));
        order->setName(refundOf ? kRefundOf + *refundOf : "Table " + std::to_string(orders));
        order->setOrderType(refundOf ? OrderType::Refund : OrderType::DineIn);
        order->setCreated(Date::now());
        auto line = std::make_shared<Selection>();
        line->setRemoteId(*order->remoteId() + "-1");
        line->setName("Soup");
        line->setPrice(450 + orders);
        line->setQuantity(2);
        line->setNewQuantity(2);
        order->addSelection(line, nullptr);
        order->write(*store.context());
        store.save();
        return *order->remoteId();
    }

    // Runs the step in a child killed after its `killAtSave`-th save or at the `killAtRequest`-th
    // request the gateway carries out; then starts again and lets the cashier finish the step.
    // False when the child finished before the kill point.
    bool killDuring(const std::string& step, const std::string& orderId, int killAtSave, int killAtRequest) {
        requestsToKill = killAtRequest;
        pid_t child = spawnSelf("CardKillChild.*",
                                {std::string(kStep) + "=" + step, std::string(kOrderId) + "=" + orderId,
                                 std::string(kGatewayUrl) + "=" + gateway.url(),
                                 std::string(kKillAtSave) + "=" + std::to_string(killAtSave)},
                                true);
        victim = child;
        EXPECT_GT(child, 0);
        const int status = waitChild(child);
        victim = -1;
        requestsToKill = 0;
        const bool killed = status == -SIGKILL;
        if (!killed) { EXPECT_EQ(status, kDone) << step << " save " << killAtSave << " request " << killAtRequest; }
        kills += killed;
        killsOf[step] += killed;
        restart([&] {
            // The terminal program started on the killed till, as after a crash: its start-up
            // check asks the gateway about the request without an answer, beside the main loop,
            // while the headless start draws its first screen and ends. Once for each kind of
            // request killed so, in the sanitized build too.
            if (!killed || programStarted.contains(step) || !hasUnknownRequest()) return;
            programStarted.insert(step);
            const CommandRun run = runTerminalHeadless(TAVLO_PROGRAM, store.home().path());
            EXPECT_EQ(run.status, 0) << step << ": " << run.output;
            EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << step << ": " << run.output;
            EXPECT_FALSE(hasUnknownRequest()) << step << ": the program's start-up check left it unknown";
        });
        unknownAfterStart += store->fetchAll(CardAttempts::kEntity).size();
        countPaymentsStandingThatTheGatewayVoided();
        const int done = cashier().run(step, orderId);
        if (step == "close") refusedCloses += done != kDone;
        EXPECT_EQ(done, kDone) << step << " save " << killAtSave << " request " << killAtRequest;
        expectEveryChargeOnceOnItsOrder();
        return killed;
    }

    // The till's store file holds a card request without an answer.
    bool hasUnknownRequest() {
        Error error;
        auto file = ObjectStore::open(LocalStoreModel::build(), DBHelper::storePath(), &error);
        EXPECT_TRUE(file) << error.localizedDescription();
        return file && !ObjectContext(file).fetchAll(CardAttempts::kEntity).empty();
    }

    // Every step killed at each of its saves, then at each request it makes.
    void killEverywhere(const std::string& step, const std::function<std::string()>& prepare) {
        for (int save = 1; save < 40 && killDuring(step, prepare(), save, 0); ++save) {}
        for (int request = 1; request < 10 && killDuring(step, prepare(), 0, request); ++request) {}
    }

    // Right after a start: a payment the terminal shows while the gateway voided its charge.
    void countPaymentsStandingThatTheGatewayVoided() {
        for (const gatewaysim::KeptTransaction& kept : gateway.kept()) {
            if (!kept.voided) continue;
            if (store->fetchFirst("Payment", "hostData == %@ AND voided == nil", kept.reference)) {
                ++shownVoided;
                ADD_FAILURE() << kept.reference << " is voided at the gateway and stands on its order";
            }
        }
    }

    void expectEveryChargeOnceOnItsOrder() {
        std::map<std::string, int> chargesOfOrder;
        for (const gatewaysim::KeptTransaction& kept : gateway.kept()) {
            if (!kept.approved) continue;
            ManagedObjectPtr field =
                store->fetchFirst("TransactionField", "name == %@ AND value == %@", "PNRef", kept.reference);
            if (!field) {
                ++unknownToTerminal;
                ADD_FAILURE() << "the gateway holds " << kept.reference << ", the terminal does not";
                continue;
            }
            std::optional<std::string> orderId;
            for (const ManagedObjectPtr& f : field->toOne("transaction")->toMany("transactionFields"))
                if (f->text("name") == CardAttempts::kOrderField) orderId = f->text("value");
            ManagedObjectPtr payment = store->fetchFirst("Payment", "hostData == %@", kept.reference);
            EXPECT_TRUE(payment && payment->toOne("order") && payment->toOne("order")->text("remoteId") == orderId)
                << kept.reference << " is not on its order";
            EXPECT_EQ(payment && !payment->isNil("voided"), kept.voided) << kept.reference;
            if (payment && !kept.voided && payment->int32("tip") != kept.tipCents) {
                ++tipsDiffering;
                ADD_FAILURE() << kept.reference << " is tipped " << kept.tipCents << " at the gateway, "
                              << payment->int32("tip") << " on its order";
            }
            // An order has one sale, and one return: of a refund order, or the list's of its sale.
            if (!kept.voided && ++chargesOfOrder[orderId.value_or("") + " " + kept.transType] == 2) ++doubled;
        }
    }

    LocalStoreScope store;
    gatewaysim::CardGateway gateway{gatewaysim::CardGateway::Options{"merchant1", "secret", 3}};
    HostConfig config;
    std::unique_ptr<LarchHandler> cards;
    std::atomic<pid_t> victim = -1;
    std::atomic<int> requestsToKill = 0;
    int orders = 0;
    size_t kills = 0, doubled = 0, unknownAfterStart = 0, unknownToTerminal = 0, shownVoided = 0, refusedCloses = 0,
           tipsDiffering = 0;
    std::map<std::string, size_t> killsOf;
    // The steps after whose kill the terminal program was started.
    std::set<std::string> programStarted;
};

TEST_F(CardKillTest, NoChargeIsLostOrDoubledWhereverTheTerminalDies) {
    auto paidOrder = [this] {
        std::string id = newOrder();
        EXPECT_EQ(cashier().pay(id), kDone);
        return id;
    };
    auto dayOfSales = [&] {
        paidOrder();
        paidOrder();
        return std::string();
    };
    auto refundOrder = [&] { return newOrder(paidOrder()); };
    for (int round = 0; round < kRounds; ++round) {
        killEverywhere("sale", [this] { return newOrder(); });
        killEverywhere("refund", refundOrder);
        killEverywhere("void", paidOrder);
        killEverywhere("adjust", paidOrder);
        killEverywhere("listRefund", paidOrder);
        killEverywhere("close", dayOfSales);
    }
    EXPECT_GT(kills, 100u);
    for (const char* step : {"sale", "refund", "void", "adjust"})
        EXPECT_TRUE(programStarted.contains(step)) << "the program never started after a killed " << step;
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(unknownAfterStart, 0u);
    EXPECT_EQ(unknownToTerminal, 0u);
    EXPECT_EQ(shownVoided, 0u);
    EXPECT_EQ(refusedCloses, 0u);
    EXPECT_EQ(tipsDiffering, 0u);
    std::printf("[ figures  ] %zu kills (%zu in sales, %zu in refunds, %zu in voids, %zu in adjustments, %zu in "
                "the payment list's refunds, %zu in closes): %zu charges or refunds doubled, %zu payments shown that "
                "the gateway voided, %zu unknown after the start-up check, %zu held by the gateway and unknown to the "
                "terminal, %zu tips differing, %zu closes refused\n",
                kills, killsOf["sale"], killsOf["refund"], killsOf["void"], killsOf["adjust"], killsOf["listRefund"],
                killsOf["close"], doubled, shownVoided, unknownAfterStart, unknownToTerminal, tipsDiffering,
                refusedCloses);
}

} // namespace
