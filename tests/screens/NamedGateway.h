#pragma once

#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "core/util/Utils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/Label.h"
#include "screens/common/ActivityIndicator.h"
#include "support/StoreFixture.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <cstdio>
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
        name(store, server.url());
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

    // The store lists the gateway at `url` as its terminal "Back office".
    static void name(tavlo::test::StoreFixture& store, const std::string& url) {
        ManagedObjectPtr office = store.addTerminal("T9", std::string("9"));
        office->setValue("name", "Back office");
        office->setValue("networkName", Utils::unformatURL(url).value_or(""));
        office->setValue("disabled", false);
        store.save();
    }

    // The seconds the wait says it waited for the gateway, or -1.
    static int waited() {
        std::shared_ptr<ui::View> overlay = ActivityIndicator::overlay();
        auto* label = overlay ? dynamic_cast<ui::Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
        int seconds = -1;
        if (!label || std::sscanf(label->text().value_or("").c_str(), "Waiting for Back office to answer (%d s) ...",
                                  &seconds) != 1)
            return -1;
        return seconds;
    }

    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 8}};
};

} // namespace tavlo::screens::test
