// The sign-in screen driven as a person drives it, on the small store against the store server on
// loopback: which screen a number or a card opens and with what, the alerts of what goes wrong,
// the disabled terminal, another terminal as the gateway, the receipt printer and the bar.
#include "HeldAnswer.h"
#include "LoginScreen.h"
#include "core/order/Order.h"
#include "devices/MSRMediator.h"
#include "devices/OrvanPrinter.h"
#include "devices/PrinterCardReader.h"
#include "platform/ui/render/Snapshot.h"
#include "support/LogLines.h"
#include "support/NetworkNamespace.h"
#include "support/ui/Golden.h"
#include "sync/handlers/OrderHandler.h"
#include "sync/handlers/StoreHandler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::LoginScreen;

// Posts the text the same way a card reader's data arrives, through the MSR notification.
void swipe(const std::string& card) {
    NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(card));
}

// The number field waiting for a key: its caret stands before the placeholder, not through it.
TEST(LoginScreenTest, TheCaretOfTheEmptyNumberStandsBeforeThePlaceholder) {
    LoginScreen s({});
    s.show();
    TextField& number = *s.login->textNumber();
    ASSERT_TRUE(number.becomeFirstResponder());
    s.h.runUntilIdle();
    render::Bitmap picture = render::snapshot(s.h.window(), s.h.window().bounds().size);
    EXPECT_TRUE(ui::test::matchesGolden(picture, "login_caret_phone"));
    // Nothing drawn over the placeholder's middle but its own grey ink.
    const Rect field = number.convertRect(number.bounds(), nullptr);
    // The caret's colour as red, green and blue in 0..1, each compared within 0.05.
    const Color caret(0xE5 / 255.0, 0x7E / 255.0, 0x31 / 255.0);
    // Scans one pixel column at the field's horizontal middle, skipping 4 points at the top and
    // bottom edges. No pixel there may match the caret colour.
    for (int y = static_cast<int>(field.minY()) + 4; y < static_cast<int>(field.maxY()) - 4; ++y) {
        const Color at = picture.colorAt(static_cast<int>(field.midX()), y);
        EXPECT_FALSE(std::abs(at.r() - caret.r()) < 0.05 && std::abs(at.g() - caret.g()) < 0.05 &&
                     std::abs(at.b() - caret.b()) < 0.05)
            << "the caret at " << y;
    }
}

// Gateway mode with the table layout module on. Bob's sign-in asks getOrders once and opens
// OrdersView as the root, without the layout. His session is valid and shares the login screen's
// printer stream.
TEST(LoginScreenTest, AValidNumberOpensTheOrdersMainScreenWhenTheGatewaySaysTheStoreIsOpen) {
    LoginScreen s({DeviceIdiom::Phone, false, {{"MODULE_TABLE_LAYOUT", "YES"}}});
    s.show();
    EXPECT_EQ(s.login->title(), "Corner Bistro");
    s.signIn("1002");

    ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
    test::SignedInStandIn* next = s.openedScreen();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->interfaceName(), "OrdersView");
    EXPECT_EQ(&s.h.visibleController(), next);
    EXPECT_TRUE(next->root);
    EXPECT_FALSE(next->layout); // Bob lacks LOGIN_INIT_TABLE_LAYOUT
    ASSERT_NE(next->session, nullptr);
    EXPECT_TRUE(next->session->isValid());
    EXPECT_EQ(next->session->userId(), "U-BOB");
    EXPECT_EQ(next->session->printerStream(), s.printer);
    EXPECT_EQ(s.server.requestCount("getOrders"), 1u);
    EXPECT_FALSE(ActivityIndicator::overlay());
}

// Whether the store is open comes from the local store batches in lite mode and from the getOrders
// reply in gateway mode. A closed store opens the administration only in lite mode or with
// HH_ALLOW_ADMIN.
TEST(LoginScreenTest, AClosedStoreOpensTheAdministrationWhereTheTerminalMayOpenIt) {
    const char* closedReply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloReply isOpen=\"false\"><success>OK</success></tavloReply>";
    struct Case {
        const char* what;
        bool lite;
        bool allowAdmin;
        bool storeOpen;
        std::string opens; // or the alert
    };
    const Case cases[] = {
        {"lite, store closed", true, false, false, "LiteAdminView"},
        {"lite, store open", true, false, true, "OrdersView"},
        {"gateway, store closed, HH_ALLOW_ADMIN", false, true, false, "LiteAdminView"},
        {"gateway, store closed", false, false, false,
         "Alert / Store is currently closed. A manager must open the store before taking orders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginScreen::Options options{DeviceIdiom::Phone, c.lite, {}};
        if (c.allowAdmin) options.values.push_back({"HH_ALLOW_ADMIN", "YES"});
        LoginScreen s(options);
        // An open batch has no end. The closed one started 86400 s (a day) ago and ended 3600 s
        // (an hour) ago.
        if (c.storeOpen) s.store.addStoreBatch("B-1", Date::now(), std::nullopt);
        else s.store.addStoreBatch("B-0", Date::now().addingSeconds(-86400), Date::now().addingSeconds(-3600));
        s.store.save();
        // The canned reply answers getOrders with isOpen="false".
        if (!c.lite) s.server.setCannedReply("getOrders", std::string(closedReply));
        s.show();
        s.signIn("1001");

        // alertText() joins title and message with " / ", so an expected value containing it marks
        // an alert case.
        if (c.opens.find(" / ") != std::string::npos) {
            EXPECT_EQ(s.alertText(), c.opens);
            EXPECT_EQ(s.openedScreen(), nullptr);
            continue;
        }
        ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
        ASSERT_NE(s.openedScreen(), nullptr);
        EXPECT_EQ(s.openedScreen()->interfaceName(), c.opens);
        // Lite mode decides from the local batches and never asks for orders.
        EXPECT_EQ(s.server.requestCount("getOrders"), c.lite ? 0u : 1u);
    }
}

// All three cases refuse on one screen and open nothing, and getOrders is never asked. An unknown
// number and DAN, as the case names him a user without the sign-in right, get the same words.
TEST(LoginScreenTest, WhatCannotSignInIsToldAndOpensNothing) {
    struct Case {
        const char* what;
        std::string typed;
        std::string alert;
    };
    const Case cases[] = {
        {"nothing typed", "", "Error / Enter your employee number or swipe your card in order to login"},
        {"an unknown number", "4242", "Error / Unable to authenticate, verify your credentials and try again"},
        {"a user without the right to sign in", "DAN",
         "Error / Unable to authenticate, verify your credentials and try again"},
    };
    LoginScreen s({});
    s.row("User", "userId", "U-DAN")->setValue("number", "DAN");
    s.store.save();
    s.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.typed.empty()) s.h.type(*s.login->textNumber(), c.typed);
        s.h.tap("Login");
        ASSERT_TRUE(test::runUntilAnswered(s.h));
        EXPECT_EQ(s.alertText(), c.alert);
        if (s.h.hasAlert()) s.h.clickAlert("Ok");
        // Deletes as many characters as the field holds, so each case starts from an empty number.
        s.h.backspace(*s.login->textNumber(), static_cast<int>(s.login->textNumber()->text().size()));
    }
    EXPECT_EQ(s.openedScreen(), nullptr);
    EXPECT_EQ(s.server.requestCount("getOrders"), 0u);
}

// "EBOB" is refused as a read error even though it is Bob's track data. The "E" rule is checked
// before any user match.
TEST(LoginScreenTest, ACardSignsItsUserInAndAReadErrorOrAStrangeCardIsTold) {
    LoginScreen s({});
    s.show();
    // A card text beginning with "E" is the reader's error, even when a user's card has it.
    s.row("User", "userId", "U-BOB")->setValue("trackData", "EBOB");
    s.store.save();
    swipe("EBOB");
    EXPECT_EQ(s.alertText(), "Error / Unable to read card, please try again");
    s.h.clickAlert("Ok");
    swipe("NOBODY");
    EXPECT_EQ(s.alertText(),
              "Alert / The swiped card does not match any user. Swipe another card or enter a login number");
    s.h.clickAlert("Ok");
    // An empty swipe is ignored without any alert.
    swipe("");
    EXPECT_FALSE(s.h.hasAlert());
    EXPECT_EQ(s.openedScreen(), nullptr);

    // Carriage returns around the card text still find Ann.
    swipe("\rANNCARD\r");
    ASSERT_TRUE(test::runUntilAnswered(s.h));
    ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
    ASSERT_NE(s.openedScreen(), nullptr);
    EXPECT_EQ(s.openedScreen()->session->userId(), "U-ANN");
    // The screen left: swipes no longer reach it.
    s.opened.clear();
    swipe("ANNCARD");
    EXPECT_EQ(s.openedScreen(), nullptr);
}

// A disabled terminal is told when the screen shows, and the store and order handlers started by
// shell.login() are stopped. After Ok, a sign-in gets only the short alert.
TEST(LoginScreenTest, ADisabledTerminalIsToldAndPausesTheHandlers) {
    LoginScreen s({});
    s.row("Terminal", "terminalId", "T1")->setValue("disabled", true);
    s.store.save();
    s.shell.login(); // the handlers run, as after the start-up
    ASSERT_TRUE(StoreHandler::getInstance()->isRunning());
    s.show();

    EXPECT_EQ(s.alertText(), "Alert / Terminal has been disabled, contact support personnel to re-enable it");
    EXPECT_EQ(s.h.frontAlert().tag(), LoginViewController::kDisabledAlertTag);
    EXPECT_FALSE(StoreHandler::getInstance()->isRunning());
    EXPECT_FALSE(OrderHandler::getInstance()->isRunning());
    EXPECT_TRUE(
        ui::test::matchesGolden(render::snapshot(s.h.window(), s.h.window().bounds().size), "login_disabled_phone"));
    s.h.clickAlert("Ok");

    // Told once in full; after that briefly, also for a sign-in.
    s.signIn("1001");
    EXPECT_EQ(s.alertText(), "Alert / Terminal disabled");
    EXPECT_EQ(s.openedScreen(), nullptr);
}

// T2 points at a second server on loopback. When the main server refuses getOrders, the choice
// lists only T2 ("Bar"), never this terminal.
TEST(LoginScreenTest, AGatewayThatCannotBeReachedOffersTheOtherTerminalsAndRetriesWithTheChosenOne) {
    LoginScreen s({});
    // "Bar" relays for the store through a server of its own.
    storesim::StoreServer bar(storesim::StoreServer::Options{"1", "secret", 5});
    bar.start();
    s.row("Terminal", "terminalId", "T2")->setValue("networkName", "127.0.0.1:" + std::to_string(bar.port()));
    s.store.save();
    s.server.setFault("getOrders", storesim::Fault::RefuseConnection);
    s.show();
    s.signIn("1002");

    ASSERT_TRUE(s.h.hasAlert());
    EXPECT_EQ(
        s.alertText(),
        "Error / The store server could not be reached. Would you like to select a different terminal as gateway?")
        << "named, never by its address";
    EXPECT_EQ(s.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Bar"})) << "not this terminal";
    EXPECT_EQ(s.openedScreen(), nullptr);
    // Written out for viewing only; it is not compared with a golden picture.
    ui::test::writeTestPicture(render::snapshot(s.h.window(), s.h.window().bounds().size),
                               "login_gateway_choice_phone");
    s.h.clickAlert("Bar");
    ASSERT_TRUE(test::runUntilAnswered(s.h));

    ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
    const std::string barURL = "http://127.0.0.1:" + std::to_string(bar.port());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("gateway"), "127.0.0.1:" + std::to_string(bar.port()));
    EXPECT_EQ(CommHelper::gateway(), barURL);
    EXPECT_EQ(bar.requestCount("getOrders"), 1u);
    ASSERT_NE(s.openedScreen(), nullptr);
    EXPECT_EQ(s.openedScreen()->session->userId(), "U-BOB");
    bar.stop();
}

// A gateway that does not answer in the time allowed is said so in the person's words, and the
// other terminals are offered in its place.
TEST(LoginScreenTest, AGatewayThatDoesNotAnswerIsSaidSoAndTheOtherTerminalsOffered) {
    // A 2000 ms connect timeout bounds the wait. The hang is limited to one request, so the Login
    // after Cancel gets its answer.
    LoginScreen s({ui::DeviceIdiom::Phone, false, {{"TS_SOCKET_CONNECT_TIMEOUT", "2000"}}});
    s.row("Terminal", "terminalId", "T2")->setValue("networkName", "127.0.0.1:9");
    s.store.save();
    s.server.setFault("getOrders", storesim::Fault::Hang, 1);
    s.show();
    s.signIn("1002");
    EXPECT_EQ(s.alertText(),
              "Error / The store server did not answer. Would you like to select a different terminal as gateway?");
    EXPECT_EQ(s.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Bar"}));
    EXPECT_EQ(s.openedScreen(), nullptr);
    s.h.clickAlert("Cancel");
    s.h.tap("Login"); // the gateway answers again
    ASSERT_TRUE(test::runUntilAnswered(s.h));
    EXPECT_FALSE(s.h.hasAlert()) << s.alertText();
    EXPECT_NE(s.openedScreen(), nullptr);
}

// With both terminals' network names cleared there is no one to offer. The fixed probe's Wi-Fi
// flag then picks the alert. Without Wi-Fi the failure is told as a Wi-Fi one; with Wi-Fi the
// failure itself is named in parentheses.
TEST(LoginScreenTest, AGatewayFailureWithoutWiFiOrOtherTerminalsIsToldPlainly) {
    struct Case {
        const char* what;
        bool wifi;
        storesim::Fault fault;
        std::string alert;
    };
    for (const Case& c : {Case{"no Wi-Fi", false, storesim::Fault::RefuseConnection,
                               "Error / WiFi Disconnected! Make sure you are within the WiFi area of the store"},
                          Case{"no other terminal", true, storesim::Fault::RefuseConnection,
                               "Error / Unable to refresh orders list (The store server could not be reached)"},
                          Case{"no answer in the time allowed", true, storesim::Fault::Hang,
                               "Error / Unable to refresh orders list (The store server did not answer)"}}) {
        SCOPED_TRACE(c.what);
        LoginScreen s({ui::DeviceIdiom::Phone, false, {{"TS_SOCKET_CONNECT_TIMEOUT", "2000"}}});
        for (const char* id : {"T1", "T2"}) s.row("Terminal", "terminalId", id)->setValue("networkName", Value());
        s.store.save();
        NetworkProbe::install(std::make_shared<FixedNetworkProbe>(c.wifi, "10.1.1.20"));
        s.server.setFault("getOrders", c.fault);
        s.show();
        s.signIn("1002");
        EXPECT_EQ(s.alertText(), c.alert);
        EXPECT_EQ(s.openedScreen(), nullptr);
    }
}

// A warning sent with the orders is not turned into an alert, and the sign-in opens OrdersView.
TEST(LoginScreenTest, AServerWarningWithTheOrdersDoesNotStopTheSignIn) {
    LoginScreen s({});
    s.server.setFault("getOrders", storesim::Fault::Warning, 1, std::string("Orders are being archived"));
    s.show();
    s.signIn("1002");
    ASSERT_FALSE(s.h.hasAlert()) << s.alertText();
    ASSERT_NE(s.openedScreen(), nullptr);
    EXPECT_EQ(s.openedScreen()->interfaceName(), "OrdersView");
}

// The order "Window seat" (O-1) at the gateway, handed over with a payment of $5.00 (P-1) whose
// answer the terminal never heard: it stopped meanwhile.
void handOverWindowSeat(LoginScreen& s) {
    // Sends O-1 through the order handler so the gateway holds it. Then it records a hand-over of
    // payment P-1 for 500 cents, which the alerts show as $5.00.
    ManagedObjectPtr row = s.store.addOrder("O-1", s.row("User", "userId", "U-ANN"));
    row->setValue("name", std::string("Window seat"));
    row->setValue("type", std::string("dineIn"));
    s.store.save();
    Order window(*row, s.store.context().get());
    // ASSERT here returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    Error error;
    ASSERT_TRUE(OrderHandler::getInstance()->sendOrder(window, std::string("U-ANN"), s.store.context().get(), &error))
        << error.localizedDescription();
    ManagedObjectPtr handOver = s.store->insert("OrderHandOver");
    handOver->setValue("orderId", std::string("O-1"));
    handOver->setValue("orderName", std::string("Window seat"));
    handOver->setValue("paymentIds", std::string("P-1"));
    handOver->setValue("amount", 500);
    handOver->setValue("created", Date::now());
    s.store.save();
}

// The gateway's answers to a sign-in are waited for beside the window's loop: the screen counts
// the wait while the server holds them, a second tap meanwhile asks nothing, and the sign-in goes
// on once they came. First the open orders; then what became of an order handed over with its
// payment when the terminal stopped.
TEST(LoginScreenTest, TheGatewaysAnswersAreWaitedForWhileTheScreenCounts) {
    struct Case {
        const char* what;
        const char* held;
        bool handedOver;
        std::string told; // what is said after the sign-in
    };
    const std::vector<Case> cases = {
        {"the open orders", "getOrders", false, "(no alert)"},
        {"an order handed over", "getOrder", true,
         "Alert / Order Window seat was with the store server when the terminal stopped: its payment of $5.00 was "
         "not taken; $0.00 is due"},
    };
    // Each case runs on phone and tablet. The held request is getOrders or, with a hand-over,
    // getOrder.
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        for (const Case& c : cases) {
            const std::string device = idiom == DeviceIdiom::Phone ? "phone" : "pad";
            SCOPED_TRACE(std::string(c.what) + " on the " + device);
            LoginScreen s({idiom, false, {}});
            if (c.handedOver) { ASSERT_NO_FATAL_FAILURE(handOverWindowSeat(s)); }
            s.show();
            s.h.type(*s.login->textNumber(), "1002");
            // Both lambdas tap Login: the first starts the sign-in, the second lands while the
            // answer is held and must ask nothing. A golden picture name is passed only for the
            // orders case.
            test::expectWaitCountedWhileHeld(s.h, s.server,
                                             {c.held, "the store server", [&] { s.h.tap("Login"); },
                                              [&] { s.h.tap("Login"); },
                                              c.handedOver ? "" : "login_waits_for_the_orders_" + device});
            EXPECT_EQ(s.alertText(), c.told);
            ASSERT_NE(s.openedScreen(), nullptr) << "signed in once the answer came";
            // One opened screen and one getOrders confirm the second tap started no second
            // sign-in.
            EXPECT_EQ(s.opened.size(), 1u);
            EXPECT_EQ(s.server.requestCount("getOrders"), 1u) << "one sign-in";
        }
    }
}

// A hand-over the gateway gives no answer about at the sign-in: the person is signed in and told
// that what became of its payment is still to be checked; the next sign-in asks again and tells.
TEST(LoginScreenTest, AHandOverTheGatewayDoesNotAnswerAboutIsSaidToBeStillToBeChecked) {
    // getOrder hangs for one request. The first sign-in still opens a screen and keeps the
    // hand-over record, and the next sign-in resolves it and deletes the record.
    LoginScreen s({ui::DeviceIdiom::Phone, false, {{"TS_SOCKET_CONNECT_TIMEOUT", "2000"}}});
    ASSERT_NO_FATAL_FAILURE(handOverWindowSeat(s));
    s.server.setFault("getOrder", storesim::Fault::Hang, 1);
    s.show();
    s.signIn("1002");
    EXPECT_EQ(s.alertText(),
              "Alert / Order Window seat was with the store server when the terminal stopped: what became of its "
              "payment of $5.00 is still to be checked (The store server did not answer); it is asked again at the "
              "next sign-in");
    ASSERT_EQ(s.opened.size(), 1u) << "signed in all the same";
    EXPECT_TRUE(s.store->fetchFirst("OrderHandOver", "orderId == %@", std::string("O-1")));

    // Dismisses by the alert's first button.
    s.h.clickAlert(0);
    // Popping to the root signs out, so the next signIn starts afresh.
    dynamic_cast<NavigationController&>(*s.h.window().rootViewController()).popToRoot(false); // signed out
    s.h.runUntilIdle();
    s.signIn("1002");
    EXPECT_EQ(s.alertText(),
              "Alert / Order Window seat was with the store server when the terminal stopped: its payment of $5.00 "
              "was not taken; $0.00 is due");
    EXPECT_FALSE(s.store->fetchFirst("OrderHandOver", "orderId == %@", std::string("O-1")));
}

// Terminal values set the printer's timeout (7) and debug flag. The type escpos and address
// receipt.local:9100 read back here are already set on the fixture's T1. The cases then break the
// type or address, and printerFor must return nothing and log why where a message is expected.
TEST(LoginScreenTest, TheReceiptPrinterComesFromTheTerminalsValues) {
    LoginScreen s({});
    ManagedObjectPtr front = s.row("Terminal", "terminalId", "T1");
    s.store.addTerminalParam(front, "TS_PRINTER_TIMEOUT", std::string("7"));
    s.store.addTerminalParam(front, "TS_PRINTER_DEBUG", std::string("YES"));
    s.store.save();
    s.show();
    EXPECT_EQ(s.login->printerStream(), s.printer);
    ASSERT_TRUE(s.printerSettings);
    EXPECT_EQ(s.printerSettings->type, "escpos");
    EXPECT_EQ(s.printerSettings->url, "receipt.local:9100");
    EXPECT_EQ(s.printerSettings->timeout, 7);
    EXPECT_TRUE(s.printerSettings->debug);
    EXPECT_TRUE(tavlo::test::logged("*** Printer: EscPos"));

    struct Case {
        const char* what;
        std::optional<std::string> type, url;
        const char* logged;
    };
    const Case cases[] = {
        {"no type", std::nullopt, "receipt.local:9100", nullptr},
        {"an ESC/POS printer without an address", "escpos", "", "URL missing for ESC/POS printer"},
        {"a type without a driver", "iaps", "receipt.local:9100", "No printer driver for the type iaps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const ManagedObjectPtr& param : front->toMany("terminalParams")) {
            // With no type the value is cleared to an empty Value.
            if (param->text("name") == "TS_PRINTER_TYPE") param->setValue("value", c.type ? Value(*c.type) : Value());
            if (param->text("name") == "TS_PRINTER_URL") param->setValue("value", Value(*c.url));
        }
        s.store.save();
        // No current printer is passed, so a null result means none could be made.
        EXPECT_EQ(ReceiptPrinters::printerFor("T1", s.store.context().get(), nullptr), nullptr);
        if (c.logged) { EXPECT_TRUE(tavlo::test::logged(c.logged)); }
    }
}

// The "msr" user default on the device wins over the terminal's HH_MSR_TYPE. Once it is removed,
// initMSR() falls back to the configured value.
TEST(LoginScreenTest, TheCardReaderIsTheDevicesChoiceBeforeTheStores) {
    LoginScreen s({DeviceIdiom::Phone, false, {{"HH_MSR_TYPE", "accessory"}}});
    UserDefaults::standardUserDefaults().setObject(std::string("jackmag"), "msr");
    s.show();
    EXPECT_TRUE(tavlo::test::logged("*** MSR (local): jackmag"));
    UserDefaults::standardUserDefaults().removeObjectForKey("msr");
    s.login->initMSR();
    EXPECT_TRUE(tavlo::test::logged("*** MSR (configured): accessory"));
}

// A reload is refused with the pending count while an order waits in OrderQueue. Once the queue is
// empty it asks to confirm, then fetches store and order data once each.
TEST(LoginScreenTest, AReloadIsRefusedWhileOrdersWaitAndOtherwiseReloadsTheStore) {
    LoginScreen s({DeviceIdiom::Phone, true, {}});
    s.server.setStoreDataFile(tavlo::test::fixturePath("storeload/store_full.xml"));
    // An order waits in the outgoing queue.
    ManagedObjectPtr queued = s.store->insert("OrderQueue");
    queued->setValue("type", std::string("order"));
    queued->setValue("remoteId", std::string("O-1"));
    s.store.save();
    s.show();
    s.h.tap(SystemItem::Refresh);
    EXPECT_EQ(s.alertText(), "Alert / Unable to reload, orders are pending (1)");
    s.h.clickAlert("Ok");

    s.store->deleteObject(queued);
    s.store.save();
    s.h.tap(SystemItem::Refresh);
    EXPECT_EQ(
        s.alertText(),
        "Confirmation / Reloading the whole store may take a couple of minutes. Are you sure you want to reload?");
    s.h.clickAlert("Reload");
    // The reload's thread ends with its last log line; the overlay is gone by then.
    ASSERT_TRUE(test::runUntil(s.h, [] { return tavlo::test::logged("manualReload END"); }));
    ASSERT_TRUE(
        test::runUntil(s.h, [] { return !ActivityIndicator::overlay() && !ActivityIndicator::isShowPending(); }));
    EXPECT_EQ(s.server.requestCount("getStoreData"), 1u);
    EXPECT_EQ(s.server.requestCount("getOrderData"), 1u);
}

} // namespace
} // namespace tavlo::screens

namespace tavlo::screens {
namespace {

TEST(LoginScreenStatusTest, TheSearchItemOpensTheSystemStatusAsAFormSheetOnAnEnabledTerminal) {
    LoginScreen s({});
    InterfaceRegistry::shared().addController(
        kSystemStatusInterface, [] { return std::make_shared<test::SignedInStandIn>(kSystemStatusInterface); });
    s.show();
    s.h.tap(SystemItem::Search);
    ViewController* presented = s.login->navigationController()->presentedViewController();
    ASSERT_NE(presented, nullptr);
    EXPECT_EQ(presented->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
    EXPECT_EQ(s.h.visibleController().interfaceName(), kSystemStatusInterface);
    s.login->navigationController()->dismiss(false);
    s.h.runUntilIdle();

    // A terminal disabled meanwhile: told, logged, and no status screen.
    s.row("Terminal", "terminalId", "T1")->setValue("disabled", true);
    s.store.save();
    s.h.tap(SystemItem::Search);
    EXPECT_EQ(s.alertText(), "Alert / Terminal has been disabled, contact support personnel to re-enable it");
    EXPECT_TRUE(tavlo::test::logged("System status attempted on disabled terminal (UID:" +
                                    std::string(tavlo::test::LocalStoreScope::kDeviceId) + ")"));
    EXPECT_EQ(s.login->navigationController()->presentedViewController(), nullptr);
    InterfaceRegistry::shared().remove(kSystemStatusInterface);
}

} // namespace
} // namespace tavlo::screens

namespace tavlo::screens {
namespace {

// registerDrivers() replaces the fixture's recording printer with the program's drivers, so the
// default T1 yields an ESC/POS printer. A current printer of that type is handed back as it is.
TEST(ReceiptPrintersTest, TheProgramsDriverMakesANetworkPrinterAndKeepsTheCurrentOne) {
    LoginScreen s({});
    ReceiptPrinters::registerDrivers(); // in place of the fixture's recording printer
    std::shared_ptr<PrinterStream> printer = ReceiptPrinters::printerFor("T1", s.store.context().get(), nullptr);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->type(), PrinterStream::kEscPosType);
    EXPECT_EQ(ReceiptPrinters::printerFor("T1", s.store.context().get(), printer), printer);
    // A current printer of another kind is not kept.
    s.printer->printerType = PrinterStream::kEmailType;
    EXPECT_NE(ReceiptPrinters::printerFor("T1", s.store.context().get(), s.printer), s.printer);
}

} // namespace
} // namespace tavlo::screens

namespace tavlo::screens {
namespace {

// In a network namespace of the test's own: the library's printer searches and connects at once.
void orvanPrinterOfTheTerminal() {
    ScopedScaledClock clock(10.0);
    LoginScreen s({});
    // T1's printer is switched to the library type at loopback over TCP, with debug on.
    ManagedObjectPtr front = s.row("Terminal", "terminalId", "T1");
    for (const ManagedObjectPtr& param : front->toMany("terminalParams")) {
        if (param->text("name") == "TS_PRINTER_TYPE") param->setValue("value", Value(std::string("orvan")));
        if (param->text("name") == "TS_PRINTER_URL") param->setValue("value", Value(std::string("127.0.0.1")));
    }
    s.store.addTerminalParam(front, "TS_PRINTER_CONNECTION_TYPE", std::string("TCP"));
    s.store.addTerminalParam(front, "TS_PRINTER_DEBUG", std::string("YES"));
    s.store.save();
    ReceiptPrinters::registerDrivers();
    std::shared_ptr<PrinterStream> printer = ReceiptPrinters::printerFor("T1", s.store.context().get(), nullptr);
    std::shared_ptr<OrvanPrinter> orvan = OrvanPrinter::getInstance();
    // printerFor returns the OrvanPrinter singleton itself, carrying the terminal's address,
    // connection type and debug flag.
    ASSERT_EQ(printer, std::static_pointer_cast<PrinterStream>(orvan));
    EXPECT_EQ(printer->type(), PrinterStream::kLibraryType);
    EXPECT_EQ(orvan->url(), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(orvan->connectionType(), std::optional<std::string>("TCP"));
    EXPECT_TRUE(orvan->debug());
    // The card reader maker gives the same object, so the printer is also the card reader. The
    // maker is then reset to nullptr.
    EXPECT_EQ(PrinterCardReader::make(), std::static_pointer_cast<PrinterCardReader>(orvan));
    PrinterCardReader::setMaker(nullptr);
}

TEST(ReceiptPrintersTest, TheLibrarysPrinterIsTheTerminalsAndItsCardReader) {
    // Loopback is brought up inside the namespace before the check runs. Without a namespace of
    // its own the test is skipped with the reason, and otherwise only the run's exit code is
    // checked here.
    tavlo::test::NamespaceRun run =
        tavlo::test::runInNetworkNamespace([] { return tavlo::test::bringLoopbackUp(); }, orvanPrinterOfTheTerminal);
    if (!run.unavailable.empty()) GTEST_SKIP() << "no network namespace of the test's own: " << run.unavailable;
    EXPECT_EQ(run.exitCode, 0) << "the printer in its namespace failed (see its output above)";
}

} // namespace
} // namespace tavlo::screens
