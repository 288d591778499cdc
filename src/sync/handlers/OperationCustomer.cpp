/*
 * Sends one customer to the store server on a context of its own, taking the request either from a
 * queue row or from the values given to the constructor. main() posts the request, logs the
 * exchange and checks the reply. An accepted reply has its customer stored under remoteId_ and
 * marks the row sent. Any other reply counts a failure on the row and sets an error, using the
 * reply's error element when it has one and a default message when it does not. Changes are saved
 * at the end, and a save failure becomes the error only when no error was set before.
 */
#include "sync/handlers/OperationCustomer.h"

#include "core/records/Customer.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderQueue.h"
#include "xml/XmlHelper.h"

namespace tavlo {

OperationCustomer::OperationCustomer(const ObjectID& row, std::shared_ptr<ObjectStore> coordinator, std::string url)
    : OperationAdapter(std::move(coordinator)), objectURI_(row.uriRepresentation()), url_(std::move(url)) {}

OperationCustomer::OperationCustomer(std::optional<std::string> remoteId, std::optional<std::string> request,
                                     std::optional<std::string> userId, std::shared_ptr<ObjectStore> coordinator,
                                     std::string url)
    : OperationAdapter(std::move(coordinator)), url_(std::move(url)), request_(std::move(request)),
      userId_(std::move(userId)), remoteId_(std::move(remoteId)) {}

void OperationCustomer::main() {
    Date attempt = Date::now();
    auto context = newContext();
    if (!context) return;
    // The read timeout comes from the StoreHandlerReadTimeout parameter, read through this run's
    // context.
    int timeout = CommHelper::timeout(Parameter::StoreHandlerReadTimeout, context.get());
    ManagedObjectPtr row;
    // With a row, the row's remoteId, request and userId replace anything given to the
    // constructor. A row that is gone ends the run with nothing posted and no error set.
    if (objectURI_) {
        row = OrderQueue::load(*context, *objectURI_);
        if (!row) {
            TAVLO_LOG("Queue row %@ is gone", objectURI_);
            return;
        }
        remoteId_ = row->text("remoteId");
        request_ = row->text("request");
        userId_ = row->text("userId");
    }
    // post writes into the member itself, so the exchange failure can still be read through
    // exchangeError() after the run.
    Error& exchangeError = exchangeError_;
    std::optional<std::string> reply = OrderQueue::post(url_, userId_, request_, timeout, &exchangeError);
    if (exchangeError.isSet()) setError(exchangeError);
    OrderQueue::logExchange(*context, request_, reply);

    if (OrderQueue::isAccepted(reply)) {
        storeReply(*reply, *context);
        if (row) OrderQueue::markSent(*row, reply, attempt);
        succeeded_ = true;
    } else {
        if (row) OrderQueue::countFailure(*row, attempt);
        std::optional<std::string> refusal;
        // The reply is parsed only when it contains the text "error". The value of the root's
        // error element then becomes the message; without that element the default message is
        // used.
        if (reply && reply->find("error") != std::string::npos) {
            XmlDocPtr doc = XmlHelper::parse(trim(*reply));
            if (doc) refusal = XmlHelper::getNodeValue(doc.get(), xmlDocGetRootElement(doc.get()), "error");
        }
        Error failure = Utils::getError(refusal.value_or(localized("Unable to send customer, no response received")),
                                        CommHelper::kStoreServerErrorDomain, -1);
        setError(failure);
        TAVLO_LOG("Error Sending Customer '%@' (%@)", request_, failure.localizedDescription());
    }
    Error saveError;
    // Saving happens only when something changed. A save failure keeps any error set earlier.
    if (context->hasChanges() && !context->save(&saveError)) {
        TAVLO_LOG_MAIL("Unable to save standard operation response: %@", saveError.localizedDescription());
        if (!error()) setError(saveError);
    }
}

void OperationCustomer::storeReply(const std::string& reply, ObjectContext& context) {
    XmlDocPtr doc = XmlHelper::parse(trim(reply));
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (XmlHelper::isElementNamed(child, "customer")) {
            Customer customer;
            customer.read(child, doc.get());
            // The stored customer takes remoteId_ rather than whatever id the reply carried.
            customer.setRemoteId(remoteId_);
            customer.write(context);
            return;
        }
        // Each element passed before the first customer logs the root's warning value, if there is
        // one. Text nodes are skipped.
        if (child->type != XML_ELEMENT_NODE) continue;
        if (std::optional<std::string> warning = XmlHelper::getNodeValue(doc.get(), root, "warning"))
            TAVLO_LOG("Warning: %@", warning);
    }
}

} // namespace tavlo
