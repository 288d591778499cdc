// The pay screen after a payment was taken: the change, the drawer, the merchant and customer
// slips (printed or mailed), leaving the screen, and the answers of its alerts.
#include "screens/pay/PayViewController.h"

#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "printing/EmailPrinter.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/ReceiptJob.h"
#include "screens/common/prompts/TextViewController.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

// Change is the tendered less the amount, gratuity and tip; gratuity and tip are shown together as
// one sum. Example: tendered 2000, amount 1500, gratuity 0, tip 200 gives change 300, which is
// shown. With nothing tendered, or with change of zero or less, no alert appears.
void PayViewController::showChangeDue() {
    const int32_t t = parsed(tendered()), a = parsed(amount()), g = parsed(gratuity()), p = parsed(tip());
    const int32_t change = t - a - g - p;
    if (t < 1 || change < 1) return;
    alert("Change Due", Payment::changeDueText(t, a, g + p, change), {"Ok"});
}

// Returns true when there is nothing to open: no printer stream, no payment, or a payment without
// a drawer id. Returns false, with the error set and an alert shown, only when the stream fails to
// open.
bool PayViewController::openDrawer(Error* error) {
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    if (!stream || !payment_ || !payment_->drawerId()) return true;
    Error openError;
    if (!stream->open(&openError)) {
        Error::set(error, openError);
        alert("Error", localized("Unable to open drawer. Verify printer is on and has paper"), {"Ok"});
        return false;
    }
    stream->openDrawer(
        Session::cashDrawerURL(payment_->drawerId(), session()->terminalId(), session()->managedObjectContext()));
    stream->close();
    return true;
}

// ReceiptHelper decides from the payment, the order and whether the card was captured which copies
// are due. The completion holds the screen weakly, so a screen closed during printing is neither
// kept alive nor called.
void PayViewController::printPaymentReceipts(bool captured) {
    const ReceiptHelper::SlipCopies copies = ReceiptHelper::slipCopies(*payment_, *order_, captured, context());
    const bool merchantCopy = copies.merchant, customerCopy = copies.customer;
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    std::weak_ptr<ViewController> self = weak_from_this();
    if (merchantCopy && stream) {
        // The customer's copy follows once the merchant's printed or the person gave up on it.
        ReceiptJob::print(stream, slip(true), [self, customerCopy] {
            if (auto screen = std::dynamic_pointer_cast<PayViewController>(self.lock()))
                screen->offerCustomerReceipt(customerCopy);
        });
        return;
    }
    // A merchant copy with no printer is only reported; the customer copy is still offered after
    // it.
    if (merchantCopy) alert("Alert", localized("No printer configured"), {"OK"});
    offerCustomerReceipt(customerCopy);
}

// The closure keeps its own shared pointers to the payment, order and session, so it can still
// write after the screen has gone. The error from printPayment stays inside the closure and is not
// passed on.
ReceiptJob::Write PayViewController::slip(bool merchant) const {
    return [payment = payment_, order = order_, session = session_, merchant](PrinterStream& stream) {
        Error error;
        ReceiptHelper::printPayment(*payment, *order, merchant, false, *session, &error, stream);
    };
}

// With no customer copy, the screen finishes at once. With e-mailed receipts enabled and no
// printer, the person goes straight to the e-mail prompt. Otherwise they choose: button 0 is "No
// receipt", 1 is Print and 2 is Email.
void PayViewController::offerCustomerReceipt(bool customerCopy) {
    if (!customerCopy) return paid();
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    if (Parameters::flag(Parameter::EmailCustomerReceipts, session_->managedObjectContext())) {
        if (!stream) return emailPrompt();
        alert("Question", localized("Would you like the receipt printed or emailed?"),
              {"No receipt", {localized("Print"), localized("Email")}}, [this](int button) {
                  if (button == 1) printCustomerReceipt();
                  else if (button == 2) emailPrompt();
                  else paid();
              });
        return;
    }
    // Without e-mailed receipts, the copy prints when a printer exists; otherwise the screen
    // finishes with no receipt.
    if (stream) printCustomerReceipt();
    else paid();
}

// The screen finishes on every path: after an alert when there is no printer, or after the print
// job completes.
void PayViewController::printCustomerReceipt() {
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    if (!stream) {
        alert("Error", localized("No printer configured"), {"OK"});
        return paid();
    }
    std::weak_ptr<ViewController> self = weak_from_this();
    ReceiptJob::print(stream, slip(false), [self] {
        if (auto screen = std::dynamic_pointer_cast<PayViewController>(self.lock())) screen->paid();
    });
}

// Without a sender address no mail can go out, so the screen finishes first and then the alert is
// shown.
void PayViewController::emailPrompt() {
    ObjectContext* context = session_->managedObjectContext();
    if (!Parameters::text(Parameter::EmailFrom, context)) {
        paid();
        alert("Alert",
              localized("Configuration is missing the from email address for receipts. Please contact support"),
              {"OK"});
        return;
    }
    std::string address;
    ManagedObjectPtr customer;
    // The customer is found by local id, else by remote id. The address starts empty when there is
    // no customer or no stored e-mail.
    if (order_->customerId())
        customer = DBHelper::getObject("Customer", "customerId == %@", *order_->customerId(), context);
    else if (order_->customerRemoteId())
        customer = DBHelper::getObject("Customer", "remoteId == %@", *order_->customerRemoteId(), context);
    if (customer) address = customer->text("email").value_or("");

    auto prompt = std::make_shared<TextViewController>();
    prompt->setTitle(localized("Enter email address to send receipt to:"));
    prompt->setText(address);
    prompt->setKeyboardType(KeyboardType::EmailAddress);
    prompt->setMaxLength(250);
    std::weak_ptr<ViewController> self = weak_from_this();
    // Only the first answer is used. A weak hold means a prompt answered after the screen closed
    // does nothing.
    prompt->setObserver([self](const std::optional<std::string>& answer, const std::optional<std::string>&) {
        if (auto screen = std::dynamic_pointer_cast<PayViewController>(self.lock()))
            screen->emailCustomerReceipt(answer);
    });
    auto navigation = std::make_shared<NavigationController>(prompt);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, session_->useAnimation());
}

void PayViewController::emailCustomerReceipt(const std::optional<std::string>& address) {
    // The prompt is taken down before sending, whatever the answer.
    dismiss(session_->useAnimation());
    const std::optional<std::string> from = Parameters::text(Parameter::EmailFrom, session_->managedObjectContext());
    // A missing or empty address, a missing sender, or no payment skips sending, and the screen
    // finishes without a receipt.
    if (address && !address->empty() && from && payment_) {
        EmailPrinter mail(*address, *from, session_->storeName(), session_->storeId(), session_->password(), nullptr);
        Error error;
        if (mail.open(&error)) {
            slip(false)(mail);
            mail.close();
            // The error comes either from a failed open or from the send reported after close.
            error = mail.lastError();
        }
        if (error.isSet()) {
            // The guest has no receipt yet: printing it is the other way to give one.
            std::vector<std::string> instead;
            if (session_->printerStream()) instead.push_back(localized("Print"));
            // Print is offered as button 1 only when a printer exists; OK, button 0, finishes the
            // screen without a receipt.
            alert("Unable to e-mail receipt",
                  format("%@\n%@", error.localizedDescription(),
                         localized(instead.empty() ? "The receipt was not sent."
                                                   : "Would you like the receipt printed instead?")),
                  {"OK", instead}, [this](int button) {
                      if (button == 1) printCustomerReceipt();
                      else paid();
                  });
            return;
        }
    }
    paid();
}

void PayViewController::paid() {
    endEditing();
    // Paid in full: the opener decides what follows.
    if (order_->getDue() == 0) {
        if (action_) action_();
        return;
    }
    // A part payment (or none) goes on in the order's payment list: the one below this screen,
    // else a new one, unless there is no payment to list. The screens this one pushed for the
    // payment (the signature screen) are done with it: the person never comes back to them.
    NavigationController* navigation = navigationController();
    NavigationController::Stack stack = navigation ? navigation->viewControllers() : NavigationController::Stack{};
    const auto self =
        std::find_if(stack.begin(), stack.end(), [this](const auto& shown) { return shown.get() == this; });
    // When this screen is not on the stack, nothing is trimmed.
    if (self != stack.end()) stack.erase(self + 1, stack.end());
    // The search covers what is left of the stack other than this screen. An existing payment list
    // is returned to by popping, which also removes this screen.
    const auto list = std::find_if(stack.begin(), stack.end(), [this](const std::shared_ptr<ViewController>& shown) {
        return shown.get() != this && dynamic_cast<OrderTaskScreen*>(shown.get()) &&
               shown->interfaceName() == OrderTaskScreen::kPaymentsInterface;
    });
    if (list != stack.end()) {
        navigation->popTo(**list, session_->useAnimation());
        return;
    }
    // Without navigation, payments, or a registered payment list, the opener's action runs
    // instead.
    if (!navigation || !order_->hasPayments() ||
        !InterfaceRegistry::shared().containsController(OrderTaskScreen::kPaymentsInterface)) {
        if (action_) action_();
        return;
    }
    // The new list gets this screen's session, order and action, so it finishes the same way this
    // screen would.
    std::shared_ptr<ViewController> next = InterfaceRegistry::shared().instantiate(OrderTaskScreen::kPaymentsInterface);
    if (auto* task = dynamic_cast<OrderTaskScreen*>(next.get())) {
        task->setSession(session_.get());
        task->setOrder(order_);
        task->setAction(action_);
    }
    stack.push_back(std::move(next));
    // The trimmed stack plus the new list replaces the whole stack in one step, dropping the
    // screens this one pushed.
    navigation->setViewControllers(std::move(stack), session_->useAnimation());
}

void PayViewController::cancel() {
    if (isCharging()) {
        // The host may have charged the card already: the answer must be taken, not dropped.
        if (std::shared_ptr<AlertView> shown = cannotCancel_.lock(); shown && shown->isVisible()) return;
        cannotCancel_ = showAlert(
            this, "Alert",
            localized(charging_ ? "The card is being charged and this cannot be cancelled, please wait for the answer"
                                : "The payment is being sent and this cannot be cancelled, please wait for the answer"),
            {"Ok"});
        return;
    }
    // The screen stays open while an approved charge could not be voided.
    if (!voidUnsentCharges()) return;
    deleteFailedPayments();
    paid();
}

std::shared_ptr<Payment> PayViewController::unsentCharge() const {
    // Only a lite terminal charges cards itself, so only there can an approved charge sit on the
    // order unsent. The first new payment of a host-field type that carries host data is returned.
    if (!session_->isLite()) return nullptr;
    for (const auto& each : order_->payments())
        if (each->isNew() && Payment::carriesHostFields(each->type()) && each->hostData()) return each;
    return nullptr;
}

bool PayViewController::voidUnsentCharges() {
    // An approved charge is money taken: it leaves the terminal only by a void the host answered.
    for (std::shared_ptr<Payment> charged = unsentCharge(); charged; charged = unsentCharge()) {
        const std::optional<std::string> host = creditHost();
        std::shared_ptr<PaymentHandlerAdapter> handler = PaymentHandlerFactory::getInstance().getPaymentHandler(host);
        const HostConfig config = Session::getHostConfig(host, session_->managedObjectContext());
        // The transaction is rebuilt from the payment's reference number. Without a handler there
        // is none, and the fallback text is shown because the error is still unset.
        std::shared_ptr<PaymentTransaction> transaction =
            handler ? handler->transaction(charged->refNum(), config) : nullptr;
        Error error;
        if (!transaction || !handler->cancel(*transaction, config, &error)) {
            showError("Error", error, "Unable to void payment", "OK");
            return false;
        }
        // The payment leaves the order only after the host accepted the void.
        order_->removePayment(charged);
    }
    return true;
}

} // namespace tavlo::screens
