// The payment list's table: its rows, what a row shows and allows, the reprint of a receipt, and
// the helpers the voids and adjustments share.
#include "screens/payments/PaymentsViewController.h"

#include "core/order/Order.h"
#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Orientation.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ReceiptJob.h"
#include "screens/payments/PaymentCellView.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The row's detail text. A drawer tender shows its label and the drawer's name, reached through
// the payment's cashInOut session. A host-charged tender shows its reference and last digits, with
// its card type in front when one is stored. Any other tender shows nothing.
std::string detailLine(const ManagedObject& payment, int32_t type, ObjectContext* context) {
    const std::string label = Payment::uiLabel(type);
    const Tender& tender = Tender::of(type);
    if (tender.needsDrawer) {
        std::optional<std::string> drawer = payment.text("cashInOut.cashDrawer.cashDrawerId");
        // With no drawer linked, the row shows no detail at all, not a label with an empty name.
        if (!drawer) return "";
        return format("%@: %@", label, Session::cashDrawerName(drawer, context).value_or(""));
    }
    // Reached only by tenders that use no drawer.
    if (!tender.chargedAtHost) return "";
    // A missing reference or number leaves its place in the brackets empty, so the brackets still
    // show.
    const std::string ref = payment.text("transactionId").value_or(""), last4 = payment.text("number").value_or("");
    if (std::optional<std::string> card = payment.text("cardType"))
        return format("%@: %@ (%@: %@, %@: %@)", label, *card, localized("ref"), ref, localized("last 4"), last4);
    return format("%@ (%@: %@, %@: %@)", label, localized("ref"), ref, localized("last 4"), last4);
}

} // namespace

PaymentsViewController::PaymentsViewController() : SignedInController(kInterfaceName) {}

PaymentsViewController::~PaymentsViewController() = default;

// The tender's voidedAtHost flag decides which payments the refund questions below apply to:
// isRefunded and hasUnansweredRefund answer false for any other tender.
bool PaymentsViewController::goesToCardHost(int32_t type) { return Tender::of(type).voidedAtHost; }

// Finds the card host's handler from the CreditHost parameter. On failure it returns null and puts
// the reason in message: no host named at all, or a named host the factory has no handler for.
std::shared_ptr<PaymentHandlerAdapter> PaymentsViewController::creditHandler(HostConfig& config,
                                                                             std::string& message) const {
    const std::optional<std::string> host = Parameters::text(Parameter::CreditHost, context());
    std::shared_ptr<PaymentHandlerAdapter> handler =
        host ? PaymentHandlerFactory::getInstance().getPaymentHandler(host) : nullptr;
    if (!handler) {
        message = host ? format("%@ (%@)", localized("Host not supported, please contact support"), *host)
                       : localized("Merchant account has not been setup");
        return nullptr;
    }
    // config is filled only once a handler exists, so a caller must check the returned handler
    // before using config.
    config = Session::getHostConfig(host, context());
    return handler;
}

// Joins a failure's text with the error's reason. With no error set, or an empty reason, it reads
// "text (unknown reason)". A reason ending in a full stop, such as "Card declined.", follows the
// text as its own sentence through thenSaid. Any other reason, such as "timeout", gives "text
// (timeout)".
std::string PaymentsViewController::failure(const std::string& text, const Error& error) {
    const std::string reason = error.isSet() ? error.localizedDescription() : "";
    // Returning on an empty reason here keeps reason.back() below from being read on an empty
    // string.
    if (reason.empty()) return format("%@ (%@)", localized(text), localized("unknown reason"));
    // Whole sentences (a gateway's failure in the person's words) follow it; a bare reason is
    // put in brackets.
    return reason.back() == '.' ? thenSaid(localized(text), reason) : format("%@ (%@)", localized(text), reason);
}

void PaymentsViewController::showActivity(const std::string& text) {
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized(text));
}

void PaymentsViewController::refuseEditing() {
    alert("Alert", localized("These type of payments are not adjustable"), {"Ok"});
}

// Walks up the superviews from a view inside a row, such as a field, to the row's cell. It returns
// null if the view is in no PaymentCellView.
PaymentCellView* PaymentsViewController::cellOf(View& view) {
    for (View* v = &view; v; v = v->superview())
        if (auto* cell = dynamic_cast<PaymentCellView*>(v)) return cell;
    return nullptr;
}

// ---- the list

FetchedResultsController* PaymentsViewController::fetchedResultsController() {
    // Built lazily, and only once there is a context. Until then this returns null and the table
    // has no sections.
    if (!results_ && context()) results_ = makeFetchedResultsController();
    return results_.get();
}

void PaymentsViewController::refetch() {
    if (FetchedResultsController* results = fetchedResultsController()) {
        // A failed fetch is logged, and the table still reloads with whatever the results hold.
        if (Error error; !results->performFetch(&error))
            TAVLO_LOG_MAIL("Unable to read Payments: %@", error.localizedDescription());
    }
    tableView().reloadData();
    listReloaded();
}

ManagedObjectPtr PaymentsViewController::paymentAt(IndexPath path) {
    // Null until the results controller has been made.
    return results_ ? results_->objectAt(path.section, path.row) : nullptr;
}

// A payment with no host reference, no session or a tender not voided at the host is never shown
// as refunded. Otherwise the check depends on the session.
bool PaymentsViewController::isRefunded(const ManagedObject& payment) const {
    const std::optional<std::string> reference = payment.text("hostData");
    if (!reference || !session_ || !goesToCardHost(payment.int32("type"))) return false;
    // The store server's card host answered a payment that pays this one back.
    if (!session_->isLite())
        return context()->exists("Payment", "refundOf == %@ AND hostData != nil AND voided == nil",
                                 payment.text("remoteId").value_or(""));
    // In a lite session the card host's own handler knows its refunds by the charge's reference.
    // If no handler can be had, the payment counts as not refunded.
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler = creditHandler(config, message);
    return handler && handler->isRefunded(reference);
}

// A refund sent to the store server that has no host answer yet and is not voided. refundAtServer
// keeps such a refund so it can be sent again under its id.
bool PaymentsViewController::hasUnansweredRefund(const ManagedObject& payment) const {
    if (!session_ || session_->isLite() || !goesToCardHost(payment.int32("type"))) return false;
    return context()->exists("Payment", "refundOf == %@ AND hostData == nil AND voided == nil",
                             payment.text("remoteId").value_or(""));
}

// A payment already voided cannot be voided again. Tenders without a drawer always can.
bool PaymentsViewController::canVoidPayment(const ManagedObject& payment) {
    if (!payment.isNil("voided")) return false;
    if (!Tender::of(payment.int32("type")).needsDrawer) return true;
    // Cash counted into a drawer session that was cashed out is part of that count.
    ManagedObjectPtr session = payment.toOne("cashInOut");
    // A drawer payment with no drawer session linked can still be voided.
    return !session || session->isNil("outDate");
}

// ---- the screen

void PaymentsViewController::viewDidLoad() {
    tableView().setRowHeight(PaymentCellView::kRowHeight);
    // While editing, rows are chosen to be voided together (the bar's "Void").
    tableView().setAllowsMultipleSelectionDuringEditing(true);
    // The bar's button voids all the rows chosen while editing. showChosen keeps its title and
    // state in step with that choice.
    voidButton_ =
        BarButtonItem::titled(localized("Void"), BarButtonStyle::Done, [this](BarButtonItem&) { voidSelected(); });
    setToolbarItems({BarButtonItem::flexibleSpace(), voidButton_});
}

// The field is resigned before the table leaves editing, so its amount is queued before
// adjustAllNeeded runs at the end.
void PaymentsViewController::setEditing(bool editing, bool animated) {
    // The field being typed in keeps its amount: ending it queues the adjustment.
    if (std::shared_ptr<View> last = lastEditedField_.lock(); !editing && last) {
        lastEditedField_.reset();
        if (last->isFirstResponder()) last->resignFirstResponder();
    }
    TableViewController::setEditing(editing, animated);
    if (NavigationController* navigation = navigationController()) navigation->setToolbarHidden(!editing, animated);
    // Calling showChosen here resets the button for the new mode.
    showChosen();
    if (!editing) adjustAllNeeded();
}

// With three rows chosen the button reads "Void (3)" and is enabled. With none it reads "Void" and
// is disabled. It does nothing before viewDidLoad has made the button.
void PaymentsViewController::showChosen() {
    if (!voidButton_) return;
    const size_t chosen = tableView().indexPathsForSelectedRows().size();
    voidButton_->setTitle(chosen == 0 ? localized("Void")
                                      : format("%@ (%lu)", localized("Void"), static_cast<unsigned long>(chosen)));
    voidButton_->setEnabled(chosen > 0);
}

uint32_t PaymentsViewController::supportedInterfaceOrientations() const {
    Application* app = Application::current();
    // With no current application, the screen keeps to portrait.
    const bool pad = app && app->device().isTablet();
    return pad ? OrientationMask::Landscape : OrientationMask::Portrait;
}

void PaymentsViewController::print() {
    alert("Alert", localized("Printing of credit card batch not yet supported"), {"Ok"});
}

void PaymentsViewController::close() {
    if (ViewController* presenting = presentingViewController()) presenting->dismiss(animated());
}

// ---- the table

int PaymentsViewController::numberOfSections(TableView&) {
    return results_ ? static_cast<int>(results_->sections().size()) : 0;
}

int PaymentsViewController::numberOfRows(TableView&, int section) {
    // A section outside the fetched sections has no rows, rather than being read out of range.
    if (!results_ || section < 0 || section >= static_cast<int>(results_->sections().size())) return 0;
    return static_cast<int>(results_->sections()[section].numberOfObjects());
}

double PaymentsViewController::heightForRow(TableView&, IndexPath) { return PaymentCellView::kRowHeight; }

// Only rows that are neither voided nor refunded can be voided, whether by swipe or by choosing
// them while editing.
bool PaymentsViewController::canEditRow(TableView&, IndexPath path) {
    ManagedObjectPtr payment = paymentAt(path);
    return payment && payment->isNil("voided") && !isRefunded(*payment);
}

EditingStyle PaymentsViewController::editingStyleForRow(TableView& table, IndexPath path) {
    // A voided row has nothing left to void: no delete control.
    return canEditRow(table, path) ? EditingStyle::Delete : EditingStyle::None;
}

std::optional<std::string> PaymentsViewController::titleForDeleteConfirmation(TableView&, IndexPath) {
    return localized("Void");
}

void PaymentsViewController::commitEditing(TableView&, EditingStyle style, IndexPath path) {
    // Only the delete style is handled, and it goes through confirmVoid rather than voiding at
    // once.
    if (style != EditingStyle::Delete) return alert("Alert", localized("This is not supported yet"), {"Ok"});
    if (ManagedObjectPtr payment = paymentAt(path)) confirmVoid(payment);
}

std::shared_ptr<TableViewCell> PaymentsViewController::cellForRow(TableView& table, IndexPath path) {
    std::shared_ptr<TableViewCell> reused = table.dequeueReusableCell(PaymentCellView::kReuseIdentifier);
    auto cell = std::dynamic_pointer_cast<PaymentCellView>(reused);
    // A new cell is made when none is dequeued, or when the dequeued cell is of another class. The
    // gratuity column is set when the cell is made, from showGratuity_ at that moment.
    if (!cell)
        cell = std::make_shared<PaymentCellView>(showGratuity_, PaymentCellView::kReuseIdentifier, table.bounds());
    if (ManagedObjectPtr payment = paymentAt(path)) showRow(*cell, *payment);
    return cell;
}

void PaymentsViewController::showRow(PaymentCellView& cell, const ManagedObject& payment) {
    const int32_t type = payment.int32("type");
    cell.typeLabel().setText(Payment::uiLabel(type));
    cell.orderLabel().setText(showOrderName_ ? payment.text("order.name") : std::nullopt);
    cell.userLabel().setText(payment.text("createdBy.name"));
    cell.createdLabel().setText(Utils::naturalStringForDate(payment.date("created")));
    cell.detailLabel().setText(detailLine(payment, type, context()));
    // VOIDED wins over REFUNDED: refunds are not looked up for a voided row.
    const bool voided = !payment.isNil("voided"), refunded = !voided && isRefunded(payment);
    cell.voidedLabel().setText(localized(refunded ? "REFUNDED" : "VOIDED"));
    cell.voidedLabel().setHidden(!voided && !refunded);
    const bool adjustable = !voided && !refunded && Tender::of(type).adjustable;
    cell.setAdjustable(adjustable);

    // When showGratuity_ is off, the gratuity shows as zero, but the total below still adds the
    // stored gratuity. For example, subTotal 1000, tip 200 and gratuity 150 show a total of 1350.
    const int32_t subTotal = payment.int32("subTotal"), tip = payment.int32("tip"),
                  gratuity = showGratuity_ ? payment.int32("gratuity") : 0;
    const std::pair<int, int32_t> amounts[] = {{PaymentCellView::kSubTotalTag, subTotal},
                                               {PaymentCellView::kTipTag, tip},
                                               {PaymentCellView::kGratuityTag, gratuity}};
    for (const auto& [tag, cents] : amounts) {
        // A cell made without a gratuity column has no view for that tag, so the tag is skipped.
        if (!cell.viewWithTag(tag)) continue;
        // Grey for rows that cannot be adjusted. Red for the sub-total of a tender that only
        // authorises. Blue for everything else.
        Color color = !adjustable                                                               ? Color::lightGray()
                      : Tender::of(type).authorisesOnly && tag == PaymentCellView::kSubTotalTag ? Color::red()
                                                                                                : Color::blue();
        Label& value = cell.valueLabel(tag);
        value.setText(Utils::formatCurrency(cents));
        value.setTextColor(color);
        TextField& entry = cell.field(tag);
        entry.setText(Utils::formatCurrency(cents));
        entry.setTextColor(color);
        // The controller hears a row's field edits only while the row is adjustable. A reused cell
        // drops the delegate when it shows a row that is not adjustable.
        entry.setDelegate(adjustable ? this : nullptr);
    }
    cell.totalLabel().setText(Utils::formatCurrency(subTotal + tip + payment.int32("gratuity")));
}

// ---- reprint

void PaymentsViewController::didDeselectRow(TableView&, IndexPath) { showChosen(); }

// While editing, a tap only chooses rows for the void. Outside editing, a tap offers a reprint,
// but only in a lite session. Every other tap is simply deselected.
void PaymentsViewController::didSelectRow(TableView& table, IndexPath path) {
    if (isEditing()) {
        // A voided row has nothing left to void: it is not chosen.
        if (!canEditRow(table, path)) table.deselectRow(path, animated());
        return showChosen();
    }
    ManagedObjectPtr payment = paymentAt(path);
    if (!payment || !session_ || !session_->isLite()) return table.deselectRow(path, animated());
    const int32_t type = payment->int32("type");
    auto answer = [this, payment, type, path](int index) {
        // Button 0 is Cancel or No. Any other index goes to reprint, which reads 1 to 3 as the
        // copies to print.
        if (index == 0) return tableView().deselectRow(path, animated());
        reprint(payment, index, type);
    };
    std::shared_ptr<AlertView> shown =
        Tender::of(type).signedSlip
            ? showAlert(this, "Confirmation", localized("Which receipt would you like to reprint?"),
                        {"Cancel", {localized("Customer"), localized("Merchant"), localized("Both")}}, answer)
            : showAlert(this, "Confirmation", localized("Would you like to reprint the customer's payment receipt?"),
                        {"No", {localized("Yes")}}, answer);
    shown->setTag(kReprintTag);
}

// Prints a new payment's slips without asking, with nothing printed when no printer is set.
// ReceiptHelper decides which copies are due. The merchant's copy is printed before the
// customer's.
void PaymentsViewController::printSlips(const std::shared_ptr<Payment>& payment, const std::shared_ptr<Order>& order) {
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    if (!stream) return;
    const ReceiptHelper::SlipCopies copies = ReceiptHelper::slipCopies(*payment, *order, false, context());
    ReceiptJob::print(stream, [payment, order, session = session_, copies](PrinterStream& printer) {
        Error error;
        if (copies.merchant) ReceiptHelper::printPayment(*payment, *order, true, false, *session, &error, printer);
        if (copies.customer) ReceiptHelper::printPayment(*payment, *order, false, false, *session, &error, printer);
    });
}

// The printer and the order are checked first, each with its own alert. The stored row is then
// read into a Payment and printed with its Order.
void PaymentsViewController::reprint(const ManagedObjectPtr& row, int buttonIndex, int32_t type) {
    const std::shared_ptr<PrinterStream>& stream = session_->printerStream();
    if (!stream) {
        alert("Alert", localized("No printer configured"), {"Cancel"});
        return;
    }
    ManagedObjectPtr orderRow = row->toOne("order");
    if (!orderRow) {
        alert("Error", localized("Unable to find the payment's order"), {"Cancel"});
        return;
    }
    auto payment = std::make_shared<Payment>();
    payment->read(*row);
    auto order = std::make_shared<Order>(*orderRow, context());
    // A signed slip (credit): 1 the customer's copy, 2 the merchant's, 3 both; any other tender: 1
    // the customer's.
    const bool credit = Tender::of(type).signedSlip;
    // For a credit slip, index 3 prints both copies and index 2 only the merchant's. Any other
    // tender prints the customer's copy whatever the index.
    const bool customerCopy = !credit || buttonIndex == 1 || buttonIndex == 3;
    const bool merchantCopy = credit && (buttonIndex == 2 || buttonIndex == 3);
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Printing"));
    // A printer that refuses the slips or cuts them off says so, and "Reprint" prints them again.
    ReceiptJob::print(stream, [payment, order, session = session_, customerCopy, merchantCopy](PrinterStream& printer) {
        Error error;
        // The fourth argument is true here where printSlips passes false. The customer's copy
        // comes first here, the opposite order to printSlips.
        if (customerCopy) ReceiptHelper::printPayment(*payment, *order, false, true, *session, &error, printer);
        if (merchantCopy) ReceiptHelper::printPayment(*payment, *order, true, true, *session, &error, printer);
    });
    // The indicator is hidden as soon as ReceiptJob::print returns.
    ActivityIndicator::hide();
}

} // namespace tavlo::screens
