// The pay screen's two roads for a verified payment: on a terminal that is its own till a card is
// charged through the store's card gateway here and the order is queued; otherwise the order goes
// with the payment to the store gateway or to a terminal that takes payments for the others.
#include "screens/pay/PayViewController.h"

#include "core/ports/OrderSender.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/CardAttempts.h"
#include "payments/CardRequest.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/NavigationController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/pay/SignatureCapture.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"

#include <algorithm>

namespace tavlo::screens {

using namespace ui;

namespace {

// The card fields the gateway is given, each set only when the payment has it.
void fillTransaction(PaymentTransaction& transaction, const Payment& payment) {
    auto set = [&transaction](const char* field, const std::optional<std::string>& value) {
        if (value) transaction.setValue(value, field);
    };
    set("TAVLO_ORDER", payment.order());
    set("TAVLO_CUSTOMER", payment.customer());
    set("TAVLO_NAME", payment.name());
    set("NUMBER", payment.accountNumber());
    set(CardAttempts::kCardTypeField, payment.cardType());
    set("EXP_DATE", payment.expDate());
    set("TAVLO_STREET", payment.street());
    set("TAVLO_ZIP", payment.zipCode());
    set("SUB_TOTAL", format("%ld", static_cast<long>(payment.subTotal())));
    set("TAX", format("%ld", static_cast<long>(payment.tax())));
    set("CARD_CONF", payment.securityCode());
    set("TAVLO_RAW_SWIPE", payment.rawSwipe());
    set("TRACK_1", payment.track1());
    set("TRACK_2", payment.track2());
    set("TRACK_3", payment.track3());
    set("TRACK_1_ENCRYPTED", payment.encryptedTrack1());
    set("TRACK_2_ENCRYPTED", payment.encryptedTrack2());
    set("TRACK_3_ENCRYPTED", payment.encryptedTrack3());
    set("ENCRYPT_KEY", payment.encryptionKey());
    set("ENCRYPT_DATA", payment.encryptedData());
    set("ENCRYPT_STATUS", payment.encryptedStatus());
    set("APPROVAL", payment.approval());
    if (payment.tip() >= 1 || payment.gratuity() >= 1)
        set("TIP", format("%ld", static_cast<long>(payment.tip() + payment.gratuity())));
}

} // namespace

bool PayViewController::needsSignature(int32_t type) {
    const char* name = Tender::of(type).signatureParameter;
    const std::optional<Parameter> parameter = name ? Parameters::find(name) : std::nullopt;
    return parameter && Parameters::flag(*parameter, context());
}

void PayViewController::captureSignature(std::function<void()> completion) {
    auto capture = std::make_shared<SignatureCapture>(payment_, false, std::move(completion));
    capture->setSession(session_);
    navigationController()->push(capture, session_->useAnimation());
    captured_ = true;
}

// ---- lite: this terminal is its own till

void PayViewController::localProcess(const std::optional<std::string>& reference) {
    if (isCharging()) return;
    showActivity();
    const Tender& tender = payment_->tender();
    if (tender.chargedAtHost) {
        ObjectContext* context = session_->managedObjectContext();
        const std::optional<std::string> host = creditHost();
        if (!host) {
            hideActivity();
            alert("Alert", localized("Merchant account has not been setup"), {"Ok"});
            return;
        }
        std::shared_ptr<PaymentHandlerAdapter> handler = PaymentHandlerFactory::getInstance().getPaymentHandler(host);
        if (!handler) {
            hideActivity();
            alert("Error", format("%@ (%@)", localized("Host not supported, please contact support"), *host), {"OK"});
            return;
        }
        const HostConfig config = Session::getHostConfig(host, context);
        // An earlier charge of this order whose answer never came is asked about first (charged
        // again the order could be paid twice), off the main thread as the charge itself.
        if (!handler->hasUnknownCharge(config, order_->remoteId()))
            return chargeChecked(*host, *handler, config, reference);
        auto self = std::static_pointer_cast<PayViewController>(shared_from_this());
        const std::optional<std::string> orderId = order_->remoteId();
        startCardCall(
            *host,
            [config, orderId](PaymentHandlerAdapter& asking, Error* error) {
                return asking.askAboutCharges(config, orderId, error);
            },
            [self, host = *host, handler, config, reference, paying = payment_](bool, const Error&) {
                self->payment_ = paying;
                self->chargeChecked(host, *handler, config, reference);
            });
        return;
    }
    if (!tender.takenOnTill) {
        // Debit, gift, bills and room charges have no road on a terminal that is its own till:
        // say so instead of taking nothing.
        hideActivity();
        alert("Alert",
              format(localized("%@ payments are not available on this terminal"), Payment::uiLabel(payment_->type())),
              {"Ok"});
        return;
    }
    accept();
}

void PayViewController::chargeChecked(const std::string& host, PaymentHandlerAdapter& handler, const HostConfig& config,
                                      const std::optional<std::string>& reference) {
    if (!chargeable(handler, config)) return;
    Error error;
    std::shared_ptr<PaymentTransaction> transaction = handler.newTransaction(config, &error);
    const bool refund = order_->orderType() == OrderType::Refund;
    // A tab is an authorisation only, which this terminal cannot take on its own.
    if (!transaction || (!refund && payment_->tender().authorisesOnly)) {
        hideActivity();
        showError("Error", error, "Unable to process payment", "OK");
        return;
    }
    fillTransaction(*transaction, *payment_);
    transaction->setValue(order_->remoteId(), CardAttempts::kOrderField);
    if (refund && toUpper(host) == "LARCH") transaction->setHostData(reference);
    charge(host, config, transaction, refund);
}

void PayViewController::charge(const std::string& host, const HostConfig& config,
                               std::shared_ptr<PaymentTransaction> transaction, bool refund) {
    // The screen stays until the answer is in: what the host charged must reach the order.
    auto self = std::static_pointer_cast<PayViewController>(shared_from_this());
    startCardCall(
        host,
        [transaction, config, refund](PaymentHandlerAdapter& handler, Error* error) {
            return refund ? handler.refund(*transaction, config, error) : handler.sale(*transaction, config, error);
        },
        [self, transaction, paying = payment_](bool called, const Error& error) {
            // The payment charged, whatever the screen went through meanwhile.
            self->payment_ = paying;
            self->charged(*transaction, called, error);
        });
}

void PayViewController::startCardCall(const std::string& host, CardRequest::Call call, CardRequest::Done done) {
    charging_ = wait_.startCardCall(session_->managedObjectContext()->store(), host, std::move(call),
                                    [self = std::static_pointer_cast<PayViewController>(shared_from_this()),
                                     done = std::move(done)](bool called, const Error& error) {
                                        self->stopWaiting();
                                        done(called, error);
                                    });
    holdStill(true);
}

// The controls held still and the wait's text counting each second until the gateway answered.
void PayViewController::waitWithTime() {
    holdStill(true);
    std::weak_ptr<GatewaySend> asked = sending_;
    const std::optional<Date> reading = reading_;
    // The server by the store's name for it, as the person knows it.
    const std::string server = gatewayName(sending_ ? sending_->url() : CommHelper::gateway().value_or(""), context());
    wait_.start([asked, reading, server]() -> std::optional<CountedWait::Waited> {
        if (std::shared_ptr<GatewaySend> send = asked.lock())
            return CountedWait::Waited{server, send->elapsedSeconds()};
        if (!reading) return std::nullopt;
        return CountedWait::Waited{server, static_cast<int>(std::max(0.0, Date::now().secondsSince(*reading)))};
    });
}

bool PayViewController::isCharging() const {
    return (charging_ && !charging_->isFinished()) || (sending_ && !sending_->isFinished()) || reading_;
}

void PayViewController::stopWaiting() {
    wait_.stop();
    charging_.reset();
    sending_.reset();
    reading_.reset();
    holdStill(false);
    if (std::shared_ptr<AlertView> said = cannotCancel_.lock(); said && said->isVisible()) said->dismiss(0);
    cannotCancel_.reset();
}

void PayViewController::charged(const PaymentTransaction& transaction, bool called, const Error& error) {
    if (!called || !transaction.wasApproved()) {
        hideActivity();
        showError("Error", error, "Unable to process payment", "OK");
        return;
    }
    payment_->setApproval(transaction.approvalCode());
    payment_->setRefNum(transaction.transactionId());
    payment_->setHostData(transaction.hostData());
    const bool partial = transaction.approvedAmount() != payment_->getTotal();
    if (partial) payment_->applyApprovedAmount(transaction.approvedAmount());
    if (!payment_->accountNumber()) payment_->setAccountNumber(transaction.valueForField("NUMBER"));
    std::string text;
    if (partial) text = format("%@ %@", localized("Partial approval"), Utils::formatCurrency(payment_->getTotal()));
    else if (std::optional<std::string> message = transaction.responseMessage()) text = *message;
    else text = format("%@ (%@)", localized("Payment was approved"), transaction.approvalCode().value_or(""));
    if (partial || !Parameters::flag(Parameter::DoNotShowApproval, context())) alert("Alert", text, {"Ok"});
    accept();
}

void PayViewController::accept() {
    order_->addPayment(payment_);
    order_->closeWhenPaid(session_->managedObjectContext());
    order_->clearTempData();
    hideActivity();
    // At the program's end nobody is left to sign: the payment is stored as it stands.
    if (needsSignature(payment_->type()) && !CardRequest::isClosing()) captureSignature([this] { localFinalize(); });
    else localFinalize();
}

bool PayViewController::chargeable(PaymentHandlerAdapter& handler, const HostConfig& config) {
    // What the host said of this order's earlier requests: the other orders get theirs stored,
    // this one the screen completes.
    Error error;
    handler.attachCharges(order_->remoteId(), &error);
    std::vector<std::string> voids = handler.takeVoidNotices(order_->remoteId(), &error);
    bool voided = false;
    for (const ManagedObjectPtr& charge : handler.voidedCharges(order_->remoteId())) {
        if (std::optional<int32_t> total = PaymentHandlerAdapter::voidPaymentOf(charge, *order_)) {
            voided = true;
            voids.push_back(PaymentHandlerAdapter::voidNotice(*total, order_->name()));
        }
    }
    if (!voids.empty()) {
        // The guest has that money back: the order is due again, and is not charged before the
        // person saw it.
        hideActivity();
        Error sendError;
        if (voided && !OrderSender::required()->sendOrder(*order_, session_->userId(), session_->managedObjectContext(),
                                                          &sendError))
            voids.push_back(sendError.localizedDescription());
        alert("Alert", join(voids, "\n"), {"Ok"});
        return false;
    }
    std::shared_ptr<Payment> recovered;
    std::vector<std::string> refunds;
    for (const ManagedObjectPtr& charge : handler.storedCharges(order_->remoteId())) {
        const auto& payments = order_->payments();
        const std::optional<std::string> reference = PaymentHandlerAdapter::hostReference(charge);
        if (std::any_of(payments.begin(), payments.end(), [&](const auto& p) { return p->hostData() == reference; }))
            continue;
        std::shared_ptr<Payment> found = PaymentHandlerAdapter::paymentOf(charge, *order_);
        order_->addPayment(found);
        if (found->getTotal() < 0)
            refunds.push_back(PaymentHandlerAdapter::refundNotice(-found->getTotal(), order_->name()));
        else recovered = found;
    }
    if (!refunds.empty()) {
        // Money the host paid back from the order's list: the order owes it again, which the
        // screen shows before anything is charged.
        order_->setClosed(std::nullopt);
        hideActivity();
        Error sendError;
        if (!OrderSender::required()->sendOrder(*order_, session_->userId(), session_->managedObjectContext(),
                                                &sendError))
            refunds.push_back(sendError.localizedDescription());
        alert("Alert", join(refunds, "\n"), {"Ok"});
        viewWillAppear(false);
        return false;
    }
    if (recovered) {
        order_->closeWhenPaid(session_->managedObjectContext());
        hideActivity();
        alert("Alert",
              localized("An earlier card charge of this order was approved by the card host: the order is "
                        "paid with it"),
              {"Ok"});
        payment_ = recovered;
        localFinalize();
        return false;
    }
    if (!handler.hasUnknownCharge(config, order_->remoteId())) return true;
    hideActivity();
    alert("Alert",
          localized("An earlier card charge of this order got no answer from the card host. The order is "
                    "not charged again until the host says what became of it: try again shortly"),
          {"Ok"});
    return false;
}

void PayViewController::localFinalize() {
    // The signature screen stays until the screen is finished: going back to the pay screen
    // would start it afresh.
    Error error;
    if (!OrderSender::required()->sendOrder(*order_, session_->userId(), session_->managedObjectContext(), &error)) {
        order_->setClosed(std::nullopt);
        alert("Error", error.localizedDescription(), {"Ok"});
        TavloLog::logFile(__FILE__, __LINE__, error.code() != -95, "Unable to save payment: %@",
                          error.localizedDescription());
        return;
    }
    if (payment_->tender().givesChange) showChangeDue();
    Error drawerError;
    if (openDrawer(&drawerError) && !drawerError.isSet()) printPaymentReceipts(captured_);
    else paid();
}

// ---- gateway: the order travels with the payment

void PayViewController::readOrderAtGateway(std::function<void()> next) {
    const std::optional<std::string> remoteId = order_->remoteId(), gateway = CommHelper::gateway();
    if (!remoteId || !gateway) return next();
    showActivity();
    reading_ = Date::now();
    waitWithTime();
    auto self = std::static_pointer_cast<PayViewController>(shared_from_this());
    GatewaySend::fetchOrder(*remoteId, session_->userId(), *gateway, session_->managedObjectContext(), self,
                            [self, next = std::move(next)](std::shared_ptr<Order> held, const Error& error) {
                                self->stopWaiting();
                                self->hideActivity();
                                self->orderReadAtGateway(held, error, next);
                            });
}

void PayViewController::orderReadAtGateway(const std::shared_ptr<Order>& held, const Error& error,
                                           const std::function<void()>& next) {
    if (!held) {
        // The gateway may have taken the payment sent before, which must not go again before it
        // said whether it holds it (an order it does not hold holds no payment).
        const bool heldNone =
            error.domain() == CommHelper::kStoreServerErrorDomain && error.code() == CommHelper::Warning;
        if (unanswered_ && !heldNone) {
            alert("Error",
                  localized("The store could not be asked whether the payment sent before reached it, so nothing was "
                            "sent. Please try again."),
                  {"OK"});
            return;
        }
        // Without the store's copy the send itself tells what the store makes of the payment.
        return next();
    }
    const std::shared_ptr<Payment> sentBefore = unanswered_;
    deleteFailedPayments();
    const int32_t dueBefore = orderDue();
    order_->copy(*held);
    const auto& payments = order_->payments();
    if (sentBefore && std::any_of(payments.begin(), payments.end(), [&](const std::shared_ptr<Payment>& p) {
            return p->remoteId() == sentBefore->remoteId();
        })) {
        unanswered_.reset();
        showDue();
        alert("Alert", localized("The payment sent before reached the store and stands on the order"), {"Ok"},
              [this](int) { paid(); });
        return;
    }
    if (orderDue() != dueBefore && isOwnCopy(*held)) {
        // This terminal's own last send changed the order (its answer lost to a restart): no other
        // terminal did, yet the due is not what the payment was typed against.
        showDue();
        alert("Alert", ownChangeText(), {"Ok"});
        return;
    }
    if (orderDue() != dueBefore) {
        showDue();
        alert("Alert",
              format("%@ %@", localized("The order was changed on another terminal."),
                     format(localized("It now owes %@."), Utils::formatCurrency(orderDue()))),
              {"Ok"});
        return;
    }
    next();
}

bool PayViewController::isOwnCopy(const Order& held) const {
    return held.terminalId() && held.terminalId() == session_->terminalId();
}

std::string PayViewController::ownChangeText() const {
    return format("%@ %@",
                  localized("The store holds the order as this terminal last changed it, which this terminal had not "
                            "heard back about."),
                  format(localized("It now owes %@."), Utils::formatCurrency(orderDue())));
}

void PayViewController::gatewaySelect() {
    if (payTerminals_.empty()) {
        alert("Alert", localized("No terminal available to use for payment"), {"OK"});
        return;
    }
    // Done on the signature screen may come again after a question was cancelled.
    const auto& payments = order_->payments();
    if (std::find(payments.begin(), payments.end(), payment_) == payments.end()) order_->addPayment(payment_);
    const std::optional<std::string> gateway = CommHelper::gateway();
    const bool promptTerminals = Parameters::flag(Parameter::PromptPayTerminal, session_->managedObjectContext());
    if (gateway && (!promptTerminals || session_->hasCashDrawer())) return gatewayPayVia(*gateway);
    if (payTerminals_.size() == 1) return gatewayPayVia(payTerminals_.front()->text("networkName").value_or(""));
    offerTerminals("Payments", localized("Where would you like to pay?"), payTerminals_);
}

void PayViewController::offerTerminals(const std::string& title, const std::string& message,
                                       std::vector<ManagedObjectPtr> terminals) {
    std::vector<std::string> names;
    for (const ManagedObjectPtr& terminal : terminals) names.push_back(terminal->text("name").value_or(""));
    showAlert(this, title, message, {"Cancel", names}, [this, terminals](int button) {
        if (button >= 1 && button <= static_cast<int>(terminals.size()))
            gatewayPayVia(terminals[button - 1]->text("networkName").value_or(""));
    })->setTag(kTerminalTag);
}

void PayViewController::gatewayPayVia(const std::string& address) {
    ObjectContext* context = session_->managedObjectContext();
    const std::string url = CommHelper::formatTavloURL(address).value_or(address);
    if (needsSignature(payment_->type())) {
        // Back from the signature screen; the pay screen's appearance must not drop the payment.
        std::shared_ptr<Payment> paying = payment_;
        if (NavigationController* navigation = navigationController();
            navigation && navigation->topViewController() != this)
            navigation->popTo(*this, session_->useAnimation());
        payment_ = paying;
    }
    showActivity();
    ActivityIndicator::refresh(format("%@ %@", localized("Processing"), url));
    bool receipt = false;
    if (order_->getDue() == 0 && !order_->hasOpenTab()) {
        const bool close = payment_->tender().kind == TenderKind::Cash ? order_->needsCashAutoClose(*session_)
                                                                       : order_->needsAutoClose(*session_);
        if (close) {
            order_->setClosed(Date::now());
            receipt = order_->needsOrderCloseReceipt(*session_);
        }
    }
    std::optional<std::string> drawerURL;
    if (payment_->drawerId())
        drawerURL = format(
            "%ld", static_cast<long>(Session::cashDrawerURL(payment_->drawerId(), session_->terminalId(), context)));
    dueSent_ = orderDue();
    // The gateway may take its time: the send runs beside the main loop, the wait counts.
    auto self = std::static_pointer_cast<PayViewController>(shared_from_this());
    sending_ = GatewaySend::start(order_, session_->userId(), {url, session_->printerURL(), drawerURL, receipt},
                                  context, [self, address, paying = payment_](bool sent, const Error& error) {
                                      self->payment_ = paying;
                                      self->gatewayPaid(address, sent, error);
                                  });
    waitWithTime();
}

void PayViewController::gatewayPaid(const std::string& address, bool sent, const Error& error) {
    stopWaiting();
    ObjectContext* context = session_->managedObjectContext();
    const bool warning = error.isSet() && error.code() == 0;
    if ((sent && !error.isSet()) || warning) {
        if (payment_->isNew()) payment_->setNew(false);
        order_->write(*context);
        Error saveError;
        if (!context->save(&saveError)) TAVLO_LOG_MAIL("Unable to save order %@", order_->remoteId());
        else order_->clearTempData();
        if (payment_->tender().givesChange) showChangeDue();
        if (warning) alert("Warning", error.localizedDescription(), {"Ok"});
        hideActivity();
        paid();
        return;
    }
    order_->setClosed(std::nullopt);
    // A refusal (a declined card among them) took nothing: the order owes what it owed. Without an
    // answer, or asked for the payment again, the gateway may hold it, and a retry is that payment.
    const bool refused = error.domain() == CommHelper::kStoreServerErrorDomain &&
                         (error.code() == CommHelper::Refused || error.code() == CommHelper::KeyMismatch) &&
                         !CommHelper::asksToSendAgain(error);
    if (refused) order_->removePayment(payment_);
    else unanswered_ = payment_;
    // Refused as older than the gateway's copy, which this terminal's own last send made (stopped
    // before its answer was stored): no other terminal changed the order, and the payment goes on
    // that copy.
    if (CommHelper::isOrderChangedElsewhere(error) && isOwnCopy(*order_) && !sentOnOwnCopy_) {
        sentOnOwnCopy_ = true;
        order_->addPayment(payment_);
        if (orderDue() == dueSent_) return gatewayPayVia(address);
        // The copy owes another amount than the payment was typed against: the person says.
        order_->removePayment(payment_);
        showDue();
        hideActivity();
        alert("Alert", ownChangeText(), {"Ok"});
        return;
    }
    // Refused for another terminal's change, the order is the gateway's copy now.
    if (CommHelper::isOrderChangedElsewhere(error)) showDue();
    hideActivity();
    // The payment keeps its id: sent again it is the same payment, which the gateway takes once.
    const std::string url = CommHelper::formatTavloURL(address).value_or(address);
    const std::string reason = gatewayFailureAndWhatToDo(
        error, gatewayNameFirst(url, context),
        localized("It may have taken the payment all the same; processing it again does not take it twice"));
    if (!CommHelper::isWiFiConnected()) {
        alert("Error", localized("WiFi Disconnected! Make sure you are within the WiFi area of the store"), {"Ok"});
        return;
    }
    if (error.code() == -95) {
        std::vector<ManagedObjectPtr> others = Session::getOtherTerminals(address, context);
        if (!others.empty()) {
            offerTerminals("Error", thenSaid(reason, localized("Would you like to pay via a different terminal?")),
                           std::move(others));
            return;
        }
    }
    alert("Error", reason, {"OK"});
}

} // namespace tavlo::screens
