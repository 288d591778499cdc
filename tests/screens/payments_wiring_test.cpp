// The order screen opens the order's payment list by its name once the order has payments, and
// Cancel brings it back to the order.
#include "EditorTerminal.h"
#include "OrderScreenTerminal.h"
#include "screens/pay/PayViewController.h"
#include "screens/pay/SignatureCapture.h"
#include "screens/payments/OrderPaymentsViewController.h"
#include "screens/payments/PaymentCellView.h"
#include "support/SalesDay.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavlo::screens {
namespace {

using namespace ui;

TEST(PaymentsWiringTest, TheOrderScreenOpensThePaymentListOfAnOrderWithPayments) {
    test::OrderScreenTerminal t;
    registerPayScreens();
    registerPaymentsScreens();
    std::shared_ptr<Order> order = t.storedOrder({t.line("Burger", 1234)});
    auto cash = tavlo::test::salesday::payment("P-CASH", Payment::kCash, 500);
    cash->setCreatedBy(std::string("U-ANN"));
    order->addPayment(cash);
    auto card = tavlo::test::salesday::payment("P-CARD", Payment::kCredit, 734, 100, 0, 0, std::string("Visa"));
    card->setCreatedBy(std::string("U-ANN"));
    card->setRefNum(std::string("100234"));
    card->setNumber(std::string("1111"));
    card->voidPayment(std::string("U-ANN"));
    order->addPayment(card);
    order->write(*t.store.context());
    t.store.save();

    t.open(std::string("O-1"), std::string("L1"));
    t.h.tap("Pay");
    auto& list = t.h.visible<OrderPaymentsViewController>();
    ASSERT_EQ(list.tableView().numberOfRows(0), 1);
    ASSERT_EQ(list.tableView().numberOfRows(1), 1);
    auto* row = dynamic_cast<PaymentCellView*>(list.tableView().cellForRow({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->typeLabel().text(), "Cash");
    EXPECT_EQ(row->userLabel().text(), "Ann Marie Lee");
    EXPECT_TRUE(t.h.viewWithText<Button>("New Payment").isEnabled());
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "payments_order_list_phone"));

    t.h.tap("Cancel");
    EXPECT_TRUE(t.onScreen());
}

// The order of 12.34 with one payment of Ann's, stored, and the order screen opened on it with the
// payment screens registered; Ann may void.
OrderViewController& openPaidOrder(test::OrderScreenTerminal& t, int32_t paid) {
    registerPayScreens();
    registerPaymentsScreens();
    t.store.row("Role", "roleId", "R-SERVER")->addTo("permissions", t.store.addPermission("VOID"));
    std::shared_ptr<Order> order = t.storedOrder({t.line("Burger", 1234)});
    auto cash = tavlo::test::salesday::payment("P-CASH", Payment::kCash, paid);
    cash->setCreatedBy(std::string("U-ANN"));
    order->addPayment(cash);
    order->write(*t.store.context());
    t.store.save();
    return t.open(std::string("O-1"), std::string("L1"));
}

void acknowledgeAlerts(test::OrderScreenTerminal& t) {
    while (t.h.hasAlert()) {
        t.h.clickAlert(0);
        t.h.runUntilIdle();
    }
}

TEST(PaymentsWiringTest, APaymentVoidedInTheListReopensTheDueOnTheOrderScreen) {
    test::OrderScreenTerminal t;
    OrderViewController& screen = openPaidOrder(t, 1234);
    EXPECT_EQ(t.text("due"), "$0.00");
    EXPECT_TRUE(screen.button("close")->isEnabled());

    t.h.tap("Pay");
    auto& list = t.h.visible<OrderPaymentsViewController>();
    EXPECT_EQ(t.h.swipeDelete(list.tableView(), {0, 0}), "Void");
    ASSERT_TRUE(t.h.hasAlert());
    t.h.clickAlert("Void");
    t.h.runUntilIdle();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "Payment was voided");
    acknowledgeAlerts(t);
    t.h.tap("Cancel");
    ASSERT_TRUE(t.onScreen());
    EXPECT_EQ(t.text("due"), "$12.34");
    EXPECT_FALSE(screen.button("close")->isEnabled());
    screen.close();
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "Unable to close. Order has to be paid");
    acknowledgeAlerts(t);
    EXPECT_TRUE(t.store.context()->fetchFirst("Order", "remoteId == %@", std::string("O-1"))->isNil("closed"));
}

TEST(PaymentsWiringTest, APaymentTakenFromTheListSettlesTheOrderScreen) {
    test::OrderScreenTerminal t;
    OrderViewController& screen = openPaidOrder(t, 500);
    EXPECT_EQ(t.text("due"), "$7.34");
    EXPECT_FALSE(screen.button("close")->isEnabled());

    t.h.tap("Pay");
    t.h.tap("New Payment");
    auto& pay = t.h.visible<PayViewController>();
    EXPECT_EQ(pay.amount()->text(), "$7.34");
    t.h.tap("Process");
    acknowledgeAlerts(t);
    ASSERT_TRUE(t.onScreen());
    EXPECT_EQ(t.text("due"), "$0.00");
    EXPECT_TRUE(screen.button("close")->isEnabled());
    screen.close();
    EXPECT_FALSE(t.h.hasAlert());
    EXPECT_FALSE(t.store.context()->fetchFirst("Order", "remoteId == %@", std::string("O-1"))->isNil("closed"));
}

// An order that closes itself once paid leaves the order screen with the pay screen, on the phone
// as on the pad, whether the pay screen was opened by the order screen or by the order's payment
// list (which pays its own copy of the order): nothing is left to do on it.
TEST(PaymentsWiringTest, AnOrderClosedByItsPaymentLeavesTheOrderScreen) {
    for (bool fromList : {false, true})
        for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
            SCOPED_TRACE(std::string(idiom == DeviceIdiom::Phone ? "phone" : "pad") +
                         (fromList ? ", the rest from the payment list" : ""));
            test::EditorTerminal t(idiom); // table L1 stands in the store
            registerPayScreens();
            registerPaymentsScreens();
            t.setParam("ORDER_AUTO_CLOSE", "YES");
            std::shared_ptr<Order> order = t.storedOrder({t.line("Burger", 1234)});
            if (fromList) {
                auto cash = tavlo::test::salesday::payment("P-CASH", Payment::kCash, 500);
                cash->setCreatedBy(std::string("U-ANN"));
                order->addPayment(cash);
                order->write(*t.store.context());
                t.store.save();
            }
            t.open(std::string("O-1"), std::string("L1"));
            t.h.tap("Pay");
            if (fromList) t.h.tap("New Payment");
            EXPECT_EQ(t.h.visible<PayViewController>().amount()->text(), fromList ? "$7.34" : "$12.34");
            t.h.tap("Process");
            acknowledgeAlerts(t);
            EXPECT_FALSE(t.store.context()->fetchFirst("Order", "remoteId == %@", std::string("O-1"))->isNil("closed"));
            EXPECT_EQ(t.h.window().rootViewController()->presentedViewController(), nullptr) << "the pay screen left";
            EXPECT_FALSE(t.onScreen()) << "the closed order left the screen";
        }
}

// The screens of the pay screen's navigation, bottom first, by their interface names.
std::vector<std::string> payStack(test::OrderScreenTerminal& t) {
    std::vector<std::string> names;
    NavigationController* navigation = t.h.visibleController().navigationController();
    if (!navigation) return names;
    for (const auto& shown : navigation->viewControllers())
        names.push_back(dynamic_cast<SignatureCapture*>(shown.get()) ? "Signature" : shown->interfaceName());
    return names;
}

// A part payment with the "Other" tender, which the store has signed, up to its signature screen.
void payOtherUpToTheSignature(test::OrderScreenTerminal& t, const std::string& amount) {
    auto& pay = t.h.visible<PayViewController>();
    t.h.pickSegment(*pay.payTypes(), "Other");
    pay.number()->setText("R-12");
    pay.amount()->setText(amount);
    t.h.tap("Process");
    acknowledgeAlerts(t);
}

// Signed part payments leave the pay screen for the order's payment list, never for the signature
// screen or the pay screen again: from the pay screen the order screen opened (the list comes
// after it, and "New Payment" goes back to it) and from the list's "New Payment" (back to the
// list). The order goes to the till once per payment and a customer copy prints for each.
TEST(PaymentsWiringTest, ASignedPartPaymentGoesOnInThePaymentListWithoutItsSignatureScreen) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == DeviceIdiom::Phone ? "phone" : "pad");
        using Names = std::vector<std::string>;
        const std::string pay = OrderTaskScreen::kPayInterface, list = OrderTaskScreen::kPaymentsInterface;
        {
            test::OrderScreenTerminal t(true, idiom);
            registerPayScreens();
            registerPaymentsScreens();
            t.setParam("SIGNATURE_CAPTURE_OTHER", "YES");
            t.storedOrder({t.line("Burger", 1234)});
            OrderViewController& screen = t.open(std::string("O-1"), std::string("L1"));
            t.h.tap("Pay");
            payOtherUpToTheSignature(t, "$5.00");
            EXPECT_EQ(payStack(t), (Names{pay, "Signature"}));
            EXPECT_TRUE(t.sender->orders.empty()) << "sent once signed";
            t.h.tap("Done");
            acknowledgeAlerts(t);
            EXPECT_EQ(payStack(t), (Names{pay, list}));
            EXPECT_EQ(t.sender->orders.size(), 1u);

            t.h.tap("New Payment");
            EXPECT_EQ(payStack(t), (Names{pay}));
            EXPECT_EQ(t.h.visible<PayViewController>().amount()->text(), "$7.34");
            t.h.pickSegment(*t.h.visible<PayViewController>().payTypes(), "Cash");
            t.h.tap("Process");
            acknowledgeAlerts(t);
            EXPECT_EQ(t.h.window().rootViewController()->presentedViewController(), nullptr) << "the pay screen left";
            EXPECT_EQ(t.text("due"), "$0.00");
            EXPECT_TRUE(screen.button("close")->isEnabled());
            EXPECT_EQ(t.sender->orders.size(), 2u) << "the signature screen's Done came once";
            EXPECT_EQ(
                std::count_if(t.printer->calls.begin(), t.printer->calls.end(),
                              [](const std::string& call) { return call.find("Customer Copy") != std::string::npos; }),
                2)
                << "one customer copy per payment";
        }
        {
            test::OrderScreenTerminal t(true, idiom);
            t.setParam("SIGNATURE_CAPTURE_OTHER", "YES");
            OrderViewController& screen = openPaidOrder(t, 500);
            t.h.tap("Pay");
            EXPECT_EQ(payStack(t), (Names{list}));
            t.h.tap("New Payment");
            EXPECT_EQ(payStack(t), (Names{list, pay}));
            payOtherUpToTheSignature(t, "$3.00");
            EXPECT_EQ(payStack(t), (Names{list, pay, "Signature"}));
            t.h.tap("Done");
            acknowledgeAlerts(t);
            EXPECT_EQ(payStack(t), (Names{list}));
            EXPECT_EQ(t.sender->orders.size(), 1u);
            t.h.tap("Cancel");
            EXPECT_EQ(t.h.window().rootViewController()->presentedViewController(), nullptr) << "the list left";
            EXPECT_EQ(t.text("due"), "$4.34");
            EXPECT_FALSE(screen.button("close")->isEnabled());
        }
    }
}

} // namespace
} // namespace tavlo::screens
