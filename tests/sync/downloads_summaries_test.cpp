/*
 * Tests the download of order summaries, which replaces the locally stored open orders with the
 * ones the store server reports. Each case first seeds a simulated server, by posting orders to it
 * or by setting canned replies and faults. It then runs the download for user u5 and reads every
 * stored order back through a separate context. The setup leaves one local order named "Old list",
 * so each case can tell whether the local list was replaced or kept.
 */
#include "StoreServerFixture.h"
#include "sync/handlers/OperationSynchOrders.h"

#include <gtest/gtest.h>

using namespace tavlo;
using namespace tavlo::test;
using storesim::Fault;
using Names = std::vector<std::string>;

namespace {

class OrderSummariesTest : public StoreServerFixture {
protected:
    // Leaves user u5 and one local order with remoteId OLD. The first test expects this order to
    // be gone once the server's open orders arrive.
    void SetUp() override {
        StoreServerFixture::SetUp();
        context()->insert("User")->setValue("userId", "u5");
        ManagedObjectPtr old = context()->insert("Order");
        old->setValue("remoteId", "OLD");
        old->setValue("name", "Old list");
        store.save();
    }

    // Hands an order to the server as another terminal would.
    void serverHolds(const std::string& remoteId, const std::string& name, bool closed) {
        // Every order is posted with a total of 950, which the first test later reads back from
        // the downloaded copy.
        Error error;
        ASSERT_TRUE(CommHelper::send(server->url(), std::string("u5"),
                                     "<tavloRequest><customerOrder remoteId=\"" + remoteId + "\"><orderName>" + name +
                                         "</orderName><serverId>u5</serverId><closed>" + (closed ? "true" : "false") +
                                         "</closed><total>950</total></customerOrder></tavloRequest>",
                                     false, &error))
            << error.localizedDescription();
    }

    // Fixes the other arguments to "1", "secret" and u5, so a case differs only in the open flag.
    // The error is only written, never cleared, so a caller that reuses an Error sees the last one
    // set.
    bool update(bool open, Error* error) {
        return OperationSynchOrders::updateOrderSummaries(std::string("1"), std::string("secret"), std::string("u5"),
                                                          server->url(), open, context(), RunExclusion(), error);
    }

    // Reads through a new context on the same store, so rows saved by the download are seen even
    // if the fixture's context has stale copies. A row without a name counts as "?". Sorting makes
    // the comparison independent of fetch order.
    Names orderNames() const {
        ObjectContext reader(store.context()->store());
        Names names;
        for (const ManagedObjectPtr& row : reader.fetchAll("Order")) names.push_back(row->text("name").value_or("?"));
        std::sort(names.begin(), names.end());
        return names;
    }
};

// S2 is closed at the server and also held locally as paid. The expected names {"Bar", "Table 1",
// "Table 2"} show that "Old list" was dropped while the closed "Table 2" row survived.
TEST_F(OrderSummariesTest, TheServersOpenOrdersReplaceTheLocalOnes) {
    serverHolds("S1", "Table 1", false);
    serverHolds("S2", "Table 2", true);
    serverHolds("S3", "Bar", false);
    ManagedObjectPtr paid = context()->insert("Order");
    paid->setValue("remoteId", "S2");
    paid->setValue("name", "Table 2");
    paid->setValue("closed", Date(1'700'000'000.0));
    store.save();
    Error error;
    EXPECT_TRUE(update(true, &error)) << "no isOpen attribute: the store is open";
    EXPECT_FALSE(error.isSet()) << error.localizedDescription();
    EXPECT_EQ(orderNames(), (Names{"Bar", "Table 1", "Table 2"})) << "the open ones replaced, the closed one held";
    ManagedObjectPtr s1 = context()->fetchFirst("Order", "remoteId == %@", "S1");
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->int32("total"), 950);

    // The download is the last request the server saw. With open set it asks for open orders only
    // and names the user in a header.
    const storesim::ReceivedRequest sent = server->requests().back();
    EXPECT_EQ(sent.kind, "getOrders");
    EXPECT_EQ(sent.headers.at("user"), "u5");
    EXPECT_NE(sent.body.find("openOnly=\"true\""), std::string::npos);

    // A second download with open false leaves the same three names, so the flag does not change
    // which orders are kept.
    EXPECT_TRUE(update(false, &error));
    EXPECT_EQ(orderNames(), (Names{"Bar", "Table 1", "Table 2"}));
}

// The cases run in turn on one fixture, each starting again from a single "Old list" order. A case
// with a code expects an error in the store server domain with that code and text. A case without
// one expects no error at all.
TEST_F(OrderSummariesTest, RepliesAndFailures) {
    const std::string url = server->url();
    struct Case {
        const char* name;
        std::optional<std::string> reply; // canned
        Fault fault;
        bool result;
        Names orders; // afterwards
        std::optional<int> code;
        std::string text;
    };
    // An isOpen="false" reply still replaces the orders but yields false with no error. A warning
    // yields true, keeps the summaries and sets a Warning error. An error element, an error page,
    // a refused connection and an empty reply all yield false and keep "Old list".
    const Case cases[] = {
        {"a closed store still replaces the orders",
         "<tavloReply isOpen=\"false\"><orderSummary remoteId=\"S9\"><orderName>Late</orderName></orderSummary>"
         "</tavloReply>",
         Fault::None,
         false,
         {"Late"},
         std::nullopt,
         ""},
        {"a warning goes on",
         "<tavloReply><warning>Clock drift</warning><orderSummary remoteId=\"S8\">"
         "<orderName>Patio</orderName></orderSummary></tavloReply>",
         Fault::None,
         true,
         {"Patio"},
         CommHelper::Warning,
         "Clock drift"},
        {"an error reply", {}, Fault::ErrorElement, false, {"Old list"}, CommHelper::Refused, "Store closed for audit"},
        {"an error page",
         {},
         Fault::ServerErrorPage,
         false,
         {"Old list"},
         CommHelper::NoResponse,
         "Unable to connect " + url},
        {"no server",
         {},
         Fault::RefuseConnection,
         false,
         {"Old list"},
         CommHelper::NoResponse,
         "Unable to connect " + url},
        {"an empty reply keeps the list",
         "",
         Fault::None,
         false,
         {"Old list"},
         CommHelper::NoResponse,
         "Unable to connect " + url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes every order, including the one the setup made and whatever the previous case
        // downloaded.
        DBHelper::cleanObjects("Order", context());
        context()->insert("Order")->setValue("name", "Old list");
        store.save();
        // Clearing faults first stops the previous case's fault from reaching this one. A case
        // with no canned reply passes nullopt, so the server's own handling answers.
        server->clearFaults();
        server->setCannedReply("getOrders", c.reply);
        // The message given here is the text the error-element case expects back as the error's
        // description.
        if (c.fault != Fault::None) server->setFault("getOrders", c.fault, 0, std::string("Store closed for audit"));

        Error error;
        EXPECT_EQ(update(true, &error), c.result);
        EXPECT_EQ(orderNames(), c.orders);
        if (c.code) {
            EXPECT_EQ(error.domain(), CommHelper::kStoreServerErrorDomain);
            EXPECT_EQ(error.code(), *c.code);
            EXPECT_EQ(error.localizedDescription(), c.text);
        } else {
            EXPECT_FALSE(error.isSet()) << error.localizedDescription();
        }
    }
}

} // namespace
