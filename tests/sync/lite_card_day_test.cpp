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

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Brings what the store's write-ahead log holds into the store file itself.
void checkpoint(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
}

void removeCompanions(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path companion = file;
        companion += suffix;
        std::filesystem::remove(companion);
    }
}

// The terminal's store is spoiled while the day is open: damaged where (a table of the catalogue,
// so that the card records come along; the card batches' table; the file's header, so that
// nothing does, and again with the server's day lost as well: "day unread"), or lost where SQLite
// cannot see it (the file emptied; the write-ahead log, which held the day's batch, overwritten).
class LiteStoreSetAsideTest : public LiteCardDayTest, public ::testing::WithParamInterface<std::string> {
protected:
    bool damaged() const { return GetParam() != "empty file" && GetParam() != "log overwritten"; }
    bool dayLost() const { return GetParam() == "day unread"; }

    // What the store file holds before the day is opened, for a log lost later.
    void keepStoreBeforeTheDay() {
        if (GetParam() != "log overwritten") return;
        const std::filesystem::path file = DBHelper::storePath();
        checkpoint(file);
        storeBeforeTheDay = file;
        storeBeforeTheDay += ".before";
        std::filesystem::copy_file(file, storeBeforeTheDay);
    }

    // The store file spoiled as the test says, while the terminal does not run.
    void spoil(const std::filesystem::path& file) {
        if (GetParam() == "header" || dayLost()) {
            test::damageBytes(file, 0, 16);
        } else if (GetParam() == "empty file") {
            std::filesystem::resize_file(file, 0);
            removeCompanions(file);
        } else if (GetParam() == "log overwritten") {
            std::filesystem::copy_file(storeBeforeTheDay, file, std::filesystem::copy_options::overwrite_existing);
            removeCompanions(file);
            std::filesystem::path log = file;
            log += "-wal";
            std::ofstream(log, std::ios::binary) << std::string(64 * 1024, '\x5a');
        } else {
            ASSERT_TRUE(test::damageTable(file, GetParam()));
        }
    }

    // The terminal stops; its store is spoiled; it starts again, a damaged store set aside by the
    // start-up check; the store's load brings back the store's parameters and the server's open
    // day (which a fresh store lacks) unless the server lost it too; a manager signs in (and
    // opens a new day when there is none).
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
            spoil(file);
            checked = StoreCheck::run(file, LocalStoreModel::build());
        });
        IDBroker::initWithMOC(store.context());
        if (!store->exists("Terminal", "terminalId == %@", std::string("T1"))) {
            store.addThisTerminal("T1", "1");
            store->insert("User")->setValue("userId", std::string("u5"));
        }
        setConfig("TS_SOCKET_CONNECT_TIMEOUT", "1000");
        configureCards();
        if (!dayLost() && !store->exists("StoreBatch", "closedOn == nil")) {
            ManagedObjectPtr day = store->insert("StoreBatch");
            day->setValue("remoteId", dayId);
            day->setValue("openedOn", opened);
            day->setValue("synchedOn", opened);
            store.save();
        }
        session = startLiteTerminal();
        Error error;
        if (dayLost()) {
            ASSERT_FALSE(store->exists("StoreBatch", "closedOn == nil"));
            ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
            handler->waitForOpenReports();
        } else {
            ASSERT_TRUE(session->joinOpenDay(&error)) << error.localizedDescription();
        }
    }

    StoreCheck::Result checked;
    std::filesystem::path storeBeforeTheDay;
};

TEST_P(LiteStoreSetAsideTest, TheDayStillClosesAtTheGateway) {
    keepStoreBeforeTheDay();
    Error error;
    ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
    handler->waitForOpenReports();
    const std::vector<std::string> before = {payByCard("R1", 2600), payByCard("R2", 1450)};
    EXPECT_EQ(before, (std::vector<std::string>{"1", "2"}));

    restartDamaged();
    if (damaged()) {
        ASSERT_TRUE(checked.setAside) << checked.problem;
        EXPECT_EQ(checked.cardBatchLost, GetParam() != "Recipe");
    } else {
        EXPECT_TRUE(checked.healthy) << "SQLite sees nothing wrong: " << checked.problem;
    }

    // The next charge's invoice is one the gateway has not seen.
    clock().advance(30);
    const std::string after = payByCard("R3", 990);
    EXPECT_EQ(after, "3");
    std::set<std::string> invoices;
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) invoices.insert(kept.invoice);
    EXPECT_EQ(invoices, (std::set<std::string>{"1", "2", "3"}));

    clock().advance(60);
    const bool closed = session->closeStore(&error);
    EXPECT_TRUE(closed) << error.localizedDescription();
    EXPECT_FALSE(session->isStoreOpen());
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    size_t settled = 0;
    for (const gatewaysim::KeptTransaction& sale : gateway.kept()) {
        EXPECT_TRUE(sale.settled) << sale.reference;
        settled += sale.settled;
    }
    // The terminal's batch holds the day's three charges, each once, under the gateway's references.
    std::multiset<std::string> held;
    size_t fromGateway = 0;
    for (const ManagedObjectPtr& field : store->fetch(FetchRequest("TransactionField", std::nullopt))) {
        if (field->text("name") == "PNRef") held.insert(field->text("value").value_or(""));
        fromGateway += field->text("name") == PaymentHandlerAdapter::kTakenFromHostField;
    }
    std::multiset<std::string> kept;
    for (const gatewaysim::KeptTransaction& sale : gateway.kept()) kept.insert(sale.reference);
    EXPECT_EQ(held, kept);
    std::printf("[ figures  ] %s: %s; %d card transactions and %d requests taken back, %zu taken from the gateway's "
                "list; invoices %s, %s, %s; %zu of %zu charges settled, the close %s\n",
                GetParam().c_str(),
                checked.healthy    ? "the store passes its check"
                : checked.setAside ? "set aside"
                                   : "not set aside",
                checked.cardTransactionsTakenBack, checked.cardRequestsTakenBack, fromGateway, before[0].c_str(),
                before[1].c_str(), after.c_str(), settled, gateway.kept().size(), closed ? "went through" : "refused");
}

INSTANTIATE_TEST_SUITE_P(Damaged, LiteStoreSetAsideTest,
                         ::testing::Values("Recipe", "Batch", "header", "day unread", "empty file", "log overwritten"));

} // namespace
} // namespace tavlo
