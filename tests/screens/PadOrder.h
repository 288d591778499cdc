#pragma once

#include "LoginScreen.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/prompts/PromptScreens.h"
#include "screens/entry/menu/MenuScreens.h"
#include "screens/entry/menu/MenuViewController.h"
#include "screens/entry/options/OptionScreen.h"
#include "screens/entry/order/OrderViewController.h"
#include "screens/pay/PayViewController.h"
#include "screens/shell/DetailViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/MenuRows.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavlo::screens::test {

// A configured pad terminal (T1 "Front") of the small store, started by its application
// delegate, with the real order, menu and pay screens, a menu "Appetizers" of Soup (5.00) and
// Nachos (4.50), and Ann (1001) signed in with the rights to take, send and pay orders.
class PadOrder {
public:
    // `screen`: the display shows less than the pad's screen (held upright).
    explicit PadOrder(bool lite, std::optional<ui::Size> screen = std::nullopt)
        : s({ui::DeviceIdiom::Tablet, lite, {{"HH_IGNORE_TERMINAL_INFO", "YES"}}, false}) {
        if (screen) s.h.app().setScreenSize(*screen);
        DBHelper::saveStoreParam("IPHONE_STORE_ID", std::string("1"), s.store.context().get());
        for (const char* right : {"NEW_ORDER", "ADD_ITEM", "PAY", "CANCEL_ORDER", "CLOSE_ORDER", "QUICK_SALE"})
            s.row("Role", "roleId", "R-SERVER")->addTo("permissions", s.store.addPermission(right));
        s.store.addStoreBatch("B-1", Date::now().addingSeconds(-3600), std::nullopt);
        tavlo::test::MenuRows rows(s.store.context().get());
        ManagedObjectPtr menu = rows.menu("M1", "Appetizers");
        menu->setValue("sequence", 1);
        menu->setValue("disabled", false);
        ManagedObjectPtr section = rows.section("S1", menu);
        section->setValue("name", std::string("Hot Starters"));
        int32_t sequence = 0;
        for (auto [id, name, price] : {std::tuple{"I-SOUP", "Soup", 500}, std::tuple{"I-NACHOS", "Nachos", 450}}) {
            ManagedObjectPtr item = rows.item(id, name, price, rows.recipe(std::string("R-") + id, name), menu);
            item->setToOne("section", section);
            item->setValue("sequence", ++sequence);
        }
        s.store.save();
        for (const char* name : {OrderViewController::kInterfaceName})
            ui::InterfaceRegistry::shared().remove(name); // the real screen in place of the stand-in
        registerOptionScreens();
        registerPromptScreens();
        registerMenuScreens();
        registerOrderView();
        registerPayScreens();
        UserDefaults::standardUserDefaults().setBool(false, "menu_icons");
        AppShell::installPorts(); // orders go to the real order handler, as the program's do
        delegate->setFreeSpaceReader([] { return uint64_t{8} << 30; });
        s.h.app().setDelegate(delegate);
        s.h.app().launch();
        s.h.runUntilIdle();
        auto* login = dynamic_cast<LoginViewController*>(&s.h.visibleController());
        EXPECT_NE(login, nullptr);
        if (!login) return;
        s.h.type(*login->textNumber(), "1001");
        s.h.tap("Login");
        EXPECT_TRUE(runUntilAnswered(s.h));
        EXPECT_FALSE(s.h.hasAlert()) << s.alertText();
    }
    ~PadOrder() {
        delegate->waitForBackgroundWork();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
    }

    // A new quick sale, its order screen in the root pane (null when none came).
    OrderViewController* newQuickSale() {
        delegate->rootViewController()->loadOrder(std::nullopt);
        s.h.runUntilIdle();
        return order();
    }
    // A tap of the person's, and what follows it until the screens are idle.
    void tap(const std::string& title) {
        s.h.tap(title);
        s.h.runUntilIdle();
    }

    ui::NavigationController& rootPane() { return *delegate->rootViewController()->navigationController(); }
    ui::NavigationController& detailPane() { return *delegate->detailViewController()->navigationController(); }
    OrderViewController* order() { return dynamic_cast<OrderViewController*>(rootPane().topViewController()); }
    MenuViewController* menu() { return dynamic_cast<MenuViewController*>(detailPane().topViewController()); }
    ui::render::Bitmap picture() { return ui::render::snapshot(s.h.window(), s.h.window().bounds().size); }

    LoginScreen s;
    std::shared_ptr<TavloMobileAppDelegate> delegate = std::make_shared<TavloMobileAppDelegate>();
};

} // namespace tavlo::screens::test
