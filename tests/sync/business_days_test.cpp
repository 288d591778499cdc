// Day after day on one terminal: each business day it opens gets an id of its own, the day's
// orders are the day's alone (tied to it, so the open day's lists show them and its close counts
// them), and the close stores that day's sales. A store whose days were all numbered alike before
// goes on past the highest id it holds. The days a terminal that posts at once keeps beside the
// store server's are numbered the same way.
#include "HandlerServerFixture.h"

#include "core/order/Order.h"
#include "core/order/OrderTax.h"
#include "core/order/Payment.h"
#include "core/ports/OrderSender.h"
#include "support/LogLines.h"
#include "support/SoupOrders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavlo {
namespace {

class BusinessDaysTest : public test::HandlerServerFixture {
protected:
    void TearDown() override {
        StoreHandler::releaseInstance();
        HandlerServerFixture::TearDown();
    }

    ManagedObjectPtr dayWithId(const std::string& remoteId) {
        return context()->fetchFirst("StoreBatch", "remoteId == %@", remoteId);
    }
    ManagedObjectPtr openDayRow() { return context()->fetchFirst("StoreBatch", "closedOn == nil"); }
    // The orders the open day's lists show: those of the open day, open or closed.
    size_t ordersOfTheOpenDay(bool closed) {
        return context()->count("Order", closed ? "closed != nil && storeBatch.closedOn == nil"
                                                : "closed == nil && storeBatch.closedOn == nil");
    }
    // A table of `units` soups (taxed) handed over as the order screen does; paid in cash and
    // closed when `paid`.
    std::unique_ptr<Order> serve(const std::string& remoteId, int32_t units) {
        std::unique_ptr<Order> order = test::soupOrder(remoteId, {units});
        Error error;
        EXPECT_TRUE(OrderSender::required()->sendOrder(*order, std::string("u5"), context(), &error))
            << error.localizedDescription();
        return order;
    }
    void payAndClose(Order& order) {
        auto cash = std::make_shared<Payment>();
        cash->setRemoteId(*order.remoteId() + "-P");
        cash->setType(Payment::kCash);
        cash->setSubTotal(order.getTotal());
        cash->setCreatedBy(std::string("u5"));
        order.addPayment(cash);
        order.setClosed(Date::now());
        Error error;
        EXPECT_TRUE(OrderSender::required()->sendOrder(order, std::string("u5"), context(), &error))
            << error.localizedDescription();
    }

    test::InstalledPorts ports;
};

TEST_F(BusinessDaysTest, EachLiteDayHasItsOwnIdOrdersAndSales) {
    std::unique_ptr<Session> session = startLiteTerminal();
    struct Day {
        std::string id;
        int32_t gross = 0, net = 0;
    };
    std::vector<Day> days;
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        clock().advance(24 * 3600);
        Error error;
        ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
        handler->waitForOpenReports();
        ManagedObjectPtr open = openDayRow();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->text("remoteId"), std::to_string(day)) << "the last day's id plus one";
        EXPECT_EQ(IDBroker::getInstance().currentBatchId(), std::to_string(day));

        // A table served and still open: the day's open list shows it, and the close waits for it.
        const std::string remoteId = "R" + std::to_string(day);
        std::unique_ptr<Order> order = serve(remoteId, day);
        EXPECT_EQ(context()->fetchFirst("Order", "remoteId == %@", remoteId)->text("storeBatch.remoteId"),
                  std::to_string(day));
        EXPECT_EQ(ordersOfTheOpenDay(false), 1u);
        EXPECT_EQ(ordersOfTheOpenDay(true), 0u);
        cycle();
        handler->pause();
        EXPECT_FALSE(handler->canClose(context(), &error));
        EXPECT_EQ(error.localizedDescription(), "You have open orders which must be closed (1)");
        handler->resume();

        // Paid: it moves to the day's closed list, and the day closes with its sales alone.
        payAndClose(*order);
        EXPECT_EQ(ordersOfTheOpenDay(false), 0u);
        EXPECT_EQ(ordersOfTheOpenDay(true), 1u);
        cycle();
        ASSERT_EQ(handler->pendingCount(), 0);
        int32_t taxes = 0;
        for (const OrderTax& tax : order->getTaxes()) taxes += order->getTax(tax.name());
        days.push_back({std::to_string(day), order->getTotal(), order->getTotal() - taxes});
        clock().advance(3600);
        ASSERT_TRUE(session->closeStore(&error)) << error.localizedDescription();
        EXPECT_FALSE(openDayRow());
    }
    for (const Day& day : days) {
        SCOPED_TRACE("day " + day.id);
        ManagedObjectPtr row = dayWithId(day.id);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->date("closedOn"));
        EXPECT_EQ(row->int32("salesGross"), day.gross);
        EXPECT_EQ(row->int32("salesNet"), day.net);
        EXPECT_EQ(context()->count("Order", "storeBatch.remoteId == %@", day.id), 1u);
    }
    EXPECT_NE(days[0].gross, days[1].gross);
    EXPECT_EQ(context()->count("StoreBatch", "TRUEPREDICATE"), 3u);
    const std::vector<std::string> lines = test::loggedMessages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Last batch ID not found, generating batch ID"), 1)
        << "only the first day has no last day";
}

// A store whose terminal numbered its days before: "7", then "1" again and again. Its rows stay;
// the next day is numbered past the highest id the store holds.
TEST_F(BusinessDaysTest, AStoreWhoseDaysRepeatedAnIdGoesOnPastTheHighest) {
    const Date start = Date::now();
    int hours = 0;
    for (const char* id : {"7", "1", "1", "1"}) {
        ManagedObjectPtr day = context()->insert("StoreBatch");
        day->setValue("remoteId", std::string(id));
        day->setValue("openedOn", start.addingSeconds(3600 * hours++).wholeSecondsDate());
        day->setValue("closedOn", start.addingSeconds(3600 * hours++).wholeSecondsDate());
        day->setValue("synchedOn", start);
    }
    store.save();
    clock().advance(3600 * (hours + 1));
    std::unique_ptr<Session> session = startLiteTerminal();
    Error error;
    ASSERT_TRUE(session->openStore(&error)) << error.localizedDescription();
    handler->waitForOpenReports();
    ASSERT_TRUE(openDayRow());
    EXPECT_EQ(openDayRow()->text("remoteId"), "8");
    EXPECT_EQ(context()->count("StoreBatch", "remoteId == %@", std::string("1")), 3u) << "the old rows stay";
    std::unique_ptr<Order> order = serve("R1", 1);
    EXPECT_EQ(context()->fetchFirst("Order", "remoteId == %@", std::string("R1"))->text("storeBatch.remoteId"), "8");
    EXPECT_EQ(ordersOfTheOpenDay(false), 1u);
}

// A terminal that posts at once keeps the days the store server opens and closes for it, and
// numbers them as a lite terminal does.
TEST_F(BusinessDaysTest, AGatewayTerminalsLocalDaysAreNumberedOneAfterAnother) {
    makeHandler(false);
    handler->start();
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        clock().advance(24 * 3600);
        Error error;
        ASSERT_TRUE(handler->openStore(std::string("u5"), Date::now(), context(), &error))
            << error.localizedDescription();
        ASSERT_TRUE(openDayRow());
        EXPECT_EQ(openDayRow()->text("remoteId"), std::to_string(day));
        clock().advance(3600);
        ASSERT_TRUE(handler->closeStore(std::string("u5"), Date::now(), context(), &error))
            << error.localizedDescription();
    }
    // A day the store server opened from another terminal is joined under the next id.
    clock().advance(24 * 3600);
    handler->followServerDay(true, context());
    ASSERT_TRUE(openDayRow());
    EXPECT_EQ(openDayRow()->text("remoteId"), "4");
    EXPECT_EQ(server->requestCount("open"), 3u);
}

} // namespace
} // namespace tavlo
