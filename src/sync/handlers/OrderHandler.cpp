/*
 * Sends this terminal's orders, cash in/outs, no sales, clock in/outs and customers to the store
 * server, and keeps the local business day (StoreBatch rows) in step with it. A hand-over from a
 * screen either posts at once or, when the handler is queueing (a lite terminal), writes an
 * OrderQueue row, saves it and wakes the handler. Each cycle in work() turns the unsent rows into
 * operations, adds an order download once the latest day's open has been reported, and deletes
 * rows already sent. On a queueing terminal, opening a day saves it locally and then reports it
 * through OperationStoreOpen on the openReports_ queue; the resulting synchedOn stamp gates the
 * sending of cash in/outs and orders. The one handler lives in a process-wide slot, and
 * releaseInstance and the destructor stop the open reports and wait for them to finish.
 */
#include "sync/handlers/OrderHandler.h"

#include "core/order/Order.h"
#include "core/records/Attendance.h"
#include "core/records/CashInOut.h"
#include "core/records/Customer.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/ThreadsBeside.h"
#include "platform/foundation/UserDefaults.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/exchange/PaymentTimes.h"
#include "sync/handlers/OperationCustomer.h"
#include "sync/handlers/OperationStandard.h"
#include "sync/handlers/OperationStoreOpen.h"
#include "sync/handlers/OperationSynchOrders.h"
#include "sync/handlers/OrderQueue.h"
#include "xml/XmlHelper.h"

#include <libxml/globals.h>
#include <libxml/tree.h>

#include <chrono>
#include <exception>
#include <thread>

namespace tavlo {

namespace {

HandlerSlot<OrderHandler>& slot() {
    static auto* s = new HandlerSlot<OrderHandler>(); // never released: the handler lives with the process
    return *s;
}

// Matches the StoreBatch whose openedOn equals the greatest openedOn, i.e. the day opened last,
// whether it is still open or already closed; callers check closedOn themselves.
constexpr const char* kLatestDay = "max(openedOn) == openedOn";

// A reply read on another thread, handed to the main thread as its text.
std::string documentText(xmlDocPtr doc) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &bytes, &size);
    std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)) : "";
    xmlFree(bytes);
    return text;
}

// Store errors carry code -1, so startOrderSummaries never mistakes them for a warning, which
// carries code 0.
Error storeError(const std::string& text) { return Utils::getError(text, OrderHandler::kErrorDomain, -1); }

void setError(Error* error, const std::string& text) { Error::set(error, storeError(text)); }

// Can answer a closed day; reportOpen and openSucceeded depend on that distinction.
ManagedObjectPtr latestDay(ObjectContext* context) {
    return DBHelper::getObject("StoreBatch", {Predicate::format(kLatestDay)}, context);
}

// Answers nullopt when this device has no terminal row; the request builders and
// Parameters::terminalText then receive no id.
std::optional<std::string> thisTerminalId(ObjectContext* context) {
    return DBHelper::getTerminalId(IDBroker::deviceIdentifier(), context);
}

// A new business day from `date`, by nobody yet; the quick-sale numbers start again with it when
// the store says so. Its id is taken before the row is in: the new row, the latest by its opening
// and still without an id, would otherwise be the last day the id counts on.
ManagedObjectPtr insertNewDay(Date date, ObjectContext* context) {
    const std::string remoteId = IDBroker::getInstance().generateRemoteIdBatch();
    // The new day has no openedBy or openedFrom: insertOpenedDay fills them in, while
    // followServerDay leaves them empty.
    ManagedObjectPtr day = context->insert("StoreBatch");
    if (Parameters::flag(Parameter::QuickSaleRestartId, context))
        Parameters::save(Parameter::QuickSaleSequence, std::string("0"), context);
    LocalStoreModel::setDate(*day, "openedOn", date);
    day->setValue("remoteId", remoteId);
    return day;
}

} // namespace

// Sums the orders of the batch whose remoteId is `batchId`: gross adds each order's total, and net
// adds the total minus its taxes looked up by name. For example, totals 1000 and 500 with taxes 80
// and 40 give gross 1500 and net 1380.
OrderHandler::DaySales OrderHandler::daySales(const std::optional<std::string>& batchId, ObjectContext* context) {
    DaySales sales;
    for (const ManagedObjectPtr& row :
         DBHelper::getObjects("Order", "storeBatch.remoteId == %@", batchId, "name", context)) {
        Order order(*row, context);
        int32_t total = order.getTotal();
        int32_t taxes = 0;
        for (const OrderTax& tax : order.getTaxes()) taxes += order.getTax(tax.name());
        sales.gross += total;
        sales.net += total - taxes;
    }
    return sales;
}

// ---- the singleton

std::shared_ptr<OrderHandler> OrderHandler::getInstance(std::shared_ptr<ObjectStore> coordinator,
                                                        const std::string& url, int interval, bool queueing) {
    return slot().getOrMake(
        [&] { return std::make_shared<OrderHandler>(url, std::move(coordinator), interval, queueing); });
}

std::shared_ptr<OrderHandler> OrderHandler::getInstance() { return slot().getOrThrow(); }
std::shared_ptr<OrderHandler> OrderHandler::instance() { return slot().get(); }

void OrderHandler::releaseInstance() {
    // Open reports capture the handler, so they are ended and waited for before the slot lets go
    // of it.
    if (auto handler = instance()) handler->endOpenReports();
    slot().release();
}

OrderHandler::OrderHandler(std::string url, std::shared_ptr<ObjectStore> coordinator, int interval, bool queueing)
    : OperationHandler(std::move(url), std::move(coordinator), interval, queueing),
      orderDownload_([](const DownloadArgs& a) -> std::shared_ptr<Operation> {
          // The default download maker; setOrderDownload can replace it under mutex_, and work()
          // copies it under the same lock.
          return std::make_shared<OperationSynchOrders>(a.url, a.storeId, a.password, a.fullReload, a.coordinator,
                                                        a.logXml);
      }) {}

// Reports queued by openStoreThreaded call reportOpen on `this`, so the destructor must not return
// while any of them is still running.
OrderHandler::~OrderHandler() { endOpenReports(); }

void OrderHandler::start() {
    setRunning(true);
    setQueueWidthOne();
    // On a queueing terminal, a day opened earlier whose open was never sent gets reported before
    // the first cycle; reportOpen does nothing when there is no open day or it is already synched.
    if (isQueueing()) openStoreThreaded();
    run();
}

void OrderHandler::setOrderDownload(DownloadMaker maker) {
    std::lock_guard lock(mutex_);
    orderDownload_ = std::move(maker);
}

bool OrderHandler::updateOrderSummaries(const std::optional<std::string>& storeId,
                                        const std::optional<std::string>& password,
                                        const std::optional<std::string>& userId, const std::string& url, bool open,
                                        ObjectContext* context, Error* error) {
    return OperationSynchOrders::updateOrderSummaries(storeId, password, userId, url, open, context, runExclusion(),
                                                      error);
}

void OrderHandler::startOrderSummaries(const std::optional<std::string>& storeId,
                                       const std::optional<std::string>& password,
                                       const std::optional<std::string>& userId, const std::string& url, bool open,
                                       ObjectContext* context, std::weak_ptr<const void> asker, SummariesDone done) {
    // The store is taken here on the caller's thread. The worker builds its own context from it
    // and touches the caller's `context` only after control returns to the main thread.
    std::shared_ptr<ObjectStore> store = context->store();
    RunExclusion outsideRuns = runExclusion();
    // The thread keeps what it needs until the answer is handed over.
    ThreadsBeside::start([store = std::move(store), storeId, password, userId, url, open, context,
                          asker = std::move(asker), outsideRuns = std::move(outsideRuns),
                          done = std::move(done)]() mutable {
        Error error;
        std::optional<std::string> reply;
        try {
            // The exchange runs in this worker-only context; a thrown exception becomes a
            // NoResponse error and leaves `reply` empty.
            ObjectContext asking(store);
            if (XmlDocPtr doc =
                    OperationSynchOrders::fetchOrderSummaries(storeId, password, userId, url, open, &asking, &error))
                reply = documentText(doc.get());
        } catch (const std::exception& e) {
            TAVLO_LOG_MAIL("Order summaries from %@ failed: %@", url, std::string(e.what()));
            error = Error(CommHelper::kStoreServerErrorDomain, CommHelper::NoResponse, "Unable to complete request");
        }
        // Saving happens on the main thread, where `context` and `done` are used; `alive` keeps
        // the asker alive until `done` returns.
        RunLoop::main().perform([reply = std::move(reply), error, open, context, asker = std::move(asker),
                                 outsideRuns = std::move(outsideRuns), done = std::move(done)]() mutable {
            std::shared_ptr<const void> alive = asker.lock();
            if (!alive) return; // nobody is left to show them, nor perhaps the context
            Error failure = error;
            // A reply that arrived but does not parse replaces any error with "Unable to read the
            // orders" and skips the save.
            XmlDocPtr doc = reply ? XmlHelper::parse(*reply) : nullptr;
            if (reply && !doc) failure = Error(CommHelper::kStoreServerErrorDomain, -1, "Unable to read the orders");
            const bool isOpen = doc && OperationSynchOrders::saveOrderSummaries(doc.get(), open, context,
                                                                                std::move(outsideRuns), &failure);
            // A fetch warning (code 0) still counts as success and reaches `done`; a network
            // failure gives done(false, false, NoResponse error). isOpen is false whenever no
            // document was saved.
            done(doc && (!failure.isSet() || failure.code() == 0), isOpen, failure);
        });
    });
}

// ---- the cycle

void OrderHandler::work() {
    // While deferWhileQueued reports operations still pending, this cycle adds nothing, so the
    // same unsent rows are not queued twice.
    if (size_t pending = deferWhileQueued(); pending > 0) {
        TAVLO_LOG("OrderHandler unable to run, processing %d pending", static_cast<int>(pending));
        return;
    }
    // Without Wi-Fi nothing is queued, and cleanQueue is skipped as well.
    if (!CommHelper::isWiFiConnected()) return;

    auto context = newContext();
    // No sales, customers and clock in/outs go out even before the day's open is reported. Cash
    // in/outs and orders wait for openSucceeded, and cash in/outs are queued ahead of orders.
    queueRows(*context, "(type like 'noSale' || type like 'customer' || type like 'clockInOut') && sentDate == nil",
              "Sending %d pending no sale, customer, clock in/out");
    if (openSucceeded()) {
        queueRows(*context, "(type like 'cashInOut') && sentDate == nil", "Sending %d pending cash in/out");
        queueRows(*context, "(type like 'order') && sentDate == nil", "Sending %d pending orders");
        DownloadMaker download;
        {
            // The copy is taken under the lock, so a concurrent setOrderDownload cannot change the
            // maker while it is being called.
            std::lock_guard lock(mutex_);
            download = orderDownload_;
        }
        // A download runs when a full reload was requested or synchDown() answers true; the same
        // request flag then chooses a full reload in the arguments.
        if (download && (reloadRequested() || synchDown())) {
            auto& defaults = UserDefaults::standardUserDefaults();
            DownloadArgs args{gatewayURL(),
                              defaults.stringForKey("store_id"),
                              defaults.stringForKey("password"),
                              reloadRequested(),
                              true,
                              coordinator()};
            if (auto operation = download(args)) addOperation(std::move(operation));
            reloadRequested_ = false;
        }
    }
    // Rows whose operations have already stamped sentDate are deleted at the end of each cycle
    // that reaches this point.
    cleanQueue();
}

void OrderHandler::queueRows(ObjectContext& context, const char* filter, const char* message) {
    // Rows come oldest first by "created", so sends keep the order in which they were handed over.
    std::vector<ManagedObjectPtr> rows =
        DBHelper::getObjects(OrderQueue::kEntityName, filter, PredicateArgument(), "created", &context);
    if (rows.empty()) return;
    TAVLO_LOG(message, static_cast<int>(rows.size()));
    std::string url = gatewayURL();
    for (const ManagedObjectPtr& row : rows) {
        // Stops adding as soon as the handler stops running; the remaining rows still lack
        // sentDate and are picked up by a later cycle.
        if (!isRunning()) break;
        // Each operation gets the row's objectID and the coordinator rather than the row itself;
        // customer rows get OperationCustomer and every other type gets OperationStandard.
        if (row->text("type") == OrderQueue::kCustomer)
            addOperation(std::make_shared<OperationCustomer>(row->objectID(), coordinator(), url));
        else addOperation(std::make_shared<OperationStandard>(row->objectID(), coordinator(), url));
    }
}

// ---- the outgoing queue

long OrderHandler::pendingCount() const {
    auto context = newContext();
    // Counts unsent rows of every type; answers 0 when no context can be made.
    return context ? static_cast<long>(context->count(OrderQueue::kEntityName, "sentDate == nil")) : 0;
}

std::optional<Date> OrderHandler::oldestPending() const {
    auto context = newContext();
    // Answers nullopt when no row matches both predicates.
    ManagedObjectPtr row = DBHelper::getObject(
        OrderQueue::kEntityName, {Predicate::format("min(created) == created"), Predicate::format("sentDate == nil")},
        context.get());
    return row ? row->date("created") : std::nullopt;
}

std::optional<Date> OrderHandler::newestPending() const {
    auto context = newContext();
    ManagedObjectPtr row = DBHelper::getObject(
        OrderQueue::kEntityName, {Predicate::format("max(created) == created"), Predicate::format("sentDate == nil")},
        context.get());
    return row ? row->date("created") : std::nullopt;
}

void OrderHandler::cleanQueue() {
    auto context = newContext();
    if (!context) return;
    for (const ManagedObjectPtr& row : DBHelper::getObjects(OrderQueue::kEntityName, "sentDate != nil",
                                                            PredicateArgument(), "created", context.get()))
        context->deleteObject(row);
    // Saves only when something was deleted. A failed save is only logged: the context is dropped,
    // and the next cycle tries the delete again.
    if (!context->hasChanges()) return;
    Error error;
    if (!context->save(&error)) TAVLO_LOG_MAIL("Unable to clean OrderQueue: %@", error.localizedDescription());
}

// ---- hand-overs

bool OrderHandler::queueRow(const char* type, const std::optional<std::string>& remoteId,
                            const std::optional<std::string>& userId, const std::optional<std::string>& request,
                            Date created, ObjectContext* context, const char* notRunningMessage,
                            const char* unableMessage, Error* error) {
    // The row and the caller's pending changes are saved together in one save.
    OrderQueue::insert(*context, type, remoteId, userId, request, created);
    Error saveError;
    if (!context->save(&saveError)) {
        Error::set(error, saveError);
        // The rollback happens only when an unable message is given, so the failed row is not left
        // in the context for a later save.
        if (unableMessage) {
            TAVLO_LOG_MAIL(unableMessage, saveError.localizedDescription());
            context->rollback();
        }
        return false;
    }
    // A saved row is never lost when the handler is stopped: it waits in the store until a cycle
    // runs.
    if (isRunning()) wakeUp();
    else TAVLO_LOG_MAIL(notRunningMessage);
    return true;
}

bool OrderHandler::sendOrder(Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                             Error* error) {
    // Defaults to no print or drawer URL, no receipt, and the gateway URL.
    return sendOrder(order, userId, std::nullopt, std::nullopt, false, context, error);
}

bool OrderHandler::sendOrder(Order& order, const std::optional<std::string>& userId,
                             const std::optional<std::string>& printURL, const std::optional<std::string>& drawerURL,
                             bool receipt, ObjectContext* context, Error* error) {
    return sendOrder(order, userId, gatewayURL(), printURL, drawerURL, receipt, context, error);
}

bool OrderHandler::sendOrder(Order& order, const std::optional<std::string>& userId, const std::string& url,
                             const std::optional<std::string>& printURL, const std::optional<std::string>& drawerURL,
                             bool receipt, ObjectContext* context, Error* error) {
    Date created = Date::now();
    bool sent;
    {
        // The lock covers only the hand-over. The notification below is posted after the lock is
        // released, and it is posted whether or not the send succeeded.
        HandOverLock lock(*this);
        sent = isQueueing() ? queueOrder(order, userId, created, context, error)
                            : postOrder(order, userId, url, printURL, drawerURL, receipt, context, error);
    }
    NotificationCenter::defaultCenter().post(kOrdersChangeNotification, std::vector<Order*>{&order});
    return sent;
}

bool OrderHandler::queueOrder(Order& order, const std::optional<std::string>& userId, Date created,
                              ObjectContext* context, Error* error) {
    std::optional<std::string> terminalId = thisTerminalId(context);
    bool sendBackVoids = Parameters::flag(Parameter::SendBackVoids, context);
    // The queue never reads the server's answer: a stamp of the copy this order was read from
    // would name a copy the queue's own first send outdates. Its sends name none, and the server
    // takes them from the device whose send made the copy it holds.
    order.setGatewayUpdated(std::nullopt);
    std::optional<std::string> request =
        OrderDocument(order).document(UserDefaults::standardUserDefaults().stringForKey("store_id"), terminalId, false,
                                      std::nullopt, std::nullopt, true, sendBackVoids, context);
    // Nothing has been written at this point, so a failure leaves the context untouched.
    if (!request) {
        // An empty row would be posted for ever and never accepted.
        setError(error, localized("Unable to write the order"));
        return false;
    }
    // The order and its queue row go into the same save, so neither is kept without the other.
    order.write(*context);
    OrderQueue::insert(*context, OrderQueue::kOrder, order.remoteId(), userId, request, created);
    if (!context->save(error)) return false;
    // Temporary data is cleared only after the save succeeds, so a failed hand-over can be retried
    // with the same order.
    order.clearTempData();
    if (isRunning()) wakeUp();
    else TAVLO_LOG_MAIL("Queueing orders but OrderHandler is not running");
    return true;
}

bool OrderHandler::postOrder(Order& order, const std::optional<std::string>& userId, const std::string& url,
                             const std::optional<std::string>& printURL, const std::optional<std::string>& drawerURL,
                             bool receipt, ObjectContext* context, Error* error) {
    // Read before the send. An order that was not modified before sending returns after keeping
    // the accepted stamp, with no read-back and no save.
    bool wasModified = order.modified();
    OrderDocument document(order);
    if (!CommHelper::sendOrder(document, url, userId, receipt, printURL, drawerURL, false, context, error))
        return false;
    // The server's stamp for the accepted copy is kept so that later direct sends of this order
    // can name it.
    if (document.acceptedUpdated()) order.setGatewayUpdated(document.acceptedUpdated());
    if (!wasModified) return true;
    // The server's copy is read back and copied over the local order. If the read fails (readError
    // is not reported), the local order is saved as it stands.
    if (order.remoteId()) {
        Order returned(context);
        bool found = false;
        Error readError;
        CommHelper::getOrder(
            *order.remoteId(), gatewayURL(), userId,
            [&](xmlDocPtr doc, xmlNodePtr element) {
                PaymentTimes::readOrder(returned, element, doc, context);
                found = true;
            },
            context, &readError);
        if (found) {
            order.copy(returned);
            returned.write(*context);
        }
    }
    if (!context->save(error)) return false;
    order.clearTempData();
    return true;
}

bool OrderHandler::postNow(const std::optional<std::string>& userId, const std::optional<std::string>& request,
                           ObjectContext* context, Error* error) {
    // A direct post that leaves nothing in the queue; XML logging follows the store's LogXml flag.
    return CommHelper::send(gatewayURL(), userId, request, Parameters::flag(Parameter::LogXml, context), error);
}

bool OrderHandler::sendNoSale(const std::optional<std::string>& rowId, const std::optional<std::string>& request,
                              const std::optional<std::string>& userId, ObjectContext* context, Error* error) {
    Date created = Date::now();
    HandOverLock lock(*this);
    // No sales are always queued, even on a terminal that is not queueing.
    return queueRow(OrderQueue::kNoSale, rowId, userId, request, created, context,
                    "Queueing no sale but OrderHandler is not running", "Unable to save no sale into queue (%@)",
                    error);
}

bool OrderHandler::sendCashInOut(CashInOut& record, const std::optional<std::string>& userId, ObjectContext* context,
                                 Error* error) {
    Date created = Date::now();
    HandOverLock lock(*this);
    // On a direct post the record is not written locally here; only the queueing path writes it,
    // and it uses the drawer id as the row's id.
    std::optional<std::string> request = record.toXml(error);
    if (!request) return false;
    if (!isQueueing()) return postNow(userId, request, context, error);
    record.write(*context);
    return queueRow(OrderQueue::kCashInOut, record.drawerId(), userId, request, created, context,
                    "Queueing cash in/out but OrderHandler is not running",
                    "Unable to save cash in/out into queue (%@)", error);
}

bool OrderHandler::sendAttendance(Attendance& record, const std::optional<std::string>& userId, ObjectContext* context,
                                  Error* error) {
    Date created = Date::now();
    // The direct path takes no hand-over lock and may add this terminal's printer URL; queued
    // clock in/outs never carry a print URL.
    if (!isQueueing()) {
        std::optional<std::string> printUrl;
        if (Parameters::flag(Parameter::AttendanceUsePrintUrl, context))
            printUrl = Parameters::terminalText(Parameter::PrinterUrl, thisTerminalId(context), context);
        std::optional<std::string> request = record.toXml(printUrl, error);
        return request && postNow(userId, request, context, error);
    }
    HandOverLock lock(*this);
    std::optional<std::string> request = record.toXml(std::nullopt, error);
    if (!request) return false;
    record.write(*context);
    return queueRow(OrderQueue::kClockInOut, record.remoteId(), userId, request, created, context,
                    "Queueing attendance but OrderHandler is not running",
                    "Unable to save clock in/out into queue (%@)", error);
}

bool OrderHandler::sendCustomer(Customer& record, const std::optional<std::string>& userId, ObjectContext* context,
                                Error* error, Error* exchangeError) {
    Date created = Date::now();
    std::optional<std::string> request = record.toXml(error);
    if (!request) return false;
    if (!isQueueing()) {
        // Without queueing, the customer is sent synchronously. Its failure fills `error`, and the
        // exchange's own error, when set, fills `exchangeError` separately.
        OperationCustomer send(record.remoteId(), request, userId, coordinator(), gatewayURL());
        send.start();
        if (!send.succeeded()) {
            if (std::optional<Error> failure = send.error()) Error::set(error, *failure);
            if (send.exchangeError().isSet()) Error::set(exchangeError, send.exchangeError());
        }
        return send.succeeded();
    }
    HandOverLock lock(*this);
    // The queue row is named by customerId when there is one, else by remoteId.
    std::optional<std::string> rowId = record.customerId() ? record.customerId() : record.remoteId();
    return queueRow(OrderQueue::kCustomer, rowId, userId, request, created, context,
                    "Queueing customer but OrderHandler is not running", "Unable to save customer into queue (%@)",
                    error);
}

// ---- the business day

ManagedObjectPtr OrderHandler::insertOpenedDay(const std::optional<std::string>& userId, Date date,
                                               ObjectContext* context) {
    ManagedObjectPtr day = insertNewDay(date, context);
    // Either link is left null when no User or terminal row matches.
    day->setToOne("openedBy", DBHelper::getObject("User", "userId == %@", userId, context));
    day->setToOne("openedFrom", DBHelper::getTerminal(IDBroker::deviceIdentifier(), context));
    return day;
}

bool OrderHandler::openStore(const std::optional<std::string>& userId, Date date, ObjectContext* context,
                             Error* error) {
    HandOverLock lock(*this);
    // Without queueing, the server is told first, and the day is recorded locally only after the
    // send succeeds.
    if (!isQueueing()) {
        std::optional<std::string> request = serverOpenRequest(userId, date, context, error);
        return request &&
               CommHelper::send(gatewayURL(), userId, *request, Parameters::flag(Parameter::LogXml, context), error) &&
               keepServerOpen(userId, date, context, error);
    }
    if (!isRunning()) {
        setError(error, localized("Unable to open store, Order Handler not running"));
        return false;
    }
    // An existing open day sets an error naming its opener but answers true: the store is open
    // either way, and no second day is made.
    if (ManagedObjectPtr open = DBHelper::getObject("StoreBatch", "closedOn == nil", PredicateArgument(), context)) {
        std::string text = localized("Store was already opened");
        if (std::optional<std::string> name = open->text("openedBy.name")) text = format("%@ (%@)", text, name);
        setError(error, text);
        return true;
    }
    insertOpenedDay(userId, date, context);
    Error saveError;
    if (!context->save(&saveError)) {
        TAVLO_LOG_MAIL("Unable to save open store: %@", saveError.localizedDescription());
        // Nothing of the failed open stays behind to be saved later by someone else.
        context->rollback();
        Error::set(error, saveError);
        return false;
    }
    // The report goes out on the open-reports queue; the caller does not wait for it.
    openStoreThreaded();
    return true;
}

std::optional<std::string> OrderHandler::serverOpenRequest(const std::optional<std::string>& userId, Date date,
                                                           ObjectContext* context, Error* error) {
    // The handler must be running even when not queueing, because the open request is only built
    // while it runs.
    if (!isRunning()) {
        setError(error, localized("Unable to open store, Order Handler not running"));
        return std::nullopt;
    }
    return CommHelper::openStoreRequest(userId, date, thisTerminalId(context), context);
}

bool OrderHandler::keepServerOpen(const std::optional<std::string>& userId, Date date, ObjectContext* context, Error*) {
    HandOverLock lock(*this);
    // An open day already present is kept as is. The new day is stamped synchedOn because the
    // server already has the open, so reportOpen never sends it again; a failed save is only
    // logged, and the call still answers true.
    if (DBHelper::getObject("StoreBatch", "closedOn == nil", PredicateArgument(), context)) return true;
    insertOpenedDay(userId, date, context)->setValue("synchedOn", Date::now());
    Error saveError;
    if (!context->save(&saveError))
        TAVLO_LOG_MAIL("Unable to save opening store (%@)", saveError.localizedDescription());
    return true;
}

void OrderHandler::followServerDay(bool open, ObjectContext* context) {
    if (isQueueing()) return; // a lite terminal's day is its own, reported to the server
    ManagedObjectPtr local = DBHelper::getObject("StoreBatch", "closedOn == nil", PredicateArgument(), context);
    // Acts only on a mismatch. For example, the server open with no local open day inserts a day,
    // while the server closed with a local open day closes it now.
    if (open == static_cast<bool>(local)) return;
    const Date now = Date::now();
    if (open) {
        TAVLO_LOG("Joining the day the store server has open");
        // Who opened it, and where, the server does not say; it has the open already.
        insertNewDay(now, context)->setValue("synchedOn", now);
    } else {
        TAVLO_LOG("The store server has closed the day");
        local->setValue("closedOn", now);
    }
    if (Error saveError; !context->save(&saveError)) {
        TAVLO_LOG_MAIL("Unable to save the store server's day: %@", saveError.localizedDescription());
        // The rollback drops the new day or the closing stamp, so the mismatch is seen again on
        // the next call.
        context->rollback();
    }
}

void OrderHandler::openStoreThreaded() {
    std::lock_guard lock(mutex_);
    // Added under the lock that endOpenReports sets `ending_` under: it then waits for this one too.
    if (ending_) return;
    // The handler outlives its reports: its destructor waits for them.
    openReports_.addOperation([this] { reportOpen(); });
}

void OrderHandler::reportOpen() {
    auto context = newContext();
    // Runs on the open-reports queue. It returns quietly when the latest day is closed or already
    // synched, and logs when the day has no opener to report.
    if (!context) return;
    ManagedObjectPtr day = latestDay(context.get());
    if (!day || day->date("closedOn")) return;
    if (day->date("synchedOn")) {
        TAVLO_LOG("Open already sent");
        return;
    }
    ManagedObjectPtr opener = day->toOne("openedBy");
    if (!opener) {
        TAVLO_LOG_MAIL("Open Store attempted with no openedBy");
        return;
    }
    // The operation is built outside the lock and published under it only if endOpenReports has
    // not started in the meantime.
    auto operation = std::make_shared<OperationStoreOpen>(opener->text("userId"), day->date("openedOn"), coordinator(),
                                                          gatewayURL());
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        // One report at a time: an older one still retrying ends at its next attempt.
        if (openOperation_) openOperation_->cancel();
        openOperation_ = operation;
    }
    // start() runs the report on this queue's thread, outside the lock, so endOpenReports can take
    // the lock and cancel the report while it runs.
    operation->start();
}

void OrderHandler::endOpenReports() {
    {
        std::lock_guard lock(mutex_);
        // Once `ending_` is set, openStoreThreaded adds no report and reportOpen publishes none;
        // the running report is cancelled, and then every queued report is waited for.
        ending_ = true;
        if (openOperation_) openOperation_->cancel();
    }
    waitForOpenReports();
}

std::shared_ptr<OperationStoreOpen> OrderHandler::openOperation() const {
    std::lock_guard lock(mutex_);
    return openOperation_;
}

void OrderHandler::waitForOpenReports() const {
    if (!RunLoop::isMainThread()) {
        openReports_.waitUntilAllOperationsAreFinished();
        return;
    }
    // A report's save waits for its merge on the main thread: keep serving it meanwhile.
    while (openReports_.operationCount() > 0) {
        RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool OrderHandler::openSucceeded() const {
    auto context = newContext();
    ManagedObjectPtr day = latestDay(context.get());
    // True once the latest day, open or closed, has been stamped synchedOn by a report or by
    // keepServerOpen.
    return day && day->date("synchedOn").has_value();
}

bool OrderHandler::canClose(ObjectContext* context, Error* error) {
    // The checks run in a fixed order, and the first failure alone is reported: the handler is
    // running, no day is open, unsent rows remain, orders are still open, drawers are not cashed
    // out. For example, 2 unsent rows give "There are orders pending to be sent to the back office
    // (2) Retry in 30 seconds".
    if (isRunning() && !Parameters::flag(Parameter::AllowOrderHandlerRunning, context)) {
        setError(error, localized("OrderHandler must be paused in order to close"));
        return false;
    }
    ManagedObjectPtr open = DBHelper::getObject("StoreBatch", "closedOn == nil", PredicateArgument(), context);
    if (!open) {
        std::string text = localized("Store already closed");
        // Adds the most recent closedOn when any day has one.
        Value lastClosed = DBHelper::getMaxValue("StoreBatch", "closedOn", AttributeType::Date, context);
        if (std::optional<Date> when = lastClosed.date())
            text = format("%@ %@", text, Utils::naturalStringForDate(when));
        setError(error, text);
        return false;
    }
    if (long pending = pendingCount(); pending >= 1) {
        setError(error, format("%@ (%ld) %@", localized("There are orders pending to be sent to the back office"),
                               pending, localized("Retry in 30 seconds")));
        return false;
    }
    long openOrders = 0;
    // Counts only the open day's orders that have no "closed" date.
    for (const ManagedObjectPtr& order :
         DBHelper::getObjects("Order", "storeBatch.remoteId == %@", open->text("remoteId"), "name", context))
        if (!order->date("closed")) ++openOrders;
    if (openOrders > 0) {
        setError(error, format("%@ (%ld)", localized("You have open orders which must be closed"), openOrders));
        return false;
    }
    // Any cash in/out without an outDate blocks the close, whichever day it belongs to.
    if (!DBHelper::getObjects("CashInOut", "outDate == nil", PredicateArgument(), "inDate", context).empty()) {
        setError(error, localized("You must first cash out all drawers"));
        return false;
    }
    return true;
}

bool OrderHandler::closeStore(const std::optional<std::string>& userId, Date date, ObjectContext* context,
                              Error* error) {
    HandOverLock lock(*this);
    const bool lite = isQueueing();
    DaySales sales;
    std::string request;
    if (lite) {
        if (!canClose(context, error)) return false;
        // On a lite terminal the day's totals are taken before the close is sent and stored on the
        // day only once the send succeeds; the close request carries no printer URL here.
        sales = daySales(IDBroker::getInstance().currentBatchId(), context);
        request = XmlHelper::getXmlCloseStore(userId.value_or(""), thisTerminalId(context).value_or(""), std::nullopt);
    } else {
        request = serverCloseRequest(userId, context);
    }
    Error sendError;
    // Nothing local changes unless the server accepts the close; only a lite terminal's failure is
    // mailed to the log.
    if (!CommHelper::send(gatewayURL(), userId, request, Parameters::flag(Parameter::LogXml, context), &sendError)) {
        if (lite)
            TAVLO_LOG_MAIL("Unable to close store %@: %@",
                           UserDefaults::standardUserDefaults().stringForKey("store_id"),
                           sendError.localizedDescription());
        Error::set(error, sendError);
        return false;
    }
    return keepClose(userId, date, lite ? &sales : nullptr, context, error);
}

std::string OrderHandler::serverCloseRequest(const std::optional<std::string>& userId, ObjectContext* context) {
    std::optional<std::string> terminalId = thisTerminalId(context);
    return XmlHelper::getXmlCloseStore(userId.value_or(""), terminalId.value_or(""),
                                       Parameters::terminalText(Parameter::PrinterUrl, terminalId, context));
}

bool OrderHandler::keepServerClose(const std::optional<std::string>& userId, Date date, ObjectContext* context,
                                   Error* error) {
    HandOverLock lock(*this);
    // For callers that sent the close to the server themselves; no sales totals are stored.
    return keepClose(userId, date, nullptr, context, error);
}

bool OrderHandler::keepClose(const std::optional<std::string>& userId, Date date, const DaySales* sales,
                             ObjectContext* context, Error* error) {
    // Closes the latest day by openedOn, even if it is already closed; with no day at all, it only
    // saves the caller's pending changes.
    if (ManagedObjectPtr day = latestDay(context)) {
        day->setValue("closedOn", date);
        day->setToOne("closedBy", DBHelper::getObject("User", "userId == %@", userId, context));
        if (sales) {
            day->setValue("salesNet", sales->net);
            day->setValue("salesGross", sales->gross);
        }
    }
    Error saveError;
    if (context->save(&saveError)) return true;
    Error::set(error, saveError);
    // The rollback happens only on the lite path, which passes sales; other callers keep the
    // unsaved close in their context.
    if (sales) {
        TAVLO_LOG_MAIL("Unable to save store closed: %@", saveError.localizedDescription());
        context->rollback();
    }
    return false;
}

} // namespace tavlo
