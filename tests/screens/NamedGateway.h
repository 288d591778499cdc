#pragma once

#include "HeldAnswer.h"
#include "SignedInTerminal.h"
#include "StoreServer.h"
#include "WiFiUp.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/InterfaceRegistry.h"
#include "screens/common/prompts/PromptScreens.h"
#include "screens/shell/OrdersMainController.h"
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

// The orders main screen of `t`, whose store names its gateway "Back office": Ann, who may open
// any drawer, opens "Till B" with No Sale.
inline std::shared_ptr<OrdersMainController> showOrdersForNoSale(SignedInTerminal& t) {
    registerOrderListScreens();
    registerPromptScreens();
    t.store.addStoreBatch("B1", Date::now().addingSeconds(-3600), std::nullopt);
    t.grant("U-ANN", "NO_SALE");
    nameTheGateway(t.store, t.server.url());
    auto main = std::dynamic_pointer_cast<OrdersMainController>(
        ui::InterfaceRegistry::shared().instantiate(OrdersMainController::kInterfaceName));
    main->setSession(t.session);
    main->setRoot(true);
    t.show(main);
    t.h.runUntilIdle();
    return main;
}

} // namespace tavlo::screens::test
