#pragma once

#include "core/order/Payment.h"
#include "core/order/Tender.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "screens/common/CountedWait.h"
#include "screens/common/SignedInController.h"
#include "screens/common/WaitedCall.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {
class ObjectContext;
class Order;
class PaymentHandlerAdapter;
class PaymentTransaction;
class Session;
} // namespace tavlo

namespace tavlo::screens {

class PaymentCellView;

// A list of stored payments on which a user voids a payment (swipe, confirm "Void"), adjusts its
// sub-total, tip and gratuity (the amount fields of an adjustable row while the table edits) and
// reprints its receipt (a tap on the row, on a terminal that is its own till). Card payments of
// such a terminal are voided and adjusted at the store's card host first; every change is stored
// and the order is sent again. The day's list and one order's list give it their query.
//
// Files: PaymentsViewController.cpp (the table, rows, reprint), PaymentsVoid.cpp (voids),
// PaymentsAdjust.cpp (amount editing and adjustments).
class PaymentsViewController : public SignedInController<ui::TableViewController>, public ui::TextFieldDelegate {
public:
    // The layout both lists share.
    static constexpr const char* kInterfaceName = "PaymentsView";
    // Marks the reprint question.
    static constexpr int kReprintTag = 99;

    PaymentsViewController();
    ~PaymentsViewController() override;

    void setShowGratuity(bool show) { showGratuity_ = show; }
    void setShowOrderName(bool show) { showOrderName_ = show; }
    // Adjustments waiting to be sent, one per payment.
    const std::vector<std::shared_ptr<Payment>>& paymentsToAdjust() const { return paymentsToAdjust_; }

    // The list, built by the subclass's query on first use.
    FetchedResultsController* fetchedResultsController();

    // ---- voids (PaymentsVoid.cpp)
    // Voids the payment as authorised by the user (none: the signed-in user) and says how it went.
    void voidPayment(const ManagedObjectPtr& payment, const std::optional<std::string>& authorizedBy);

    void print();
    void close();
    // A call to the card host (a void, an adjustment, a refund) is in flight: nothing else may
    // start.
    bool isCalling() const;

    // ---- controller, table and field events
    void viewDidLoad() override;
    void setEditing(bool editing, bool animated) override;
    uint32_t supportedInterfaceOrientations() const override;

    int numberOfSections(ui::TableView&) override;
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override;
    bool canEditRow(ui::TableView&, ui::IndexPath path) override;
    void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath path) override;
    std::optional<std::string> titleForDeleteConfirmation(ui::TableView&, ui::IndexPath) override;
    ui::EditingStyle editingStyleForRow(ui::TableView& table, ui::IndexPath path) override;
    double heightForRow(ui::TableView&, ui::IndexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath path) override;
    void didDeselectRow(ui::TableView& table, ui::IndexPath path) override;

    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    bool textFieldShouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& typed) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

protected:
    // The subclass's query of the payments it lists.
    virtual std::unique_ptr<FetchedResultsController> makeFetchedResultsController() = 0;
    // Reads the list again and reloads the table; a failure is logged and mailed.
    void refetch();
    // Told after the list was read again (a void or an adjustment may have changed the order).
    virtual void listReloaded() {}
    // Drops the query, so the next use builds it again.
    void resetFetchedResultsController() { results_.reset(); }
    // The card host's handler and settings (the store value PAYMENT_CREDIT_HOST); none: `message`
    // says why.
    std::shared_ptr<PaymentHandlerAdapter> creditHandler(std::map<std::string, std::string>& config,
                                                         std::string& message) const;
    // Card tenders that the card host handles on a terminal that is its own till.
    static bool goesToCardHost(int32_t type);
    // The wait overlay over the list.
    void showActivity(const std::string& text);
    // "These type of payments are not adjustable", and stays out of editing.
    void refuseEditing();
    // A call to the card host `host` run beside the window's loop while the list waits under the
    // overlay (`activity`), its wait counted and the list held still; `done` on the main thread
    // with the answer.
    void callCardHost(const std::string& activity, const std::string& host, CardRequest::Call call,
                      CardRequest::Done done);
    // While the card host is asked nothing of the list moves.
    virtual void holdStill(bool still);

    // The row cell a view (an amount field) sits in; null for none.
    static PaymentCellView* cellOf(ui::View& view);

private:
    bool showGratuity() const { return showGratuity_; }
    bool showOrderName() const { return showOrderName_; }
    // The stored payment of a row; null outside the list.
    ManagedObjectPtr paymentAt(ui::IndexPath path);
    // Not voided, and cash only while its drawer session is still open.
    static bool canVoidPayment(const ManagedObject& payment);
    // A card payment whose charge the card host paid back: nothing more is done with it.
    bool isRefunded(const ManagedObject& payment) const;
    // A void cannot be taken back: asks first, then goes on as requestVoid.
    void confirmVoid(const ManagedObjectPtr& payment);
    // Asks for the right to void the row's payment (or a manager's authorisation), then voids it,
    // or, `refundAgain`, asks the store server again for the refund it did not answer.
    void requestVoid(const ManagedObjectPtr& payment, bool refundAgain = false);
    // A card payment whose refund the store server did not answer (it holds no reference yet).
    bool hasUnansweredRefund(const ManagedObject& payment) const;
    // The rows chosen while editing, voided together once the right is there (or authorised).
    void voidSelected();
    // Voids each payment in turn, then says in one alert how it went.
    void voidPayments(const std::vector<ManagedObjectPtr>& payments, const std::optional<std::string>& authorizedBy);
    // The payments from `next` on, `text` what the ones before came to.
    void voidEach(const std::vector<ManagedObjectPtr>& payments, size_t next,
                  const std::optional<std::string>& authorizedBy, const std::string& text);
    // The row's amounts as edited, taken with the right to adjust (or a manager's authorisation).
    void adjustEdited(PaymentCellView& cell);
    // Queues the amounts of the row's fields as the adjustment of its payment; sends at once when
    // the table is not editing.
    void saveAdjustment(PaymentCellView& cell);
    // Sends every queued adjustment and shows what came of them.
    void adjustAllNeeded();
    // The adjustments from `next` on, `text` what the ones before came to.
    void adjustEach(const std::vector<std::shared_ptr<Payment>>& payments, size_t next, const std::string& text);
    // Sends one adjustment; `told` gets the text to show.
    void adjustPayment(const std::shared_ptr<Payment>& payment, std::function<void(const std::string&)> told);
    // The bar's "Void" names how many rows are chosen.
    void showChosen();
    // What a void came to: the text to show; `settled`: the card host refused the void because it
    // settled the charge already, which only a refund gives back.
    using Said = std::function<void(const std::string& text, bool settled)>;
    // One payment's void, at the card host beside the window's loop when it holds the charge.
    void voidOne(const ManagedObjectPtr& payment, const std::optional<std::string>& authorizedBy, Said said);
    // The card host's handler and settings, and the stored transaction of a card payment; null
    // with `message` saying why when there is none.
    std::shared_ptr<PaymentTransaction> hostTransaction(const ManagedObject& payment,
                                                        std::shared_ptr<PaymentHandlerAdapter>& handler,
                                                        std::map<std::string, std::string>& config,
                                                        std::string& message) const;
    // Pays the card payment's total back to its card at the card host, once, and puts the refund
    // on its order (a payment of minus that total); says how it went. A request of the order
    // without an answer is asked about first (refundChecked), and the refund sent after
    // (sendRefund).
    void refundPayment(const ManagedObjectPtr& payment);
    void refundChecked(const ManagedObjectPtr& payment);
    void sendRefund(const ManagedObjectPtr& payment);
    // The order sent to the store server with a payment that gives the charge back (the one sent
    // before without an answer, when there is one), which the server pays back at its card host.
    void refundAtServer(const ManagedObjectPtr& payment);
    // The refund the host approved, as a payment of its order; answers the text to show.
    std::string putRefundOnOrder(const ManagedObjectPtr& payment, const PaymentTransaction& refund);
    // The list read again, and the text shown.
    void tell(const std::string& text);
    // The payment's slips (merchant's and customer's copies, as the pay screen prints a charge's)
    // on this terminal's printer, when it has one.
    void printSlips(const std::shared_ptr<Payment>& payment, const std::shared_ptr<Order>& order);
    void reprint(const ManagedObjectPtr& payment, int buttonIndex, int32_t type);
    void showRow(PaymentCellView& cell, const ManagedObject& payment);
    // Opens the authorisation prompt; its answer goes to `granted` with the authorising user.
    void authorize(const std::string& title, const std::string& permission,
                   std::function<void(const std::string& userId)> granted);
    // The order's copy of the payment, after `change` was applied to it, goes with the order to
    // the server; the order is stored first when `storeFirst`, else only once sent. `sent` hears
    // how it went: at once in lite mode; else once the store server answered, asked beside the
    // window's loop while the list is held still and the wait counts, one send at a time.
    using Sent = std::function<void(bool sent, const Error& error)>;
    using Change = std::function<void(Order&, Payment&)>;
    void changeOnOrder(const ManagedObjectPtr& payment, Change change, bool storeFirst, Sent sent);
    // The changed order sent to the store server beside the window's loop; a failure is said in
    // the person's words, `unanswered` what to do when no answer came (else "Please try again.").
    // With `slips` the server prints the slips of the payments it takes on this terminal's printer.
    void sendToServer(std::shared_ptr<Order> order, bool storeFirst, Sent sent, const std::string& unanswered = {},
                      bool slips = false);
    // "text (the error's description)", "unknown reason" without one; "text. Sentences." when the
    // description is whole sentences.
    static std::string failure(const std::string& text, const Error& error);

    std::unique_ptr<FetchedResultsController> results_;
    bool showGratuity_ = false;
    bool showOrderName_ = false;
    std::vector<std::shared_ptr<Payment>> paymentsToAdjust_;
    // The amount field typed in last, until its editing ends.
    std::weak_ptr<ui::View> lastEditedField_;
    std::shared_ptr<ui::BarButtonItem> voidButton_;
    // Who is asked, and for how long, while a call to the card host waits.
    CountedWait wait_;
    std::shared_ptr<CardRequest> calling_;
    // The store server asked to take a changed order.
    WaitedCall sending_;
    // The bar's items held still while the card host is asked.
    std::vector<std::shared_ptr<ui::BarButtonItem>> heldItems_;
};

void registerPaymentsScreens();

} // namespace tavlo::screens
