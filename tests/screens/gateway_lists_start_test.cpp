// A terminal in gateway mode starts again with orders the store server holds: the first visit of
// the orders main screen after the sign-in shows them, open and closed. A later visit shows the
// orders the terminal holds at once and the server's when its answer comes, which the window does
// not wait for.
#include "LoginScreen.h"
#include "RunUntil.h"
#include "StoreServer.h"
#include "core/order/Order.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/shell/OrdersMainController.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/StartupScreens.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/ui/Golden.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo::screens {
namespace {

using namespace ui;

// The terminal launched with `delegate` and the manager signed in: the orders main screen, pushed
// after the sign-in (in the root pane on a pad); null, with the test failed, when it did not come.
OrdersMainController* launchAndSignIn(test::LoginScreen& s, TavloMobileAppDelegate& delegate) {
    delegate.setFreeSpaceReader([] { return uint64_t{8} << 30; });
    s.h.app().setDelegate(delegate.shared_from_this());
    s.h.app().launch();
    s.h.runUntilIdle();
    auto* login = dynamic_cast<LoginViewController*>(&s.h.visibleController());
    if (!login) return nullptr;
    s.h.type(*login->textNumber(), "1001");
    s.h.tap("Login");
    if (!test::runUntilAnswered(s.h)) return nullptr;
    if (s.h.hasAlert()) return nullptr;
    NavigationController* pane = delegate.rootViewController()
                                     ? delegate.rootViewController()->navigationController()
                                     : dynamic_cast<NavigationController*>(s.h.window().rootViewController());
    return pane ? dynamic_cast<OrdersMainController*>(pane->topViewController()) : nullptr;
}

TEST(GatewayListsAtStart, TheFirstVisitShowsTheOrdersTheTerminalHolds) {
    for (DeviceIdiom idiom : {DeviceIdiom::Tablet, DeviceIdiom::Phone}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Tablet ? "pad" : "phone");
        test::LoginScreen s({idiom, false, {{"HH_IGNORE_TERMINAL_INFO", "YES"}, {"IPHONE_STORE_ID", "1"}}});
        registerOrderListScreens(); // the real "OrdersView" in place of the stand-in
        ManagedObjectPtr batch = s.store.addStoreBatch("B-1", Date::now().addingSeconds(-3600), std::nullopt);
        for (auto [id, name, closed] :
             {std::tuple{"O-1", "Window seat", false}, std::tuple{"O-2", "Bar stool", true}}) {
            ManagedObjectPtr row = s.store.addOrder(id, s.row("User", "userId", "U-ANN"));
            row->setValue("name", std::string(name));
            row->setValue("type", std::string("dineIn"));
            row->setValue("created", Date::now().addingSeconds(-600));
            row->setToOne("storeBatch", batch);
            if (closed) row->setValue("closed", Date::now().addingSeconds(-60));
        }
        s.store.save();
        for (const char* id : {"O-1", "O-2"}) {
            Order held(*s.store->fetchFirst("Order", "remoteId == %@", std::string(id)), s.store.context().get());
            Error error;
            ASSERT_TRUE(
                OrderHandler::getInstance()->sendOrder(held, std::string("U-ANN"), s.store.context().get(), &error))
                << error.localizedDescription();
        }

        auto delegate = std::make_shared<TavloMobileAppDelegate>();
        OrdersMainController* main = launchAndSignIn(s, *delegate);
        ASSERT_NE(main, nullptr) << s.alertText();
        auto shownRows = [&] {
            TableView& list = *s.h.viewsOf<TableView>().front();
            return list.dataSource()->numberOfRows(list, 0);
        };
        ui::test::writeTestPicture(render::snapshot(s.h.window(), s.h.window().bounds().size),
                                   idiom == DeviceIdiom::Tablet ? "gateway_open_list_pad" : "gateway_open_list_phone");
        EXPECT_EQ(shownRows(), 1) << "the open order at once";
        s.h.pickSegment(*main->segmentedControl(), "Closed");
        EXPECT_EQ(shownRows(), 1) << "the closed order at once";
        delegate->waitForBackgroundWork();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
    }
}

TEST(GatewayListsAtStart, AVisitShowsTheHeldOrdersAtOnceAndTheServersWhenItAnswers) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Tablet ? "pad" : "phone");
        // A server that does not answer is given up after two seconds.
        test::LoginScreen s(
            {idiom,
             false,
             {{"HH_IGNORE_TERMINAL_INFO", "YES"}, {"IPHONE_STORE_ID", "1"}, {"TS_SOCKET_CONNECT_TIMEOUT", "2000"}}});
        registerOrderListScreens();
        ManagedObjectPtr batch = s.store.addStoreBatch("B-1", Date::now().addingSeconds(-3600), std::nullopt);
        ManagedObjectPtr ann = s.row("User", "userId", "U-ANN");
        ManagedObjectPtr held = s.store.addOrder("O-1", ann);
        held->setValue("name", std::string("Window seat"));
        held->setValue("created", Date::now().addingSeconds(-600));
        held->setToOne("storeBatch", batch);
        s.store.save();
        Error error;
        Order window(*held, s.store.context().get());
        ASSERT_TRUE(
            OrderHandler::getInstance()->sendOrder(window, std::string("U-ANN"), s.store.context().get(), &error))
            << error.localizedDescription();

        auto delegate = std::make_shared<TavloMobileAppDelegate>();
        OrdersMainController* main = launchAndSignIn(s, *delegate);
        ASSERT_NE(main, nullptr) << s.alertText();
        auto openList = [&] { return dynamic_cast<OrdersOpenViewController*>(main->activeViewController()); };
        // The orders' names the open list shows, sorted.
        auto shownNames = [&] {
            std::vector<std::string> names;
            for (Label* label : s.h.viewsOf<Label>())
                if (label->tag() == OrdersOpenViewController::kNameTag && label->text() && openList() &&
                    label->isDescendantOf(*openList()->view()))
                    names.push_back(*label->text());
            std::sort(names.begin(), names.end());
            return names;
        };
        using Names = std::vector<std::string>;
        EXPECT_EQ(shownNames(), Names{"Window seat"});

        // The server does not answer: the list comes back at once with what the terminal holds,
        // and says so in the person's words once the server is given up.
        s.server.setFault("getOrders", storesim::Fault::Hang, 1);
        s.h.pickSegment(*main->segmentedControl(), "Closed");
        s.h.pickSegment(*main->segmentedControl(), "Open"); // its second visit asks the server
        EXPECT_FALSE(s.h.hasAlert()) << s.alertText();
        ASSERT_NE(openList(), nullptr);
        EXPECT_TRUE(openList()->isRefreshing());
        EXPECT_EQ(shownNames(), Names{"Window seat"}) << "the held order while the server is asked";
        ASSERT_TRUE(test::runUntil(s.h, [&] { return s.h.hasAlert(); }));
        EXPECT_EQ(s.alertText(), "Alert / The store server did not answer. Check that it is running, then try again.");
        s.h.clickAlert(0);
        EXPECT_EQ(shownNames(), Names{"Window seat"}) << "kept";

        // Another terminal took an order meanwhile: it shows once the server answered.
        Order patio(s.store.context().get());
        patio.setRemoteId(std::string("O-3"));
        patio.setName(std::string("Patio"));
        patio.setOrderType(OrderType::DineIn);
        patio.setServerId(std::string("U-ANN"));
        OrderDocument document(patio);
        ASSERT_TRUE(CommHelper::sendOrder(document, s.server.url(), std::string("U-ANN"), false, std::nullopt,
                                          std::nullopt, false, s.store.context().get(), &error))
            << error.localizedDescription();
        s.h.pickSegment(*main->segmentedControl(), "Closed");
        s.h.pickSegment(*main->segmentedControl(), "Open");
        ASSERT_TRUE(test::runUntil(s.h, [&] { return !openList()->isRefreshing(); }));
        EXPECT_FALSE(s.h.hasAlert()) << s.alertText();
        EXPECT_EQ(shownNames(), (Names{"Patio", "Window seat"}));
        ui::test::writeTestPicture(render::snapshot(s.h.window(), s.h.window().bounds().size),
                                   idiom == DeviceIdiom::Tablet ? "gateway_open_list_answered_pad"
                                                                : "gateway_open_list_answered_phone");
        delegate->waitForBackgroundWork();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
    }
}

} // namespace
} // namespace tavlo::screens
