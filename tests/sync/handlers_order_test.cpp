/*
 * Tests the order handler's queue of records bound for the store server: no-sales, orders, cash
 * in/out, clock records and customers. Hand-over methods store a record and its OrderQueue row
 * together. A running handler's runs post the rows, mark them sent with the reply, and delete sent
 * rows on a later run. Failed posts raise the row's failure count and leave it pending. Some kinds
 * wait for the day's open to be accepted. The free helpers build the records that the cases queue
 * or hand over.
 */
#include "HandlerServerFixture.h"

#include "core/records/Attendance.h"
#include "core/records/CashInOut.h"
#include "core/records/Customer.h"
#include "sync/handlers/OperationCustomer.h"
#include "sync/handlers/OperationStandard.h"

#include <gtest/gtest.h>

using namespace tavlo;
using namespace tavlo::test;
using storesim::Fault;

namespace {

using Kinds = std::vector<std::string>;

class OrderHandlerTest : public HandlerServerFixture {};

// Builds a cash-in of 10000 for drawer drawer in batch B1 by u5 at terminal T1, stamped with the
// current time.
CashInOut cashIn(const std::string& id, const std::string& drawer) {
    CashInOut r;
    r.setCashInOutId(id);
    r.setBatchId("B1");
    r.setDrawerId(drawer);
    r.setInBy("u5");
    r.setInAmount(10000);
    r.setInDate(Date::now());
    r.setInTerminalId("T1");
    return r;
}

Attendance shift(const std::string& remoteId) {
    Attendance a;
    a.setRemoteId(remoteId);
    a.setUserId("u5");
    return a;
}

// An empty customerId leaves the server id unset, which the queueing test uses to choose the row's
// remoteId.
Customer customer(const std::optional<std::string>& customerId, const std::string& remoteId) {
    Customer c;
    c.setCustomerId(customerId);
    c.setRemoteId(remoteId);
    c.setFirstName("Ada");
    c.setLastName("Byron");
    return c;
}

TEST_F(OrderHandlerTest, NoSaleIsQueuedInOneSavePostedMarkedSentThenCleaned) {
    makeHandler(true);
    ASSERT_TRUE(handler->sendNoSale(std::string("D1"), noSaleDocument("D1"), std::string("u5"), context(), nullptr));
    // The handler was never started, so the hand-over queues the row and logs, and nothing is
    // posted yet.
    EXPECT_TRUE(logged("Queueing no sale but OrderHandler is not running"));
    EXPECT_EQ(handler->pendingCount(), 1);
    // Compares with Date::now() directly, so the check needs the clock to read the same at queue
    // time and here.
    EXPECT_EQ(handler->oldestPending(), Date::now());

    // The sent row may already be deleted by the run's own clean-up. The check below runs only if
    // the row is still there.
    handler->start(); // the first run queues the pending row
    drain();
    EXPECT_EQ(kinds(true), Kinds{"noSale"});
    EXPECT_EQ(handler->pendingCount(), 0);
    // Marked sent with the reply (unless that run's own clean-up already took it).
    auto fresh = handler->newContext();
    // A row that is still present must carry the sent date and the server's reply text.
    if (ManagedObjectPtr row = fresh->fetchFirst(OrderQueue::kEntityName, "remoteId == %@", "D1")) {
        EXPECT_TRUE(row->date("sentDate"));
        EXPECT_NE(row->text("response")->find("success"), std::string::npos);
    }

    // Afterwards the queue is empty, and no second noSale was posted.
    cycle(); // the next run deletes the sent row
    EXPECT_EQ(rowCount("TRUEPREDICATE"), 0u);
    EXPECT_EQ(kinds(true), Kinds{"noSale"});
}

TEST_F(OrderHandlerTest, AHandOverWhileRunningPostsAtOnce) {
    makeHandler(true);
    handler->start();
    ASSERT_TRUE(handler->sendNoSale(std::string("D2"), noSaleDocument("D2"), std::string("u5"), context(), nullptr));
    drain();
    EXPECT_EQ(kinds(true), Kinds{"noSale"});
    EXPECT_EQ(handler->pendingCount(), 0);
}

// Each fault kind counts as a failure, including a 500 page whose body says success. Every case
// builds a fresh handler on the fault left in place.
TEST_F(OrderHandlerTest, ARefusingServerRaisesFailuresUntilItAccepts) {
    struct Case {
        const char* name;
        Fault fault;
    };
    for (const Case& c : {Case{"refused", Fault::RefuseConnection}, Case{"error element", Fault::ErrorElement},
                          Case{"500 page saying success", Fault::ServerErrorPage}}) {
        SCOPED_TRACE(c.name);
        server->setFault("noSale", c.fault);
        makeHandler(true);
        handler->start();
        ManagedObjectPtr row = queueRow("noSale", "D1", noSaleDocument("D1"));
        // Each run raises the failure count by one and stamps the attempt time. It never sets
        // sentDate while the fault holds.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            cycle();
            auto fresh = handler->newContext();
            ManagedObjectPtr seen = fresh->objectWithID(row->objectID());
            EXPECT_EQ(seen->int32("failures"), attempt);
            EXPECT_EQ(seen->date("latestAttempt"), Date::now());
            EXPECT_FALSE(seen->date("sentDate"));
        }
        // Once the fault is cleared, the next run posts the row and leaves nothing pending.
        server->clearFaults();
        cycle();
        EXPECT_EQ(handler->pendingCount(), 0);
        // Pauses and runs once more before the next case replaces the handler.
        handler->pause();
        cycle();
    }
}

// The day is stored but not yet accepted by the server. Rows are queued in one order and expected
// to post in another.
TEST_F(OrderHandlerTest, NoSalesCustomersAndClockRecordsGoFirstOrdersWaitForTheAcceptedOpen) {
    makeHandler(true);
    queueRow("order", "R1", orderDocument("R1"));
    queueRow("cashInOut", "D1", *cashIn("1700000001", "D1").toXml());
    queueRow("customer", "C1", *customer(std::nullopt, "C1").toXml());
    queueRow("noSale", "D1", noSaleDocument("D1"));
    queueRow("clockInOut", "A1", *shift("A1").toXml());
    ManagedObjectPtr day = openDay(false);

    handler->start();
    drain();
    // A clockInOut row posts as the attendance kind. The order and the cash in/out both stay
    // pending until the open is accepted.
    EXPECT_EQ(kinds(), (Kinds{"customer", "noSale", "attendance"}));
    EXPECT_EQ(handler->pendingCount(), 2);

    // Marking the day synched stands for an accepted open, which lets the held rows go on the next
    // run.
    day->setValue("synchedOn", Date::now());
    store.save();
    cycle();
    EXPECT_EQ(kinds(), (Kinds{"customer", "noSale", "attendance", "cashInOut", "customerOrder"}));
    EXPECT_EQ(handler->pendingCount(), 0);
    EXPECT_TRUE(server->order("R1"));
}

// A queued record whose answer was lost (the server kept it, then the connection dropped) stays
// pending and is posted again as it was, under the id it was made with: the server keeps it once
// and answers the resend as the first time, which marks the row sent.
TEST_F(OrderHandlerTest, AQueuedRecordWhoseAnswerWasLostIsPostedAgainAsItWasAndKeptOnce) {
    struct Case {
        const char* type; // the row's
        const char* kind; // the request's
        std::string request;
    };
    // The row type and the request kind differ for clock records, which post as attendance.
    const Case cases[] = {
        {"cashInOut", "cashInOut", *cashIn("1700000001", "D1").toXml()},
        {"clockInOut", "attendance", *shift("1T170000000100000001").toXml()},
        {"customer", "customer", *customer(std::nullopt, "1T170000000100000002").toXml()},
    };
    makeHandler(true);
    openDay(true);
    handler->start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The server keeps the first post but drops its reply once, so the handler sees a failure.
        server->setFault(c.kind, Fault::DropReply, 1);
        ManagedObjectPtr row = queueRow(c.type, "R", c.request);
        cycle();
        auto fresh = handler->newContext();
        EXPECT_EQ(fresh->objectWithID(row->objectID())->int32("failures"), 1) << "no answer came";
        EXPECT_EQ(server->records(c.kind).size(), 1u) << "the server kept it";
        cycle();
        EXPECT_EQ(handler->pendingCount(), 0) << "the resend was answered";
        // Two requests of this kind with identical bodies, and still a single record at the
        // server.
        EXPECT_EQ(server->requestCount(c.kind), 2u);
        std::vector<storesim::ReceivedRequest> sent = server->requests();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[sent.size() - 2].body, sent.back().body) << "posted as it was";
        EXPECT_EQ(server->records(c.kind).size(), 1u) << "and kept once";
    }
}

TEST_F(OrderHandlerTest, ARunWithOperationsStillPendingQueuesNothingAndRunsOnceTheyHaveEnded) {
    makeHandler(true);
    openDay(true);
    // The first order post hangs until the one-second time-out, so the run that made it is still
    // in progress.
    server->setFault("customerOrder", Fault::Hang, 1);
    queueRow("order", "R1", orderDocument("R1"));
    handler->start(); // the post hangs until the 1 s time-out
    handler->wakeUp();
    // The run started by wakeUp is refused while the earlier post is pending, and it queues
    // nothing more.
    EXPECT_TRUE(logged("OrderHandler unable to run, processing 1 pending"));
    EXPECT_EQ(handler->queuedCount(), 1u); // nothing queued twice
    // The skipped run comes once the hung post has failed, not at the next timer.
    EXPECT_TRUE(serveUntil([&] { return server->order("R1").has_value(); }));
    // The order reached the server during the wait, so the remaining runs only have to drain.
    drain();
    EXPECT_EQ(kinds(true), Kinds{"customerOrder"}); // posted once more, and only once
    EXPECT_EQ(handler->pendingCount(), 0);
}

// With the oldest row sent but not yet deleted, oldestPending is empty rather than the next row's
// date. newestPending and pendingCount ignore the sent row.
TEST_F(OrderHandlerTest, OldestPendingIsNilWhileTheOldestRowIsSentButNotCleaned) {
    makeHandler(true);
    ManagedObjectPtr oldest = queueRow("noSale", "D1", noSaleDocument("D1"));
    ManagedObjectPtr middle = queueRow("noSale", "D2", noSaleDocument("D2"));
    ManagedObjectPtr newest = queueRow("noSale", "D3", noSaleDocument("D3"));
    EXPECT_EQ(handler->oldestPending(), oldest->date("created"));
    EXPECT_EQ(handler->newestPending(), newest->date("created"));
    oldest->setValue("sentDate", Date::now());
    store.save();
    EXPECT_EQ(handler->oldestPending(), std::nullopt);
    EXPECT_EQ(handler->newestPending(), newest->date("created"));
    EXPECT_EQ(handler->pendingCount(), 2);
    // Cleaning deletes the sent row, so the middle row becomes the oldest pending.
    handler->cleanQueue();
    EXPECT_EQ(handler->oldestPending(), middle->date("created"));
}

// The handler is not started, so every hand-over queues and logs. The fixture's context has no
// unsaved changes afterwards, because each call saves its own work.
TEST_F(OrderHandlerTest, QueueingHandOversStoreTheRecordAndItsRowInOneSave) {
    makeHandler(true);
    CashInOut cash = cashIn("1700000002", "D7");
    Attendance clock = shift("A7");
    Customer byRemoteId = customer(std::nullopt, "C7");
    Customer byServerId = customer(std::string("900"), "C8");
    ASSERT_TRUE(handler->sendCashInOut(cash, std::string("u5"), context(), nullptr));
    ASSERT_TRUE(handler->sendAttendance(clock, std::string("u5"), context(), nullptr));
    ASSERT_TRUE(handler->sendCustomer(byRemoteId, std::string("u5"), context(), nullptr));
    ASSERT_TRUE(handler->sendCustomer(byServerId, std::string("u5"), context(), nullptr));
    EXPECT_FALSE(context()->hasChanges());

    auto fresh = handler->newContext();
    auto row = [&](const char* type) { return fresh->fetch(OrderQueue::kEntityName, "type == %@", type); };
    ASSERT_EQ(row("cashInOut").size(), 1u);
    // The cash row is keyed by its drawer id D7, not by the cashInOutId.
    EXPECT_EQ(row("cashInOut")[0]->text("remoteId"), "D7");
    EXPECT_EQ(row("clockInOut")[0]->text("remoteId"), "A7");
    std::vector<std::optional<std::string>> customerIds;
    for (const ManagedObjectPtr& r : row("customer")) customerIds.push_back(r->text("remoteId"));
    // A customer with a server id is queued under that id (900). One without it uses its remoteId
    // (C7).
    EXPECT_EQ(customerIds, (std::vector<std::optional<std::string>>{"C7", "900"}));
    EXPECT_EQ(fresh->count("CashInOut", "cashInOutId == %@", "1700000002"), 1u);
    EXPECT_EQ(fresh->count("Attendance", "remoteId == %@", "A7"), 1u);
    EXPECT_EQ(fresh->count("Customer", "TRUEPREDICATE"), 0u); // a customer is stored when the server answers
    for (const char* message :
         {"Queueing cash in/out but OrderHandler is not running", "Queueing attendance but OrderHandler is not running",
          "Queueing customer but OrderHandler is not running"})
        EXPECT_TRUE(logged(message)) << message;
}

// With makeHandler(false), cash, clock records and customers post at once and leave no rows. A
// no-sale is still queued and posted by a run.
TEST_F(OrderHandlerTest, ATerminalThatDoesNotQueuePostsAtOnceExceptNoSales) {
    makeHandler(false);
    handler->start();
    CashInOut cash = cashIn("1700000003", "D9");
    Attendance clock = shift("A9");
    Customer c = customer(std::nullopt, "C9");
    Error error;
    EXPECT_TRUE(handler->sendCashInOut(cash, std::string("u5"), context(), &error));
    EXPECT_TRUE(handler->sendAttendance(clock, std::string("u5"), context(), &error));
    EXPECT_TRUE(handler->sendCustomer(c, std::string("u5"), context(), &error));
    EXPECT_EQ(kinds(true), (Kinds{"cashInOut", "attendance", "customer"}));
    EXPECT_EQ(rowCount("TRUEPREDICATE"), 0u);

    ASSERT_TRUE(handler->sendNoSale(std::string("D9"), noSaleDocument("D9"), std::string("u5"), context(), nullptr));
    drain();
    EXPECT_EQ(kinds(true).back(), "noSale");

    // One error-element reply: its text becomes the error description.
    server->setFault("customer", Fault::ErrorElement, 1, std::string("Customer is disabled"));
    EXPECT_FALSE(handler->sendCustomer(c, std::string("u5"), context(), &error));
    EXPECT_EQ(error.localizedDescription(), "Customer is disabled");
    // One refused connection: the description is the handler's own no-response text.
    server->setFault("customer", Fault::RefuseConnection, 1);
    EXPECT_FALSE(handler->sendCustomer(c, std::string("u5"), context(), &error));
    EXPECT_EQ(error.localizedDescription(), "Unable to send customer, no response received");
}

// Runs OperationStandard directly on a fresh queued row per case. Any reply without an error
// element counts as accepted, even one whose note reads "unsuccessful attempt". A warning reply is
// logged as "Warning: " followed by the whole reply.
TEST_F(OrderHandlerTest, ReplyTestsOfAQueuedPost) {
    struct Case {
        const char* reply;
        bool accepted;
        bool warningLogged;
    };
    const Case cases[] = {
        {"<tavloReply><success/></tavloReply>", true, false},
        {"<tavloReply><warning>Drawer left open</warning></tavloReply>", true, true},
        {"<tavloReply><note>unsuccessful attempt</note></tavloReply>", true, false},
        {"<tavloReply><error>Refused</error></tavloReply>", false, false},
    };
    makeHandler(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Removes the log file so the check sees only this case's lines.
        std::filesystem::remove(TavloLog::logFilePath());
        server->setCannedReply("noSale", std::string(c.reply));
        ManagedObjectPtr row = queueRow("noSale", "D1", noSaleDocument("D1"));
        OperationStandard post(row->objectID(), DBHelper::sharedStore(), server->url());
        post.start();
        auto fresh = handler->newContext();
        ManagedObjectPtr seen = fresh->objectWithID(row->objectID());
        EXPECT_EQ(seen->date("sentDate").has_value(), c.accepted);
        // A refused reply raises the failure count to 1. An accepted one leaves it at 0 and sets
        // sentDate.
        EXPECT_EQ(seen->int32("failures"), c.accepted ? 0 : 1);
        EXPECT_EQ(logged(std::string("Warning: ") + c.reply), c.warningLogged);
    }
    // With HH_LOG_XML present (even NO) a warning is not logged as such.
    setConfig("HH_LOG_XML", "NO");
    std::filesystem::remove(TavloLog::logFilePath());
    server->setCannedReply("noSale", std::string(cases[1].reply));
    ManagedObjectPtr row = queueRow("noSale", "D1", noSaleDocument("D1"));
    OperationStandard(row->objectID(), DBHelper::sharedStore(), server->url()).start();
    EXPECT_TRUE(loggedStartingWith("Warning: ").empty());
}

TEST_F(OrderHandlerTest, AQueuedCustomerStoresTheServersCopyUnderOurId) {
    makeHandler(true);
    // The reply carries the server's customer id 900 and a last name different from the queued
    // one.
    server->setCannedReply("customer",
                           std::string("<tavloReply><success/><customer id=\"900\"><firstName>Ada</firstName>"
                                       "<lastName>King</lastName></customer></tavloReply>"));
    ManagedObjectPtr row = queueRow("customer", "C1", *customer(std::nullopt, "C1").toXml());
    OperationCustomer post(row->objectID(), DBHelper::sharedStore(), server->url());
    post.start();
    EXPECT_TRUE(post.succeeded());
    auto fresh = handler->newContext();
    ManagedObjectPtr stored = fresh->fetchFirst("Customer", "remoteId == %@", "C1");
    ASSERT_TRUE(stored);
    // The stored customer keeps the queued remoteId C1 but takes the server's id and last name,
    // and the row is marked sent.
    EXPECT_EQ(stored->text("customerId"), "900");
    EXPECT_EQ(stored->text("lastName"), "King");
    EXPECT_TRUE(fresh->objectWithID(row->objectID())->date("sentDate"));
}

} // namespace
