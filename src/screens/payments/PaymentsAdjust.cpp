// Adjustments from the payment list: amounts typed into an adjustable row while the table edits
// (digits enter from the right), the tab's cap at the order's amount due, the right to adjust, one
// queued adjustment per payment, and sending them: to the card host first on a terminal that is
// its own till, then with the order.
#include "core/order/Order.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "payments/PaymentHandlerAdapter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "screens/common/TipLimits.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/payments/PaymentCellView.h"
#include "screens/payments/PaymentsViewController.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

namespace {

// The due of the payment's order, or 0 when it has none; any positive sub-total then exceeds the
// cap.
int32_t amountDue(const ManagedObject& payment, ObjectContext* context) {
    ManagedObjectPtr order = payment.toOne("order");
    return order ? Order(*order, context).getDue() : 0;
}

} // namespace

// ---- the amount fields

bool PaymentsViewController::textFieldShouldBeginEditing(TextField& field) {
    PaymentCellView* cell = cellOf(field);
    // Field to cell to index path to payment; if any link is missing the field begins editing
    // untouched.
    std::optional<IndexPath> path = cell ? tableView().indexPathForCell(*cell) : std::nullopt;
    ManagedObjectPtr payment = path ? paymentAt(*path) : nullptr;
    // A tab is settled for what the order still owes.
    if (payment && field.tag() == PaymentCellView::kSubTotalField && Tender::of(payment->int32("type")).authorisesOnly)
        field.setText(Utils::formatCurrency(amountDue(*payment, context())));
    return true;
}

bool PaymentsViewController::textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                             const std::string& typed) {
    // centsAfterEdit gives the new text, or nothing when the edit is refused. The field is set by
    // hand and false is always returned, so the typed characters are never inserted as typed.
    if (std::optional<std::string> shown = AmountViewController::centsAfterEdit(field.text(), range, typed)) {
        field.setText(*shown);
        lastEditedField_ = field.shared_from_this();
    }
    return false;
}

void PaymentsViewController::textFieldDidEndEditing(TextField& field) {
    // Cleared only when this is the field last recorded.
    if (lastEditedField_.lock().get() == &field) lastEditedField_.reset();
    PaymentCellView* cell = cellOf(field);
    std::optional<IndexPath> path = cell ? tableView().indexPathForCell(*cell) : std::nullopt;
    ManagedObjectPtr payment = path ? paymentAt(*path) : nullptr;
    if (!payment) return;
    // A tab's sub-total above the order's due is put back to the stored sub-total and not
    // adjusted.
    if (field.tag() == PaymentCellView::kSubTotalField && Tender::of(payment->int32("type")).authorisesOnly &&
        Utils::parseCurrency(field.text()) > amountDue(*payment, context())) {
        field.setText(Utils::formatCurrency(payment->int32("subTotal")));
        return alert(
            "Alert",
            localized("Payment subTotal cannot be higher than the amount due for the order, re-enter subTotal"),
            {"Ok"});
    }
    const int32_t subTotal = cell->cents(PaymentCellView::kSubTotalField),
                  tip = cell->cents(PaymentCellView::kTipField);
    // Without the gratuity column the payment's stored gratuity is judged instead.
    const int32_t gratuity = showGratuity_ ? cell->cents(PaymentCellView::kGratuityField) : payment->int32("gratuity");
    // Judged twice, with tip and gratuity swapped, so each one is judged as the tip in turn.
    const TipVerdict verdict = std::max(judgeTip(subTotal, tip, gratuity), judgeTip(subTotal, gratuity, tip));
    // An amount not taken shows the payment's own again, in its field and its label.
    auto restore = [payment](TextField& edited) {
        // Any tag other than sub-total or tip is taken as the gratuity.
        const char* column = edited.tag() == PaymentCellView::kSubTotalField ? "subTotal"
                             : edited.tag() == PaymentCellView::kTipField    ? "tip"
                                                                             : "gratuity";
        const std::string kept = Utils::formatCurrency(payment->int32(column));
        edited.setText(kept);
        // The label's tag is one below the field's.
        if (PaymentCellView* row = cellOf(edited)) row->valueLabel(edited.tag() - 1).setText(kept);
    };
    if (verdict == TipVerdict::Refused) {
        restore(field);
        return alert("Alert", tipTooLarge(), {"Ok"});
    }
    // Any verdict other than Refused or Fine asks first.
    if (verdict == TipVerdict::Fine) return adjustEdited(*cell);
    // Weak, so the open alert does not keep the field alive; a field or row gone by the answer
    // does nothing. Index 1 is Yes.
    std::weak_ptr<View> weakField = field.shared_from_this();
    alert("Confirmation", largeTipQuestion(std::max(tip, gratuity), subTotal), {"No", {localized("Yes")}},
          [this, weakField, restore](int index) {
              auto edited = std::dynamic_pointer_cast<TextField>(weakField.lock());
              PaymentCellView* shown = edited ? cellOf(*edited) : nullptr;
              if (!edited || !shown) return;
              if (index == 1) adjustEdited(*shown);
              else restore(*edited);
          });
}

void PaymentsViewController::adjustEdited(PaymentCellView& cell) {
    // Without the right, an authorisation prompt stands between; its string is ignored, and a row
    // or screen gone by then is skipped.
    if (session_->isGranted(Right::TipAdjust)) return saveAdjustment(cell);
    std::weak_ptr<View> weakCell = cell.shared_from_this();
    std::weak_ptr<ViewController> weak = weak_from_this();
    authorize("Adjust Payment", Rights::text(Right::TipAdjust), [weak, weakCell](const std::string&) {
        auto self = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock());
        auto shown = std::dynamic_pointer_cast<PaymentCellView>(weakCell.lock());
        if (self && shown) self->saveAdjustment(*shown);
    });
}

// ---- queueing and sending

void PaymentsViewController::saveAdjustment(PaymentCellView& cell) {
    std::optional<IndexPath> path = tableView().indexPathForCell(cell);
    ManagedObjectPtr payment = path ? paymentAt(*path) : nullptr;
    if (!payment) return;
    const std::optional<std::string> remoteId = payment->text("remoteId");
    // At most one queued copy per payment, matched by remoteId; editing the row again overwrites
    // that copy's amounts.
    auto queued = std::find_if(paymentsToAdjust_.begin(), paymentsToAdjust_.end(),
                               [&remoteId](const std::shared_ptr<Payment>& p) { return p->remoteId() == remoteId; });
    std::shared_ptr<Payment> adjusted;
    if (queued != paymentsToAdjust_.end()) {
        adjusted = *queued;
    } else {
        adjusted = std::make_shared<Payment>();
        // A new entry starts as a copy of the stored payment, so fields not set below keep their
        // stored values.
        adjusted->read(*payment);
        paymentsToAdjust_.push_back(adjusted);
    }
    adjusted->setSubTotal(cell.cents(PaymentCellView::kSubTotalField));
    adjusted->setTip(cell.cents(PaymentCellView::kTipField));
    // A list without the gratuity column leaves the payment's gratuity as it is.
    if (showGratuity_) adjusted->setGratuity(cell.cents(PaymentCellView::kGratuityField));
    // While the table edits, the entry stays queued for a later adjustAllNeeded.
    if (!isEditing()) adjustAllNeeded();
}

void PaymentsViewController::adjustAllNeeded() {
    // While a call is out the queue stays as it is. Otherwise it is emptied before sending, so
    // later edits start a new queue.
    if (isCalling()) return;
    std::vector<std::shared_ptr<Payment>> queued;
    queued.swap(paymentsToAdjust_);
    adjustEach(queued, 0, "");
}

void PaymentsViewController::adjustEach(const std::vector<std::shared_ptr<Payment>>& payments, size_t next,
                                        const std::string& text) {
    // The payments go one at a time: each completion starts the next. After the last, the list is
    // refetched and the collected text shown; an empty queue shows nothing.
    if (next >= payments.size()) {
        if (text.empty()) return;
        refetch();
        alert("Alert", text, {"Ok"});
        return;
    }
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    adjustPayment(payments[next], [self, payments, next, text](const std::string& message) {
        // A message equal to all the text so far is not repeated. For example, A then A gives "A",
        // and a following B gives "A\nB".
        const std::string told = text.empty() ? message : message != text ? format("%@\n%@", text, message) : text;
        self->adjustEach(payments, next + 1, told);
    });
}

void PaymentsViewController::adjustPayment(const std::shared_ptr<Payment>& payment,
                                           std::function<void(const std::string&)> told) {
    // A total under 1 is refused, named by the payment's name or else its tender's label.
    if (payment->getTotal() < 1)
        return told(format(localized("Total amount for %@ payment must be more than 0"),
                           payment->name().value_or(Payment::uiLabel(payment->type()))));
    ManagedObjectPtr stored = context()->fetchFirst("Payment", "remoteId == %@", payment->remoteId().value_or(""));
    // The failure text is built from an empty Error.
    if (!stored) return told(failure("Unable to adjust payment", Error()));
    // Copies the queued amounts onto the order's payment when the order is changed.
    auto adjustOnOrder = [payment](Order&, Payment& onOrder) {
        onOrder.setSubTotal(payment->subTotal());
        onOrder.setTip(payment->tip());
        onOrder.setGratuity(payment->gratuity());
    };
    // Outside lite mode only the order carries the change, with false as changeOnOrder's flag.
    if (!session_->isLite()) {
        return changeOnOrder(stored, adjustOnOrder, false, [told](bool sent, const Error& error) {
            told(sent ? localized("Payment was adjusted") : failure("Unable to adjust payment", error));
        });
    }
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler = creditHandler(config, message);
    // The message is whatever creditHandler set while failing.
    if (!handler) return told(message);
    std::shared_ptr<PaymentTransaction> transaction = handler->transaction(payment->refNum(), config);
    if (!transaction) return told(localized("Unable to find transaction"));
    // The host's TIP is tip and gratuity together; for example, 150 and 200 send the formatted
    // value of 350.
    transaction->setValue(Utils::formatCurrency(payment->tip() + payment->gratuity()), "TIP");
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    // The host adjusts first. Only a successful adjustment goes on to change the order, with true
    // as the flag.
    callCardHost(
        "Adjusting", handler->hostName(),
        [transaction, config](PaymentHandlerAdapter& adjusting, Error* adjustError) {
            return adjusting.adjust(*transaction, config, adjustError);
        },
        [self, stored, adjustOnOrder, told](bool adjusted, const Error& adjustError) {
            if (!adjusted) return told(failure("Unable to adjust payment", adjustError));
            // Adjusted at the host: the payment keeps its new amounts here even when the order
            // cannot be sent.
            self->changeOnOrder(stored, adjustOnOrder, true, [told](bool sent, const Error& sendError) {
                told(sent ? localized("Payment was adjusted") : failure("Unable to adjust payment", sendError));
            });
        });
}

} // namespace tavlo::screens
