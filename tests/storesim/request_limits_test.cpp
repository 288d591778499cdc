// The loopback servers' HTTP side, as a client that sends too much or too slowly meets it: a body
// beyond the limit is refused without being kept, and slow clients lose their connections at the
// request's time limit while everyone else is answered.
#include "CardGateway.h"
#include "StoreServer.h"
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavlo;

namespace {

// One of the loopback servers, started with the given limits.
struct Served {
    std::string name;
    std::function<std::string(simhttp::RequestLimits)> start; // its URL
};

// Both servers, each kept alive by the test that starts it.
std::vector<Served> servers(std::shared_ptr<void>& holder) {
    return {
        {"storesim",
         [&holder](simhttp::RequestLimits limits) {
             storesim::StoreServer::Options options;
             options.limits = limits;
             auto server = std::make_shared<storesim::StoreServer>(options);
             server->start();
             holder = server;
             return server->url();
         }},
        {"gatewaysim",
         [&holder](simhttp::RequestLimits limits) {
             gatewaysim::CardGateway::Options options;
             options.limits = limits;
             auto gateway = std::make_shared<gatewaysim::CardGateway>(options);
             gateway->start();
             holder = gateway;
             return gateway->url();
         }},
    };
}

int portOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

using SteadyClock = std::chrono::steady_clock;

// What the server answered on the connection before it closed it (or the time was up).
std::string readAnswer(int fd, SteadyClock::time_point until) {
    std::string answer;
    char buffer[4096];
    while (SteadyClock::now() < until) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    return answer;
}

// Any answer at all from the server to a plain request.
std::optional<HttpResponse> ask(const std::string& url, double seconds) {
    HttpRequest request;
    request.url = url + "/details";
    request.headers = {{"Content-Type", "text/xml"}};
    request.body = "<tavloRequest/>";
    request.timeout = seconds;
    request.connectTimeout = seconds;
    return HttpClient::post(request);
}

} // namespace

// A 100 MB body (of a client that says its length) is answered 413, and the server goes on.
TEST(RequestLimitsTest, ABodyBeyondTheLimitIsRefused) {
    std::shared_ptr<void> holder;
    for (const Served& served : servers(holder)) {
        SCOPED_TRACE(served.name);
        const std::string url = served.start({});
        const size_t length = size_t(100) * 1024 * 1024;
        int fd = connectTo(portOf(url));
        ASSERT_GE(fd, 0);
        const std::string head = "POST /details HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                                 "Content-Length: " +
                                 std::to_string(length) + "\r\n\r\n";
        ASSERT_TRUE(sendAll(fd, head.data(), head.size()));
        const std::vector<char> piece(1024 * 1024, 'x');
        for (size_t sent = 0; sent < length; sent += piece.size())
            if (!sendAll(fd, piece.data(), piece.size())) break;
        const std::string answer = readAnswer(fd, SteadyClock::now() + std::chrono::seconds(10));
        close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
        std::optional<HttpResponse> after = ask(url, 5);
        ASSERT_TRUE(after);
        EXPECT_NE(after->status, 413);
    }
}

// Clients that send a request a byte at a time, more of them than the server has threads, lose
// their connections at the time limit; a till's request is answered meanwhile.
TEST(RequestLimitsTest, SlowClientsLeaveTheServerToOthers) {
    std::shared_ptr<void> holder;
    for (const Served& served : servers(holder)) {
        SCOPED_TRACE(served.name);
        simhttp::RequestLimits limits;
        limits.requestSeconds = 1;
        const std::string url = served.start(limits);
        std::vector<int> slow;
        for (int i = 0; i < 16; ++i) {
            int fd = connectTo(portOf(url));
            ASSERT_GE(fd, 0);
            slow.push_back(fd);
        }
        // Each sends a byte of its request every tenth of a second, for as long as it may.
        std::atomic<bool> done{false};
        std::thread dribble([&] {
            const std::string request = "POST /details HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(400, 'a');
            for (size_t at = 0; !done && at < request.size(); ++at) {
                for (int fd : slow) send(fd, &request[at], 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::optional<HttpResponse> answered = ask(url, 8);
        EXPECT_TRUE(answered) << "the server was unreachable";
        // Every slow client's connection is closed by the server.
        const SteadyClock::time_point until = SteadyClock::now() + std::chrono::seconds(8);
        for (int fd : slow) EXPECT_EQ(readAnswer(fd, until).find("HTTP/1.1 200"), std::string::npos);
        for (int fd : slow) {
            char byte = 0;
            EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "a slow client kept its connection";
        }
        done = true;
        dribble.join();
        for (int fd : slow) close(fd);
    }
}

// The record of requests a test reads back keeps the last ones only; the counts are of all.
// Slow clients that come back as soon as they lose their connection, more of them than a pool of
// threads would have, each holding a connection for as long as the limit lets it: a till's
// request is answered all the same, long before any slow one is let go.
TEST(RequestLimitsTest, SlowClientsThatComeBackLeaveTheServerToOthers) {
    std::shared_ptr<void> holder;
    for (const Served& served : servers(holder)) {
        SCOPED_TRACE(served.name);
        simhttp::RequestLimits limits;
        limits.requestSeconds = 60;
        const std::string url = served.start(limits);
        std::atomic<bool> done{false};
        std::vector<std::thread> slow;
        for (int i = 0; i < 32; ++i)
            slow.emplace_back([&] {
                const std::string head = "POST /details HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                while (!done) {
                    int fd = connectTo(portOf(url));
                    if (fd < 0) return;
                    for (size_t at = 0; !done && at < head.size(); ++at) {
                        if (send(fd, &head[at], 1, MSG_NOSIGNAL) != 1) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    // Then a byte now and then, until the server closes the connection.
                    for (char byte = 0; !done && recv(fd, &byte, 1, MSG_DONTWAIT) != 0;) {
                        if (send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    close(fd);
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int till = 0; till < 3; ++till) {
            std::optional<HttpResponse> answered = ask(url, 10);
            EXPECT_TRUE(answered) << "a till's request was not answered while slow clients held the server";
        }
        done = true;
        for (std::thread& client : slow) client.join();
    }
}

TEST(RequestLimitsTest, TheRecordOfRequestsIsBounded) {
    storesim::StoreServer::Options options;
    options.requestsKept = 2;
    storesim::StoreServer server(options);
    server.start();
    HttpRequest request;
    request.url = server.url();
    request.headers = {
        {"Content-Type", "text/xml"}, {"from", "1"}, {"store", "1"}, {"authorization", "secret"}, {"uid", "dev-1"}};
    for (const char* kind : {"getCustomers", "getOrders", "getOrderData"}) {
        request.body = std::string("<tavloRequest><") + kind + "/></tavloRequest>";
        ASSERT_TRUE(HttpClient::post(request));
    }
    const std::vector<storesim::ReceivedRequest> kept = server.requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].kind, "getOrders");
    EXPECT_EQ(kept[1].kind, "getOrderData");
    EXPECT_EQ(server.requestCount("getCustomers"), 1u);

    gatewaysim::CardGateway::Options none;
    none.requestsKept = 0;
    gatewaysim::CardGateway gateway(none);
    gateway.start();
    HttpRequest query;
    query.url = gateway.detailsUrl();
    query.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    query.body = "UserName=merchant1&Password=secret&BeginDt=2020-01-01T00:00:00&EndDt=2030-01-01T00:00:00";
    ASSERT_TRUE(HttpClient::post(query));
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(gateway.requestCount("TrxDetail"), 1u);
}

// Large bodies sent together hold no more than the room the server gives bodies: one beyond it
// waits until a body before it is answered and its room given back, and is answered then; one
// whose time is up first is refused with 503 (its body thrown away), and the server goes on. A
// small body that fits beside is answered meanwhile.
TEST(RequestLimitsTest, BodiesBeyondTheirRoomWaitForItOrAreRefused) {
    struct Case {
        const char* name;
        double requestSeconds;
        int beyond; // the status of the body beyond the room
    };
    for (const Case& c : {Case{"waits", 60, 200}, Case{"refused", 1, 503}}) {
        SCOPED_TRACE(c.name);
        storesim::StoreServer::Options options;
        options.hangSeconds = 60; // a held request is held until released
        options.limits.bodyRoom = 64 * 1024;
        options.limits.requestSeconds = c.requestSeconds;
        storesim::StoreServer server(options);
        server.start();
        auto post = [&](const char* kind, size_t size) {
            HttpRequest request;
            request.url = server.url();
            request.headers = {{"Content-Type", "text/xml"},
                               {"from", "1"},
                               {"store", "1"},
                               {"authorization", "secret"},
                               {"uid", "dev-1"}};
            request.body = std::string("<tavloRequest><") + kind + "><areaLocationId>" + std::string(size, 'a') +
                           "</areaLocationId></" + kind + "></tavloRequest>";
            request.timeout = 60;
            return HttpClient::post(request);
        };
        auto statusOf = [](std::future<std::optional<HttpResponse>>& answer) {
            std::optional<HttpResponse> got = answer.get();
            return got ? got->status : 0;
        };
        server.setFault("getOrders", storesim::Fault::HoldUntilReleased, 1);
        auto first = std::async(std::launch::async, [&] { return post("getOrders", 40 * 1024); });
        for (int i = 0; i < 2000 && server.heldCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.heldCount(), 1u);
        auto beyond = std::async(std::launch::async, [&] { return post("getOrders", 40 * 1024); });
        for (int i = 0; i < 2000 && server.waitingForRoom() == 0 && c.beyond == 200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::optional<HttpResponse> small = post("getCustomers", 16);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->status, 200);
        if (c.beyond == 200) {
            EXPECT_EQ(server.waitingForRoom(), 1u);
            server.release();
            EXPECT_EQ(statusOf(first), 200);
            EXPECT_EQ(statusOf(beyond), 200);
        } else {
            EXPECT_EQ(statusOf(beyond), 503);
            EXPECT_EQ(server.requestCount("getOrders"), 0u); // not taken in
            server.release();
            EXPECT_EQ(statusOf(first), 200);
        }
        EXPECT_EQ(server.bodyRoomTaken(), 0u);
        EXPECT_EQ(post("getOrders", 40 * 1024)->status, 200);
    }
}
