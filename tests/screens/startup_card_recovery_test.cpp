// A till that stopped while a card was charged starts again: the card host had approved the charge,
// the order never got it. The start-up puts the charge on its order and says so to the person at
// the terminal, naming the order, once; the pay screen is not needed for it. Phone and pad.
#include "CardGateway.h"
#include "LoginScreen.h"
#include "RunUntil.h"
#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "payments/CardAttempts.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/ui/Label.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/shell/TavloMobileAppDelegate.h"
#include "support/SalesDay.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;

constexpr const char* kOrderId = "1-1700000000-7";

// A lite terminal (T1 "Front") whose card host is the loopback card gateway, with the stored table
// order "Table 4" of 12.34, charged at the gateway by a sale whose answer the order never took:
// the terminal was stopped between the two saves.
class StoppedInACharge {
public:
    // With `answerLost` the sale's answer never reached the terminal: the start-up must ask.
    explicit StoppedInACharge(DeviceIdiom idiom, bool answerLost = false)
        : s({idiom, true, {{"HH_IGNORE_TERMINAL_INFO", "YES"}}}) {
        ObjectContext* context = s.store.context().get();
        gateway.start();
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"IPHONE_STORE_ID", "1"},
                                                              {"PAYMENT_CREDIT_HOST", "LARCH"},
                                                              {"HOST_LARCH_CAPTURE_URL", gateway.captureUrl()},
                                                              {"HOST_LARCH_DETAILS_URL", gateway.detailsUrl()},
                                                              {"HOST_LARCH_USER", "merchant1"},
                                                              {"HOST_LARCH_PASSWORD", "secret"},
                                                              {"HOST_LARCH_RP", "42"},
                                                              {"HOST_LARCH_READ_TIMEOUT", "10"}})
            DBHelper::saveStoreParam(name, value, context);
        s.store.addStoreBatch("DAY-1", Date::now().addingSeconds(-3600), std::nullopt);
        s.store.save();
        IDBroker::initWithMOC(s.store.context());
        PaymentHandlerFactory::initWithMOC(context);
        AppShell::installPorts();

        Order order(context);
        order.setRemoteId(std::string(kOrderId));
        order.setName(std::string("Table 4"));
        order.setOrderType(OrderType::DineIn);
        order.setAreaLocationId(std::string("L1"));
        order.setTerminalId(std::string("T1"));
        order.addSelection(tavlo::test::salesday::line("o7-1", "r-burger", "Burger", 1234), nullptr);
        order.write(*context);
        Error error;
        EXPECT_TRUE(context->save(&error)) << error.localizedDescription();

        std::shared_ptr<PaymentHandlerAdapter> cards =
            PaymentHandlerFactory::getInstance().makePaymentHandler(std::string("LARCH"), context);
        const HostConfig config = PaymentHandlerAdapter::getHostConfig("LARCH", *context);
        EXPECT_GT(cards->openBatch(config, Date::now(), &error), 0) << error.localizedDescription();
        std::shared_ptr<PaymentTransaction> sale = cards->newTransaction(config, &error);
        sale->setValue(std::string("12.34"), "SUB_TOTAL");
        sale->setValue(std::string("4111111111111111"), "NUMBER");
        sale->setValue(std::string("1228"), "EXP_DATE");
        sale->setValue(std::string(kOrderId), CardAttempts::kOrderField);
        if (answerLost) {
            // The gateway charges the card and answers after the terminal gave up.
            HostConfig impatient = config;
            impatient["HOST_LARCH_READ_TIMEOUT"] = "1";
            gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
                if (request.path == "/capture") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            });
            EXPECT_FALSE(cards->sale(*sale, impatient, &error));
            gateway.onCarriedOut(nullptr);
            EXPECT_TRUE(cards->hasUnknownCharge(config, std::string(kOrderId)));
        } else {
            EXPECT_TRUE(cards->sale(*sale, config, &error) && sale->wasApproved()) << error.localizedDescription();
        }
        EXPECT_EQ(payments(), 0u) << "the order did not get it";
    }
    ~StoppedInACharge() {
        if (delegate) delegate->waitForBackgroundWork();
        OrderSender::install(nullptr);
        BusinessDay::install(nullptr);
        CardBatch::install(nullptr);
    }

    // The program starts: its delegate launches the application.
    void start() {
        delegate = std::make_shared<TavloMobileAppDelegate>();
        delegate->setFreeSpaceReader([] { return uint64_t{8} << 30; });
        s.h.app().setDelegate(delegate);
        s.h.app().launch();
        s.h.runUntilIdle();
    }
    size_t payments() {
        ManagedObjectPtr row = s.store.context()->fetchFirst("Order", "remoteId == %@", std::string(kOrderId));
        return row ? Order(*row, s.store.context().get()).payments().size() : 0;
    }
    int32_t due() {
        ManagedObjectPtr row = s.store.context()->fetchFirst("Order", "remoteId == %@", std::string(kOrderId));
        return row ? Order(*row, s.store.context().get()).getDue() : -1;
    }

    test::LoginScreen s;
    gatewaysim::CardGateway gateway{gatewaysim::CardGateway::Options{"merchant1", "secret", 3}};
    std::shared_ptr<TavloMobileAppDelegate> delegate;
};

TEST(StartUpAfterAStopInACharge, TheApprovedChargePaysItsOrderAndThePersonIsToldOnce) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        const bool pad = idiom == DeviceIdiom::Tablet;
        SCOPED_TRACE(pad ? "pad" : "phone");
        StoppedInACharge t(idiom);
        t.start();
        ASSERT_TRUE(t.s.h.hasAlert());
        EXPECT_EQ(t.s.alertText(), "Alert / An earlier card charge of order Table 4 was approved by the card host: "
                                   "the order is paid with it");
        ui::test::writeTestPicture(render::snapshot(t.s.h.window(), pad ? Size{1024, 768} : Size{320, 480}),
                                   pad ? "startup_card_recovered_pad" : "startup_card_recovered_phone");
        t.s.h.clickAlert("Ok");
        EXPECT_FALSE(t.s.h.hasAlert()) << t.s.alertText();
        EXPECT_EQ(t.payments(), 1u);
        EXPECT_EQ(t.due(), 0);
        auto* login = dynamic_cast<LoginViewController*>(&t.s.h.visibleController());
        EXPECT_NE(login, nullptr) << "the sign-in follows";

        // The next start finds nothing left to say.
        AppShell again(t.s.store.context());
        again.setupHandlers(true, t.s.server.url());
        t.s.h.runUntilIdle();
        EXPECT_FALSE(t.s.h.hasAlert()) << t.s.alertText();
        EXPECT_EQ(t.payments(), 1u) << "the order is paid once";
    }
}

TEST(StartUpAfterAStopInACharge, AChargeWithoutAnAnswerIsAskedAboutBesideTheWindowWithTheWaitCounted) {
    StoppedInACharge t(DeviceIdiom::Phone, true);
    // The detail service takes its time.
    t.gateway.script("TrxDetail", gatewaysim::Answer::ApproveWhenReleased);
    t.start(); // back at once: the question runs beside the main loop
    ASSERT_TRUE(test::runUntil(t.s.h, [&] { return t.gateway.heldCount() == 1; }));
    EXPECT_NE(dynamic_cast<LoginViewController*>(&t.s.h.visibleController()), nullptr) << "the sign-in shows";
    EXPECT_FALSE(t.s.h.hasAlert()) << t.s.alertText();
    // The wait is drawn over it: which host, for how long by the clock.
    auto waited = [] {
        std::shared_ptr<View> overlay = ActivityIndicator::overlay();
        auto* label = overlay ? dynamic_cast<Label*>(overlay->viewWithTag(ActivityIndicator::kLabelTag)) : nullptr;
        int seconds = -1;
        if (label)
            std::sscanf(label->text().value_or("").c_str(), "Waiting for LARCH to answer (%d\u00a0s) ...", &seconds);
        return seconds;
    };
    const int before = waited();
    ASSERT_GE(before, 0);
    t.s.h.advance(7);
    EXPECT_EQ(waited(), before + 7);
    ui::test::writeTestPicture(render::snapshot(t.s.h.window(), Size{320, 480}), "startup_card_check_wait_phone");

    t.gateway.release();
    ASSERT_TRUE(test::runUntil(t.s.h, [&] { return t.s.h.hasAlert(); }));
    EXPECT_EQ(t.s.alertText(), "Alert / An earlier card charge of order Table 4 was approved by the card host: the "
                               "order is paid with it");
    t.s.h.clickAlert("Ok");
    EXPECT_EQ(t.payments(), 1u);
    EXPECT_EQ(t.due(), 0);
    EXPECT_TRUE(test::runUntil(t.s.h, [] { return !ActivityIndicator::overlay(); })) << "the wait goes";
}

} // namespace
} // namespace tavlo::screens
