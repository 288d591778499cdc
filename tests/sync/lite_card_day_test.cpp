// A card day of a terminal that is its own till (lite mode): it opens the day and its card batch,
// charges a card at the loopback gateway itself, sends the order to the store server, and at the
// close settles the batch against the payment references the store server answers from the card
// payments it holds.
#include "CardGateway.h"
#include "HandlerServerFixture.h"
#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Session.h"
#include "core/session/StoreCheck.h"
#include "payments/PaymentHandlerFactory.h"
#include "support/StoreDamage.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/StoreHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace tavlo {
namespace {

class LiteCardDayTest : public test::HandlerServerFixture {
protected:
    void SetUp() override {
        HandlerServerFixture::SetUp();
        // The gateway keeps its charges at the real time: the terminal's day runs at it too.
        clock().set(Date(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()));
        gateway.start();
        configureCards();
        session = startLiteTerminal();
    }
    // The store's card host: the loopback gateway.
    void configureCards() {
        setConfig("PAYMENT_CREDIT_HOST", "LARCH");
        for (const auto& [key, value] :
             std::map<std::string, std::string>{{"HOST_LARCH_CAPTURE_URL", gateway.captureUrl()},
                                                {"HOST_LARCH_DETAILS_URL", gateway.detailsUrl()},
                                                {"HOST_LARCH_USER", "demo"},
                                                {"HOST_LARCH_PASSWORD", "demo"},
                                                {"HOST_LARCH_RP", "1"},
                                                {"HOST_LARCH_SETTLE_TZ_ABBREV", "UTC"}})
            setConfig(key, value);
    }
    void TearDown() override {
        StoreHandler::releaseInstance();
        HandlerServerFixture::TearDown();
    }

    // A table paid by a card charged here, as the pay screen does in lite mode; the order as the
    // order handler sends it to the store server. The charge's invoice number.
    std::string payByCard(const std::string& remoteId, int32_t cents) {
        std::string invoice;
        payByCard(remoteId, cents, invoice);
        return invoice;
    }
    void payByCard(const std::string& remoteId, int32_t cents, std::string& invoice) {
        std::shared_ptr<PaymentHandlerAdapter> larch = PaymentHandlerFactory::getInstance().getPaymentHandler("LARCH");
        ASSERT_TRUE(larch);
        const auto config = Session::getHostConfig(std::string("LARCH"), context());
        Error error;
        std::shared_ptr<PaymentTransaction> sale = larch->newTransaction(config, &error);
        ASSERT_TRUE(sale) << error.localizedDescription();
        sale->setValue(std::to_string(cents), "SUB_TOTAL");
        sale->setValue("4111111111111111", "NUMBER");
        sale->setValue("1230", "EXP_DATE");
        ASSERT_TRUE(larch->sale(*sale, config, &error)) << error.localizedDescription();
        invoice = sale->transactionId().value_or("");

        Order order;
        order.setRemoteId(remoteId);
        order.setOrderType(OrderType::DineIn);
        order.setName(std::string("Table 4"));
        auto line = std::make_shared<Selection>();
        line->setRemoteId(remoteId + "-1");
        line->setName(std::string("Sirloin steak"));
        line->setPrice(cents);
        order.addSelection(line, nullptr);
        auto card = std::make_shared<Payment>();
        card->setRemoteId(remoteId + "-P");
        card->setType(Payment::kCredit);
        card->setSubTotal(cents);
        card->setCreatedBy(std::string("u5"));
        card->setApproval(sale->approvalCode());
        card->setRefNum(sale->transactionId());
        order.addPayment(card);
        OrderDocument document(order);
        ASSERT_TRUE(CommHelper::sendOrder(document, server->url(), "u5", false, std::nullopt, std::nullopt, false,
                                          context(), false, &error))
            << error.localizedDescription();
    }

    test::InstalledPorts ports;
    std::unique_ptr<Session> session;
    gatewaysim::CardGateway gateway{gatewaysim::CardGateway::Options{"demo", "demo", 3}};
};

TEST_F(LiteCardDayTest, ADayWithCardSalesCloses) {
    Error error;
    ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
    handler->waitForOpenReports();
    payByCard("R1", 2600);
    payByCard("R2", 1450);
    ASSERT_EQ(gateway.kept().size(), 2u);

    clock().advance(60);
    ASSERT_TRUE(session->closeStore(&error)) << error.localizedDescription();
    EXPECT_FALSE(session->isStoreOpen());
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& sale : gateway.kept()) EXPECT_TRUE(sale.settled) << sale.reference;
}

// The terminal's store is damaged while the day is open: where (a table of the catalogue, so that
// the card records come along; the card batches' table; the file's header, so that nothing does).
class LiteStoreSetAsideTest : public LiteCardDayTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The terminal stops; its store is damaged; it starts again, its store set aside by the
    // start-up check; the store's load brings back the store's parameters and the server's open
    // day (which a fresh store lacks); a manager signs in.
    void restartDamaged() {
        ManagedObjectPtr openDay = store->fetchFirst("StoreBatch", "closedOn == nil");
        ASSERT_TRUE(openDay);
        const std::string dayId = openDay->text("remoteId").value_or("");
        const Date opened = *openDay->date("openedOn");
        session.reset();
        handler->pause();
        handler->endOpenReports();
        OrderHandler::releaseInstance();
        StoreHandler::releaseInstance();
        handler.reset();
        IDBroker::releaseInstance();
        store.reopen([&] {
            const std::filesystem::path file = DBHelper::storePath();
            if (GetParam() == "header") test::damageBytes(file, 0, 16);
            else ASSERT_TRUE(test::damageTable(file, GetParam()));
            checked = StoreCheck::run(file, LocalStoreModel::build());
        });
        IDBroker::initWithMOC(store.context());
        if (!store->exists("Terminal", "terminalId == %@", std::string("T1"))) {
            store.addThisTerminal("T1", "1");
            store->insert("User")->setValue("userId", std::string("u5"));
        }
        setConfig("TS_SOCKET_CONNECT_TIMEOUT", "1000");
        configureCards();
        if (!store->exists("StoreBatch", "closedOn == nil")) {
            ManagedObjectPtr day = store->insert("StoreBatch");
            day->setValue("remoteId", dayId);
            day->setValue("openedOn", opened);
            day->setValue("synchedOn", opened);
            store.save();
        }
        session = startLiteTerminal();
        Error error;
        ASSERT_TRUE(session->joinOpenDay(&error)) << error.localizedDescription();
    }

    StoreCheck::Result checked;
};

TEST_P(LiteStoreSetAsideTest, TheDayStillClosesAtTheGateway) {
    Error error;
    ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
    handler->waitForOpenReports();
    const std::vector<std::string> before = {payByCard("R1", 2600), payByCard("R2", 1450)};
    EXPECT_EQ(before, (std::vector<std::string>{"1", "2"}));

    restartDamaged();
    ASSERT_TRUE(checked.setAside) << checked.problem;
    EXPECT_EQ(checked.cardBatchLost, GetParam() != "Recipe");

    // The next charge's invoice is one the gateway has not seen.
    clock().advance(30);
    const std::string after = payByCard("R3", 990);
    EXPECT_EQ(after, "3");
    std::set<std::string> invoices;
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) invoices.insert(kept.invoice);
    EXPECT_EQ(invoices, (std::set<std::string>{"1", "2", "3"}));

    clock().advance(60);
    ASSERT_TRUE(session->closeStore(&error)) << error.localizedDescription();
    EXPECT_FALSE(session->isStoreOpen());
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& sale : gateway.kept()) EXPECT_TRUE(sale.settled) << sale.reference;
    // The terminal's batch holds the day's three charges, each once, under the gateway's references.
    std::multiset<std::string> held;
    for (const ManagedObjectPtr& field :
         store->fetch(FetchRequest("TransactionField", Predicate::format("name == %@", std::string("PNRef")))))
        held.insert(field->text("value").value_or(""));
    std::multiset<std::string> kept;
    for (const gatewaysim::KeptTransaction& sale : gateway.kept()) kept.insert(sale.reference);
    EXPECT_EQ(held, kept);
}

INSTANTIATE_TEST_SUITE_P(Damaged, LiteStoreSetAsideTest, ::testing::Values("Recipe", "Batch", "header"));

} // namespace
} // namespace tavlo
