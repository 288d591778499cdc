// Failures of the paper a guest or a kitchen waits for, as the person at the terminal meets them:
// a receipt printer that refuses or cuts a receipt, a mail relay that refuses an e-mailed one,
// and a kitchen ticket that did not print after a send. Each says so on the screen and offers
// what can be done from there.
#include "DemoStore.h"
#include "DetailsTerminal.h"
#include "FailingReceiptPrinter.h"
#include "KitchenPrinters.h"
#include "OrderScreenTerminal.h"
#include "PayTerminal.h"
#include "RunUntil.h"
#include "StoreCatalogue.h"
#include "StoreServer.h"

#include "core/session/DBHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "printing/EscPosPrinter.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPrinter.h"
#include "support/RecordingAnnouncer.h"
#include "support/SupportServiceFake.h"
#include "support/TempHome.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tavlo::screens::test {
namespace {

using Buttons = std::vector<std::string>;

constexpr const char* kCut = "The printer did not take the whole receipt, verify printer is on and has paper";

// A line not sent yet of an item the kitchen makes (its recipe).
SelectionPtr kitchenLine(OrderScreenTerminal& t, const std::string& name, const std::string& recipeId) {
    SelectionPtr line = t.line(name, 1200);
    line->setRecipeId(recipeId);
    line->setNewQuantity(1);
    return line;
}

// A new quick sale back from its menu screen with the lines.
OrderViewController& quickSaleFor(OrderScreenTerminal& t, const std::vector<SelectionPtr>& lines) {
    OrderViewController& screen = t.open();
    for (const SelectionPtr& line : lines) screen.order()->addSelection(line, t.session.get());
    t.h.tapBack();
    t.h.runUntilIdle();
    return screen;
}

// A new quick sale back from its menu screen, with one burger.
OrderViewController& quickSale(OrderScreenTerminal& t) { return quickSaleFor(t, {t.line("Burger", 500)}); }

bool hasLine(const std::vector<std::string>& calls, const std::string& text) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& call) { return call.find(text) != std::string::npos; });
}

TEST(ReceiptFailures, AReceiptThePrinterRefusedOrCutSaysWhyAndPrintsAgainFromTheAlert) {
    for (const ReceiptPrinterFault& c : receiptPrinterFaults()) {
        SCOPED_TRACE(c.printer);
        OrderScreenTerminal t;
        FailingReceiptPrinter failing(c);
        t.session->setPrinterStream(failing.printer);
        quickSale(t);
        t.h.tap("Print");
        t.h.runUntilIdle();
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().title(), "Unable to print receipt");
        EXPECT_EQ(t.h.frontAlert().message(), c.reason);
        EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Buttons{"OK", "Reprint"}));

        // Reprint on the same printer fails the same way and says so again; once the printer is
        // back (here: at its new address), Reprint prints the receipt.
        t.h.clickAlert("Reprint");
        t.h.runUntilIdle();
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().title(), "Unable to print receipt");
        failing.mend();
        t.h.clickAlert("Reprint");
        t.h.runUntilIdle();
        EXPECT_FALSE(t.h.hasAlert());
        const std::vector<std::string> printed = failing.good.jobs(1);
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_NE(printed[0].find("Burger"), std::string::npos);
    }
}

TEST(ReceiptFailures, ACustomerCopyThePrinterCutIsReprintedBeforeThePayScreenGoes) {
    PayTerminal t;
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    t.open();
    t.printer->failWrites = true;
    t.h.tap("$20");
    t.h.tap("Process");
    t.h.runUntilIdle();
    // The change first, then the slip's failure; the screen stays until the slip is settled.
    while (t.h.hasAlert() && t.h.frontAlert().title() != "Unable to print receipt") {
        t.h.clickAlert(0);
        t.h.runUntilIdle();
    }
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), kCut);
    EXPECT_EQ(t.finished, 0);
    t.printer->failWrites = false;
    t.h.clickAlert("Reprint");
    t.h.runUntilIdle();
    t.acknowledgeAlerts(); // the change due, under it
    for (const std::string& shown : t.alertTexts)
        EXPECT_EQ(shown.find("Unable to print receipt"), std::string::npos) << shown;
    EXPECT_EQ(std::count(t.printer->calls.begin(), t.printer->calls.end(), "open"), 3)
        << "drawer, the cut copy, the reprint";
    EXPECT_EQ(t.finished, 1);
}

// The mail relay of the support service, refusing every mail.
struct RefusingRelay {
    RefusingRelay() {
        UserDefaults::standardUserDefaults().setObject(std::string("device-1"), "device_id");
        relay.setMailStatus(500);
    }
    tavlo::test::TempHome home;
    tavlo::test::SupportServiceFake relay{home.path()};
};

TEST(ReceiptFailures, AnEmailedReceiptTheRelayRefusedSaysSoAndOffersToPrintIt) {
    OrderScreenTerminal t;
    RefusingRelay relay;
    t.setParam("EMAIL_FROM", "receipts@bistro.example");
    OrderViewController& screen = quickSale(t);
    screen.email(std::string("rosa@guest.example"));
    t.h.runUntilIdle();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().title(), "Unable to e-mail receipt");
    EXPECT_NE(t.h.frontAlert().message()->find("Would you like the receipt printed instead?"), std::string::npos);
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Buttons{"OK", "Print"}));
    t.h.clickAlert("Print");
    t.h.runUntilIdle();
    EXPECT_FALSE(t.h.hasAlert());
    EXPECT_TRUE(hasLine(t.printer->calls, "Burger"));
}

TEST(ReceiptFailures, APaySlipTheRelayRefusedIsPrintedInsteadBeforeThePayScreenGoes) {
    PayTerminal t;
    RefusingRelay relay;
    t.setParam("EMAIL_CUSTOMER_RECEIPTS", "YES");
    t.setParam("EMAIL_FROM", "receipts@bistro.example");
    t.store.addCashIn(t.store.row("CashDrawer", "cashDrawerId", "D1"), t.pat);
    t.store.save();
    t.open();
    t.h.tap("$20");
    t.h.tap("Process");
    t.h.runUntilIdle();
    while (t.h.hasAlert() && t.h.frontAlert().title() != "Question") {
        t.h.clickAlert(0);
        t.h.runUntilIdle();
    }
    ASSERT_TRUE(t.h.hasAlert());
    t.h.clickAlert("Email");
    t.h.runUntilIdle();
    t.screen->emailCustomerReceipt(std::string("rosa@guest.example")); // the address typed
    t.h.runUntilIdle();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().title(), "Unable to e-mail receipt");
    EXPECT_EQ(t.finished, 0);
    const auto opened = std::count(t.printer->calls.begin(), t.printer->calls.end(), "open");
    t.h.clickAlert("Print");
    t.h.runUntilIdle();
    EXPECT_EQ(std::count(t.printer->calls.begin(), t.printer->calls.end(), "open"), opened + 1);
    EXPECT_EQ(t.finished, 1);
}

TEST(ReceiptFailures, ALiteSendWhoseKitchenTicketFailedSaysTheOrderWentAndPrintsTheTicketAgain) {
    OrderScreenTerminal t;
    tavlo::test::RecordingAnnouncer kitchen;
    kitchen.failWith(Error("Kitchen", -1, "Unable to connect. Take ticket to printer Grill"));
    quickSale(t);
    t.h.tap("Send");
    t.h.runUntilIdle();
    EXPECT_EQ(t.sender->orders.size(), 1u) << "the order went";
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(),
              "Sent, but the kitchen ticket did not print: Unable to connect. Take ticket to printer Grill");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Buttons{"OK", "Print ticket again"}));

    // Again: the whole order, every unit, though all of it was sent, on the printer that failed.
    t.h.clickAlert("Print ticket again");
    t.h.runUntilIdle();
    const auto tickets = kitchen.tickets();
    ASSERT_EQ(tickets.size(), 2u);
    EXPECT_EQ(tickets[1].newUnits, std::vector<int32_t>{1});
    EXPECT_EQ(tickets[1].printers, Buttons{"Kitchen"});
    ASSERT_TRUE(t.h.hasAlert()) << "still failing, and it says so";
    t.h.clickAlert("OK");
    t.h.runUntilIdle();
    EXPECT_FALSE(t.h.hasAlert());
}

constexpr const char* kTicketFailed =
    "Sent, but the kitchen ticket did not print: Unable to connect. Take ticket to printer Grill";

// Every way an order goes out tells a ticket that did not print as Send does: the order went, and
// the ticket can be printed again.
TEST(ReceiptFailures, EveryPathThatSendsAnOrderTellsAKitchenTicketThatDidNotPrint) {
    struct Case {
        const char* path;
        std::function<void(DetailsTerminal&, OrderViewController&)> send;
    };
    const Case cases[] = {
        {"Pay",
         [](DetailsTerminal& t, OrderViewController& screen) {
             ui::InterfaceRegistry::shared().addController(OrderTaskScreen::kPayInterface,
                                                           [] { return std::make_shared<ui::ViewController>(); });
             screen.pay();
             t.h.runUntilIdle();
         }},
        {"E-mail",
         [](DetailsTerminal& t, OrderViewController& screen) {
             t.setParam("EMAIL_FROM", "receipts@bistro.example");
             screen.email(std::string("rosa@guest.example"));
             t.h.runUntilIdle();
         }},
        {"the order details' Split",
         [](DetailsTerminal& t, OrderViewController& screen) {
             t.h.tap(dynamic_cast<ui::Button&>(*screen.navigationItem().titleView()));
             t.h.runUntilIdle();
             t.h.tap("Split");
             t.h.runUntilIdle();
         }},
        {"Close, a staff meal fully comped",
         [](DetailsTerminal& t, OrderViewController& screen) {
             for (const SelectionPtr& line : screen.order()->activeSelections()) {
                 line->setCompName(std::string("Staff meal"));
                 line->setCompBy(std::string("U-ANN"));
                 line->setCompPercent(10000);
             }
             screen.refresh();
             t.h.tap("Close");
             t.h.runUntilIdle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DetailsTerminal t;
        tavlo::test::RecordingAnnouncer kitchen;
        kitchen.failWith(Error("Kitchen", -1, "Unable to connect. Take ticket to printer Grill"), {"Grill"});
        RefusingRelay relay;
        relay.relay.setMailStatus(200);
        t.storedOrder({t.line("Soup", 650)});
        OrderViewController& screen = t.open(std::string("O-1"), std::string("L1"));
        screen.order()->addSelection(t.newLine("Burger", 1200), t.session.get());
        c.send(t, screen);
        ASSERT_EQ(t.sender->orders.size(), 1u) << "the order went";
        ASSERT_EQ(kitchen.tickets().size(), 1u);
        EXPECT_EQ(kitchen.tickets()[0].newUnits, (std::vector<int32_t>{0, 1})) << "the burger not sent before";
        ASSERT_TRUE(t.h.hasAlert());
        EXPECT_EQ(t.h.frontAlert().message(), kTicketFailed);
        EXPECT_EQ(t.h.frontAlert().buttonTitles(), (Buttons{"OK", "Print ticket again"}));
        t.h.clickAlert("Print ticket again");
        t.h.runUntilIdle();
        ASSERT_EQ(kitchen.tickets().size(), 2u);
        EXPECT_EQ(kitchen.tickets()[1].printers, Buttons{"Grill"});
        ui::InterfaceRegistry::shared().remove(OrderTaskScreen::kPayInterface);
    }
}

// The grill is off while the bar prints: the order's ticket for the grill comes out on the
// terminal's printer with the notice, and printing it again, once the grill is back, prints it
// on the grill alone. The bar has the lager once.
TEST(ReceiptFailures, PrintTicketAgainPrintsOnlyOnThePrintersThatDidNotPrint) {
    OrderScreenTerminal t;
    KitchenPrinters kitchen(t.store);
    kitchen.add("Bar", {"R-LAGER"});
    kitchen.add("Grill", {"R-BURGER"}, true);
    quickSaleFor(t, {kitchenLine(t, "Burger", "R-BURGER"), kitchenLine(t, "Lager", "R-LAGER")});
    t.h.tap("Send");
    t.h.runUntilIdle();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(),
              "Sent, but the kitchen ticket did not print: Unable to connect. Take ticket to printer Grill (Unable "
              "to connect to printer, verify printer is on)");
    EXPECT_TRUE(hasLine(t.printer->calls, "Unable to print to Grill")) << "the ticket to take over";

    kitchen.bringUp("Grill");
    t.h.clickAlert("Print ticket again");
    t.h.runUntilIdle();
    EXPECT_FALSE(t.h.hasAlert());
    const std::vector<std::string> grill = kitchen.tickets("Grill", 1);
    ASSERT_EQ(grill.size(), 1u);
    EXPECT_NE(grill[0].find("\n1-Burger \n"), std::string::npos) << grill[0];
    const std::vector<std::string> bar = kitchen.tickets("Bar", 1);
    ASSERT_EQ(bar.size(), 1u) << "the bar printed its ticket once";
    EXPECT_NE(bar[0].find("\n1-Lager \n"), std::string::npos) << bar[0];
}

// A lite Close hands the order over with what was not sent yet, and the kitchen gets its ticket:
// a fully comped staff meal is cooked.
TEST(ReceiptFailures, ALiteCloseSendsTheUnsentLinesToTheKitchen) {
    OrderScreenTerminal t;
    KitchenPrinters kitchen(t.store);
    kitchen.add("Grill", {"R-BURGER"});
    SelectionPtr meal = kitchenLine(t, "Burger", "R-BURGER");
    meal->setCompName(std::string("Staff meal"));
    meal->setCompBy(std::string("U-ANN"));
    meal->setCompPercent(10000);
    quickSaleFor(t, {meal});
    t.h.tap("Close");
    t.h.runUntilIdle();
    EXPECT_FALSE(t.h.hasAlert()) << t.h.frontAlert().message().value_or("");
    ASSERT_EQ(t.sender->orders.size(), 1u);
    EXPECT_FALSE(t.onScreen());
    const std::vector<std::string> grill = kitchen.tickets("Grill", 1);
    ASSERT_EQ(grill.size(), 1u);
    EXPECT_NE(grill[0].find("\n1-Burger \n"), std::string::npos) << grill[0];
}

// Gateway mode: the store server prints the kitchen's tickets, and its grill is off; its answer
// to the send warns of it. The order went, and the screen says so as a lite terminal tells its
// own ticket's failure; the terminal has nothing of its own to print again.
TEST(ReceiptFailures, AGatewaySendTellsTheServersWarningOfAKitchenTicketThatDidNotPrint) {
    OrderScreenTerminal t(false);
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(std::string("1"), "store_id");
    defaults.setObject(std::string("secret"), "password");
    storesim::StoreServer server{{"1", "secret", 5}};
    storesim::DemoStore demo;
    demo.printers = {{"grill", "127.0.0.1:" + std::to_string(tavlo::test::LoopbackListener::closedPort())}};
    server.setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1")));
    server.start();
    CommHelper::setGateway(server.url());
    std::shared_ptr<OrderHandler> handler =
        OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 600, false);
    OrderSender::install(AppShell::orderSender());

    OrderViewController& screen = quickSaleFor(t, {kitchenLine(t, "Soup of the day", "RC-SOUP")});
    const std::string remoteId = screen.order()->remoteId().value_or("");
    t.h.tap("Send");
    ASSERT_TRUE(runUntil(t.h, [&] { return t.h.hasAlert(); })) << "the store server never answered";
    const std::string said = t.h.frontAlert().message().value_or("");
    EXPECT_EQ(said.rfind("Sent, but the kitchen ticket did not print: ", 0), 0u) << said;
    EXPECT_NE(said.find("Grill"), std::string::npos) << "the server names its printer: " << said;
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), Buttons{"OK"});
    EXPECT_TRUE(server.order(remoteId).has_value()) << "the server keeps the order";
    EXPECT_FALSE(t.onScreen()) << "the order went: the screen leaves";
    t.h.clickAlert("OK");
    t.h.runUntilIdle();

    OrderSender::install(nullptr);
    OrderHandler::releaseInstance();
    server.stop();
    CommHelper::setGateway(std::nullopt);
}

} // namespace
} // namespace tavlo::screens::test
