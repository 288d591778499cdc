// A pad in gateway mode starts again with orders the store server holds: the first visit of the
// orders main screen after the sign-in shows them, open and closed.
#include "LoginScreen.h"
#include "core/order/Order.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/shell/OrdersMainController.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/StartupScreens.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/ui/Golden.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;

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
        delegate->setFreeSpaceReader([] { return uint64_t{8} << 30; });
        s.h.app().setDelegate(delegate);
        s.h.app().launch();
        s.h.runUntilIdle();
        auto* login = dynamic_cast<LoginViewController*>(&s.h.visibleController());
        ASSERT_NE(login, nullptr) << s.alertText();
        s.h.type(*login->textNumber(), "1001");
        s.h.tap("Login");
        s.h.runUntilIdle();
        ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
        // The orders main screen, pushed after the sign-in: in the root pane on a pad.
        NavigationController* pane = delegate->rootViewController()
                                         ? delegate->rootViewController()->navigationController()
                                         : dynamic_cast<NavigationController*>(s.h.window().rootViewController());
        auto* main = pane ? dynamic_cast<OrdersMainController*>(pane->topViewController()) : nullptr;
        ASSERT_NE(main, nullptr);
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

} // namespace
} // namespace tavlo::screens
