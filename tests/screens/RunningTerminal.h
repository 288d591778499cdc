/*
 * Runs the program's own app delegate inside a test harness, so screen tests go through the real
 * start-up and sign-in. The constructor installs the ports, launches the delegate and lets the
 * main loop settle. signIn, ordersMain and listed then drive and read the screens that follow. The
 * destructor waits for background work and sets the process-wide ports back to null, so the next
 * test starts without them. The harness is declared before the delegate, so it is built first.
 */
#pragma once

#include "DemoStore.h"
#include "RunUntil.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/OrdersMainController.h"
#include "screens/shell/OrdersOpenViewController.h"
#include "screens/shell/RootViewController.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/ui/Harness.h"
#include "sync/handlers/AppShell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavlo::screens::test {

// The program on the terminal's store: its delegate launched in a window of its own, the manager
// signed in.
class RunningTerminal {
public:
    explicit RunningTerminal(ui::DeviceIdiom idiom) : h(idiom) {
        AppShell::installPorts();
        // The reader always reports 8 GiB (8 << 30 bytes), so the launch sees the same free space
        // on any machine.
        delegate->setFreeSpaceReader([] { return uint64_t{8} << 30; });
        h.app().setDelegate(delegate);
        h.app().launch();
        h.runUntilIdle();
    }
    ~RunningTerminal() {
        // Background work must finish before the handlers end and the ports go, so that no thread
        // is still using them after that.
        delegate->waitForBackgroundWork();
        AppShell::endHandlers();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
    }
    void signIn() {
        // Expects the login screen to be the one showing.
        auto& login = h.visible<LoginViewController>();
        h.type(*login.textNumber(), std::to_string(storesim::DemoStore::kManagerNumber));
        h.tap("Login");
        // ASSERT_TRUE returns from signIn only, not from the test, so a caller that goes on after
        // a failed sign-in has to check for the fatal failure itself.
        ASSERT_TRUE(runUntilAnswered(h));
    }
    OrdersMainController* ordersMain() {
        // The orders screen is taken from the root view controller's navigation controller when
        // the delegate has one; otherwise the window's root must itself be a navigation
        // controller.
        auto* pane = delegate->rootViewController()
                         ? delegate->rootViewController()->navigationController()
                         : dynamic_cast<ui::NavigationController*>(h.window().rootViewController());
        return pane ? dynamic_cast<OrdersMainController*>(pane->topViewController()) : nullptr;
    }
    // The names the list now shown lists.
    std::vector<std::string> listed() {
        // Empty when the orders screen is missing or its active child is not the open list.
        auto* list =
            ordersMain() ? dynamic_cast<OrdersOpenViewController*>(ordersMain()->activeViewController()) : nullptr;
        std::vector<std::string> names;
        if (!list) return names;
        ui::TableView& table = list->tableView();
        // Rows without a cell, or whose cell has no label under kNameTag, are skipped; a label
        // with no text counts as an empty name.
        for (int section = 0; section < table.numberOfSections(); ++section)
            for (int row = 0; row < table.numberOfRows(section); ++row)
                if (ui::TableViewCell* cell = table.cellForRow({section, row}))
                    if (auto* label = dynamic_cast<ui::Label*>(cell->viewWithTag(OrdersOpenViewController::kNameTag)))
                        names.push_back(label->text().value_or(""));
        return names;
    }

    ui::test::Harness h;
    std::shared_ptr<TavloMobileAppDelegate> delegate = std::make_shared<TavloMobileAppDelegate>();
};

} // namespace tavlo::screens::test
