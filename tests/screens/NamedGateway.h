#pragma once

#include "HeldAnswer.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "support/StoreFixture.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <memory>
#include <string>

namespace tavlo::screens::test {

// The store server on loopback as the gateway, which the store lists as its terminal "Back office",
// the real order handler behind the hand-overs, Wi-Fi up, and a client that gives up on a silent
// gateway after the time given.
class NamedGateway {
public:
    explicit NamedGateway(tavlo::test::StoreFixture& store, const std::string& timeoutMilliseconds = "4000") {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        store.addStoreParam("TS_SOCKET_CONNECT_TIMEOUT", timeoutMilliseconds);
        server.start();
        nameTheGateway(store, server.url());
        CommHelper::setGateway(server.url());
        NetworkProbe::install(std::make_shared<WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 600, false);
        OrderSender::install(AppShell::orderSender());
    }
    ~NamedGateway() {
        GatewaySend::waitForAll();
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        server.stop();
    }

    // The seconds the wait says it waited for the gateway, or -1.
    static int waited() { return waitedFor("Back office"); }

    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 8}};
};

} // namespace tavlo::screens::test
