#include "DemoStore.h"
#include "StoreServer.h"
#include "platform/net/HttpClient.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tavlo;
using tavlo::storesim::Fault;
using tavlo::storesim::StoreServer;
using Lines = std::vector<std::string>;

namespace {

class StoreServerTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }

    // POSTs a request document with a good envelope (or the given password) from the device.
    std::optional<HttpResponse> post(const std::string& inner, const std::string& password = "secret",
                                     const std::string& device = "dev-1", std::optional<std::string> url = {}) {
        HttpRequest request;
        request.url = url.value_or(server.url());
        request.headers = {
            {"Content-Type", "text/xml"}, {"from", "1"}, {"store", "1"}, {"authorization", password}, {"uid", device}};
        request.body = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><tavloRequest>" + inner + "</tavloRequest>";
        request.timeout = request.connectTimeout = 1;
        return HttpClient::post(request);
    }

    static std::string order(const std::string& remoteId, const std::string& name) {
        return "<customerOrder remoteId=\"" + remoteId + "\" type=\"DineIn\"><orderName>" + name +
               "</orderName><closed>false</closed><selection remoteId=\"s1\"><price>100</price></selection>"
               "</customerOrder>";
    }

    // The values of the reply root's children so named.
    static Lines values(const std::optional<HttpResponse>& response, const char* name) {
        Lines out;
        if (!response) return out;
        XmlDocPtr doc = XmlHelper::parse(response->body);
        for (xmlNodePtr node : XmlHelper::getChildRun(xmlDocGetRootElement(doc.get()), name))
            out.push_back(XmlHelper::getAttributeValue(node, "remoteId")
                              .value_or(XmlHelper::getValue(node, doc.get()).value_or("")));
        return out;
    }

    StoreServer server;
};

} // namespace

TEST_F(StoreServerTest, AResendUpdatesTheServersCopyOfTheOrderAndRecord) {
    ASSERT_EQ(post(order("R1", "Table 4"))->status, 200);
    ASSERT_EQ(post(order("R2", "Bar"))->status, 200);
    auto again = post(order("R1", "Table 4 moved"));
    EXPECT_EQ(values(again, "orderSummary"), Lines{"R1"});
    EXPECT_EQ(server.orderRemoteIds(), (Lines{"R1", "R2"}));
    std::string serverCopy = server.order("R1").value_or("");
    EXPECT_NE(serverCopy.find("Table 4 moved"), std::string::npos);
    EXPECT_NE(serverCopy.find("<orderId>1001</orderId>"), std::string::npos); // the server's id stays

    // The single order, the order download and the summaries come from the server's copy.
    EXPECT_NE(post("<getOrder><remoteId>R2</remoteId></getOrder>")->body.find("<orderName>Bar</orderName>"),
              std::string::npos);
    EXPECT_EQ(values(post("<getOrderData/>"), "customerOrder"), (Lines{"R1", "R2"}));
    auto summaries = post("<getOrders openOnly=\"true\"/>");
    EXPECT_EQ(values(summaries, "orderSummary"), (Lines{"R1", "R2"}));
    EXPECT_EQ(summaries->body.find("<selection"), std::string::npos);

    post("<customer remoteId=\"C1\"><firstName>Ann</firstName></customer>");
    post("<customer remoteId=\"C1\"><firstName>Anne</firstName></customer>");
    ASSERT_EQ(server.records("customer").size(), 1u);
    EXPECT_NE(server.records("customer")[0].find("Anne"), std::string::npos);
    EXPECT_EQ(values(post("<getCustomers/>"), "customer"), Lines{"C1"});
}

TEST_F(StoreServerTest, EnvelopeIsChecked) {
    auto refused = post(order("R1", "x"), "wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(server.orderRemoteIds().empty());
    EXPECT_EQ(server.requests().back().headers["authorization"], "wrong");
}

// Whatever reaches its port: a number it would count with that is not a whole number of a few
// digits is refused with the reason, and nothing of the request is kept.
TEST_F(StoreServerTest, NumbersItCannotCountWithAreRefused) {
    const std::string nines(30, '9');
    const std::string bad[] = {
        "<customerOrder remoteId=\"R1\"><selection remoteId=\"s1\"><quantity>" + nines +
            "</quantity></selection></customerOrder>",
        "<customerOrder remoteId=\"R1\"><payment remoteId=\"p1\" type=\"cash\"><subTotal>12.50</subTotal>"
        "</payment></customerOrder>",
        "<customerOrder remoteId=\"R1\"><payment remoteId=\"p1\" type=\"cash\"><tip>-</tip></payment>"
        "</customerOrder>",
        "<cashInCashDrawer><cashDrawerId>D1</cashDrawerId><cashInBreakDown><amount>" + nines +
            "</amount><count>2</count></cashInBreakDown></cashInCashDrawer>",
    };
    for (const std::string& request : bad) {
        auto refused = post(request);
        ASSERT_TRUE(refused) << request;
        EXPECT_EQ(refused->status, 400) << request;
        EXPECT_NE(refused->body.find("is not a whole number"), std::string::npos) << refused->body;
    }
    EXPECT_TRUE(server.orderRemoteIds().empty());
    // Many counts of the largest amount are beyond any sum, and a sum beyond what a drawer's
    // record keeps (32 bits of cents) is too: an error, nothing kept.
    std::string counts;
    for (int i = 0; i < 20; ++i)
        counts += "<cashInBreakDown><amount>999999999</amount><count>999999999</count></cashInBreakDown>";
    for (const std::string& beyondAny :
         {counts, std::string("<cashInBreakDown><amount>100</amount><count>30000000</count></cashInBreakDown>")}) {
        auto beyond = post("<cashInCashDrawer><cashDrawerId>D1</cashDrawerId>" + beyondAny + "</cashInCashDrawer>");
        ASSERT_TRUE(beyond);
        EXPECT_EQ(values(beyond, "error"), Lines{"The cash count is beyond any amount"}) << beyondAny;
    }
    auto data = post("<getOrderData/>");
    EXPECT_TRUE(values(data, "cashInOut").empty());
}

TEST_F(StoreServerTest, FaultsApplyToTheirKindForTheirCount) {
    server.setFault("customerOrder", Fault::RefuseConnection, 1);
    server.setFault("getOrderData", Fault::ErrorElement, 0, "Busy");
    EXPECT_FALSE(post(order("R1", "x"))); // no reply, nothing kept
    EXPECT_TRUE(server.orderRemoteIds().empty());
    EXPECT_EQ(post(order("R1", "x"))->status, 200); // the fault was for one request
    EXPECT_EQ(values(post("<getOrderData/>"), "error"), Lines{"Busy"});
    EXPECT_EQ(values(post("<getOrderData/>"), "error"), Lines{"Busy"});

    server.setFault("customerOrder", Fault::DropReply);
    EXPECT_FALSE(post(order("R2", "y"))); // no reply, but kept
    EXPECT_EQ(server.orderRemoteIds(), (Lines{"R1", "R2"}));

    server.setFault("customerOrder", Fault::ServerErrorPage);
    auto page = post(order("R3", "z"));
    EXPECT_EQ(page->status, 500);
    EXPECT_NE(page->body.find("success"), std::string::npos);
    EXPECT_EQ(server.orderRemoteIds().size(), 2u);
    EXPECT_EQ(server.requestCount("customerOrder"), 4u);
}

TEST_F(StoreServerTest, AHeldRequestIsAnsweredAsUsualOnceReleased) {
    server.setFault("customerOrder", Fault::HoldUntilReleased, 1);
    std::optional<HttpResponse> held;
    std::thread asking([&] { held = post(order("R1", "x")); });
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (server.heldCount() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.heldCount(), 1u);
    EXPECT_TRUE(server.orderRemoteIds().empty()) << "nothing kept while held";
    server.release();
    asking.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->status, 200);
    EXPECT_EQ(server.heldCount(), 0u);
    EXPECT_EQ(server.orderRemoteIds(), Lines{"R1"});
    EXPECT_EQ(post(order("R2", "y"))->status, 200) << "the hold was for one request";
}

TEST_F(StoreServerTest, AResentOrderKeepsWhatItDoesNotRepeatAndDropsWhatItDeletes) {
    post("<customerOrder remoteId=\"R1\"><orderName>T2</orderName><discount remoteId=\"d1\" action=\"add\"/>"
         "<selection remoteId=\"s1\" action=\"add\"/><selection remoteId=\"s2\" action=\"add\"/>"
         "<payment remoteId=\"p1\" action=\"add\" type=\"cash\"><subTotal>500</subTotal></payment>"
         "<total>1000</total></customerOrder>");
    post("<customerOrder remoteId=\"R1\"><orderName>T2</orderName><discount remoteId=\"d1\" action=\"delete\"/>"
         "<selection remoteId=\"s1\" action=\"add\"/><selection remoteId=\"s2\" action=\"delete\"/>"
         "<selection remoteId=\"s3\" action=\"add\"/>"
         "<payment remoteId=\"p2\" action=\"add\" type=\"cash\"><subTotal>100</subTotal></payment>"
         "<total>900</total></customerOrder>");
    XmlDocPtr copyDoc = XmlHelper::parse(server.order("R1").value_or(""));
    xmlNodePtr order = xmlDocGetRootElement(copyDoc.get());
    Lines children;
    for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c))
        if (!XmlHelper::isElementNamed(c, "updateDate")) // the copy's stamp, whose test follows
            children.push_back(std::string(reinterpret_cast<const char*>(c->name)) + " " +
                               XmlHelper::getAttributeValue(c, "remoteId")
                                   .value_or(XmlHelper::getValue(c, copyDoc.get()).value_or("")));
    EXPECT_EQ(children, (Lines{"orderId 1001", "orderName T2", "selection s1", "selection s3", "payment p1",
                               "payment p2", "total 900"}));
    EXPECT_EQ(server.order("R1")->find("action="), std::string::npos);
}

TEST_F(StoreServerTest, TheDaysCardPaymentsAreItsPaymentReferences) {
    StoreServer closed({"1", "secret", 5, false});
    closed.start();
    auto isOpen = [&](StoreServer& s) {
        HttpRequest request;
        request.url = s.url();
        request.headers = {
            {"Content-Type", "text/xml"}, {"from", "1"}, {"store", "1"}, {"authorization", "secret"}, {"uid", "d"}};
        request.body = "<tavloRequest><getOrders openOnly=\"true\"/></tavloRequest>";
        XmlDocPtr doc = XmlHelper::parse(HttpClient::post(request)->body);
        return XmlHelper::getAttributeValue(xmlDocGetRootElement(doc.get()), "isOpen").value_or("");
    };
    EXPECT_EQ(isOpen(closed), "false");
    EXPECT_EQ(isOpen(server), "true");

    auto card = [](const char* id, const char* ref, const char* extra = "") {
        return std::string("<payment remoteId=\"") + id + "\" action=\"add\" type=\"credit\"><refNumber>" + ref +
               "</refNumber>" + extra + "</payment>";
    };
    post("<open><userId>U1</userId></open>");
    post("<customerOrder remoteId=\"R1\">" + card("p1", "17") +
         "<payment remoteId=\"p2\" type=\"cash\" action=\"add\"/></customerOrder>");
    post("<customerOrder remoteId=\"R2\">" + card("p3", "18") + "</customerOrder>");
    // A voided card payment is still the host's transaction.
    post("<customerOrder remoteId=\"R2\">" + card("p3", "18", "<voidBy>U1</voidBy>") + "</customerOrder>");
    EXPECT_EQ(values(post("<getPaymentRefs><paymentType>2</paymentType></getPaymentRefs>"), "paymentRef"),
              (Lines{"17", "18"}));
    EXPECT_TRUE(values(post("<getPaymentRefs><paymentType>1</paymentType></getPaymentRefs>"), "paymentRef").empty());
    post("<close><userId>U1</userId></close>");
    EXPECT_FALSE(server.dayOpen());
    EXPECT_TRUE(values(post("<getPaymentRefs><paymentType>2</paymentType></getPaymentRefs>"), "paymentRef").empty());
    post("<open><userId>U1</userId></open>");
    EXPECT_TRUE(server.dayOpen());
}

// Each device that loads the demo store is a till of its own, the first "Till 1", the next
// "Till 2": the ids a till makes from its number are its own. A device keeps its till, across a
// restart of the server on its data folder too.
TEST_F(StoreServerTest, EachDeviceThatLoadsTheStoreIsATillOfItsOwn) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("storesim-tills-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const storesim::DemoStore demo;
    std::unique_ptr<StoreServer> tills;
    auto serveOn = [&] {
        tills.reset();
        tills = std::make_unique<StoreServer>(StoreServer::Options{"1", "secret", 5});
        tills->keepDayIn(folder);
        tills->setStoreData(
            [demo](const storesim::StoreDataRequest& asked) { return demo.reply(asked.deviceId, asked.till); });
        tills->start();
    };
    serveOn();
    // The terminal the reply makes of the device: its id, name, number and device.
    auto till = [&](const std::string& device) {
        std::optional<HttpResponse> reply = post("<getStoreData/>", "secret", device, tills->url());
        if (!reply) return std::string("no reply");
        XmlDocPtr doc = XmlHelper::parse(reply->body);
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        std::string found;
        for (xmlNodePtr t : XmlHelper::getChildRun(root, "terminal")) {
            found += XmlHelper::getAttributeValue(t, "id").value_or("") + " " +
                     XmlHelper::getNodeValue(doc.get(), t, "terminalName").value_or("") + " " +
                     XmlHelper::getNodeValue(doc.get(), t, "number").value_or("");
            for (xmlNodePtr param : XmlHelper::getChildRun(t, "param"))
                if (XmlHelper::getNodeValue(doc.get(), param, "key") == "TS_UID")
                    found += " " + XmlHelper::getNodeValue(doc.get(), param, "value").value_or("");
        }
        return found;
    };
    EXPECT_EQ(till("pad-a"), "T1 Till 1 1 pad-a");
    EXPECT_EQ(till("pad-b"), "T2 Till 2 2 pad-b");
    EXPECT_EQ(till("pad-a"), "T1 Till 1 1 pad-a");
    serveOn();
    EXPECT_EQ(till("phone-c"), "T3 Till 3 3 phone-c");
    EXPECT_EQ(till("pad-b"), "T2 Till 2 2 pad-b");
    tills.reset();
    std::filesystem::remove_all(folder);
}

// Every copy of an order the server keeps is stamped ("updateDate") later than the one before, and
// the answer's summary carries the stamp. A send made from an older copy (a second terminal on the
// order, holding the copy from before the first one's change) is refused and keeps nothing; sent
// again from the server's copy now, it is taken. A send without a stamp from the device whose send
// made the server's copy is taken as it is.
TEST_F(StoreServerTest, ASendFromAnOlderCopyOfTheOrderIsRefused) {
    auto sent = [](const std::string& name, const std::string& updated) {
        return "<customerOrder remoteId=\"R1\" type=\"DineIn\"><orderName>" + name +
               "</orderName><closed>false</closed><creationDate>0</creationDate>" +
               (updated.empty() ? "" : "<updateDate>" + updated + "</updateDate>") +
               "<selection remoteId=\"s1\"><price>100</price></selection></customerOrder>";
    };
    auto stampOf = [](const std::optional<HttpResponse>& response) -> long {
        if (!response) return 0;
        XmlDocPtr doc = XmlHelper::parse(response->body);
        xmlNodePtr summary = XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "orderSummary");
        return summary ? std::stol(XmlHelper::getNodeValue(doc.get(), summary, "updateDate").value_or("0")) : 0;
    };
    const long read = stampOf(post(sent("Table 4", "")));
    ASSERT_GT(read, 0);
    EXPECT_EQ(read % 1000, 0) << "whole seconds on the wire";

    // Both terminals hold the copy stamped `read`; the first one's change is taken.
    const long first = stampOf(post(sent("Table 4 soup voided", std::to_string(read))));
    EXPECT_GT(first, read);
    auto second = post(sent("Table 4 with coffee", std::to_string(read)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    const Lines refusal = values(second, "error");
    ASSERT_EQ(refusal.size(), 1u) << second->body;
    EXPECT_NE(refusal[0].find("The order was changed on another terminal"), std::string::npos) << refusal[0];
    std::string serverCopy = server.order("R1").value_or("");
    EXPECT_NE(serverCopy.find("soup voided"), std::string::npos) << serverCopy;
    EXPECT_EQ(serverCopy.find("coffee"), std::string::npos) << serverCopy;

    // Read again, the second terminal's change goes.
    EXPECT_GT(stampOf(post(sent("Table 4 with coffee", std::to_string(first)))), first);
    EXPECT_NE(server.order("R1").value_or("").find("coffee"), std::string::npos);
    EXPECT_TRUE(values(post(sent("Table 4 unstamped", "")), "error").empty());
}

// A send from an older copy that brings again a payment the order holds (its terminal gave up
// waiting for the send that brought it) is answered as that send was, but only when it brings
// nothing else the order does not hold: a line added, one deleted or the order renamed since would
// be dropped by such an answer, and the send is refused as the older copy it is.
TEST_F(StoreServerTest, AnOlderCopyThatBringsAPaymentTheServerHasAndSomethingNewIsRefused) {
    auto sent = [](const std::string& updated, const std::string& name, const std::string& more) {
        return "<customerOrder remoteId=\"R1\" type=\"DineIn\"><orderName>" + name +
               "</orderName><closed>false</closed><creationDate>0</creationDate>" +
               (updated.empty() ? "" : "<updateDate>" + updated + "</updateDate>") +
               "<selection remoteId=\"s1\" action=\"add\"><price>1100</price></selection>" + more +
               "<payment remoteId=\"p1\" action=\"add\" type=\"cash\"><subTotal>1100</subTotal></payment>"
               "<total>1100</total></customerOrder>";
    };
    // The copy read before the payment, and the send that brought the payment from it.
    auto first = post("<customerOrder remoteId=\"R1\" type=\"DineIn\"><orderName>Table 4</orderName><closed>false"
                      "</closed><creationDate>0</creationDate><selection remoteId=\"s1\" action=\"add\"><price>1100"
                      "</price></selection><total>1100</total></customerOrder>");
    XmlDocPtr firstDoc = XmlHelper::parse(first ? first->body : "");
    xmlNodePtr summary = XmlHelper::getFirstChildNode(xmlDocGetRootElement(firstDoc.get()), "orderSummary");
    ASSERT_TRUE(summary);
    const std::string read = XmlHelper::getNodeValue(firstDoc.get(), summary, "updateDate").value_or("");
    ASSERT_TRUE(values(post(sent(read, "Table 4", "")), "error").empty());
    const std::string serverCopy = server.order("R1").value_or("");

    const std::string refused =
        "The order was changed on another terminal since this copy of it was read: nothing of this send was kept";
    struct Case {
        const char* name;
        std::string body;
        bool answered; // as the send that brought the payment; else refused as an older copy
    };
    const Case cases[] = {
        {"the payment sent again", sent(read, "Table 4", ""), true},
        {"with a $9.00 line",
         sent(read, "Table 4",
              "<selection remoteId=\"s2\" action=\"add\"><price>900</price>"
              "</selection>"),
         false},
        {"with its line deleted",
         "<customerOrder remoteId=\"R1\" type=\"DineIn\"><orderName>Table 4</orderName><closed>false</closed>"
         "<creationDate>0</creationDate><updateDate>" +
             read +
             "</updateDate><selection remoteId=\"s1\" action=\"delete\"><price>1100</price></selection>"
             "<payment remoteId=\"p1\" action=\"add\" type=\"cash\"><subTotal>1100</subTotal></payment>"
             "<total>1100</total></customerOrder>",
         false},
        {"renamed", sent(read, "Table 9", ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = post(c.body);
        ASSERT_TRUE(answer);
        const Lines refusal = values(answer, "error");
        if (c.answered) {
            EXPECT_TRUE(refusal.empty()) << answer->body;
            EXPECT_EQ(values(answer, "orderSummary"), Lines{"R1"});
        } else {
            EXPECT_EQ(refusal, Lines{refused}) << answer->body;
            EXPECT_EQ(answer->body.find("<success>"), std::string::npos);
        }
        EXPECT_EQ(server.order("R1").value_or(""), serverCopy) << "nothing of the resend is kept";
    }
}

// A send without a stamp names no copy of the order: the server takes it from the device whose
// send made the server's copy (a till's outgoing queue sends its order again so, never reading an
// answer) and refuses it from another, whose copy may be from before that send. A stamped send
// from the server's copy makes its device the one; a restart on the data folder keeps it.
TEST_F(StoreServerTest, AnUnstampedSendIsTakenOnlyFromTheDeviceWhoseSendMadeTheServersCopy) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("storesim-senders-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::unique_ptr<StoreServer> folderServer;
    auto serveOn = [&] {
        folderServer.reset();
        folderServer = std::make_unique<StoreServer>(StoreServer::Options{"1", "secret", 5});
        folderServer->keepDayIn(folder);
        folderServer->start();
    };
    serveOn();
    auto sent = [](const std::string& name, const std::string& updated) {
        return "<customerOrder remoteId=\"R1\" type=\"DineIn\"><orderName>" + name +
               "</orderName><closed>false</closed><creationDate>0</creationDate>" +
               (updated.empty() ? "" : "<updateDate>" + updated + "</updateDate>") +
               "<selection remoteId=\"s1\"><price>100</price></selection></customerOrder>";
    };
    std::string stamp;
    auto send = [&](const std::string& name, bool stamped, const std::string& device) {
        std::optional<HttpResponse> reply =
            post(sent(name, stamped ? stamp : ""), "secret", device, std::optional<std::string>(folderServer->url()));
        const Lines refusal = values(reply, "error");
        if (!refusal.empty()) return refusal[0];
        XmlDocPtr doc = reply ? XmlHelper::parse(reply->body) : nullptr;
        xmlNodePtr summary =
            doc ? XmlHelper::getFirstChildNode(xmlDocGetRootElement(doc.get()), "orderSummary") : nullptr;
        if (!summary) return std::string("no summary");
        stamp = XmlHelper::getNodeValue(doc.get(), summary, "updateDate").value_or("");
        return std::string("taken");
    };
    const std::string refused =
        "The order was changed on another terminal since this copy of it was read: nothing of this send was kept";
    struct Case {
        const char* name;
        bool stamped;
        const char* device;
        bool restartFirst;
        std::string answer;
    };
    const Case cases[] = {
        {"sent first by pad A", false, "pad-a", false, "taken"},
        {"sent again by pad A", false, "pad-a", false, "taken"},
        {"pad B, never read", false, "pad-b", false, refused},
        {"pad B, read", true, "pad-b", false, "taken"},
        {"pad A, unstamped", false, "pad-a", false, refused},
        {"pad B again, restarted", false, "pad-b", true, "taken"},
        {"pad A again, restarted", false, "pad-a", true, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.restartFirst) serveOn();
        const std::string before = folderServer->order("R1").value_or("");
        EXPECT_EQ(send(c.name, c.stamped, c.device), c.answer);
        const std::string after = folderServer->order("R1").value_or("");
        EXPECT_EQ(after.find(c.name) != std::string::npos, c.answer == "taken") << after;
        if (c.answer != "taken") { EXPECT_EQ(after, before) << "a refusal keeps nothing"; }
    }
    folderServer.reset();
    std::filesystem::remove_all(folder);
}

// Two business days: the close ends the first, whose orders leave the lists and whose users are
// not offered for cash out again, but for an order still open at the close, which goes on into
// the next day. A server started again on its folder answers the same.
TEST_F(StoreServerTest, AClosedDaysOrdersAndUsersLeaveTheOpenDay) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("storesim-days-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto kept = std::make_unique<StoreServer>();
    kept->keepDayIn(folder);
    kept->start();
    auto on = [&](const std::string& inner) { return post(inner, "secret", "dev-1", kept->url()); };
    auto paid = [](const std::string& remoteId, const std::string& user, bool closed) {
        return "<customerOrder remoteId=\"" + remoteId + "\"><closed>" + (closed ? "true" : "false") +
               "</closed><payment remoteId=\"" + remoteId + "-P\" type=\"cash\" action=\"add\"><createdBy>" + user +
               "</createdBy><subTotal>500</subTotal></payment></customerOrder>";
    };
    on("<open><userId>M</userId></open>");
    on(paid("R1", "U1", true));
    on(paid("R2", "U2", true));
    on(order("R-TABLE", "Table 4")); // still open at the close
    on("<cashOutUser><userId>U1</userId></cashOutUser>");
    EXPECT_EQ(values(on("<getUsersNotCashedOut/>"), "userId"), (Lines{"U2"}));
    on("<close><userId>M</userId></close>");
    on("<open><userId>M</userId></open>");
    on(paid("R3", "U3", true));
    auto expectSecondDay = [&] {
        EXPECT_EQ(values(on("<getUsersNotCashedOut/>"), "userId"), (Lines{"U3"}));
        EXPECT_EQ(values(on("<getOrders/>"), "orderSummary"), (Lines{"R-TABLE", "R3"}));
        EXPECT_EQ(values(on("<getOrderData/>"), "customerOrder"), (Lines{"R-TABLE", "R3"}));
    };
    expectSecondDay();
    kept->stop();
    kept = std::make_unique<StoreServer>();
    kept->keepDayIn(folder);
    kept->start();
    expectSecondDay();
    kept.reset();
    std::filesystem::remove_all(folder);
}
