#pragma once

#include "CardCharges.h"
#include "CardGateway.h"
#include "DemoStore.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "payments/Encryption.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavlo::screens::test {

// The tests of a till of the loopback store server: a terminal that is not its own till, whose
// gateway is the store server here (store "1", password "secret"), Wi-Fi up, its order handler
// posting to the server at once. A test sets up its terminal, then starts the till with what its
// server does besides keeping orders; the end of the test waits for the hand-overs still going
// and takes it all down.
class GatewayTillTest : public ::testing::Test {
protected:
    // `cardHangSeconds`: the longest wait of the card gateway's hanging reply.
    explicit GatewayTillTest(double cardHangSeconds = 5) : cards({"demo", "demo", cardHangSeconds}) {}

    struct Till {
        int interval = 600;      // seconds between the order handler's runs
        bool orderSender = true; // the order handler is the order sender the screens reach
        bool cards = false;      // the server charges cards at the loopback card gateway; the terminal has its key
        bool catalogue = false;  // the server knows the demo store: it prints and reports for its tills
    };

    void startTill(Till till) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        if (till.cards) {
            cards.start();
            server.setCardGateway(cards.url(), "demo", "demo");
        }
        if (till.catalogue)
            server.setCatalogue(storesim::StoreCatalogue::fromStoreData(storesim::DemoStore().reply("device-1")));
        server.start();
        CommHelper::setGateway(server.url());
        NetworkProbe::install(std::make_shared<WiFiUp>());
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), till.interval, false);
        if (till.orderSender) OrderSender::install(AppShell::orderSender());
        if (till.cards) {
            // The terminal has the store's key already: its first send is the one that charges.
            Encryption::getInstance().setKeyLength(2048);
            Encryption::getInstance().setPublicKey(storesim::CardCharges::publicKey());
        }
    }
    void TearDown() override {
        GatewaySend::waitForAll();
        OrderHandler::releaseInstance();
        NetworkProbe::install(nullptr);
        CommHelper::setGateway(std::nullopt);
        server.stop();
        cards.stop();
    }

    gatewaysim::CardGateway cards;
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
};

} // namespace tavlo::screens::test
