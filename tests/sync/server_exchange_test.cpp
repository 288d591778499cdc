/*
 * Tests how CommHelper talks to the store server. Table tests cover address normalising and host
 * extraction, then timeout lookup from store and terminal parameters, then the header envelope
 * that getRequest builds. Fixture tests post to a simulated store server that records each request
 * and injects faults per request kind; they check how send turns replies, faults and transport
 * failures into errors and Failure kinds. Because the server is shared, clearFaults runs before
 * each looped case. The last test uses a bare loopback server to show that the generic post
 * carries no store headers.
 */
#include "StoreServerFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackListener.h"
#include "xml/XmlHelper.h"

#include <httplib.h>
#include <regex>

#include <gtest/gtest.h>

using namespace tavlo;
using tavlo::storesim::Fault;
using tavlo::test::LoopbackListener;
using Text = std::optional<std::string>;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

// One row of a string-to-string table; nullopt on either side stands for nil, so nil input must
// map to nil output.
struct AddressCase {
    Text address;
    Text expected;
};

// The streamed address, or "nil", names the failing row, because a single EXPECT covers the whole
// table.
void expectTable(Text (*form)(const Text&), const std::vector<AddressCase>& cases) {
    for (const AddressCase& c : cases) EXPECT_EQ(form(c.address), c.expected) << c.address.value_or("nil");
}

} // namespace

TEST(ServerAddress, FormatTavloUrlAddsSchemeLocalAndPort) {
    expectTable(CommHelper::formatTavloURL,
                {
                    {std::nullopt, std::nullopt},
                    {"", ""},
                    {"server", "http://server.local:4444"},
                    {"10.0.0.5", "http://10.0.0.5:4444"},
                    {"10.0.0.5:8080", "http://10.0.0.5:8080"},
                    {"192.168.1.20/pos", "http://192.168.1.20:4444/pos"},
                    {"server:8080", "http://server.local:8080"},
                    {"server/pos", "http://server.local:4444/pos"},
                    {"https://server/pos", "https://server:4444/pos"},
                    {"http://server", "http://server:4444"},
                    {"http://127.0.0.1:4450", "http://127.0.0.1:4450"},
                    {"http://host/page.jsp", "http://host/page.jsp"},
                    {"box.LOCAL", "http://box.LOCAL:4444"},
                    {"localhost", "http://localhost:4444"},
                    {"http://x", "http://x"}, // at most one character after the scheme: left alone
                });
}

// The scheme, port and path are stripped, along with the ".local" suffix; a doubled suffix in
// "a.local.local:80" still leaves only "a".
TEST(ServerAddress, HostNameIsTheHostAlone) {
    expectTable(CommHelper::hostName, {
                                          {std::nullopt, std::nullopt},
                                          {"", ""},
                                          {"http://server.local:4444/pos", "server"},
                                          {"https://10.0.0.5/pos:1", "10.0.0.5"},
                                          {"server", "server"},
                                          {"a.local.local:80", "a"},
                                          {"printer/x", "printer"},
                                      });
}

// The gateway is stored in formatted form but without a scheme, so "server:4444" reads back as
// "server.local:4444". Passing nil clears this process-wide value, leaving it unset for other
// tests.
TEST(ServerAddress, SetGatewayKeepsTheLocalForm) {
    CommHelper::setGateway("server:4444");
    EXPECT_EQ(CommHelper::gateway(), "server.local:4444");
    CommHelper::setGateway(std::nullopt);
    EXPECT_EQ(CommHelper::gateway(), std::nullopt);
}

// Stored values are milliseconds rounded half up to seconds: 1500 gives 2, 1499 gives 1 and 2500
// gives 3. Below 500 ms, including zero, negative, nil or non-numeric values, the key's default
// applies: 30 for connect and report. The session timeout is already in seconds, with a default of
// 10.
TEST(ServerExchange, TimeoutsFromConfiguration) {
    struct Case {
        const char* key;
        Text stored;
        int seconds;
    };
    // A key the parameter table does not list is in milliseconds too.
    const Case cases[] = {
        {"TS_SOCKET_CONNECT_TIMEOUT", "1500", 2},   {"TS_SOCKET_CONNECT_TIMEOUT", "1499", 1},
        {"TS_SOCKET_CONNECT_TIMEOUT", "2500", 3},   {"TS_SOCKET_CONNECT_TIMEOUT", "500", 1},
        {"TS_SOCKET_CONNECT_TIMEOUT", "400", 30},   {"TS_SOCKET_CONNECT_TIMEOUT", "0", 30},
        {"TS_SOCKET_CONNECT_TIMEOUT", "-1500", 30}, {"TS_SOCKET_CONNECT_TIMEOUT", std::nullopt, 30},
        {"TS_SOCKET_CONNECT_TIMEOUT", "abc", 30},   {"TS_SOCKET_STORE_HANDLER_READ_TIMEOUT", "60000", 60},
        {"TS_SESSION_TIMEOUT", "45", 45},           {"TS_SESSION_TIMEOUT", "0", 10},
        {"TS_SESSION_TIMEOUT", std::nullopt, 10},   {"TS_REPORT_TIMEOUT", "4500", 5},
        {"TS_REPORT_TIMEOUT", "90000", 90},         {"TS_REPORT_TIMEOUT", "400", 30},
        {"TS_REPORT_TIMEOUT", std::nullopt, 30},
    };
    // Each case overwrites the same store parameter before reading it, so the rows need no cleanup
    // between them.
    tavlo::test::LocalStoreScope store;
    for (const Case& c : cases) {
        DBHelper::saveStoreParam(c.key, c.stored, store.context().get());
        EXPECT_EQ(CommHelper::timeout(c.key, store.context().get()), c.seconds)
            << c.key << " " << c.stored.value_or("nil");
        // Without a context nothing can be read, so every key answers 10, even those whose store
        // default is 30.
        EXPECT_EQ(CommHelper::timeout(c.key, nullptr), 10) << c.key;
    }
    // The terminal's own value comes before the store's.
    DBHelper::saveStoreParam("TS_SOCKET_CONNECT_TIMEOUT", "5000", store.context().get());
    // A terminal parameter wins over the store's: the terminal's 7000 ms gives 7 although the
    // store holds 5000.
    const ManagedObjectPtr terminal = store.addThisTerminal("T1");
    store.addTerminalParam(terminal, "TS_SOCKET_CONNECT_TIMEOUT", "7000");
    EXPECT_EQ(CommHelper::timeout("TS_SOCKET_CONNECT_TIMEOUT", store.context().get()), 7);
    DBHelper::saveStoreParam("TS_REPORT_TIMEOUT", "5000", store.context().get());
    store.addTerminalParam(terminal, "TS_REPORT_TIMEOUT", "12000");
    EXPECT_EQ(CommHelper::timeout("TS_REPORT_TIMEOUT", store.context().get()), 12);
}

// Headers come out in a fixed order: the content type, then the store id twice (as from and
// store), then the password, then uid. The optional association, user and LastUpdate follow only
// when given.
TEST(ServerExchange, EnvelopeHeadersInTheirOrder) {
    tavlo::test::TempHome home;
    // uid is read from the device_id user default, set here under a temporary home.
    UserDefaults::standardUserDefaults().setObject(std::string("dev-9"), "device_id");
    HttpRequest full =
        CommHelper::getRequest("http://127.0.0.1:1", "12", "pw", "u5", "assoc", "1700000000000", "<x/>", 7);
    EXPECT_EQ(full.headers, (Headers{{"Content-Type", "text/xml"},
                                     {"from", "12"},
                                     {"store", "12"},
                                     {"authorization", "pw"},
                                     {"uid", "dev-9"},
                                     {"association", "assoc"},
                                     {"user", "u5"},
                                     {"LastUpdate", "1700000000000"}}));
    EXPECT_EQ(full.body, "<x/>");
    EXPECT_EQ(full.timeout, 7);

    // No association when empty, no user or last update when nil; 0 seconds waits 15.
    HttpRequest plain = CommHelper::getRequest("http://127.0.0.1:1", "12", "pw\r\nX-Injected: 1", std::nullopt, "",
                                               std::nullopt, std::nullopt, 0);
    // The CR and LF are dropped from the password, so "pw\r\nX-Injected: 1" stays one
    // authorization value rather than becoming a second header.
    EXPECT_EQ(plain.headers, (Headers{{"Content-Type", "text/xml"},
                                      {"from", "12"},
                                      {"store", "12"},
                                      {"authorization", "pwX-Injected: 1"},
                                      {"uid", "dev-9"}}));
    EXPECT_EQ(plain.body, "");
    EXPECT_EQ(plain.timeout, 15);
}

using ServerExchangeTest = tavlo::test::StoreServerFixture;

// The fixture's credentials are store "1", password "secret" and device "test-device". The server
// names a request by its element under tavloRequest and lowercases header names.
TEST_F(ServerExchangeTest, EnvelopeArrivesExactlyWithTheBodyBytesUnchanged) {
    // A Latin-1 document goes out byte for byte.
    std::string document =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<tavloRequest><close><userId>Jos\xE9</userId>"
        "</close></tavloRequest>\n";
    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), "u5", document, context(), false, &error))
        << error.localizedDescription();
    ASSERT_EQ(server->requests().size(), 1u);
    storesim::ReceivedRequest got = server->requests()[0];
    EXPECT_EQ(got.kind, "close");
    // The body, including the Latin-1 byte 0xE9, must match exactly, so send may not re-encode it.
    EXPECT_EQ(got.body, document);
    std::map<std::string, std::string> expected = {
        {"content-type", "text/xml"}, {"from", "1"},          {"store", "1"},
        {"authorization", "secret"},  {"uid", "test-device"}, {"user", "u5"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(got.headers[name], value) << name;
    // Absent options are left out entirely, not sent as empty headers.
    EXPECT_EQ(got.headers.count("association"), 0u);
    EXPECT_EQ(got.headers.count("lastupdate"), 0u);
}

// A success marker wins even among blanks or beside an error element. A warning is accepted but
// still sets code 0 with its text. An error element rejects with -95, its text cut after an
// "…Exception: " prefix. A reply with neither gives the bare message, while transport failures and
// failed pages add their detail in parentheses.
TEST_F(ServerExchangeTest, ReplyTest) {
    struct Case {
        const char* name;
        Fault fault;
        Text text; // fault text, or the canned reply for Fault::None
        bool accepted;
        Text code;           // nil: no error set
        std::string message; // prefix of the message
    };
    const std::string refused = "<tavloReply><status>refused</status></tavloReply>";
    const Case cases[] = {
        {"plain success with blanks", Fault::None, " \n\t success \r\n ", true, std::nullopt, ""},
        {"error element beside success", Fault::None, "<tavloReply><error>Late</error><success/></tavloReply>", true,
         std::nullopt, ""},
        {"warning", Fault::Warning, "Drawer left open", true, "0", "Drawer left open"},
        {"error cut after the exception name", Fault::ErrorElement, "a.b.StoreException: Business day is closed", false,
         "-95", "Business day is closed"},
        {"error without exception name", Fault::ErrorElement, "Closed", false, "-95", "Closed"},
        {"neither success nor error", Fault::None, refused, false, "-95", "Unable to complete request"},
        {"500 page saying success", Fault::ServerErrorPage, std::nullopt, false, "-95",
         "Unable to complete request (<html>"},
        {"connection closed without reply", Fault::RefuseConnection, std::nullopt, false, "-95",
         "Unable to complete request (The request to "},
        {"no reply within the time-out", Fault::Hang, std::nullopt, false, "-95",
         "Unable to complete request (The request to "},
    };
    std::string document = XmlHelper::getXmlCloseStore("u5", "3", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        // With no fault, a canned reply replaces the server's normal answer; clearing it otherwise
        // keeps an earlier case's reply from leaking.
        server->setCannedReply("close", c.fault == Fault::None ? c.text : std::nullopt);
        if (c.fault != Fault::None) server->setFault("close", c.fault, 0, c.text);
        Error error;
        EXPECT_EQ(CommHelper::send(server->url(), "u5", document, context(), false, &error), c.accepted);
        if (!c.code) {
            EXPECT_FALSE(error.isSet()) << error.localizedDescription();
            continue;
        }
        EXPECT_EQ(error.domain(), CommHelper::kStoreServerErrorDomain);
        EXPECT_EQ(std::to_string(error.code()), *c.code);
        EXPECT_EQ(error.localizedDescription().substr(0, c.message.size()), c.message) << error.localizedDescription();
        // Only the bare message is compared whole; the others carry variable detail, such as a
        // page or address, after the prefix.
        if (c.message == "Unable to complete request") { EXPECT_EQ(error.localizedDescription(), c.message); }
    }
}

// The low-level send returns nullopt and keeps HttpClient's own error. The high-level send wraps
// the same text in NotAccepted as "Unable to complete request (…)".
TEST_F(ServerExchangeTest, NoServerListening) {
    std::string url = "http://127.0.0.1:" + std::to_string(LoopbackListener::closedPort());
    Error error;
    EXPECT_EQ(
        CommHelper::send(CommHelper::getRequest(url, "1", "secret", std::nullopt, std::nullopt, "<x/>", 1), &error),
        std::nullopt);
    // The transport's own error is kept.
    EXPECT_EQ(error.domain(), HttpClient::kErrorDomain);
    std::string transport = error.localizedDescription();

    EXPECT_FALSE(CommHelper::send(url, "u5", std::string("<x/>"), false, &error));
    EXPECT_EQ(error.code(), CommHelper::NotAccepted);
    // Each attempt's text says how long its connect took ("after 2 ms"), which differs between them.
    const std::regex took(" after [0-9]+ ms");
    // The timing is stripped from both texts, since two connect attempts rarely take the same
    // number of milliseconds.
    EXPECT_EQ(std::regex_replace(error.localizedDescription(), took, ""),
              "Unable to complete request (" + std::regex_replace(transport, took, "") + ")");
}

// A failed exchange is known by what became of it, whichever request failed and however the failure
// was kept: the transport's own error (a read), or its text in the failure of a send.
TEST_F(ServerExchangeTest, AFailureIsKnownByWhatBecameOfTheExchange) {
    using Failure = CommHelper::Failure;
    struct Case {
        const char* name;
        Fault fault;
        Text text;
        Failure failure;
    };
    // A hang or a dropped connection counts as NoAnswer. A non-success page counts as FailedPage,
    // the server's own error text as Said, and a closed port as NotReached.
    const Case cases[] = {
        {"no reply within the time-out", Fault::Hang, std::nullopt, Failure::NoAnswer},
        {"connection closed without reply", Fault::RefuseConnection, std::nullopt, Failure::NoAnswer},
        {"500 page saying success", Fault::ServerErrorPage, std::nullopt, Failure::FailedPage},
        {"the server's refusal", Fault::ErrorElement, "Business day is closed", Failure::Said},
        {"nobody listening", Fault::None, std::nullopt, Failure::NotReached},
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackListener::closedPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        const std::string url = c.fault == Fault::None ? closed : server->url();
        // Both kinds get the same fault, so the send and the getOrder read fail for the same
        // cause.
        for (const char* kind : {"close", "getOrder"}) server->setFault(kind, c.fault, 0, c.text);
        Error sent;
        EXPECT_FALSE(
            CommHelper::send(url, "u5", XmlHelper::getXmlCloseStore("u5", "3", std::nullopt), context(), false, &sent));
        EXPECT_EQ(CommHelper::failureOf(sent), c.failure) << sent.localizedDescription();
        Error read;
        EXPECT_FALSE(CommHelper::getOrder(
            "O-1", url, "u5", [](xmlDocPtr, xmlNodePtr) {}, context(), &read));
        EXPECT_EQ(CommHelper::failureOf(read), c.failure) << read.localizedDescription();
    }
    // An empty Error classifies as NotReached, and a warning in the store domain counts as Said.
    EXPECT_EQ(CommHelper::failureOf(Error()), Failure::NotReached) << "a failure that kept no error";
    EXPECT_EQ(CommHelper::failureOf(Error(CommHelper::kStoreServerErrorDomain, CommHelper::Warning, "Printer off")),
              Failure::Said);
}

// A failed status yields nullopt with NoResponse, and the page body becomes the message. The page
// contains "success", yet it is still not treated as a reply.
TEST_F(ServerExchangeTest, FailedStatusHandsNoBodyOn) {
    server->setFault("close", Fault::ServerErrorPage);
    Error error;
    HttpRequest request = CommHelper::getRequest(server->url(), "1", "secret", std::nullopt, std::nullopt,
                                                 XmlHelper::getXmlCloseStore("u5", "3", std::nullopt), 1);
    EXPECT_EQ(CommHelper::send(request, &error), std::nullopt);
    EXPECT_EQ(error.code(), CommHelper::NoResponse);
    EXPECT_NE(error.localizedDescription().find("success"), std::string::npos); // the page, as text

    // A wrong password is refused by the server with a plain text.
    request = CommHelper::getRequest(server->url(), "1", "wrong", std::nullopt, std::nullopt, "<x/>", 1);
    EXPECT_EQ(CommHelper::send(request, &error), std::nullopt);
    // The server's plain-text refusal becomes the message verbatim.
    EXPECT_EQ(error.localizedDescription(), "Wrong password");
}

// sendHTTP posts the body with the given content type. The gateway must see exactly one
// Content-Length, here 7 for "a=1&b=2", and none of the store envelope headers.
TEST(ServerExchange, GenericPostCarriesOnlyTypeAndLength) {
    tavlo::test::LoopbackHttpServer gateway;
    httplib::Headers seen;
    std::string body;
    gateway->Post("/pay", [&](const httplib::Request& request, httplib::Response& response) {
        seen = request.headers;
        body = request.body;
        response.set_content("approved", "text/plain");
    });
    Error error;
    std::string url = gateway.start() + "/pay";
    EXPECT_EQ(CommHelper::sendHTTP("a=1&b=2", url, "application/x-www-form-urlencoded", 5, 1, &error), "approved");
    EXPECT_EQ(body, "a=1&b=2");
    EXPECT_EQ(seen.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.find("Content-Length")->second, "7");
    EXPECT_EQ(seen.count("Content-Length"), 1u);
    for (const char* storeHeader : {"from", "store", "authorization", "uid"}) EXPECT_EQ(seen.count(storeHeader), 0u);

    // A path the gateway doesn't serve gets a non-success status, so the call returns nullopt with
    // NoResponse.
    EXPECT_EQ(CommHelper::sendHTTP("x", url + "/missing", "text/plain", 5, 1, &error), std::nullopt);
    EXPECT_EQ(error.code(), CommHelper::NoResponse);
}
