// Voids from the payment list: the right to void (or a manager's authorisation), the card host's
// void on a terminal that is its own till, the cash a closed drawer count holds, and the order
// sent again with its payment voided.
#include "core/order/Order.h"
#include "core/ports/OrderSender.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "payments/PaymentHandlerAdapter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/HeldBarItems.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/payments/PaymentsViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <algorithm>
#include <set>

namespace tavlo::screens {

using namespace ui;

// Opens a sign-in prompt that asks for the one permission, inside its own navigation bar as a form
// sheet. The prompt is told not to pop itself, so the list dismisses the whole sheet when an
// answer comes. The observer holds the list only weakly: if the list is gone by then, nothing is
// dismissed and `granted` is not called.
void PaymentsViewController::authorize(const std::string& title, const std::string& permission,
                                       std::function<void(const std::string& userId)> granted) {
    auto prompt = std::make_shared<AuthenticateViewController>();
    prompt->setTitle(localized(title));
    prompt->setSession(session().get());
    prompt->setPermissions({permission});
    prompt->setPopWhenDone(false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    prompt->setObserver([weak, granted = std::move(granted)](const std::any&, const std::string& userId) {
        auto self = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock());
        if (!self) return;
        self->dismiss(self->animated());
        granted(userId);
    });
    auto navigation = std::make_shared<NavigationController>(prompt);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, animated());
}

void PaymentsViewController::confirmVoid(const ManagedObjectPtr& payment) {
    // The refund of this charge got no answer: the store server may have paid it back, and asked
    // again under the refund's id it answers with what it did. A void would only be refused.
    if (hasUnansweredRefund(*payment)) {
        alert("Refund Payment",
              localized("The store server did not answer the refund of this payment: it may have made it. Ask it "
                        "again? The guest is paid back once."),
              {"Cancel", {localized("Refund")}}, [this, payment](int button) {
                  // Button 0 is "Cancel" and button 1 is "Refund"; only the second goes on, and it
                  // asks the store server for the refund rather than voiding.
                  if (button == 1) requestVoid(payment, true);
              });
        return;
    }
    // The amount asked about is the payment's whole take. For example, a sub-total of 1000, a tip
    // of 150 and no gratuity come to 1150, which formatCurrency shows.
    const int32_t total = payment->int32("subTotal") + payment->int32("tip") + payment->int32("gratuity");
    alert("Void Payment",
          format(localized("Void this payment of %@? A void cannot be taken back."), Utils::formatCurrency(total)),
          {"Cancel", {localized("Void")}}, [this, payment](int button) {
              if (button == 1) requestVoid(payment);
          });
}

void PaymentsViewController::requestVoid(const ManagedObjectPtr& payment, bool refundAgain) {
    // The same continuation serves a granted right and a manager's authorisation. `refundAgain`
    // turns it into a refund, which ignores who authorised it.
    auto go = [payment, refundAgain](PaymentsViewController& list, const std::optional<std::string>& userId) {
        if (refundAgain) list.refundPayment(payment);
        else list.voidPayment(payment, userId);
    };
    const std::string permission = Payment::voidPermission(payment->int32("type"));
    // The general Void right covers every tender. An empty tender permission means the tender has
    // no right of its own, so only the general right lets it through. Without either, the prompt
    // is opened and the authorising user goes on in place of the signed-in one.
    if (session_->isGranted(Right::Void) || (!permission.empty() && session_->isGranted(permission)))
        return go(*this, session_->userId());
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Captured weakly, so a list closed while the prompt is up does nothing when the answer comes.
    authorize("Void Payment", permission, [weak, go](const std::string& userId) {
        if (auto self = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock())) go(*self, userId);
    });
}

void PaymentsViewController::changeOnOrder(const ManagedObjectPtr& payment, Change change, bool storeFirst, Sent sent) {
    ObjectContext* store = context();
    // The change is made on a fresh Order built from the payment's stored order row, not on the
    // row itself.
    ManagedObjectPtr orderRow = payment->toOne("order");
    if (!orderRow)
        return sent(false, Error(Utils::kStoreServerErrorDomain, -1, localized("Unable to find the payment's order")));
    auto order = std::make_shared<Order>(*orderRow, store);
    const std::vector<std::shared_ptr<Payment>>& payments = order->payments();
    auto onOrder = std::find_if(payments.begin(), payments.end(), [&payment](const std::shared_ptr<Payment>& p) {
        // A payment without a remote id never matches, so a payment the server has never seen
        // fails here instead of being sent.
        return p->remoteId() && p->remoteId() == payment->text("remoteId");
    });
    // Sending the order without the change would report a change that never happened.
    if (onOrder == payments.end())
        return sent(false,
                    Error(Utils::kStoreServerErrorDomain, -1, localized("Unable to find the payment on its order")));
    change(*order, **onOrder);
    Error error;
    // With `storeFirst` the change is saved before any send, so it stays even when the send fails.
    // A failed save ends the call before anything is sent.
    if (storeFirst) {
        order->write(*store);
        if (!store->save(&error)) return sent(false, error);
    }
    // Outside lite mode the send is asynchronous and `sent` is called from sendToServer's answer.
    if (!session_->isLite()) return sendToServer(std::move(order), storeFirst, std::move(sent));
    // In lite mode the order goes through the local order sender synchronously, and `sent` is
    // called before this method returns.
    const bool went = OrderSender::required()->sendOrder(*order, session_->userId(), store, &error);
    // A refused change leaves nothing behind in the store, not even unsaved in the context.
    if (!went && !storeFirst) store->rollback();
    // When not stored first, the change reaches the store only after the send succeeded, and
    // `sent` reports whether that save worked.
    if (went && !storeFirst) {
        order->write(*store);
        return sent(store->save(&error), error);
    }
    sent(went, error);
}

void PaymentsViewController::sendToServer(std::shared_ptr<Order> order, bool storeFirst, Sent sent,
                                          const std::string& unanswered, bool slips) {
    const std::optional<std::string> url = CommHelper::gateway();
    std::shared_ptr<OrderHandler> handler = OrderHandler::instance();
    // The address is the gateway when there is one, else the order handler's URL, else empty.
    const std::string address = url.value_or(handler ? handler->url() : std::string());
    // Only one send at a time. When one is already waiting, this returns without ever calling
    // `sent`.
    if (!sending_.begin(*this, gatewayName(url, context()))) return;
    // The list stays frozen until the answer arrives. The callback releases it before doing
    // anything else.
    holdStill(true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The gateway prints the slips of the payments it takes on the printer named.
    const std::optional<std::string> printURL = slips ? session_->printerURL() : std::nullopt;
    GatewaySend::start(order, session_->userId(), {address, printURL, std::nullopt}, context(),
                       [weak, url, order, storeFirst, unanswered, sent = std::move(sent)](bool went, Error error) {
                           auto self = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock());
                           if (!self) return;
                           self->sending_.end();
                           self->holdStill(false);
                           ObjectContext* store = self->context();
                           // Only the text is replaced, with the gateway's name and what to do.
                           // Domain and code are kept so callers can still tell the kind of
                           // failure.
                           if (!went)
                               error =
                                   Error(error.domain(), error.code(),
                                         gatewayFailureAndWhatToDo(error, gatewayNameFirst(url, store), unanswered));
                           // Mirrors the lite path: an unsaved change is rolled back on failure,
                           // or written and saved on success.
                           if (!went && !storeFirst) store->rollback();
                           if (went && !storeFirst) {
                               order->write(*store);
                               went = store->save(&error);
                           }
                           sent(went, error);
                       });
}

void PaymentsViewController::voidPayment(const ManagedObjectPtr& payment,
                                         const std::optional<std::string>& authorizedBy) {
    // One call at a time: a void asked for while a card call or a send is in flight is dropped
    // without a word.
    if (isCalling()) return;
    // Holding the list strongly keeps it alive until the void has answered.
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    voidOne(payment, authorizedBy, [self, payment](const std::string& said, bool settled) {
        self->refetch();
        if (!settled) return self->alert("Alert", said, {"Ok"});
        // The charge stands at the card host: only a refund gives the guest the money back.
        std::weak_ptr<ViewController> weak = self;
        // The refund offer holds the list weakly, so dismissing the list before the tap makes the
        // tap do nothing.
        self->alert("Alert", said, {"Cancel", {localized("Refund")}}, [weak, payment](int button) {
            auto shown = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock());
            if (shown && button == 1) shown->refundPayment(payment);
        });
    });
}

std::shared_ptr<PaymentTransaction> PaymentsViewController::hostTransaction(
    const ManagedObject& payment, std::shared_ptr<PaymentHandlerAdapter>& handler, HostConfig& config,
    std::string& message) const {
    // Without a handler, creditHandler has already set `message`. A handler that cannot find the
    // payment's transaction id sets it here.
    handler = creditHandler(config, message);
    if (!handler) return nullptr;
    std::shared_ptr<PaymentTransaction> transaction = handler->transaction(payment.text("transactionId"), config);
    if (!transaction) message = localized("Unable to find transaction");
    return transaction;
}

void PaymentsViewController::tell(const std::string& text) {
    refetch();
    alert("Alert", text, {"Ok"});
}

void PaymentsViewController::callCardHost(const std::string& activity, const std::string& host, CardRequest::Call call,
                                          CardRequest::Done done) {
    showActivity(activity);
    holdStill(true);
    // Held strongly until the card host answers, so the completion always has its list.
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    calling_ = wait_.startCardCall(context()->store(), host, std::move(call),
                                   [self, done = std::move(done)](bool called, const Error& error) {
                                       self->wait_.stop();
                                       self->calling_.reset();
                                       self->holdStill(false);
                                       ActivityIndicator::hide();
                                       done(called, error);
                                   });
}

// Covers both kinds of waits: a card-host call that has not finished and a store-server send still
// waiting.
bool PaymentsViewController::isCalling() const { return (calling_ && !calling_->isFinished()) || sending_.isWaiting(); }

// While the card host is asked nothing of the list may move: no row, no Edit, no Cancel.
void PaymentsViewController::holdStill(bool still) {
    // Turns off touches on the whole view. The bar items are held separately in `heldItems_` so
    // the same ones are released afterwards.
    view()->setUserInteractionEnabled(!still);
    holdBarItems(*this, still, heldItems_);
}

void PaymentsViewController::voidSelected() {
    std::vector<ManagedObjectPtr> chosen;
    for (const IndexPath& path : tableView().indexPathsForSelectedRows())
        if (ManagedObjectPtr payment = paymentAt(path)) chosen.push_back(payment);
    // No rows chosen means no void and no alert.
    if (chosen.empty()) return;
    // The right to void each tender chosen; what is missing a manager authorises: the tender's own
    // right when one tender lacks it, else the right to void anything.
    std::set<std::string> missing;
    // The general Void right makes the per-tender check unnecessary.
    if (!session_->isGranted(Right::Void))
        for (const ManagedObjectPtr& payment : chosen) {
            const std::string permission = Payment::voidPermission(payment->int32("type"));
            // A tender with no right of its own is recorded as an empty name, which forces the
            // general right below.
            if (permission.empty() || !session_->isGranted(permission)) missing.insert(permission);
        }
    // Passing no authoriser lets voidOne record the signed-in user.
    if (missing.empty()) return voidPayments(chosen, std::nullopt);
    // For example, two tenders lacking different rights give a set of size 2, so the general right
    // is asked. One tender lacking "X" asks for "X". A single empty name asks for the general
    // right.
    const std::string needed =
        missing.size() == 1 && !missing.begin()->empty() ? *missing.begin() : Rights::text(Right::Void);
    std::weak_ptr<ViewController> weak = weak_from_this();
    authorize("Void Payment", needed, [weak, chosen](const std::string& userId) {
        if (auto self = std::dynamic_pointer_cast<PaymentsViewController>(weak.lock()))
            self->voidPayments(chosen, userId);
    });
}

void PaymentsViewController::voidPayments(const std::vector<ManagedObjectPtr>& payments,
                                          const std::optional<std::string>& authorizedBy) {
    // The batch starts at the first payment with nothing said yet, unless a call is already in
    // flight.
    if (!isCalling()) voidEach(payments, 0, authorizedBy, "");
}

void PaymentsViewController::voidEach(const std::vector<ManagedObjectPtr>& payments, size_t next,
                                      const std::optional<std::string>& authorizedBy, const std::string& text) {
    // After the last payment the list is read again, the Void button's count is refreshed, and
    // every answer is shown in one alert.
    if (next >= payments.size()) {
        refetch();
        showChosen();
        alert("Alert", text, {"Ok"});
        return;
    }
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    // The next void starts only from the previous one's answer, so card-host calls run one after
    // another. The settled flag is ignored here, so a batch never offers a refund.
    voidOne(payments[next], authorizedBy, [self, payments, next, authorizedBy, text](const std::string& said, bool) {
        // Repeated answers are shown once. For example, three successful voids give "Payment was
        // voided" once, and a later failure is added on a new line.
        const std::string told = text.empty()                           ? said
                                 : text.find(said) == std::string::npos ? format("%@\n%@", text, said)
                                                                        : text;
        self->voidEach(payments, next + 1, authorizedBy, told);
    });
}

void PaymentsViewController::voidOne(const ManagedObjectPtr& payment, const std::optional<std::string>& authorizedBy,
                                     Said said) {
    const int32_t type = payment->int32("type");
    // Who voided it is who authorised it, else the signed-in user.
    const std::optional<std::string> voidBy = authorizedBy ? authorizedBy : session_->userId();
    // Marks the order's copy of the payment voided by `voidBy` and clears the order's closed
    // value.
    auto voidOnOrder = [voidBy](Order& order, Payment& onOrder) {
        onOrder.voidPayment(voidBy);
        order.setClosed(std::nullopt);
    };
    // In lite mode card tenders are voided at the card host first, and the order changes only
    // after the host agreed.
    if (session_->isLite() && goesToCardHost(type)) {
        HostConfig config;
        std::string message;
        std::shared_ptr<PaymentHandlerAdapter> handler;
        std::shared_ptr<PaymentTransaction> transaction = hostTransaction(*payment, handler, config, message);
        if (!transaction) return said(message, false);
        // A charge already paid back at the host cannot be voided, so the host is not asked.
        if (handler->isRefunded(transaction->hostData()))
            return said(localized("This payment was refunded already"), false);
        auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
        callCardHost(
            "Voiding", handler->hostName(),
            [transaction, config](PaymentHandlerAdapter& voiding, Error* voidError) {
                return voiding.cancel(*transaction, config, voidError);
            },
            [self, payment, voidOnOrder, said](bool voided, const Error& voidError) {
                // Settled at the host: the payment stands, as does the charge.
                if (!voided && voidError.code() == PaymentHandler::kSettledCode)
                    return said(voidError.localizedDescription(), true);
                // Any other host refusal leaves the payment untouched, and no order is sent.
                if (!voided) return said(failure("Unable to void payment", voidError), false);
                // Voided at the host: the payment stays voided here even when the order cannot be
                // sent.
                self->changeOnOrder(payment, voidOnOrder, true, [said](bool sent, const Error& sendError) {
                    said(sent ? localized("Payment was voided") : failure("Unable to void payment", sendError), false);
                });
            });
        return;
    }
    // Elsewhere the void goes straight to the order, but only for payments canVoidPayment allows.
    // A drawer tender gets the message about a counted drawer.
    if (!canVoidPayment(*payment)) {
        return said(Tender::of(type).needsDrawer
                        ? localized("Unable to void payment as it was part of a previous cash drawer cash out or "
                                    "was already voided")
                        : localized("Unable to void payment"),
                    false);
    }
    // Not stored first: the void is kept only when the order send takes it, so a refused void
    // leaves the store as it was.
    changeOnOrder(payment, voidOnOrder, false, [said](bool sent, const Error& error) {
        // The store server's card host settled the charge: the payment stands, as does the charge.
        if (CommHelper::isChargeSettled(error)) return said(error.localizedDescription(), true);
        said(sent ? localized("Payment was voided") : failure("Unable to void payment", error), false);
    });
}

} // namespace tavlo::screens
