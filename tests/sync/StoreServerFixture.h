#pragma once

#include "StoreServer.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "support/LocalStoreScope.h"
#include "sync/exchange/CommHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tavlo::test {

// A local store in a fresh data directory with the terminal's credentials, and a store server
// for store "1" on a loopback port as the gateway. Real waits are kept to 1 second.
class StoreServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        setConfig("TS_SOCKET_CONNECT_TIMEOUT", "1000");
        storesim::StoreServer::Options options{"1", "secret", 5};
        options.requestsKept = 10'000; // every request a test here makes, for it to read back
        server = std::make_unique<storesim::StoreServer>(options);
        server->start();
        CommHelper::setGateway(server->url());
    }

    void TearDown() override {
        server->stop();
        CommHelper::setGateway(std::nullopt);
    }

    void setConfig(const std::string& key, const std::optional<std::string>& value) {
        DBHelper::saveStoreParam(key, value, context());
        store.save();
    }

    ObjectContext* context() const { return store.context().get(); }

    // A request of the store server's protocol from another device of the store (its "uid"
    // "pad"); the reply's body ("" without one).
    std::string ask(const std::string& request) {
        HttpRequest post;
        post.url = server->url();
        post.headers = {
            {"Content-Type", "text/xml"}, {"from", "1"}, {"store", "1"}, {"authorization", "secret"}, {"uid", "pad"}};
        post.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloRequest>" + request + "</tavloRequest>";
        std::optional<HttpResponse> response = HttpClient::post(post);
        return response ? response->body : "";
    }

    // A session of user u5 on the terminal's credentials.
    std::unique_ptr<Session> session() const {
        auto s = std::make_unique<Session>(context());
        s->setUserId("u5");
        return s;
    }

    LocalStoreScope store;
    std::unique_ptr<storesim::StoreServer> server;
};

} // namespace tavlo::test
