/*
 * Connects the model to the two background handlers and starts them at program start.
 * setupHandlers creates both handlers paused, from the configuration; in queueing mode it then
 * runs the start-up card check, and otherwise it sets the card-field key. login starts both
 * handlers and endHandlers ends and releases them. The port adapters (Waker, HandlerSender,
 * HandlerDay) hold no state and look up the handler singletons on every call. That lookup only
 * works after setupHandlers. Saves made by other contexts reach the main context through
 * contextChanged, which merges them on the main thread. placeCardCharges puts the results of the
 * card check on the orders and tells the person at the terminal.
 */
#include "sync/handlers/AppShell.h"

#include "core/ports/CardBatch.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "payments/CardRequest.h"
#include "payments/Encryption.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/AlertSink.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"
#include "sync/handlers/StoreHandler.h"

namespace tavlo {

namespace {

// The store server's public keys for the card fields, as it hands them out.
constexpr const char* kServerKey2048 = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAk2Rs21EnF0WT590nIFOE/Wh5KIkFNyrv "
                                       "CdNLxQOur19dXj5Dtc39Y0AYz0Np7JhQaCliNd0ov6pYLy8NYeDflsWcY/GONVLFPq9F4EAA1wjP "
                                       "Z2+jqGeSr8tVqlYm8rTkxSfKpd04Ebxp8TQzQQtB60rX/mHHOpF7m85v68dYK9SgZ+cJx9sUTtlj "
                                       "uCzVhhOPWMpyrr/jzdQqy6b53Ti+9AdMf1guxYOm4CPk61ga8r0S/nhU3ZYajH9jfQ/ytx1eAGz2 "
                                       "EXh49bUF2T0tOotR6ff9IAHKHkgmNPM2KeGov3bPxpRrC9yLlVrQxsxqy+LmBrA1B1DhzDuWSKyh "
                                       "qqunfQIDAQAB ";
constexpr const char* kServerKey1024 =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDB2m4rYrNuAzF+NWHVxjjbr4/VI4c2MHbOCZPDDzUGVWNkUVZF1t8BGFZQ61UHP58dWgNCS+"
    "bge5gxHmIkpC4+zWDhIr0ZqGWfmQqNjbL9Cub4/8U591evthNhL8eTp2Lg/atXAuWCT/cCUYOZY2P1m9O+msrcZi4jTBKbEBXVrwIDAQAB";

// Uses instance(), which yields null when a handler was not made or was released, so waking before
// setup or after end does nothing.
class Waker : public HandlerWaker {
public:
    void wakeStore() override {
        if (auto handler = StoreHandler::instance()) handler->wakeUp();
    }
    void wakeOrders() override {
        if (auto handler = OrderHandler::instance()) handler->wakeUp();
    }
};

// Forwards each send to the order handler's singleton.
class HandlerSender : public OrderSender {
public:
    bool sendOrder(Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                   Error* error) override {
        return OrderHandler::getInstance()->sendOrder(order, userId, context, error);
    }
    // A terminal that does not queue posts the order to its gateway, which may take its time.
    void startSendOrder(std::shared_ptr<Order> order, const std::optional<std::string>& userId, bool receipt,
                        ObjectContext* context, Answer answer) override {
        std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
        // A queueing handler takes the base class's path; only the other mode goes to the gateway
        // on its own thread.
        if (handler->isQueueing())
            return OrderSender::startSendOrder(std::move(order), userId, receipt, context, answer);
        GatewaySend::Target gateway;
        // The gateway set in setupHandlers, else the order handler's own URL.
        gateway.url = CommHelper::gateway().value_or(handler->url());
        gateway.receipt = receipt;
        GatewaySend::start(std::move(order), userId, std::move(gateway), context, std::move(answer));
    }
    bool sendNoSale(const std::optional<std::string>& rowId, const std::optional<std::string>& request,
                    const std::optional<std::string>& userId, ObjectContext* context, Error* error) override {
        return OrderHandler::getInstance()->sendNoSale(rowId, request, userId, context, error);
    }
};

class HandlerDay : public BusinessDay {
public:
    bool openStore(const std::optional<std::string>& userId, Date date, ObjectContext* context, Error* error) override {
        return OrderHandler::getInstance()->openStore(userId, date, context, error);
    }
    bool canClose(ObjectContext* context, Error* error) override {
        return OrderHandler::getInstance()->canClose(context, error);
    }
    bool closeStore(const std::optional<std::string>& userId, Date date, ObjectContext* context,
                    Error* error) override {
        return OrderHandler::getInstance()->closeStore(userId, date, context, error);
    }
    std::optional<std::string> serverDayRequest(bool open, const std::optional<std::string>& userId, Date date,
                                                ObjectContext* context, Error* error) override {
        std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
        // Only the open request takes the date and reports an error; the close request is built
        // from the user alone.
        if (open) return handler->serverOpenRequest(userId, date, context, error);
        return handler->serverCloseRequest(userId, context);
    }
    bool keepServerDay(bool open, const std::optional<std::string>& userId, Date date, ObjectContext* context,
                       Error* error) override {
        std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
        return open ? handler->keepServerOpen(userId, date, context, error)
                    : handler->keepServerClose(userId, date, context, error);
    }
    void pauseHandlers() override {
        auto orderHandler = OrderHandler::getInstance();
        auto storeHandler = StoreHandler::getInstance();
        // The order handler is paused before the store handler, and resumed in the same order
        // below.
        orderHandler->pause();
        storeHandler->pause();
    }
    void resumeHandlers() override {
        OrderHandler::getInstance()->resume();
        StoreHandler::getInstance()->resume();
    }
    std::optional<std::vector<std::string>> getPaymentRefs(long paymentType, const std::optional<std::string>& storeId,
                                                           const std::optional<std::string>& password,
                                                           const std::optional<std::string>& userId,
                                                           ObjectContext* context, Error* error) override {
        // An empty gateway string is passed when none has been set.
        return CommHelper::getPaymentRefs(paymentType, storeId, password, userId, CommHelper::gateway().value_or(""),
                                          context, error);
    }
};

// What the start-up check learnt put on the orders: approved charges their orders lack, voided
// ones taken off. The terminal stopped while a card was charged: the person at the terminal is
// told, once for each order the charge now pays, as the pay screen says it when it finds such a
// charge.
void placeCardCharges(PaymentHandlerAdapter& handler, const Error& askError) {
    // The ask's error is kept unless attaching fails, in which case the attach error replaces it
    // for the log.
    Error error = askError;
    // Only what this check puts on its orders is said below.
    handler.takeAttachedOrders();
    // Discarded, like the attached names above, so that only what attachCharges produces now is
    // shown.
    handler.takeRefundNotices();
    Error attachError;
    // No order is named: every stored charge is attached wherever its order lacks it.
    if (!handler.attachCharges(std::nullopt, &attachError)) error = attachError;
    if (error.isSet()) TAVLO_LOG_MAIL("Card charges without an answer remain: %@", error.localizedDescription());
    // One alert for each order name that attachCharges reported.
    for (const std::string& name : handler.takeAttachedOrders())
        AlertSink::show(localized("Alert"),
                        format(localized("An earlier card charge of order %@ was approved by the card host: the "
                                         "order is paid with it"),
                               name),
                        localized("Ok"));
    for (const std::string& notice : handler.takeRefundNotices())
        AlertSink::show(localized("Alert"), notice, localized("Ok"));
}

} // namespace

// The observer has no sender filter, so saves of every context arrive; contextChanged skips the
// main context's own.
AppShell::AppShell(std::shared_ptr<ObjectContext> mainContext)
    : mainContext_(std::move(mainContext)),
      saves_(ObjectContext::kDidSaveNotification, nullptr, [this](const Notification& n) { contextChanged(n); }) {}

AppShell::~AppShell() = default;

// Examples: "2500" gives 2, "500" gives 0 and then 1, and an absent value gives 60.
int AppShell::intervalSeconds(const std::optional<std::string>& milliseconds) {
    if (!milliseconds) return 60;
    // A run every loop pass would keep the main thread busy for nothing.
    return std::max(1, intValue(*milliseconds) / 1000);
}

void AppShell::setupHandlers(bool queueing, const std::string& gateway) {
    ObjectContext* context = mainContext_.get();
    std::shared_ptr<ObjectStore> coordinator = mainContext_->store();

    std::optional<std::string> customerUrl = Parameters::text(Parameter::CustomerUrl, context);
    // The customer URL falls back to the gateway when it is not configured.
    auto storeHandler = StoreHandler::getInstance(
        coordinator, gateway, customerUrl ? customerUrl : gateway,
        intervalSeconds(Parameters::text(Parameter::StoreManagerSleepInterval, context)), queueing);
    IDBroker::initWithMOC(mainContext_);
    CommHelper::setGateway(gateway);
    // Customer sync needs the customer-accounts module, plus either queueing mode or the
    // SynchCustomers switch.
    storeHandler->setSynchCustomers(Parameters::flag(Parameter::ModuleCustomerAccounts, context) &&
                                    (queueing || Parameters::flag(Parameter::SynchCustomers, context)));
    // Held until login starts it.
    storeHandler->pause();

    auto orderHandler = OrderHandler::getInstance(
        coordinator, gateway, intervalSeconds(Parameters::text(Parameter::OrderManagerSleepInterval, context)),
        queueing);
    // Orders are downloaded automatically only outside queueing mode, and only when the
    // SynchOrdersAuto switch is on.
    orderHandler->setSynchDown(!queueing && Parameters::flag(Parameter::SynchOrdersAuto, context));
    // In queueing mode the card check runs instead, and the encryption key is not touched.
    if (queueing) return checkCardCharges();

    Encryption& encryption = Encryption::getInstance();
    int keyLength = Parameters::number(Parameter::EncryptionKeyLength, context);
    encryption.setKeyLength(keyLength);
    // A key already installed is kept; the built-in key only fills the absence.
    if (!encryption.getPublicKey()) encryption.setPublicKey(builtInServerKey(keyLength));
}

void AppShell::checkCardCharges() {
    ObjectContext* context = mainContext_.get();
    std::optional<std::string> host = Parameters::text(Parameter::CreditHost, context);
    // Without a configured credit host, or a handler for it, nothing is checked or placed.
    if (!host) return;
    std::shared_ptr<PaymentHandlerAdapter> handler = PaymentHandlerFactory::getInstance().getPaymentHandler(host);
    if (!handler) return;
    const HostConfig config = PaymentHandlerAdapter::getHostConfig(*host, *context);
    // No charge without an answer: the stored charges are placed at once, on this thread, with no
    // error.
    if (!handler->hasUnknownCharge(config, std::nullopt)) return placeCardCharges(*handler, Error());
    // The request is kept in cardCheck_, and its completion captures the handler by shared pointer
    // so it lives until the charges are placed.
    cardCheck_ = CardRequest::start(
        mainContext_->store(), *host,
        [config](PaymentHandlerAdapter& asking, Error* error) {
            return asking.askAboutCharges(config, std::nullopt, error);
        },
        [handler](bool asked, const Error& error) { placeCardCharges(*handler, asked ? Error() : error); });
}

// Any length other than 2048, including zero, gives the 1024-bit key.
std::string AppShell::builtInServerKey(int keyLength) { return keyLength == 2048 ? kServerKey2048 : kServerKey1024; }

void AppShell::login() {
    StoreHandler::getInstance()->start();
    OrderHandler::getInstance()->start();
}

// Each handler that exists is ended before both singletons are released.
void AppShell::endHandlers() {
    if (auto handler = StoreHandler::instance()) handler->end();
    if (auto handler = OrderHandler::instance()) handler->end();
    StoreHandler::releaseInstance();
    OrderHandler::releaseInstance();
}

void AppShell::contextChanged(const Notification& didSave) {
    // The main context's own save needs no merge.
    if (didSave.sender == mainContext_.get()) return;
    if (RunLoop::isMainThread()) {
        mainContext_->mergeChanges(didSave);
        return;
    }
    // Waits for the merge, which keeps the reference to didSave valid inside the block.
    performOnMainThread([this, &didSave] { mainContext_->mergeChanges(didSave); }, true);
}

// Each of these three calls makes a new adapter; they hold no state, so one is as good as another.
std::shared_ptr<HandlerWaker> AppShell::handlerWaker() { return std::make_shared<Waker>(); }
std::shared_ptr<OrderSender> AppShell::orderSender() { return std::make_shared<HandlerSender>(); }
std::shared_ptr<BusinessDay> AppShell::businessDay() { return std::make_shared<HandlerDay>(); }

void AppShell::installPorts() {
    OrderSender::install(orderSender());
    BusinessDay::install(businessDay());
    // The card batch comes from the payment handler factory, not from the handlers made here.
    CardBatch::install(PaymentHandlerFactory::cardBatch());
}

} // namespace tavlo
