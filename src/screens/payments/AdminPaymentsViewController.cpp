/*
 * Lists the open batch's payments one tender at a time, chosen with a segmented control in the
 * title bar. On load it reads the session's payment types, gives each one a segment, selects the
 * first, and then refetches. Unless the session is lite, it first starts an order download. The
 * download's work runs through its own ObjectContext, and its completion hands the reply to
 * downloaded(), which stamps, saves and refetches. Picking another segment resets the fetched
 * results controller, so makeFetchedResultsController builds a new one filtered on the new
 * currentType_.
 */
#include "screens/payments/AdminPaymentsViewController.h"

#include "core/order/Order.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "payments/PaymentHandlerAdapter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/BarButtonItem.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "sync/exchange/CommHelper.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

// The list spans every order of the batch, so each row names its order.
AdminPaymentsViewController::AdminPaymentsViewController() { setShowOrderName(true); }

void AdminPaymentsViewController::viewDidLoad() {
    PaymentsViewController::viewDidLoad();
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Done"), BarButtonStyle::Done, [this](BarButtonItem&) { close(); }));
    navigationItem().setRightBarButtonItem(editButtonItem());
    setTitle(localized("Payments"));

    typeIds_ = session()->paymentTypes();
    // With no types the screen stops here: payTypes_ stays null, currentType_ keeps kUnknownType,
    // and nothing is downloaded or fetched.
    if (typeIds_.empty())
        return alert("Alert", localized("No payment types are defined, please contact support"), {"Ok"});
    // Room for every tender's label on a pad's full screen; a narrower bar narrows it.
    const double width = std::min(90.0 * static_cast<double>(typeIds_.size()), 640.0);
    // Segments are added in typeIds_ order, so segment i stands for typeIds_[i], which
    // paymentTypeChanged relies on. For example, three types make the bar 270 wide, and eight
    // would make 720, capped to 640.
    payTypes_ = std::make_shared<SegmentedControl>(std::vector<std::string>{}, Rect(0, 0, width, 30));
    for (int32_t type : typeIds_) payTypes_->insertSegment(Payment::uiLabel(type), payTypes_->numberOfSegments());
    payTypes_->setStyle(SegmentedControlStyle::Bar);
    // The ValueChanged target is only added below, so this selection fires no callback and
    // currentType_ is set by hand to match.
    payTypes_->setSelectedSegmentIndex(0);
    currentType_ = typeIds_.front();
    payTypes_->addTarget([this](Control&) { paymentTypeChanged(); }, ControlEvent::ValueChanged);
    navigationItem().setTitleView(payTypes_);

    // The refetch runs at once either way, so the stored payments show while the download is still
    // out.
    if (!session()->isLite()) downloadOrders();
    refetch();
}

void AdminPaymentsViewController::downloadOrders() {
    const std::optional<std::string> url = CommHelper::gateway();
    struct Fetched {
        XmlDocPtr reply;
        Error error;
    };
    // The work lambda captures the store and copies of the session's values, not the screen. Only
    // a call that actually started holds the list still; the completion releases it.
    const bool started = downloading_.start(
        *this, gatewayName(url, context()),
        [store = context()->store(), url, storeId = session()->storeId(), password = session()->password(),
         userId = session()->userId()] {
            // A context of its own, so the fetch and readOrders' objects stay out of the screen's
            // context.
            ObjectContext own(store);
            Fetched fetched;
            fetched.reply = CommHelper::fetchOrders(url.value_or(""), storeId, password, userId, &own, &fetched.error);
            return fetched;
        },
        [url](AdminPaymentsViewController& screen, Fetched fetched) {
            // The hold is released before downloaded() so its refetch or alert meets a live list.
            screen.holdStill(false);
            screen.downloaded(fetched.reply.get(), fetched.error, url);
        });
    if (started) holdStill(true);
}

// The day's orders the store server answered, stamped with the open batch and stored, and the
// list read again; a failure is said with what it means for the list.
void AdminPaymentsViewController::downloaded(xmlDocPtr reply, Error error, const std::optional<std::string>& url) {
    ObjectContext* store = context();
    if (reply) {
        // The open batch is the one not yet closed. If there is none, batchId stays empty and the
        // orders are left without a batch.
        ManagedObjectPtr open = store->fetchFirst("StoreBatch", "closedOn == nil");
        const std::optional<std::string> batchId = open ? open->text("remoteId") : std::nullopt;
        for (const std::shared_ptr<Order>& order : CommHelper::readOrders(reply, store)) {
            // Only orders the reply left without a batch are stamped; a batch the server gave is
            // kept.
            if (!order->batchId()) order->setBatchId(batchId);
            order->write(*store);
        }
    }
    // A save failure fills error; since reply is set, the special case below is skipped and the
    // generic alert shows it.
    if (reply && store->save(&error)) return refetch();
    // Only a missing reply caused by the store server not answering gets the message about other
    // terminals' payments; every other failure shows its own description.
    if (!reply && error.domain() == CommHelper::kStoreServerErrorDomain && error.code() == CommHelper::NoResponse)
        return alert("Alert",
                     format(localized("%@ could not be reached: the payments other terminals took may be missing"),
                            gatewayNameFirst(url, store)),
                     {"Ok"});
    alert("Alert", error.localizedDescription(), {"Ok"});
}

std::unique_ptr<FetchedResultsController> AdminPaymentsViewController::makeFetchedResultsController() {
    // Payments whose order belongs to the current batch (an empty id when there is none) and whose
    // type is the selected tender.
    FetchRequest request(
        "Payment", Predicate::andPredicates({Predicate::format("order.storeBatch.remoteId == %@",
                                                               IDBroker::getInstance().currentBatchId().value_or("")),
                                             Predicate::format("type == %d", currentType_)}));
    // Sectioned by type, but the filter leaves one type, so all rows fall in one section.
    request.sortDescriptors = {{"transactionId"}, {"order.name"}};
    return std::make_unique<FetchedResultsController>(*context(), std::move(request), std::string("type"));
}

void AdminPaymentsViewController::paymentTypeChanged() {
    // Guards a screen built without types (null control) and a control with nothing selected (-1).
    const int index = payTypes_ ? payTypes_->selectedSegmentIndex() : -1;
    if (index < 0 || index >= static_cast<int>(typeIds_.size())) return;
    currentType_ = typeIds_[index];
    // The predicate is fixed when the controller is made, so it must be rebuilt before the
    // refetch.
    resetFetchedResultsController();
    refetch();
}

void AdminPaymentsViewController::setEditing(bool editing, bool animated) {
    // Only lite sessions with a card-host tender are checked. When no handler can adjust, the base
    // setEditing is never reached.
    if (editing && session()->isLite() && goesToCardHost(currentType_)) {
        HostConfig config;
        std::string message;
        std::shared_ptr<PaymentHandlerAdapter> handler = creditHandler(config, message);
        if (!handler || !handler->canAdjust()) return refuseEditing();
    }
    PaymentsViewController::setEditing(editing, animated);
}

} // namespace tavlo::screens
