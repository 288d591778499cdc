#pragma once

#include "CardGateway.h"
#include "DemoStore.h"
#include "StoreServer.h"

namespace tavlo::screens::test {

// The demo restaurant as ./run serves it: its day closed, its card gateway on loopback, without
// the change announcements.
struct DemoRestaurant {
    DemoRestaurant() {
        gateway.start();
        demo.params = {{"HH_IGNORE_BROADCASTS", "YES"}};
        server.setStoreData(
            [store = demo](const storesim::StoreDataRequest& asked) { return store.reply(asked.deviceId); });
        server.setCardGateway(gateway.url(), "demo", "demo");
        server.start();
    }
    static storesim::StoreServer::Options dayClosed() {
        storesim::StoreServer::Options options{"demo", "demo"};
        options.dayOpen = false;
        return options;
    }

    gatewaysim::CardGateway gateway{{"demo", "demo", 5}};
    storesim::StoreServer server{dayClosed()};
    storesim::DemoStore demo;
};

} // namespace tavlo::screens::test
