/*
 * Drives HttpClient::post against loopback servers and checks three things: what the server
 * received, what reply came back, and which error a failure carries. Most tests register an
 * httplib handler on a LoopbackHttpServer, start it to get the base URL and post synchronously.
 * The last test uses a raw LoopbackListener so it can send a reply no well-behaved server would.
 * Failures are checked by their code in HttpClient::kErrorDomain and again through
 * failureDescribedBy, which maps a description text back to its code.
 */
#include "platform/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackListener.h"
#include "support/TempHome.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tavlo;

namespace {

using LoopbackServer = test::LoopbackHttpServer;

// Builds a request with the connect timeout and the whole-request timeout kept apart, so a test
// can shorten one alone, as the 0.3 reply timeout below does.
HttpRequest request(std::string url, std::vector<std::pair<std::string, std::string>> headers, std::string body,
                    double connectTimeout, double timeout) {
    HttpRequest r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.connectTimeout = connectTimeout;
    r.timeout = timeout;
    return r;
}

} // namespace

TEST(HttpClient, PostsHeadersAndBodyBytesAndReturnsStatusAndBody) {
    LoopbackServer server;
    httplib::Request seen;
    // The handler copies the whole request into seen, so its method, headers and body can be
    // checked after post returns.
    server->Post("/pos/request", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req;
        res.status = 201;
        // The length-15 constructor keeps the embedded zero, so the reply proves the body is
        // carried as bytes and not cut at the first zero.
        res.set_content(std::string("reply\0with zero", 15), "application/octet-stream");
    });
    std::string base = server.start();

    std::string body(3000, 'x'); // past 1 KiB, where a client might wait for "100 Continue"
    // A zero byte and a 0xff byte in the body must reach the server unchanged, as the comparison
    // of seen.body shows.
    body[10] = '\0';
    body[11] = '\xff';
    HttpRequest sent = request(base + "/pos/request",
                               {{"Content-Type", "text/xml"}, {"storeId", "42"}, {"password", "p w"}}, body, 2, 5);
    Error error;
    // On failure post answers nullopt and fills error; on success error is left for the message
    // below.
    std::optional<HttpResponse> response = HttpClient::post(sent, &error);
    ASSERT_TRUE(response.has_value()) << error.localizedDescription();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->body, std::string("reply\0with zero", 15));
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.get_header_value("Content-Type"), "text/xml");
    EXPECT_EQ(seen.get_header_value("storeId"), "42");
    EXPECT_EQ(seen.get_header_value("password"), "p w");
    // No Expect header was sent, so the client never waited for a continue reply, and the length
    // is the exact 3000 bytes.
    EXPECT_FALSE(seen.has_header("Expect"));
    EXPECT_EQ(seen.get_header_value("Content-Length"), "3000");
}

TEST(HttpClient, AnErrorStatusIsAReplyLeftForTheCallerToJudge) {
    LoopbackServer server;
    server->Post("/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html>success</html>", "text/html");
    });
    server->Post("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/");
    });
    std::string base = server.start();
    // A 500 still comes back as a response with its body; only a transport failure makes post
    // answer nullopt.
    std::optional<HttpResponse> response = HttpClient::post(request(base + "/", {}, "", 2, 5));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "<html>success</html>");
    // A redirect is not followed: a POST must not be resent somewhere else unasked.
    response = HttpClient::post(request(base + "/moved", {}, "data", 2, 5));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 302);
}

TEST(HttpClient, AServerThatDoesNotAnswerInTimeGivesATimeOut) {
    LoopbackServer server;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler holds the reply for up to 10 seconds, long past the 0.3 timeout, so the client
    // gives up first.
    server->Post("/", [released](const httplib::Request&, httplib::Response& res) {
        released.wait_for(std::chrono::seconds(10));
        res.set_content("late", "text/plain");
    });
    std::string base = server.start();
    Error error;
    EXPECT_FALSE(HttpClient::post(request(base + "/", {}, "hello", 2, 0.3), &error).has_value());
    // Released only after post has returned, so the handler can finish and the server can stop at
    // the end of the test.
    release.set_value();
    EXPECT_EQ(error.domain(), HttpClient::kErrorDomain);
    EXPECT_EQ(error.code(), HttpClient::TimedOut);
    EXPECT_NE(error.localizedDescription().find("timed out"), std::string::npos) << error.localizedDescription();
    // Known again by its text alone, which a caller may keep in a text of its own.
    EXPECT_EQ(HttpClient::failureDescribedBy(error.localizedDescription()), HttpClient::TimedOut);
}

TEST(HttpClient, NoServerListeningGivesCannotConnect) {
    // closedPort gives a port nothing listens on, so the connect is refused.
    std::string url = "http://127.0.0.1:" + std::to_string(test::LoopbackListener::closedPort()) + "/";
    Error error;
    EXPECT_FALSE(HttpClient::post(request(url, {}, "hello", 2, 2), &error).has_value());
    EXPECT_EQ(error.code(), HttpClient::CannotConnect);
    // The failure text names the URL that could not be reached.
    EXPECT_NE(error.localizedDescription().find(url), std::string::npos) << error.localizedDescription();
    EXPECT_EQ(HttpClient::failureDescribedBy(error.localizedDescription()), HttpClient::CannotConnect);
    EXPECT_EQ(HttpClient::failureDescribedBy("The request to the kitchen timed out"), std::nullopt)
        << "another text is none of its failures";
    // The error parameter may be left out.
    EXPECT_FALSE(HttpClient::post(request(url, {}, "", 2, 2)).has_value());
    // A scheme other than http or https fails as the general Failed code, and that text is known
    // again too.
    EXPECT_FALSE(HttpClient::post(request("ftp://127.0.0.1/", {}, "", 2, 2), &error).has_value());
    EXPECT_EQ(error.code(), HttpClient::Failed);
    EXPECT_EQ(HttpClient::failureDescribedBy(error.localizedDescription()), HttpClient::Failed);
}

TEST(HttpClient, ACertificateIsTakenOnlyWhenItsAuthorityIsTrusted) {
    test::TempHome home;
    ASSERT_TRUE(test::makeLoopbackCertificate(home.path()));
    // The server presents a certificate made for this test, which no default authority vouches
    // for.
    LoopbackServer server(test::makeLoopbackTlsServer(home.path()));
    int reached = 0;
    server->Post("/", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("success", "text/plain");
    });
    std::string base = server.start("https");
    Error error;
    EXPECT_FALSE(HttpClient::post(request(base + "/", {}, "secret", 2, 5), &error).has_value());
    EXPECT_EQ(error.code(), HttpClient::SecureConnectionFailed) << error.localizedDescription();
    // The handshake fails before any request is sent, so the handler never ran.
    EXPECT_EQ(reached, 0);

    // Trusted for this request alone.
    HttpRequest trusted = request(base + "/", {}, "secret", 2, 5);
    // Trusting the certificate's own file for this request lets the same post through; the handler
    // then runs once.
    trusted.caFile = (home.path() / "cert.pem").string();
    std::optional<HttpResponse> response = HttpClient::post(trusted, &error);
    ASSERT_TRUE(response.has_value()) << error.localizedDescription();
    EXPECT_EQ(response->body, "success");
    EXPECT_EQ(reached, 1);
}

TEST(HttpClient, AReplyOfAGivenLengthArrivesWholeInOneBufferOfItsSize) {
    LoopbackServer server;
    // Over five million bytes, with a letter every 4093 bytes, so a piece that arrived out of
    // place would make the comparison fail.
    std::string sent(5'000'001, 'x');
    for (size_t i = 0; i < sent.size(); i += 4093) sent[i] = static_cast<char>('a' + i % 26);
    server->Post("/", [&](const httplib::Request&, httplib::Response& res) { res.set_content(sent, "text/xml"); });
    std::string base = server.start();
    Error error;
    std::optional<HttpResponse> response = HttpClient::post(request(base + "/", {}, "", 2, 10), &error);
    ASSERT_TRUE(response.has_value()) << error.localizedDescription();
    EXPECT_EQ(response->body, sent);
    // Grown piece by piece it would sit in a buffer up to twice its size, after a copy at each step.
    EXPECT_LT(response->body.capacity(), sent.size() + sent.size() / 10);
}

TEST(HttpClient, ALengthTheReplyDoesNotKeepIsAFailureNotAnAllocation) {
    // Lengths past any reply of ours, and one the body falls short of: each is a failed request.
    for (const char* length : {"99999999999999999", "4000000000", "1000"}) {
        SCOPED_TRACE(length);
        test::LoopbackListener listener;
        // The peer reads the request once, sends a reply whose header claims the given length but
        // carries five bytes, and then closes. MSG_NOSIGNAL keeps a send to a client that already
        // left from raising SIGPIPE.
        std::thread peer([&] {
            int fd = listener.accept();
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nshort";
            (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        });
        Error error;
        std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
        EXPECT_FALSE(HttpClient::post(request(url, {}, "hello", 2, 5), &error).has_value());
        // Each length gives Failed, not TimedOut: the close ends the short body well within the
        // five-second timeout.
        EXPECT_EQ(error.code(), HttpClient::Failed) << error.localizedDescription();
        // Joined only after post returns, since the peer must accept and answer first.
        peer.join();
    }
}
