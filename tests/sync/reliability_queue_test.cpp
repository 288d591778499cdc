// The outgoing queue against a store server that misbehaves: whatever the fault, once it clears
// every record reaches the server, records with an id are held once, and no queue row is marked
// sent before the server accepted it.
#include "HandlerServerFixture.h"

#include "core/order/Order.h"
#include "core/records/Attendance.h"
#include "core/records/CashInOut.h"
#include "core/records/Customer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>

using namespace tavlo;
using namespace tavlo::test;
using storesim::Fault;

namespace {

// Each record number yields five queue rows, one per kind, so a single hand-over queues 50 × 5 =
// 250 rows, and 500 when every record is handed over twice.
constexpr int kRecords = 50;
// These are the request kinds the server receives, in the order each record is sent. A fault is
// set on every kind, and the posts are summed over the same list.
const char* const kKinds[] = {"noSale", "customer", "attendance", "cashInOut", "customerOrder"};

struct FaultCase {
    // Printed with the figures; with its non-alphanumeric characters stripped, it is also the
    // test's parameter name.
    const char* name;
    Fault fault;
    int times;      // requests of each kind that fail; 0: every request of the first run
    bool handTwice; // every record handed over twice
};

// Zero-pads the number to three digits, so id("O", 7) gives "O-007". The longest result,
// "Table-050", needs 10 of the 16 bytes.
std::string id(const char* prefix, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%s-%03d", prefix, n);
    return text;
}

class QueueReliabilityTest : public HandlerServerFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        HandlerServerFixture::SetUp();
        openDay(true);
    }

    // An ASSERT that fails in this helper returns from the helper only. The test then stops at its
    // own pending-count assertion, because the count falls short.
    void handOverAll(OrderHandler& h, int copies) {
        const std::optional<std::string> user("u5");
        for (int n = 1; n <= kRecords; ++n) {
            auto order = std::make_unique<Order>();
            order->setRemoteId(id("O", n));
            order->setName(id("Table", n));
            order->setOrderType(OrderType::DineIn);
            order->setCreated(Date::now());
            auto line = std::make_shared<Selection>();
            line->setRemoteId(id("L", n));
            line->setName("Soup");
            line->setPrice(450);
            line->setQuantity(1);
            line->setNewQuantity(1);
            order->addSelection(line, nullptr);
            Customer customer;
            customer.setRemoteId(id("C", n));
            customer.setFirstName("Guest");
            Attendance shift;
            shift.setRemoteId(id("A", n));
            shift.setUserId("u5");
            CashInOut cash;
            // Cash in and out records get a ten-digit numeric id instead of id(), and the check
            // after draining builds the same values.
            cash.setCashInOutId(std::to_string(1700000000 + n));
            cash.setDrawerId(id("D", n));
            cash.setBatchId("B1");
            cash.setInBy("u5");
            cash.setInAmount(100 * n);
            cash.setInDate(Date::now());
            // Every copy sends the same objects with the same remote ids, so with two copies the
            // server must hold each one once.
            for (int copy = 0; copy < copies; ++copy) {
                ASSERT_TRUE(h.sendNoSale(id("N", n), noSaleDocument(id("N", n)), user, context(), nullptr));
                ASSERT_TRUE(h.sendCustomer(customer, user, context(), nullptr));
                ASSERT_TRUE(h.sendAttendance(shift, user, context(), nullptr));
                ASSERT_TRUE(h.sendCashInOut(cash, user, context(), nullptr));
                ASSERT_TRUE(h.sendOrder(*order, user, context(), nullptr));
            }
        }
    }

    // A row marked sent must have been answered 200 by the server, with its record in the body.
    void checkSentRowsWereAccepted(const Notification& n) {
        // The pointer form of any_cast returns null for other notification payloads. Saves made
        // through the test's own context are skipped, so only other contexts' saves are checked.
        const auto* changes = std::any_cast<ObjectContextChanges>(&n.object);
        if (!changes || changes->context == context()) return;
        // A separate context on the shared store reads each row as the save left it.
        ObjectContext look(DBHelper::sharedStore());
        for (const ObjectID& updated : changes->updatedIDs()) {
            if (updated.entityName() != OrderQueue::kEntityName) continue;
            ManagedObjectPtr row = look.objectWithID(updated);
            if (!row || !row->date("sentDate")) continue;
            // The quoted form matches an attribute value such as "C-007". The bracketed form
            // matches element text such as >N-007<.
            std::string key = "\"" + row->text("remoteId").value_or("?") + "\"";
            std::string drawer = ">" + row->text("remoteId").value_or("?") + "<";
            bool accepted = false;
            // Any request answered 200 so far whose body holds the key counts as acceptance,
            // whichever request it was.
            for (const storesim::ReceivedRequest& r : server->requests())
                if (r.status == 200 &&
                    (r.body.find(key) != std::string::npos || r.body.find(drawer) != std::string::npos))
                    accepted = true;
            if (!accepted) ++sentBeforeAcceptance;
            ++markedSent;
        }
    }

    // Atomic, so the observer and the test body can both update these counts without a data race
    // if they run on different threads.
    std::atomic<int> sentBeforeAcceptance{0};
    std::atomic<int> markedSent{0};
};

TEST_P(QueueReliabilityTest, NoRecordIsLostAndRecordsWithAnIdAreHeldOnce) {
    const FaultCase& c = GetParam();
    auto started = std::chrono::steady_clock::now();
    // Registered before the handler exists, so every save from its first run is checked.
    ScopedObserver watch(ObjectContext::kDidSaveNotification, nullptr,
                         [this](const Notification& n) { checkSentRowsWereAccepted(n); });
    makeHandler(true);
    handOverAll(*handler, c.handTwice ? 2 : 1);
    // For the duplicate-delivery case: 50 × 5 × 2 = 500 rows.
    ASSERT_EQ(handler->pendingCount(), kRecords * 5 * (c.handTwice ? 2 : 1));

    for (const char* kind : kKinds)
        if (c.fault != Fault::None) server->setFault(kind, c.fault, c.times);
    handler->start();
    drain();
    long failedAtFirst = handler->pendingCount();
    server->clearFaults();
    int cycles = 0;
    // At most ten runs, each advancing the clock past kInterval so a retry is due. A queue that
    // never empties fails the expectations below instead of looping forever.
    while (handler->pendingCount() > 0 && cycles < 10) {
        clock().advance(kInterval);
        cycle();
        ++cycles;
    }
    cycle(); // the last clean-up
    EXPECT_EQ(handler->pendingCount(), 0);
    // TRUEPREDICATE matches every row, so rows that were sent must also be gone, not just marked.
    EXPECT_EQ(rowCount("TRUEPREDICATE"), 0u);

    std::vector<std::string> orders, customers, shifts, cash;
    for (int n = 1; n <= kRecords; ++n) {
        orders.push_back(id("O", n));
        customers.push_back(id("C", n));
        shifts.push_back(id("A", n));
        cash.push_back(std::to_string(1700000000 + n));
    }
    // Uses a record's remoteId attribute, or its id attribute when it has none, or "?" if it has
    // neither. Comparing with the list 1..50 exposes missing or doubled records.
    auto keys = [&](const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& element : server->records(kind)) {
            XmlDocPtr doc = XmlHelper::parse(element);
            xmlNodePtr root = xmlDocGetRootElement(doc.get());
            std::optional<std::string> key = XmlHelper::getAttributeValue(root, "remoteId");
            out.push_back(key ? *key : XmlHelper::getAttributeValue(root, "id").value_or("?"));
        }
        return out;
    };
    EXPECT_EQ(server->orderRemoteIds(), orders);
    EXPECT_EQ(keys("customer"), customers);
    EXPECT_EQ(keys("attendance"), shifts);
    std::vector<std::string> cashHeld = keys("cashInOut");
    // All cash ids have ten digits, so string order equals numeric order ("1700000009" <
    // "1700000010"), matching the ascending list built above.
    std::sort(cashHeld.begin(), cashHeld.end());
    EXPECT_EQ(cashHeld, cash);
    // No-sales are counted from accepted request bodies. The set collapses repeats, so this proves
    // each one arrived, not that it was held once.
    std::set<std::string> noSales;
    for (const storesim::ReceivedRequest& r : server->requests())
        if (r.kind == "noSale" && r.status == 200)
            for (int n = 1; n <= kRecords; ++n)
                if (r.body.find(">" + id("N", n) + "<") != std::string::npos) noSales.insert(id("N", n));
    EXPECT_EQ(noSales.size(), static_cast<size_t>(kRecords));
    EXPECT_EQ(sentBeforeAcceptance.load(), 0);

    // The figures are printed for reading and are never asserted.
    size_t posts = 0;
    for (const char* kind : kKinds) posts += server->requestCount(kind);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ figures  ] %-22s rows %4d  failed first run %3ld  runs after clearing %d  posts %4zu  "
                "marked sent %4d  real %.1f s\n",
                c.name, kRecords * 5 * (c.handTwice ? 2 : 1), failedAtFirst, cycles, posts, markedSent.load(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Faults, QueueReliabilityTest,
                         ::testing::Values(FaultCase{"refused", Fault::RefuseConnection, 0, false},
                                           FaultCase{"time-out", Fault::Hang, 1, false},
                                           FaultCase{"500 saying success", Fault::ServerErrorPage, 0, false},
                                           FaultCase{"error reply", Fault::ErrorElement, 0, false},
                                           FaultCase{"commit then drop", Fault::DropReply, 0, false},
                                           FaultCase{"duplicate delivery", Fault::None, 0, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& instance) {
                             // Parameter names are built only from letters and digits, so "500
                             // saying success" becomes "500sayingsuccess".
                             std::string name;
                             for (char ch : std::string(instance.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

} // namespace
