// A handler's charges and the orders they pay: an approved charge whose order never got it (the
// terminal stopped between the gateway's answer and the order's save) is put on its order.
#include "payments/PaymentHandlerAdapter.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/ports/OrderSender.h"
#include "core/session/IDBroker.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/CardAttempts.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"

namespace tavlo {

namespace {

// A transaction field: the payment this voided charge paid was voided here too, and nobody at the
// terminal has been told yet.
constexpr const char* kVoidUntold = "TAVLO_VOID_UNTOLD";

// Walks the row's transaction fields in order and returns the value of the first one with this
// name, so a duplicate name is never reached. Gives nullopt when no field has the name, which lets
// callers tell a missing field from an empty value.
std::optional<std::string> fieldOf(const ManagedObjectPtr& row, const std::string& name) {
    for (const ManagedObjectPtr& field : row->toMany("transactionFields"))
        if (field->text("name") == name) return field->text("value");
    return std::nullopt;
}

} // namespace

// Asks the host nothing and reports success, leaving attachCharges to do all the work in
// checkCharges.
bool PaymentHandlerAdapter::askAboutCharges(const HostConfig&, const std::optional<std::string>&, Error*) {
    return true;
}

// Asks first, then attaches every charge except those of `orderId`, which attachCharges treats as
// the held order. The attach runs even when asking failed.
bool PaymentHandlerAdapter::checkCharges(const HostConfig& config, const std::optional<std::string>& orderId,
                                         Error* error) {
    const bool asked = askAboutCharges(config, orderId, error);
    // Kept apart so that an error from asking stays in `error` unless the attach fails; an attach
    // failure replaces it and makes the result false.
    Error attachError;
    if (!attachCharges(orderId, &attachError)) {
        Error::set(error, attachError);
        return false;
    }
    return asked;
}

// No charge is ever reported unknown here.
bool PaymentHandlerAdapter::hasUnknownCharge(const HostConfig&, const std::optional<std::string>&) { return false; }

// A charge's reference is its PNRef field. Payments hold the same text in hostData, which is how a
// charge and its payment are matched below.
std::optional<std::string> PaymentHandlerAdapter::hostReference(const ManagedObjectPtr& charge) {
    return fieldOf(charge, "PNRef");
}

// Charges that pay no payment yet: unvoided, in an unsettled batch of this host, Sale or Return,
// naming an order (the given one, if any) and a reference. None of them may have a reference that
// any Payment's hostData already holds.
std::vector<ManagedObjectPtr> PaymentHandlerAdapter::storedCharges(const std::optional<std::string>& orderId) {
    ObjectContext& context = *managedObjectContext();
    std::vector<ManagedObjectPtr> charges;
    for (const ManagedObjectPtr& row :
         context.fetch("Transaction", "voided == nil AND batch.settled == nil AND batch.host.name == %@", hostName())) {
        std::optional<std::string> order = fieldOf(row, CardAttempts::kOrderField);
        std::optional<std::string> reference = hostReference(row);
        std::optional<std::string> type = fieldOf(row, "TransType");
        if (order && (!orderId || order == orderId) && reference && (type == "Sale" || type == "Return") &&
            !context.exists("Payment", "hostData == %@", *reference))
            charges.push_back(row);
    }
    return charges;
}

// Builds a new credit payment for the order from the charge's stored fields. Nothing is saved
// here.
std::shared_ptr<Payment> PaymentHandlerAdapter::paymentOf(const ManagedObjectPtr& charge, const Order& order) {
    auto payment = std::make_shared<Payment>();
    payment->setRemoteId(IDBroker::getInstance().generateRemoteIdPayment());
    payment->setType(Payment::kCredit);
    payment->setCardType(fieldOf(charge, CardAttempts::kCardTypeField));
    payment->setOrder(order.name());
    // A return pays money back: on an order that is not itself a refund it takes off what was
    // paid.
    const int32_t sign = fieldOf(charge, "TransType") == "Return" && order.orderType() != OrderType::Refund ? -1 : 1;
    payment->setSubTotal(sign * charge->int32("subTotal"));
    payment->setTax(sign * charge->int32("tax"));
    payment->setTip(sign * charge->int32("tip"));
    payment->setNumber(charge->text("number"));
    // The return of a charge of the order gives back each of its amounts: the check is owed again
    // as it stood, and the tip leaves its server's takings with the guest's money.
    const std::optional<std::string> refundOf = fieldOf(charge, CardAttempts::kRefundOfField);
    // Only a live, positive payment on this order with the refunded reference qualifies. Its
    // number and remoteId override what the charge gave, and its card type is used only when the
    // charge has none.
    if (std::shared_ptr<Payment> charged = refundOf ? chargedPaymentOf(*refundOf, order) : nullptr) {
        payment->giveBack(*charged);
        if (!payment->cardType()) payment->setCardType(charged->cardType());
        payment->setNumber(charged->number());
        payment->setRefundOf(charged->remoteId());
    }
    payment->setApproval(charge->text("approval"));
    // The gateway's transaction id as decimal text, e.g. 4127 becomes "4127".
    payment->setRefNum(format("%d", charge->int32("transactionId")));
    payment->setHostData(hostReference(charge));
    payment->setCreated(charge->date("created"));
    payment->setNew(true);
    return payment;
}

// Matches the first unvoided payment on the order with this reference and a positive total, so a
// return sharing the reference is not taken for the charge.
std::shared_ptr<Payment> PaymentHandlerAdapter::chargedPaymentOf(const std::string& reference, const Order& order) {
    for (const std::shared_ptr<Payment>& payment : order.payments())
        if (payment->hostData() == reference && payment->getTotal() > 0 && !payment->isVoided()) return payment;
    return nullptr;
}

// Voided charges whose reference still has an unvoided payment on an order (the given one, if
// any). Charges without a reference, or carrying the orphan field with any value, are passed over.
std::vector<ManagedObjectPtr> PaymentHandlerAdapter::voidedCharges(const std::optional<std::string>& orderId) {
    ObjectContext& context = *managedObjectContext();
    std::vector<ManagedObjectPtr> charges;
    for (const ManagedObjectPtr& row :
         context.fetch("Transaction", "voided != nil AND batch.settled == nil AND batch.host.name == %@", hostName())) {
        std::optional<std::string> reference = hostReference(row);
        if (!reference || fieldOf(row, kOrphanField)) continue;
        for (const ManagedObjectPtr& payment :
             context.fetch("Payment", "hostData == %@ AND voided == nil", *reference)) {
            ManagedObjectPtr order = payment->toOne("order");
            if (order && (!orderId || order->text("remoteId") == orderId)) {
                charges.push_back(row);
                // One matching payment is enough, so each charge is listed at most once.
                break;
            }
        }
    }
    return charges;
}

// Voids each unvoided payment on the order holding the charge's reference and sums the totals of
// those that report voided afterwards. Two payments of 500 and 300 give 800. Returns nullopt when
// none was voided.
std::optional<int32_t> PaymentHandlerAdapter::voidPaymentOf(const ManagedObjectPtr& charge, Order& order) {
    const std::optional<std::string> reference = hostReference(charge);
    std::optional<int32_t> voided;
    for (const std::shared_ptr<Payment>& payment : order.payments()) {
        if (!reference || payment->hostData() != reference || payment->isVoided()) continue;
        // Voided for the one who took it (or the order's server): the void itself was asked for
        // by someone the gateway's answer no longer names.
        payment->voidPayment(payment->createdBy() ? payment->createdBy() : order.serverId());
        if (payment->isVoided()) voided = voided.value_or(0) + payment->getTotal();
    }
    // Any void reopens the order, even one that summed to 0.
    if (voided) order.setClosed(std::nullopt);
    return voided;
}

// Makes three passes over this host's unsettled charges, skipping the held order in each. The
// first puts charges that no payment holds onto their orders. The second voids payments whose
// charge the gateway voided. The third copies tips the gateway holds onto the payments. A failure
// is recorded and the pass moves on, so one bad order does not stop the rest.
bool PaymentHandlerAdapter::attachCharges(const std::optional<std::string>& heldOrderId, Error* error) {
    ObjectContext& context = *managedObjectContext();
    bool attached = true;
    // Saves through the current order sender when there is one, otherwise writes the order into
    // the context and saves it here.
    auto handOver = [&](Order& order) {
        Error sendError;
        std::shared_ptr<OrderSender> sender = OrderSender::current();
        const bool saved = sender ? sender->sendOrder(order, std::nullopt, &context, &sendError)
                                  : (order.write(context), context.save(&sendError));
        if (!saved) {
            Error::set(error, sendError);
            attached = false;
        }
        return saved;
    };
    // Called with no order, so charges of every order are seen. The held one is dropped by the
    // next check.
    for (const ManagedObjectPtr& charge : storedCharges()) {
        const std::string orderId = fieldOf(charge, CardAttempts::kOrderField).value_or("");
        const std::string reference = hostReference(charge).value_or("");
        // With no held order the comparison against nullopt is false, so nothing is skipped.
        if (orderId == heldOrderId) continue;
        ManagedObjectPtr stored = context.fetchFirst("Order", "remoteId == %@", orderId);
        if (!stored) {
            // The charge stays unattached, so it is found again on the next run.
            TAVLO_LOG_MAIL("Card charge %@ pays order %@, which this terminal does not have", reference, orderId);
            continue;
        }
        Order order(*stored, &context);
        TAVLO_LOG_MAIL("Card charge %@ put on order %@, which did not have it", reference, orderId);
        Error attachError;
        std::shared_ptr<Payment> payment = attachCharge(charge, order, std::nullopt, &attachError);
        if (!payment) {
            Error::set(error, attachError);
            attached = false;
        } else if (payment->getTotal() < 0) {
            // A negative total is a refund. The notice is given the positive amount, e.g. -1250
            // becomes 1250.
            refundNotices_.push_back(refundNotice(-payment->getTotal(), order.name()));
        } else {
            // Falls back to the order id when the order has no name.
            attachedOrders_.push_back(order.name().value_or(orderId));
        }
    }
    for (const ManagedObjectPtr& charge : voidedCharges()) {
        const std::string reference = hostReference(charge).value_or("");
        // Takes the first unvoided payment with the reference; voidPaymentOf then voids every such
        // payment on that payment's order.
        ManagedObjectPtr payment = context.fetchFirst("Payment", "hostData == %@ AND voided == nil", reference);
        ManagedObjectPtr stored = payment ? payment->toOne("order") : nullptr;
        if (!stored || stored->text("remoteId") == heldOrderId) continue;
        Order order(*stored, &context);
        // Nothing was voided, so nothing is marked or saved.
        if (!voidPaymentOf(charge, order)) continue;
        std::vector<ManagedObjectPtr> fields = charge->toMany("transactionFields");
        // The mark is made in the same context before the hand-over. takeVoidNotices later turns
        // it into a notice and deletes it.
        storeField(charge, fields, kVoidUntold, "YES");
        TAVLO_LOG_MAIL("Card charge %@ is voided at the gateway: its payment on order %@ is voided too", reference,
                       order.remoteId());
        handOver(order);
    }
    // A tip the gateway holds that the charge's payment lacks (an adjustment whose answer was
    // found later): the payment takes it.
    for (const ManagedObjectPtr& charge : context.fetch(
             "Transaction", "voided == nil AND adjusted != nil AND batch.settled == nil AND batch.host.name == %@",
             hostName())) {
        const std::optional<std::string> reference = hostReference(charge);
        ManagedObjectPtr payment =
            reference ? context.fetchFirst("Payment", "hostData == %@ AND voided == nil", *reference) : nullptr;
        ManagedObjectPtr stored = payment ? payment->toOne("order") : nullptr;
        // Only Sale charges are tipped. `payment` is non-null whenever `stored` is.
        if (!stored || stored->text("remoteId") == heldOrderId || fieldOf(charge, "TransType") != "Sale") continue;
        // The gateway's tip includes the gratuity. Example: a gateway tip of 700 with a gratuity
        // of 200 gives a tip of 500.
        const int32_t tip = charge->int32("tip") - payment->int32("gratuity");
        // A negative result, or one the payment already has, needs no change and no save.
        if (tip < 0 || tip == payment->int32("tip")) continue;
        Order order(*stored, &context);
        for (const std::shared_ptr<Payment>& onOrder : order.payments())
            if (onOrder->hostData() == reference && !onOrder->isVoided()) onOrder->setTip(tip);
        TAVLO_LOG_MAIL("Card charge %@ is tipped %@ at the gateway: its payment on order %@ takes it", *reference,
                       Utils::formatCurrency(tip), order.remoteId());
        handOver(order);
    }
    return attached;
}

// Adds the charge's payment to the order, reopening or closing the order by the payment's sign. It
// saves through the sender or locally, and returns null when the save fails.
std::shared_ptr<Payment> PaymentHandlerAdapter::attachCharge(const ManagedObjectPtr& charge, Order& order,
                                                             const std::optional<std::string>& userId, Error* error) {
    ObjectContext& context = *managedObjectContext();
    std::shared_ptr<Payment> payment = paymentOf(charge, order);
    // Without a user the payment keeps no creator, and a later void falls back to the order's
    // server.
    if (userId) payment->setCreatedBy(userId);
    order.addPayment(payment);
    // Money paid back: the order is open again and owes it, as after a void.
    if (payment->getTotal() < 0) order.setClosed(std::nullopt);
    else order.closeWhenPaid(&context);
    // The order and its hand-over are saved together (the order handler queues it in the save
    // that stores it): a terminal stopped between the two would keep a change no one is told of.
    std::shared_ptr<OrderSender> sender = OrderSender::current();
    const bool saved =
        sender ? sender->sendOrder(order, userId, &context, error) : (order.write(context), context.save(error));
    return saved ? payment : nullptr;
}

// Hands over the list and leaves it empty, so each name is returned once.
std::vector<std::string> PaymentHandlerAdapter::takeAttachedOrders() {
    std::vector<std::string> taken;
    taken.swap(attachedOrders_);
    return taken;
}

// Same as takeAttachedOrders: each notice is returned once.
std::vector<std::string> PaymentHandlerAdapter::takeRefundNotices() {
    std::vector<std::string> taken;
    taken.swap(refundNotices_);
    return taken;
}

// A missing order name leaves an empty name in the text.
std::string PaymentHandlerAdapter::refundNotice(int32_t cents, const std::optional<std::string>& orderName) {
    return format("The card host paid %@ back to the card on %@ while its answer was lost: the refund is on the "
                  "order, which is open again and owes it",
                  Utils::formatCurrency(cents), orderName.value_or(""));
}

// True when an unvoided transaction of this host carries a RefundOf field equal to the reference.
// A null reference is never refunded.
bool PaymentHandlerAdapter::isRefunded(const std::optional<std::string>& reference) {
    if (!reference) return false;
    ObjectContext& context = *managedObjectContext();
    for (const ManagedObjectPtr& field :
         context.fetch("TransactionField", "name == %@ AND value == %@", CardAttempts::kRefundOfField, *reference)) {
        ManagedObjectPtr refund = field->toOne("transaction");
        if (refund && refund->isNil("voided") && refund->text("batch.host.name") == hostName()) return true;
    }
    return false;
}

std::string PaymentHandlerAdapter::voidNotice(int32_t cents, const std::optional<std::string>& orderName) {
    return format("The card host voided the card payment of %@ on %@: it is voided here too and the order is open "
                  "again",
                  Utils::formatCurrency(cents), orderName.value_or(""));
}

// Turns pending void marks into notices and deletes the marks. With an order id, marks of other
// orders, or marks with no order found, are left for a later call. Without one, a mark whose
// voided payment or order cannot be found is deleted with no notice.
std::vector<std::string> PaymentHandlerAdapter::takeVoidNotices(const std::optional<std::string>& orderId,
                                                                Error* error) {
    ObjectContext& context = *managedObjectContext();
    std::vector<std::string> notices;
    bool dropped = false;
    for (const ManagedObjectPtr& field : context.fetch("TransactionField", "name == %@", kVoidUntold)) {
        ManagedObjectPtr charge = field->toOne("transaction");
        std::optional<std::string> reference = charge ? hostReference(charge) : std::nullopt;
        ManagedObjectPtr payment =
            reference ? context.fetchFirst("Payment", "hostData == %@ AND voided != nil", *reference) : nullptr;
        ManagedObjectPtr order = payment ? payment->toOne("order") : nullptr;
        if (orderId && (!order || order->text("remoteId") != orderId)) continue;
        if (order) {
            // Tax is left out of the notice's amount: subTotal 2000, tip 300 and gratuity 0 give
            // 2300.
            const int32_t total = payment->int32("subTotal") + payment->int32("tip") + payment->int32("gratuity");
            notices.push_back(voidNotice(total, order->text("name")));
        }
        context.deleteObject(field);
        dropped = true;
    }
    // Saves once, only when some mark was deleted. A save failure is set in `error`, but the
    // notices are still returned.
    if (dropped) context.save(error);
    return notices;
}

} // namespace tavlo
