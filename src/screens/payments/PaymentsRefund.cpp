// Refunds from the payment list of a card charge the card host settled: on a terminal that is its
// own till the host pays the charge back by its reference; else the order goes to the store
// server with a payment that gives the charge back, which the server carries out at the host.
// Either way once, and the order owes its check again.
#include "core/order/Order.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "payments/CardAttempts.h"
#include "payments/PaymentHandlerAdapter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "screens/common/GatewayName.h"
#include "screens/payments/PaymentsViewController.h"
#include "sync/exchange/CommHelper.h"

#include <algorithm>

namespace tavlo::screens {

namespace {

const char* const kRefundMayBeMade =
    "It may have made the refund all the same; refunding the payment again does not pay the guest back twice";

} // namespace

void PaymentsViewController::refundPayment(const ManagedObjectPtr& payment) {
    if (isCalling()) return;
    if (!session_->isLite()) return refundAtServer(payment);
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler;
    std::shared_ptr<PaymentTransaction> charge = hostTransaction(*payment, handler, config, message);
    if (!charge) return tell(message);
    ManagedObjectPtr orderRow = payment->toOne("order");
    if (!orderRow) return tell(localized("Unable to find the payment's order"));
    if (handler->isRefunded(charge->hostData())) return tell(localized("This payment was refunded already"));
    const std::optional<std::string> orderId = orderRow->text("remoteId");
    if (!handler->hasUnknownCharge(config, orderId)) return sendRefund(payment);
    // A request of the order got no answer, a refund of this charge perhaps: the host says what
    // became of it before the guest is paid anything back.
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    callCardHost(
        "Refunding", handler->hostName(),
        [config, orderId](PaymentHandlerAdapter& asking, Error* error) {
            return asking.askAboutCharges(config, orderId, error);
        },
        [self, payment](bool, const Error&) { self->refundChecked(payment); });
}

void PaymentsViewController::refundChecked(const ManagedObjectPtr& payment) {
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler;
    std::shared_ptr<PaymentTransaction> charge = hostTransaction(*payment, handler, config, message);
    if (!charge) return tell(message);
    // What the host made of the order's requests goes on its orders: a refund it made is paid
    // back on the order, which owes it again.
    Error error;
    handler->takeRefundNotices();
    std::vector<std::string> told;
    if (!handler->attachCharges(std::nullopt, &error)) told.push_back(failure("Unable to save payment", error));
    for (const std::string& notice : handler->takeRefundNotices()) told.push_back(notice);
    ManagedObjectPtr orderRow = payment->toOne("order");
    const std::optional<std::string> orderId = orderRow ? orderRow->text("remoteId") : std::nullopt;
    if (handler->isRefunded(charge->hostData())) {
        if (told.empty()) told.push_back(localized("This payment was refunded already"));
        return tell(join(told, "\n"));
    }
    if (handler->hasUnknownCharge(config, orderId)) {
        told.push_back(localized("An earlier card request of this order got no answer from the card host. The "
                                 "payment is not refunded until the host says what became of it: try again shortly"));
        return tell(join(told, "\n"));
    }
    if (!told.empty()) return tell(join(told, "\n"));
    sendRefund(payment);
}

void PaymentsViewController::sendRefund(const ManagedObjectPtr& payment) {
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler;
    std::shared_ptr<PaymentTransaction> charge = hostTransaction(*payment, handler, config, message);
    if (!charge) return tell(message);
    ManagedObjectPtr orderRow = payment->toOne("order");
    if (!orderRow) return tell(localized("Unable to find the payment's order"));
    Error error;
    std::shared_ptr<PaymentTransaction> refund = handler->newTransaction(config, &error);
    if (!refund) return tell(failure("Unable to refund payment", error));
    // The charge's amounts each given back: its sub-total, and its tip with its gratuity as the
    // host holds them.
    refund->setValue(format("%ld", static_cast<long>(payment->int32("subTotal"))), "SUB_TOTAL");
    refund->setValue(format("%ld", static_cast<long>(payment->int32("tip") + payment->int32("gratuity"))), "TIP");
    // A return of the charge goes by the charge's reference: the host pays back the card it
    // charged, and the last digits kept here are no card number.
    refund->setValue(orderRow->text("remoteId"), CardAttempts::kOrderField);
    refund->setValue(payment->text("cardType"), CardAttempts::kCardTypeField);
    refund->setValue(charge->hostData(), CardAttempts::kRefundOfField);
    refund->setHostData(charge->hostData());
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    callCardHost(
        "Refunding", handler->hostName(),
        [refund, config](PaymentHandlerAdapter& refunding, Error* refundError) {
            return refunding.refund(*refund, config, refundError);
        },
        [self, payment, refund](bool called, const Error& refundError) {
            if (!called || !refund->wasApproved()) return self->tell(failure("Unable to refund payment", refundError));
            self->tell(self->putRefundOnOrder(payment, *refund));
        });
}

std::string PaymentsViewController::putRefundOnOrder(const ManagedObjectPtr& payment,
                                                     const PaymentTransaction& refund) {
    HostConfig config;
    std::string message;
    std::shared_ptr<PaymentHandlerAdapter> handler = creditHandler(config, message);
    ManagedObjectPtr orderRow = payment->toOne("order");
    if (!handler || !orderRow) return localized("Payment was refunded");
    // Paid back at the host: the order holds the refund as a payment giving back the charge's
    // amounts, and is due again.
    ObjectContext* store = context();
    auto order = std::make_shared<Order>(*orderRow, store);
    for (const ManagedObjectPtr& stored : handler->storedCharges(order->remoteId())) {
        if (PaymentHandlerAdapter::hostReference(stored) != refund.hostData()) continue;
        Error error;
        if (std::shared_ptr<Payment> back = handler->attachCharge(stored, *order, session_->userId(), &error)) {
            // The guest keeps a slip of the money given back, as of a charge.
            printSlips(back, order);
            break;
        }
        // The refund stays with the host's answers, for the next check to put on the order.
        store->rollback();
        return failure("Payment was refunded but its order was not saved", error);
    }
    return localized("Payment was refunded");
}

void PaymentsViewController::refundAtServer(const ManagedObjectPtr& payment) {
    ObjectContext* store = context();
    ManagedObjectPtr orderRow = payment->toOne("order");
    if (!orderRow) return tell(localized("Unable to find the payment's order"));
    auto order = std::make_shared<Order>(*orderRow, store);
    const std::vector<std::shared_ptr<Payment>>& payments = order->payments();
    auto find = [&payments](const std::function<bool(const Payment&)>& which) {
        auto found = std::find_if(payments.begin(), payments.end(), [&which](const auto& p) { return which(*p); });
        return found == payments.end() ? nullptr : *found;
    };
    const std::optional<std::string> chargeId = payment->text("remoteId");
    std::shared_ptr<Payment> charged = find([&chargeId](const Payment& p) { return p.remoteId() == chargeId; });
    if (!chargeId || !charged) return tell(localized("Unable to find the payment on its order"));
    std::shared_ptr<Payment> back =
        find([&chargeId](const Payment& p) { return p.refundOf() == chargeId && !p.isVoided(); });
    if (back && back->hostData()) return tell(localized("This payment was refunded already"));
    const std::optional<Date> wasClosed = order->closed();
    if (!back) {
        // The refund is a payment of its own, giving the charge's amounts back; the store server
        // pays them back at its card host by the charge's reference.
        back = std::make_shared<Payment>();
        back->setRemoteId(IDBroker::getInstance().generateRemoteIdPayment());
        back->setType(charged->type());
        back->giveBack(*charged);
        back->setCardType(charged->cardType());
        back->setNumber(charged->number());
        back->setOrder(order->name());
        back->setCreatedBy(session_->userId());
        back->setRefundOf(chargeId);
        order->addPayment(back);
    }
    order->setClosed(std::nullopt);
    // Kept before it goes: a refund whose answer is lost is asked again under this payment's id,
    // never sent as a new one.
    order->write(*store);
    if (Error error; !store->save(&error)) return tell(failure("Unable to refund payment", error));
    // Writing the order down cleared the refund's new mark, and a payment neither new nor modified
    // is left out of the order's document: it goes as new until the server answers it. The
    // server's copy comes back with what its card host answered.
    back->setNew(true);
    order->setModified(true);
    const std::optional<std::string> refundId = back->remoteId();
    auto self = std::static_pointer_cast<PaymentsViewController>(shared_from_this());
    // The server prints the refund's slips as it prints a charge's: the guest keeps a copy.
    sendToServer(
        order, true,
        [self, refundId, orderRow, wasClosed](bool sent, const Error& error) {
            if (sent) return self->tell(localized("Payment was refunded"));
            // Refused in words: nothing was paid back, and the refund is no more.
            if (CommHelper::isRefusal(error) && !CommHelper::asksToSendAgain(error)) {
                ObjectContext* kept = self->context();
                if (ManagedObjectPtr row = kept->fetchFirst("Payment", "remoteId == %@", refundId.value_or("")))
                    kept->deleteObject(row);
                orderRow->setValue("closed", wasClosed);
                Error saveError;
                kept->save(&saveError);
                return self->tell(failure("Unable to refund payment", error));
            }
            // No answer, or asked for it again: the server may have paid it back all the same. The
            // refund stays, to go again under its id, which the server answers with what it did.
            // (A lost answer is said so already, in the words given below.)
            if (error.localizedDescription().find(localized(kRefundMayBeMade)) != std::string::npos)
                return self->tell(error.localizedDescription());
            if (CommHelper::asksToSendAgain(error))
                return self->tell(thenSaid(error.localizedDescription(), localized(kRefundMayBeMade)));
            self->tell(failure("Unable to refund payment", error));
        },
        localized(kRefundMayBeMade), true);
}

} // namespace tavlo::screens
