/*
 * Shows one order's payments, matched by the order's remoteId and sorted by type and then creation
 * time. storedOrder() reads the order again from the context, so what it owes includes the list's
 * voids and adjustments. listReloaded, newPayment and setEditing all use it. The New Payment
 * button is on while that due is at least 1, and off while the list is held still. Cancel and the
 * pay screen both run the opener's action_. In lite mode, each appearance alerts the card host's
 * void notices for the order.
 */
#include "screens/payments/OrderPaymentsViewController.h"

#include "core/order/Order.h"
#include "core/session/Session.h"
#include "payments/PaymentHandlerAdapter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

std::shared_ptr<Order> OrderPaymentsViewController::storedOrder() const {
    // With no order or no remoteId, order_ itself (possibly null) is returned. Otherwise a fresh
    // Order is wrapped around the stored object on each call.
    ManagedObjectPtr stored =
        order_ && order_->remoteId() ? context()->fetchFirst("Order", "remoteId == %@", *order_->remoteId()) : nullptr;
    return stored ? std::make_shared<Order>(*stored, context()) : order_;
}

void OrderPaymentsViewController::viewDidLoad() {
    PaymentsViewController::viewDidLoad();
    setShowGratuity(session()->isUsingGratuity());
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Cancel"), BarButtonStyle::Done, [this](BarButtonItem&) {
            // An unset action leaves Cancel doing nothing.
            if (action_) action_();
        }));
    newPaymentButton_ = Button::make(ButtonType::RoundedRect, Rect(0, 0, 160, 32));
    newPaymentButton_->setTitle(localized("New Payment"));
    newPaymentButton_->addTarget([this](Control&) { newPayment(); }, ControlEvent::TouchUpInside);
    // First state from the order as handed over; listReloaded later uses the stored one.
    newPaymentButton_->setEnabled(order_ && order_->getDue() >= 1);
    navigationItem().setTitleView(newPaymentButton_);
    navigationItem().setRightBarButtonItem(editButtonItem());
}

void OrderPaymentsViewController::viewWillAppear(bool animated) {
    PaymentsViewController::viewWillAppear(animated);
    // Refetched on every appearance, so coming back from the pay screen shows its new payment.
    refetch();
}

void OrderPaymentsViewController::viewDidAppear(bool animated) {
    PaymentsViewController::viewDidAppear(animated);
    if (!session()->isLite() || !order_) return;
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler = creditHandler(config, message);
    if (!handler) return;
    Error error;
    // The error out-parameter is not read. Only a non-empty result alerts, one notice per line.
    std::vector<std::string> voided = handler->takeVoidNotices(order_->remoteId(), &error);
    if (!voided.empty()) alert("Alert", join(voided, "\n"), {"Ok"});
}

void OrderPaymentsViewController::listReloaded() {
    std::shared_ptr<Order> order = storedOrder();
    if (newPaymentButton_) newPaymentButton_->setEnabled(order && order->getDue() >= 1);
}

void OrderPaymentsViewController::holdStill(bool still) {
    PaymentsViewController::holdStill(still);
    // On release the button follows the stored order's due again, instead of simply coming back
    // on.
    if (!still) return listReloaded();
    if (newPaymentButton_) newPaymentButton_->setEnabled(false);
}

std::unique_ptr<FetchedResultsController> OrderPaymentsViewController::makeFetchedResultsController() {
    // Expects order_ to be set. An order without remoteId matches payments whose order remoteId is
    // the empty string.
    FetchRequest request("Payment", Predicate::format("order.remoteId == %@", order_->remoteId().value_or("")));
    request.sortDescriptors = {{"type"}, {"created"}};
    return std::make_unique<FetchedResultsController>(*context(), std::move(request), std::string("type"));
}

void OrderPaymentsViewController::newPayment() {
    NavigationController* navigation = navigationController();
    if (!navigation) return;
    std::shared_ptr<ViewController> pay = InterfaceRegistry::shared().instantiate(OrderTaskScreen::kPayInterface);
    // The registry may give a screen that is not an order task; then nothing opens.
    auto* task = dynamic_cast<OrderTaskScreen*>(pay.get());
    if (!task) return;
    task->setSession(session().get());
    // The payment goes with the order as the list left it: a payment voided here stays voided.
    task->setOrder(storedOrder());
    // The same action goes on, so the pay screen reaches the same opener.
    task->setAction(action_);
    // A pay screen this list was opened from holds the order as it was then, and the card it
    // took: a new one takes its place, where the person goes back to.
    NavigationController::Stack stack = navigation->viewControllers();
    // The first pay screen in the stack, counted from the bottom.
    const auto payBelow = std::find_if(stack.begin(), stack.end(), [](const std::shared_ptr<ViewController>& shown) {
        return shown->interfaceName() == OrderTaskScreen::kPayInterface;
    });
    if (payBelow == stack.end()) return navigation->push(pay, animated());
    // Everything from that pay screen up, this list included, is dropped. For example, [order,
    // pay, payments] becomes [order, new pay].
    stack.erase(payBelow, stack.end());
    stack.push_back(std::move(pay));
    navigation->setViewControllers(std::move(stack), animated());
}

void OrderPaymentsViewController::setEditing(bool editing, bool animated) {
    if (editing) {
        std::shared_ptr<Order> order = storedOrder();
        std::shared_ptr<PaymentHandlerAdapter> handler;
        bool handlerAsked = false;
        // Payments that do not go to a card host, and every payment outside lite mode, count as
        // adjustable. The handler is asked at most once, and that answer, null included, holds for
        // the rest.
        auto adjustable = [&](const std::shared_ptr<Payment>& payment) {
            if (!session()->isLite() || !goesToCardHost(payment->type())) return true;
            if (!handlerAsked) {
                HostConfig config;
                std::string message;
                handler = creditHandler(config, message);
                handlerAsked = true;
            }
            return handler && handler->canAdjust();
        };
        const std::vector<std::shared_ptr<Payment>> payments =
            order ? order->payments() : std::vector<std::shared_ptr<Payment>>{};
        // An order with no payments also ends here, since none_of over an empty list is true.
        if (std::none_of(payments.begin(), payments.end(), adjustable)) return refuseEditing();
    }
    PaymentsViewController::setEditing(editing, animated);
}

} // namespace tavlo::screens
