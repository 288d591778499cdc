/*
 * Sends an order to the gateway on a thread beside the main loop and hands the answer back to the
 * main thread, which alone touches the order. start saves a hand-over row for the order's new
 * payments before the thread starts. The thread asks the main thread for the document, sends it,
 * and may read the order back as XML text. finish then applies that copy, saves, deletes the
 * hand-over rows and calls done. A restart that finds hand-over rows asks the gateway about each
 * with askLeftOvers, off the main thread, and applies the answers with settleLeftOvers on the main
 * context. A shared counter tracks running sends so the program's end can wait for them.
 */
#include "sync/handlers/GatewaySend.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RequestsInFlight.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/ThreadsBeside.h"
#include "platform/store/ObjectContext.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/exchange/PaymentTimes.h"
#include "sync/handlers/OrderHandler.h"
#include "xml/XmlHelper.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavlo {

namespace {

// Counts sends between start and finish; waitForAll blocks on it.
RequestsInFlight& sends() {
    static RequestsInFlight registry;
    return registry;
}

// The order's document for a send running on another thread: written on the main thread, which
// alone touches the order, with the key in use when the exchange asks for it.
class DocumentOnMainThread : public OrderDocumentWriter {
public:
    // context_ is the caller's context, used only inside main-thread blocks.
    DocumentOnMainThread(std::shared_ptr<Order> order, ObjectContext* context)
        : order_(std::move(order)), context_(context) {}

    // The exchange's own context is ignored; the document is written against the caller's context.
    std::optional<std::string> document(const std::optional<std::string>& storeId,
                                        const std::optional<std::string>& terminalId, bool printReceipt,
                                        const std::optional<std::string>& printURL,
                                        const std::optional<std::string>& drawerURL, bool allPayments,
                                        bool sendBackVoids, ObjectContext*) override {
        std::optional<std::string> written;
        // Blocks the send's thread until the main thread has written the document, so `written` is
        // set before it is returned.
        performOnMainThread(
            [&] {
                written = OrderDocument(*order_).document(storeId, terminalId, printReceipt, printURL, drawerURL,
                                                          allPayments, sendBackVoids, context_);
            },
            true);
        return written;
    }
    // The send does not ask for the summaries.
    void saveOrderSummary(xmlDocPtr, xmlNodePtr, ObjectContext*) override {}

private:
    std::shared_ptr<Order> order_;
    ObjectContext* context_;
};

// An element as a document of its own, to be read again on the main thread.
std::string elementText(xmlDocPtr doc, xmlNodePtr element) {
    // Empty text when no buffer can be had or the dump fails.
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return {};
    std::string text;
    // No indentation or formatting, so the text is the element alone, ready to parse again.
    if (xmlNodeDump(buffer, doc, element, 0, 0) >= 0)
        text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return text;
}

// Entity of the hand-over rows, found by "orderId"; a row lives from start until finish, or until
// a later settleLeftOvers.
constexpr const char* kHandOver = "OrderHandOver";

// The payments this terminal takes with the order, not yet at the gateway.
std::vector<Order::PaymentPtr> paymentsGoing(const Order& order) {
    std::vector<Order::PaymentPtr> going;
    for (const Order::PaymentPtr& payment : order.payments())
        if (payment->isNew() && !payment->voided() && payment->remoteId()) going.push_back(payment);
    return going;
}

// Writes the hand-over down, in a save of its own, before the order goes.
void writeDown(const Order& order, const std::shared_ptr<ObjectStore>& store) {
    const std::vector<Order::PaymentPtr> going = paymentsGoing(order);
    // Nothing is written when no such payment exists or the order has no remote id, since neither
    // could be asked about later.
    if (going.empty() || !order.remoteId()) return;
    std::vector<std::string> ids;
    // Sum of the payments' totals, e.g. 1250 and 800 give 2050.
    int32_t amount = 0;
    for (const Order::PaymentPtr& payment : going) {
        ids.push_back(*payment->remoteId());
        amount += payment->getTotal();
    }
    // A context of its own, so that the save writes this row and none of the caller's unsaved
    // changes.
    ObjectContext own(store);
    ManagedObjectPtr row = own.insert(kHandOver);
    row->setValue("orderId", *order.remoteId());
    row->setValue("orderName", order.name());
    row->setValue("paymentIds", join(ids, ","));
    row->setValue("amount", amount);
    row->setValue("created", Date::now());
    if (Error error; !own.save(&error))
        TAVLO_LOG_MAIL("Unable to write down the hand-over of order %@: %@", order.remoteId(),
                       error.localizedDescription());
}

// The answer is in: the order's hand-over is no longer unknown.
void forget(const std::optional<std::string>& remoteId, const std::shared_ptr<ObjectStore>& store) {
    if (!remoteId) return;
    ObjectContext own(store);
    // Every row for the order is removed, since each send with payments writes one.
    std::vector<ManagedObjectPtr> rows = own.fetch(kHandOver, "orderId == %@", *remoteId);
    if (rows.empty()) return;
    for (const ManagedObjectPtr& row : rows) own.deleteObject(row);
    if (Error error; !own.save(&error))
        TAVLO_LOG_MAIL("Unable to forget the hand-over of order %@: %@", *remoteId, error.localizedDescription());
}

} // namespace

GatewaySend::GatewaySend(std::shared_ptr<Order> order, std::optional<std::string> userId, Target target,
                         ObjectContext* context, Done done)
    : order_(std::move(order)), userId_(std::move(userId)), target_(std::move(target)), context_(context),
      done_(std::move(done)), started_(Date::now()) {}

std::shared_ptr<GatewaySend> GatewaySend::start(std::shared_ptr<Order> order, std::optional<std::string> userId,
                                                Target target, ObjectContext* context, Done done) {
    // Decided on the caller's thread, before the order belongs to the send's thread.
    const bool readBack = order->modified() || target.readBackAlways;
    std::optional<std::string> remoteId = order->remoteId();
    std::string readBackUrl = CommHelper::gateway().value_or(target.url);
    std::shared_ptr<ObjectStore> store = context->store();
    // Saved before the thread starts, so a program stopped mid-send leaves the row for the next
    // start.
    writeDown(*order, store);
    std::shared_ptr<GatewaySend> send(
        new GatewaySend(std::move(order), std::move(userId), std::move(target), context, std::move(done)));
    // Counted before the thread exists, so a waitForAll that follows at once already waits for
    // this send.
    sends().add();
    // The thread keeps the send until its answer is handed over.
    ThreadsBeside::start([send, store = std::move(store), readBack, remoteId = std::move(remoteId),
                          readBackUrl = std::move(readBackUrl)]() mutable {
        send->run(std::move(store), readBack, std::move(remoteId), std::move(readBackUrl));
    });
    return send;
}

void GatewaySend::run(std::shared_ptr<ObjectStore> store, bool readBack, std::optional<std::string> remoteId,
                      std::string readBackUrl) {
    Error error;
    bool sent = false;
    std::optional<std::string> returned;
    std::optional<Date> updated;
    try {
        // A context per run on the send's thread; on conflict its Overwrite policy keeps this
        // context's values.
        ObjectContext context(store);
        context.setMergePolicy(ObjectContext::MergePolicy::Overwrite);
        DocumentOnMainThread writer(order_, context_);
        sent = CommHelper::sendOrder(writer, target_.url, userId_, target_.receipt, target_.printURL, target_.drawerURL,
                                     false, &context, &error);
        // Set on the writer by the exchange when the gateway accepts; read only after the send
        // returns.
        updated = writer.acceptedUpdated();
        // A modified order is read back, as is any the target asks back: the gateway may have added
        // to it. One the gateway refused for another terminal's change is read back to be shown as
        // the gateway holds it.
        const bool changedElsewhere = !sent && CommHelper::isOrderChangedElsewhere(error);
        // Reading back needs the order's remote id; without one nothing is returned.
        if (((sent && readBack) || changedElsewhere) && remoteId) {
            Error readError;
            // readError is dropped: a failed read back leaves `returned` empty, and the send's own
            // result stands.
            CommHelper::getOrder(
                *remoteId, readBackUrl, userId_,
                [&returned](xmlDocPtr doc, xmlNodePtr element) { returned = elementText(doc, element); }, &context,
                &readError);
        }
    } catch (const std::exception& e) {
        // The answer is unknown: said so rather than lost with the thread.
        TAVLO_LOG_MAIL("Order send to %@ failed: %@", target_.url, std::string(e.what()));
        // Any exception counts as not accepted, so the caller sees a failure rather than no answer
        // at all.
        Error::set(&error,
                   Error(CommHelper::kStoreServerErrorDomain, CommHelper::NotAccepted, "Unable to complete request"));
        sent = false;
    }
    // The send's own shared pointer, made by start, keeps it alive in the main-thread block until
    // finish has run.
    std::shared_ptr<GatewaySend> self = shared_from_this();
    RunLoop::main().perform(
        [self, sent, error, returned, readBack, updated] { self->finish(sent, error, returned, readBack, updated); });
}

void GatewaySend::finish(bool sent, Error error, std::optional<std::string> returned, bool readBack,
                         std::optional<Date> updated) {
    if (sent && updated) order_->setGatewayUpdated(updated);
    // Refused with the gateway's copy in hand: the local order becomes that copy and is saved,
    // while sent stays false.
    if (!sent && returned) {
        // The gateway's copy in place of the one it refused; what was not sent is gone.
        XmlDocPtr doc = XmlHelper::parse(*returned);
        if (xmlNodePtr element = doc ? xmlDocGetRootElement(doc.get()) : nullptr) {
            Order copy(context_);
            copy.read(element, doc.get(), context_);
            order_->copy(copy);
            copy.write(*context_);
            if (Error saveError; !context_->save(&saveError))
                TAVLO_LOG_MAIL("Unable to save order %@", saveError.localizedDescription());
        }
    }
    // A send that needs no read back is neither saved nor cleared here.
    if (sent && readBack) {
        if (returned) {
            XmlDocPtr doc = XmlHelper::parse(*returned);
            if (xmlNodePtr element = doc ? xmlDocGetRootElement(doc.get()) : nullptr) {
                Order copy(context_);
                PaymentTimes::readOrder(copy, element, doc.get(), context_);
                order_->copy(copy);
                copy.write(*context_);
            }
        }
        Error saveError;
        // A failed save turns the send into a failure with the save's error, and the order keeps
        // its temporary data.
        if (context_->save(&saveError)) {
            order_->clearTempData();
        } else {
            sent = false;
            error = saveError;
        }
    }
    // Deleted whatever the outcome, since the answer, good or bad, is now known.
    forget(order_->remoteId(), context_->store());
    NotificationCenter::defaultCenter().post(OrderHandler::kOrdersChangeNotification,
                                             std::vector<Order*>{order_.get()});
    finished_ = true;
    // Answered from here on, whatever its handling does: the program's end waits no more.
    sends().remove();
    // Moved out before the call, so the callback runs at most once and its captures are released
    // with it.
    Done done = std::move(done_);
    if (done) done(sent, error);
}

// The answer is applied only if `asker` is still alive on the main thread; the weak pointer guards
// the context as well.
void GatewaySend::fetchOrder(const std::string& remoteId, std::optional<std::string> userId, std::string url,
                             ObjectContext* context, std::weak_ptr<const void> asker, Fetched fetched) {
    std::shared_ptr<ObjectStore> store = context->store();
    // The thread keeps what it needs until the answer is handed over.
    ThreadsBeside::start([store = std::move(store), remoteId, userId = std::move(userId), url = std::move(url), context,
                          asker = std::move(asker), fetched = std::move(fetched)]() mutable {
        Error error;
        std::optional<std::string> element;
        try {
            ObjectContext asking(store);
            CommHelper::getOrder(
                remoteId, url, userId,
                [&element](xmlDocPtr doc, xmlNodePtr found) { element = elementText(doc, found); }, &asking, &error);
        } catch (const std::exception& e) {
            TAVLO_LOG_MAIL("Order %@ from %@ failed: %@", remoteId, url, std::string(e.what()));
            error = Error(CommHelper::kStoreServerErrorDomain, CommHelper::NotAccepted, "Unable to complete request");
        }
        RunLoop::main().perform(
            [element = std::move(element), error, context, asker = std::move(asker), fetched = std::move(fetched)] {
                std::shared_ptr<const void> alive = asker.lock();
                if (!alive) return; // nobody is left to show it, nor perhaps the context
                std::shared_ptr<Order> order;
                // No element, or one that does not parse: fetched receives a null order with
                // whatever error the fetch left.
                XmlDocPtr doc = element ? XmlHelper::parse(*element) : nullptr;
                if (xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr) {
                    order = std::make_shared<Order>(context);
                    PaymentTimes::readOrder(*order, root, doc.get(), context);
                    order->write(*context);
                    if (Error saveError; !context->save(&saveError))
                        TAVLO_LOG_MAIL("Unable to save order %@", saveError.localizedDescription());
                }
                fetched(order, error);
            });
    });
}

// Asks the gateway, synchronously and in its own context, about each hand-over row; nothing is
// saved here.
std::vector<GatewaySend::LeftOverAnswer> GatewaySend::askLeftOvers(const std::optional<std::string>& userId,
                                                                   const std::string& url,
                                                                   const std::shared_ptr<ObjectStore>& store) {
    std::vector<LeftOverAnswer> answers;
    ObjectContext asking(store);
    for (const ManagedObjectPtr& row : asking.fetchAll(kHandOver)) {
        LeftOverAnswer answer{row->text("orderId").value_or(""), std::nullopt, std::nullopt};
        Error error;
        bool got = false;
        try {
            got = CommHelper::getOrder(
                answer.orderId, url, userId,
                [&answer](xmlDocPtr doc, xmlNodePtr found) {
                    // Only the first element the exchange hands over is kept.
                    if (!answer.order) answer.order = elementText(doc, found);
                },
                &asking, &error);
        } catch (const std::exception& e) {
            error = Error(CommHelper::kStoreServerErrorDomain, CommHelper::NotAccepted, e.what());
        }
        // No answer: asked again next time. An order the gateway does not hold holds no payment.
        if (!got && error.code() != CommHelper::Warning && error.code() != CommHelper::Refused) {
            TAVLO_LOG("Order %@ handed over without an answer: %@", answer.orderId, error.localizedDescription());
            answer.unanswered = error;
        } else if (!got) {
            answer.order.reset();
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

std::vector<GatewaySend::LeftOver> GatewaySend::settleLeftOvers(const std::vector<LeftOverAnswer>& answers,
                                                                ObjectContext* context) {
    std::vector<LeftOver> settled;
    for (const LeftOverAnswer& answer : answers) {
        // Looked up again because the answers were gathered in another context, possibly on
        // another thread.
        ManagedObjectPtr row = context->fetchFirst(kHandOver, "orderId == %@", answer.orderId);
        if (!row) continue; // settled meanwhile
        LeftOver left{row->text("orderName").value_or(""), row->int32("amount")};
        if (answer.unanswered) {
            // An unanswered row is reported and kept, to be asked about again.
            left.unanswered = answer.unanswered;
            settled.push_back(std::move(left));
            continue;
        }
        XmlDocPtr doc = answer.order ? XmlHelper::parse(*answer.order) : nullptr;
        if (xmlNodePtr element = doc ? xmlDocGetRootElement(doc.get()) : nullptr) {
            Order order(context);
            PaymentTimes::readOrder(order, element, doc.get(), context);
            left.taken = true;
            for (const std::string& id : split(row->text("paymentIds").value_or(""), ",")) {
                const auto& payments = order.payments();
                // Every handed-over id must be on the gateway's order, unvoided: with "p1,p2"
                // held, but p2 voided, taken ends false.
                left.taken = left.taken && std::any_of(payments.begin(), payments.end(), [&id](const auto& payment) {
                                 return payment->remoteId() == id && !payment->voided();
                             });
            }
            left.closed = !order.isOpen();
            left.due = order.getDue();
            order.write(*context);
        }
        // Answered rows are deleted whether or not the gateway held the order.
        context->deleteObject(row);
        settled.push_back(std::move(left));
    }
    // All rows and orders are saved together, and only when something changed.
    if (Error error; context->hasChanges() && !context->save(&error))
        TAVLO_LOG_MAIL("Unable to store the orders handed over without an answer: %@", error.localizedDescription());
    return settled;
}

bool GatewaySend::hasLeftOvers(ObjectContext* context) { return !context->fetchAll(kHandOver).empty(); }

int GatewaySend::elapsedSeconds() const {
    // Whole seconds, floored and never negative: 2.7 seconds gives 2, and a clock set back gives
    // 0.
    return static_cast<int>(std::floor(std::max(0.0, Date::now().secondsSince(started_))));
}

int GatewaySend::inFlight() { return sends().count(); }

void GatewaySend::waitForAll() {
    // Returns at once when no send is running, without logging.
    if (inFlight() == 0) return;
    TAVLO_LOG("Waiting for %d order sends before ending", inFlight());
    sends().waitForAll();
}

} // namespace tavlo
