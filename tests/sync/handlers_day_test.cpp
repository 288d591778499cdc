/*
 * Tests how the order handler opens and closes the store's business day, kept as StoreBatch rows.
 * These tests use makeHandler(true) where they check the lite path and makeHandler(false) where
 * they check the gateway path. A lite open stores the day at once and reports it to the simulated
 * server in the background, retrying until accepted. A gateway open or close asks the server first
 * and stores nothing if it refuses. The fixture adds helpers to seed past days, reread stored days
 * through a fresh context and count the open requests the server received.
 */
#include "HandlerServerFixture.h"

#include "core/util/Utils.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OperationStoreOpen.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

using namespace tavlo;
using namespace tavlo::test;
using storesim::Fault;

namespace {

class BusinessDayTest : public HandlerServerFixture {
protected:
    // The stored days, read afresh (the context lives until the next call).
    std::vector<ManagedObjectPtr> days() {
        // Keeps the new context in the fixture so the returned objects stay valid after this call.
        // The next call replaces it.
        fresh = handler->newContext();
        return fresh->fetch(FetchRequest("StoreBatch", std::nullopt, {{"openedOn"}}));
    }
    // Truncates openedOn to whole seconds, as the store keeps it. A reported day gets synchedOn
    // equal to openedOn. Passing withOpener false leaves openedBy empty, which lets a test seed a
    // day that cannot be reported.
    ManagedObjectPtr addDay(const std::string& remoteId, Date openedOn, std::optional<Date> closedOn, bool reported,
                            bool withOpener = true) {
        ManagedObjectPtr day = context()->insert("StoreBatch");
        day->setValue("remoteId", remoteId);
        day->setValue("openedOn", openedOn.wholeSecondsDate());
        day->setValue("closedOn", closedOn);
        if (reported) day->setValue("synchedOn", openedOn);
        if (withOpener) day->setToOne("openedBy", context()->fetchFirst("User", "userId == %@", "u5"));
        store.save();
        return day;
    }
    size_t opensReceived() const { return server->requestCount("open"); }

    std::unique_ptr<ObjectContext> fresh;
};

TEST_F(BusinessDayTest, ALiteOpenInsertsTheDayAndReportsItUntilTheServerAccepts) {
    // The first three open requests are refused, so the fourth is the first the server accepts.
    server->setFault("open", Fault::RefuseConnection, 3);
    makeHandler(true);
    handler->start();
    handler->waitForOpenReports(); // the start's own look for an unreported day
    Error error;
    ASSERT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_FALSE(error.isSet());
    ASSERT_EQ(days().size(), 1u);
    ManagedObjectPtr day = days()[0];
    EXPECT_EQ(day->text("openedBy.userId"), "u5");
    EXPECT_EQ(day->text("openedFrom.terminalId"), "T1");
    EXPECT_EQ(day->text("remoteId"), IDBroker::getInstance().currentBatchId());

    // Waits for the background report started by openStore. The expected attempts are 3 refused
    // plus the accepted one, which makes 4 requests and 3 retry lines in the log.
    handler->waitForOpenReports();
    EXPECT_TRUE(handler->openSucceeded());
    EXPECT_EQ(handler->openOperation()->attempts(), 4);
    EXPECT_EQ(server->requestCount("open"), 4u);
    EXPECT_TRUE(days()[0]->date("synchedOn"));
    size_t retries = 0;
    for (const std::string& line : loggedMessages())
        if (line.starts_with("Unable to open store 1 , will retry in 30 seconds (")) ++retries;
    EXPECT_EQ(retries, 3u);
}

TEST_F(BusinessDayTest, OrdersWaitWhileTheOpenIsRefusedAndGoOnceItIsAccepted) {
    server->setFault("open", Fault::ErrorElement);
    makeHandler(true);
    handler->start();
    handler->waitForOpenReports();
    ASSERT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), nullptr));
    queueRow("order", "R1", orderDocument("R1"));
    while (opensReceived() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // By this point the server has refused the open at least twice. The run then posts nothing for
    // R1, because orders wait for an accepted open.
    cycle();
    EXPECT_FALSE(server->order("R1"));
    server->clearFaults();
    // With the faults cleared, the retry is accepted, and the next run posts the waiting order.
    handler->waitForOpenReports();
    cycle();
    EXPECT_TRUE(server->order("R1"));
}

// Before start, openStore fails with code -1 and stores no day. A second open of an already open
// day still returns true but sets an explanatory error. It adds no second row and sends no second
// open request.
TEST_F(BusinessDayTest, OpenRefusalsAndRepeats) {
    makeHandler(true);
    Error error;
    EXPECT_FALSE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_EQ(error.localizedDescription(), "Unable to open store, Order Handler not running");
    EXPECT_EQ(error.domain(), "StoreServerErrorDomain");
    EXPECT_EQ(error.code(), -1);
    EXPECT_TRUE(days().empty());

    handler->start();
    handler->waitForOpenReports();
    ASSERT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    handler->waitForOpenReports();
    // Resets the error so the text checked next comes only from the repeated open.
    error = Error();
    EXPECT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_EQ(error.localizedDescription(), "Store was already opened (Una)");
    EXPECT_EQ(days().size(), 1u);
    EXPECT_EQ(opensReceived(), 1u);
}

TEST_F(BusinessDayTest, AGatewayOpenAsksTheServerAtOnce) {
    makeHandler(false);
    handler->start();
    // Only the first gateway open is refused, with the given text. The refusal must appear in the
    // error and must leave no day stored.
    server->setFault("open", Fault::ErrorElement, 1, std::string("Store is locked"));
    Error error;
    EXPECT_FALSE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_NE(error.localizedDescription().find("Store is locked"), std::string::npos);
    EXPECT_TRUE(days().empty());

    EXPECT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    ASSERT_EQ(days().size(), 1u);
    EXPECT_TRUE(days()[0]->date("synchedOn"));
    EXPECT_TRUE(handler->openSucceeded());

    // Already open locally: the server is asked, no row is added.
    EXPECT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error));
    // Three open requests in all: the refused one, the accepted one, and the repeat that asks the
    // server again.
    EXPECT_EQ(days().size(), 1u);
    EXPECT_EQ(opensReceived(), 3u);
}

// B0 is closed and reported, while B1 is open and unreported. Starting the handler reports only
// B1, so exactly one open request goes out.
TEST_F(BusinessDayTest, StartReportsAnOpenLeftUnreportedAndOnlyThat) {
    addDay("B0", Date::now().addingSeconds(-7200), Date::now().addingSeconds(-3600), true);
    addDay("B1", Date::now().addingSeconds(-600), std::nullopt, false);
    makeHandler(true);
    handler->start();
    handler->waitForOpenReports();
    EXPECT_EQ(opensReceived(), 1u);
    EXPECT_TRUE(handler->openSucceeded());

    // A second report of the already accepted day sends nothing and logs instead.
    handler->openStoreThreaded();
    handler->waitForOpenReports();
    EXPECT_EQ(opensReceived(), 1u);
    EXPECT_TRUE(logged("Open already sent"));

    // An open operation that finds the day reported ends at once.
    OperationStoreOpen again(std::string("u5"), Date::now(), DBHelper::sharedStore(), server->url());
    // A fresh operation on the shared store finds the latest day reported. It stops after its
    // first attempt without contacting the server.
    again.start();
    EXPECT_EQ(again.attempts(), 1);
    EXPECT_EQ(opensReceived(), 1u);
}

TEST_F(BusinessDayTest, AHandlerLetGoEndsItsOpenReportBeforeItGoes) {
    server->setFault("open", Fault::RefuseConnection);
    makeHandler(true);
    handler->start();
    ASSERT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), nullptr));
    while (opensReceived() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The server refuses every open, so this report would retry without end. Waiting for two
    // requests makes sure it is in its retry loop when the handler goes.
    std::shared_ptr<OperationStoreOpen> report = handler->openOperation();
    handler->pause();
    // Dropping the last reference must cancel the report and let it finish. The test holds its own
    // pointer so it can check this afterwards.
    handler.reset(); // the last reference
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isCancelled());
    EXPECT_TRUE(report->isFinished()) << "no report goes on without its handler";
}

// The day has no openedBy, so the start's look for an unreported day logs it and sends no open
// request.
TEST_F(BusinessDayTest, ADayWithoutOpenerIsNotReported) {
    addDay("B1", Date::now(), std::nullopt, false, false);
    makeHandler(true);
    handler->start();
    handler->waitForOpenReports();
    EXPECT_EQ(opensReceived(), 0u);
    EXPECT_TRUE(logged("Open Store attempted with no openedBy"));
}

// The cases run in order on one database and one handler, and each arrange builds on the state the
// earlier ones left. A case with no message expects canClose to allow the close.
TEST_F(BusinessDayTest, CanCloseTellsWhatStandsInTheWay) {
    makeHandler(true);
    Date closedAt = Date::now().addingSeconds(-3600);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> message; // nil: may close
    };
    // Set by the "handler running" case to its open day. The "two open orders" case then attaches
    // the orders to it.
    ManagedObjectPtr open;
    const std::vector<Case> cases = {
        {"nothing ever opened", [] {}, "Store already closed"},
        {"the latest day closed", [&] { addDay("B0", closedAt.addingSeconds(-3600), closedAt, true); },
         "Store already closed " + Utils::naturalStringForDate(closedAt.wholeSecondsDate())},
        {"handler running",
         [&] {
             // This day is open and reported. It is the latest day from here on, so the "already
             // closed" message no longer applies.
             open = addDay("B1", Date::now(), std::nullopt, true);
             handler->start();
         },
         "OrderHandler must be paused in order to close"},
        {"handler running but allowed", [&] { setConfig("HH_ALLOW_ORDER_HANDLER_RUNNING", "YES"); }, std::nullopt},
        {"a row pending",
         [&] {
             // Pausing clears the running-handler check, so the one pending queue row is what now
             // blocks the close.
             handler->pause();
             queueRow("noSale", "D1", noSaleDocument("D1"));
         },
         "There are orders pending to be sent to the back office (1) Retry in 30 seconds"},
        {"two open orders",
         [&] {
             // Empties the queue so only the orders decide. R2 is closed, so two of the three
             // orders still count as open.
             handler->cleanQueue();
             context()->deleteAll("OrderQueue");
             for (const char* id : {"R1", "R2", "R3"}) {
                 ManagedObjectPtr order = context()->insert("Order");
                 order->setValue("remoteId", std::string(id));
                 order->setValue("name", std::string(id));
                 order->setToOne("storeBatch", open);
                 if (std::string(id) == "R2") order->setValue("closed", Date::now());
             }
             store.save();
         },
         "You have open orders which must be closed (2)"},
        {"a drawer cashed in",
         [&] {
             // Closing every order leaves the cash-in without an outDate as the only obstacle.
             for (const ManagedObjectPtr& order : context()->fetchAll("Order")) order->setValue("closed", Date::now());
             ManagedObjectPtr cash = context()->insert("CashInOut");
             cash->setValue("inDate", Date::now());
             store.save();
         },
         "You must first cash out all drawers"},
        {"all cashed out",
         [&] {
             for (const ManagedObjectPtr& cash : context()->fetchAll("CashInOut"))
                 cash->setValue("outDate", Date::now());
             store.save();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Error error;
        // The error is only checked when a message is expected. On success its state is left
        // untested.
        bool may = handler->canClose(context(), &error);
        EXPECT_EQ(may, !c.message);
        if (c.message) { EXPECT_EQ(error.localizedDescription(), *c.message); }
    }
}

// The day is open and reported. The first close is refused once by the server; the store then
// stays open locally and the refusal is logged with the store number.
TEST_F(BusinessDayTest, ALiteCloseTellsTheServerAndClosesTheDay) {
    makeHandler(true);
    addDay("B1", Date::now().addingSeconds(-3600), std::nullopt, true);
    server->setFault("close", Fault::ErrorElement, 1, std::string("Close refused"));
    Error error;
    EXPECT_FALSE(handler->closeStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_FALSE(days()[0]->date("closedOn"));
    bool refusalLogged = false;
    for (const std::string& line : loggedMessages())
        refusalLogged = refusalLogged || line.starts_with("Unable to close store 1: ");
    EXPECT_TRUE(refusalLogged);

    // The accepted close records the given time and the closing user. It is the second close
    // request the server saw.
    Date closing = Date::now();
    ASSERT_TRUE(handler->closeStore(std::string("u5"), closing, context(), &error));
    ManagedObjectPtr day = days()[0];
    EXPECT_EQ(day->date("closedOn"), closing);
    EXPECT_EQ(day->text("closedBy.userId"), "u5");
    ASSERT_EQ(server->requestCount("close"), 2u);
    // The lite close body names the user and terminal but carries no printer URL, unlike the
    // gateway close below.
    const std::string body = server->requests().back().body;
    EXPECT_NE(body.find("<userId>u5</userId>"), std::string::npos);
    EXPECT_NE(body.find("<terminalId>T1</terminalId>"), std::string::npos);
    EXPECT_EQ(body.find("printerUrl"), std::string::npos);
}

TEST_F(BusinessDayTest, AGatewayCloseSendsThePrinterAndSkipsTheChecks) {
    makeHandler(false);
    handler->start(); // a running handler does not stop a gateway close
    // Gives terminal T1 a printer URL, which the gateway close must pass to the server.
    ManagedObjectPtr terminal = context()->fetchFirst("Terminal", "terminalId == %@", "T1");
    store.addTerminalParam(terminal, "TS_PRINTER_URL", "10.0.0.9:9100");
    addDay("B1", Date::now().addingSeconds(-3600), std::nullopt, true);
    // A pending queue row and a running handler would both stop a lite close. The gateway close
    // still succeeds with them in place.
    queueRow("noSale", "D1", noSaleDocument("D1"));
    ASSERT_TRUE(handler->closeStore(std::string("u5"), Date::now(), context(), nullptr));
    EXPECT_TRUE(days()[0]->date("closedOn"));
    EXPECT_NE(server->requests().back().body.find("10.0.0.9:9100"), std::string::npos);
}

// A gateway close while a drawer is cashed in at the server is refused in a lite till's words (the
// day's paper would have no count of the drawer): the day stays open, at the server and here.
// Once the drawer is cashed out, the close goes.
TEST_F(BusinessDayTest, AGatewayCloseWithADrawerCashedInIsRefusedUntilItIsCashedOut) {
    makeHandler(false);
    addDay("B1", Date::now().addingSeconds(-3600), std::nullopt, true);
    Error error;
    // Cashes drawer D1 in directly at the server, so the handler's own store holds no CashInOut
    // row for it.
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("u5"),
                                 XmlHelper::getXmlCashInCD("u5", "T1", {{"1", "10000"}}, "D1", std::nullopt, ""),
                                 context(), false, &error))
        << error.localizedDescription();
    // The refusal uses the same text as the lite canClose check. Neither side closes the day.
    EXPECT_FALSE(handler->closeStore(std::string("u5"), Date::now(), context(), &error));
    EXPECT_EQ(error.localizedDescription(), "You must first cash out all drawers");
    EXPECT_FALSE(days()[0]->date("closedOn"));
    EXPECT_TRUE(server->dayOpen());

    ASSERT_TRUE(CommHelper::send(
        server->url(), std::string("u5"),
        XmlHelper::getXmlCashOutCD("u5", "T1", {{"1", 10000}}, 1, "D1", std::nullopt, std::nullopt, ""), context(),
        false, &error))
        << error.localizedDescription();
    // A separate, empty Error, so the failure message printed if the close fails is not left over
    // from the refused close.
    Error none;
    ASSERT_TRUE(handler->closeStore(std::string("u5"), Date::now(), context(), &none)) << none.localizedDescription();
    EXPECT_TRUE(days()[0]->date("closedOn"));
    EXPECT_FALSE(server->dayOpen());
}

} // namespace
