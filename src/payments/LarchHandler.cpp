/*
 * Carries card work to the Larch gateway as form-encoded HTTP posts, and keeps the store's
 * batches, transactions and unanswered requests in step with what the gateway holds. Sales and
 * returns go through send(), adjustments through adjust() and voids through cancel()/sendCancel();
 * each ends in capture(), which checks the open batch, records an attempt before posting, clears
 * the stored reply fields and reads the XML answer. openBatch() reuses or creates the day's batch;
 * closeBatch() reconciles the store with the gateway's detail list (queryDetails,
 * synchronizeTransactions), then sends CaptureAll and marks the batch settled. Requests whose
 * answer never came are resolved later by askAboutCharges() and storeAnswer(), and restoreBatch()
 * rebuilds the open batch from the day's card payments.
 */
#include "payments/LarchHandler.h"

#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/CardAttempts.h"
#include "payments/LarchDetailList.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ObjectContext.h"

#include <algorithm>

namespace tavlo {

namespace {

// Shown to the user both when a capture gets no reply and when the detail query gets none; the
// underlying error text goes only to the log.
constexpr const char* kUnreachable = "Unable to communicate with Larch, verify Internet connection";
// Used by settle() only when the context's save fails without setting an error of its own.
constexpr const char* kNoSpace = "Unable to save batch, plese verify your device has space available";

// Every setting is read through the host's configuration; an unset one is nullopt, and callers
// choose their own default.
std::optional<std::string> setting(const HostConfig& config, Parameter key) {
    return Parameters::hostSetting(config, key);
}
// An unset user or terminal becomes the empty string, which still keys batch and transaction
// lookups; isValid() rejects that case wherever it is called first.
std::string merchantOf(const HostConfig& config) { return setting(config, Parameter::LarchUser).value_or(""); }
std::string terminalOf(const HostConfig& config) { return setting(config, Parameter::LarchTerminal).value_or(""); }
bool isOn(const HostConfig& config, Parameter key) { return boolValue(setting(config, key)); }
// Both timeouts come from timeoutSeconds(), so each is positive when it reaches sendHTTP().
int connectTimeout(const HostConfig& config) {
    return LarchHandler::timeoutSeconds(config, Parameter::LarchConnectTimeout);
}
int readTimeout(const HostConfig& config) { return LarchHandler::timeoutSeconds(config, Parameter::LarchReadTimeout); }

// Values the log never shows: card data in every form, the cardholder's name and address, and
// the gateway password.
bool isSecret(std::string_view name) {
    // A field is secret by exact, case-sensitive name: "cardnum" would not match "CardNum".
    static const std::vector<std::string> names = {"CardNum",    "ExpDate",      "MagData",   "CVNum",    "NameOnCard",
                                                   "Street",     "Zip",          "NUMBER",    "EXP_DATE", "CARD_CONF",
                                                   "TAVLO_NAME", "TAVLO_STREET", "TAVLO_ZIP", "Password"};
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    // The track-data field names come from the adapter, so a track field added there is hidden
    // here too.
    const std::vector<std::string>& tracks = PaymentHandlerAdapter::trackDataFields();
    return std::find(tracks.begin(), tracks.end(), name) != tracks.end();
}

// How the detail list names a charge of the request's kind: a return is money credited to the
// card. A void or an adjustment is no entry of its own: it shows on the entry it changed.
std::optional<std::string> listedKind(const std::string& kind) {
    if (kind == "Sale") return kind;
    if (kind == "Return") return std::string("Credit");
    // With no listed kind, askAboutCharges() matches a detail entry of any type under the invoice
    // number.
    return std::nullopt;
}

LarchTransaction* asLarch(PaymentTransaction& transaction, Error* error) {
    // A transaction of another host's type stops capture() here, before any attempt is recorded or
    // anything is sent.
    auto* larch = dynamic_cast<LarchTransaction*>(&transaction);
    if (!larch) Error::set(error, PaymentHandlerAdapter::error("Not a Larch transaction"));
    return larch;
}

} // namespace

// The manual-entry flag is read once, when the handler is made; a later change of the parameter is
// seen only by a new handler.
LarchHandler::LarchHandler(ObjectContext* context)
    : PaymentHandlerAdapter(kName, context), allowManual_(Parameters::flag(Parameter::LarchAllowManual, context)) {}

int LarchHandler::timeoutSeconds(const HostConfig& config, Parameter key) {
    const int seconds = intValue(setting(config, key).value_or(""));
    // A value that reads as zero or less falls back to the HTTP request's default: "30" gives 30,
    // while "-5" or "0" gives the default.
    return seconds > 0 ? seconds : static_cast<int>(HttpRequest().timeout);
}

// Read from the store on every call, so switching the flag takes effect on the next request
// without a new handler.
bool LarchHandler::debugging() { return Parameters::flag(Parameter::CreditDebug, managedObjectContext()); }

bool LarchHandler::isValid(const HostConfig& config, Error* error) {
    // The first of these five settings that is unset or empty stops the check, and every missing
    // one gives the same message.
    for (Parameter key : {Parameter::LarchCaptureUrl, Parameter::LarchDetailsUrl, Parameter::LarchUser,
                          Parameter::LarchPassword, Parameter::LarchTerminal}) {
        std::optional<std::string> value = setting(config, key);
        if (!value || value->empty()) {
            Error::set(error, PaymentHandlerAdapter::error("Configuration for Larch missing params, contact support"));
            return false;
        }
    }
    return true;
}

// Two passes over a copy: form pairs first, then XML elements. Example: "CardNum=1234&Amount=5"
// becomes "CardNum=***&Amount=5", and "<Password>abc</Password>" becomes
// "<Password>***</Password>". An empty value is left alone, because blank() replaces only a range
// that has length.
std::string LarchHandler::redacted(std::string_view text) {
    std::string out(text);
    auto blank = [&out](size_t from, size_t to) {
        if (to > from) out.replace(from, to - from, "***");
    };
    // Form bodies: "Name=value&..."; replies: "<Name>value</Name>".
    for (size_t at = 0; at < out.size();) {
        // Each pair is read from its '='; the name runs back to the '&' before it, but never
        // before `at`, so a name cannot reach into the previous pair.
        size_t equals = out.find('=', at);
        if (equals == std::string::npos) break;
        size_t start = out.rfind('&', equals);
        start = start == std::string::npos || start < at ? at : start + 1;
        size_t end = std::min(out.find('&', equals), out.size());
        if (isSecret(std::string_view(out).substr(start, equals - start))) blank(equals + 1, end);
        // The next pair's start is looked up again in `out`, not taken from `end`: the "***" just
        // written may be shorter or longer than the value it replaced.
        at = std::min(out.find('&', equals), out.size());
        if (at < out.size()) ++at;
    }
    // Only a tag written exactly as <Name> matches. Its value, up to the first closing tag with
    // that name, is replaced, and the search goes on from the next '<', so elements nested inside
    // others are visited too.
    for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
        size_t close = out.find('>', at);
        if (close == std::string::npos) break;
        std::string name = out.substr(at + 1, close - at - 1);
        if (!isSecret(name)) continue;
        size_t end = out.find("</" + name + ">", close);
        if (end != std::string::npos) blank(close + 1, end);
    }
    return out;
}

// ---- the exchange ----

std::optional<std::string> LarchHandler::sendHTTP(const std::optional<std::string>& body, const std::string& url,
                                                  int connectWithin, int readWithin, Error* error) {
    // The request is logged before the body is checked, so a missing body is logged as 0 bytes and
    // then refused.
    const bool debug = debugging();
    if (debug)
        TAVLO_LOG("Sending %d bytes (%@) to: %@", body ? static_cast<int>(body->size()) : 0,
                  redacted(body.value_or("")), url);
    // A body that could not be built is refused here, without any network traffic.
    if (!body) {
        Error::set(error, PaymentHandlerAdapter::error("Nothing to send to Larch"));
        return std::nullopt;
    }
    HttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = *body;
    // The timeouts replace the request's defaults only when they are positive.
    if (connectWithin > 0) request.connectTimeout = connectWithin;
    if (readWithin > 0) request.timeout = readWithin;
    std::optional<HttpResponse> response = HttpClient::post(request, error);
    // A status outside 200–299 replaces the client's error with one naming the status, and the
    // response is dropped, so the caller sees no reply at all, just as when nothing came back.
    if (response && (response->status < 200 || response->status >= 300)) {
        Error::set(error, PaymentHandlerAdapter::error(format("Larch answered with status %ld", response->status)));
        response.reset();
    }
    if (!response) {
        if (debug) TAVLO_LOG("Received 0 bytes");
        return std::nullopt;
    }
    if (debug) TAVLO_LOG("Received %d bytes (%@)", static_cast<int>(response->body.size()), redacted(response->body));
    return std::move(response->body);
}

// The order of steps matters: validate, lock, check the type, check that the batch is open, refuse
// an approval already present, build the body, record the attempt, clear the old reply fields,
// post, read the reply, settle the attempt. On approval the card data is cut down before the
// caller saves it; on a decline the settled attempt is saved here.
bool LarchHandler::capture(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    if (!isValid(config, error)) return false;
    auto guard = lock();
    LarchTransaction* larch = asLarch(transaction, error);
    if (!larch) return false;
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    int32_t batchId = latestBatchId(merchant, terminal);
    // A negative id means no batch exists for this merchant and terminal at all.
    if (batchId < 0 || !isBatchOpen(batchId, merchant, terminal)) {
        Error::set(error, PaymentHandlerAdapter::error("Batch closed, please Open Store first"));
        return false;
    }
    // A transaction that already carries an approval code is refused before sending. adjust() and
    // sendCancel() remove APPROVAL before they call in here for this reason.
    if (!larch->valueForField("APPROVAL").value_or("").empty()) {
        Error::set(error, PaymentHandlerAdapter::error("Transaction declined, offline not supported"));
        return false;
    }

    const std::string transType = larch->valueForField("TransType").value_or("");
    // The body is built before the reply fields are removed below, so it carries whatever the
    // transaction holds at this point.
    std::optional<std::string> body = larch->toFieldValue(transType);
    // Written down before it is sent: a request whose answer never comes stays "unknown" until the
    // gateway was asked about it. (The close's voids of the host's own entries have no number of
    // ours and are sent again by the next close.)
    CardAttempts attempts = attemptsOf(config);
    ManagedObjectPtr attempt;
    // Without an invoice number no attempt is recorded, and `attempt` stays null through the
    // settle and the save below.
    if (larch->transactionId()) {
        attempt = attempts.record(*larch, transType, batchId, error);
        if (!attempt) return false;
    }
    // What is read as the answer must be this exchange's own, not a stored earlier reply's.
    larch->removeField("Result");
    larch->removeField("RespMSG");
    larch->removeField("Message");
    Error sendError;
    // The dereference relies on isValid() above, which refuses an unset capture URL.
    std::optional<std::string> reply = sendHTTP(body, *setting(config, Parameter::LarchCaptureUrl),
                                                connectTimeout(config), readTimeout(config), &sendError);
    // With no reply the attempt is left unsettled, so askAboutCharges() later finds it as an
    // unknown request.
    if (!reply) {
        TAVLO_LOG("Error comms or declined (%@)", sendError.localizedDescription());
        Error::set(error, PaymentHandlerAdapter::error(kUnreachable));
        return false;
    }
    if (!larch->fromXml(*reply)) {
        // A broken page may have carried an approval before it broke off: it approves nothing
        // here, and the gateway is asked later what became of it.
        larch->removeField("Result");
        TAVLO_LOG("Error Larch reply unreadable (%@)", redacted(*reply));
        Error::set(error,
                   PaymentHandlerAdapter::error("Unable to read the reply from Larch, the payment was not approved"));
        return false;
    }
    // The answer is known: the caller's save of the result (or, for a decline, this one) ends
    // the attempt.
    attempts.settle(attempt);
    if (larch->wasApproved()) {
        std::optional<std::string> number = larch->valueForField("NUMBER");
        // Only the last four characters are kept, and only when there are at least five: a
        // 16-digit number keeps its last 4, while a 4-character value is left as it is.
        if (number && number->size() >= 5) larch->setValue(number->substr(number->size() - 4), "NUMBER");
        // Expiry, track data and card code are dropped before the caller saves the approved
        // transaction.
        for (const char* field : {"ExpDate", "MagData", "CVNum"}) larch->removeField(field);
        return true;
    }
    Error settleError;
    // No caller saves a decline, so the attempt's settling is saved here; without an attempt there
    // is nothing to save.
    if (attempt && !managedObjectContext()->save(&settleError))
        TAVLO_LOG("Unable to save a declined card request: %@", settleError.localizedDescription());
    // The gateway's Message is preferred over RespMSG, and a generic text is used when neither is
    // present.
    std::optional<std::string> text = larch->valueForField("Message");
    if (!text) text = larch->valueForField("RespMSG");
    Error::set(error, PaymentHandlerAdapter::error(text.value_or("Transaction declined")));
    // With debugging on, sendHTTP() has already logged this reply, so it is logged here only when
    // debugging is off.
    if (!debugging()) TAVLO_LOG("Error Larch declined (%@)", redacted(*reply));
    return false;
}

// ---- sales, returns, adjustments and voids ----

std::shared_ptr<PaymentTransaction> LarchHandler::newTransaction(const HostConfig& config, Error* error) {
    // The batch check and the numbering are made under the handler's lock, so two requests cannot
    // be given the same number.
    auto guard = lock();
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    int32_t batchId = latestBatchId(merchant, terminal);
    if (batchId < 0 || !isBatchOpen(batchId, merchant, terminal)) {
        Error::set(error, PaymentHandlerAdapter::error("Larch Batch is closed, please open store"));
        return nullptr;
    }
    auto transaction = std::make_shared<LarchTransaction>(&config);
    // Set on each new transaction while the force setting is on; queryDetails() removes it from a
    // detail query.
    if (isOn(config, Parameter::LarchForceFlag)) transaction->setValue("T", "Force");
    // The gateway's answer may be long in coming: the caller's thread does not wait for it.
    if (isToBeAsked(config, batchId)) return transaction;
    // A failed numbering returns null, with the error set by giveNumber().
    return giveNumber(*transaction, config, error) ? transaction : nullptr;
}

bool LarchHandler::giveNumber(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    // nextTransactionId() is bounded by kMaxId and returns a negative number on failure, with the
    // error already set.
    int32_t number = nextTransactionId(merchantOf(config), terminalOf(config), kMaxId, error);
    if (number < 0) return false;
    // The same number is both the row's transaction id and the REF_NUMBER sent to the gateway.
    transaction.setTransactionId(format("%d", number));
    transaction.setValue(format("%d", number), "REF_NUMBER");
    return true;
}

// Matches only a decline whose Message contains "already used"; an approved reply never counts,
// whatever its text says.
bool LarchHandler::isInvoiceUsed(const PaymentTransaction& transaction) {
    return !transaction.wasApproved() &&
           transaction.valueForField("Message").value_or("").find("already used") != std::string::npos;
}

std::shared_ptr<PaymentTransaction> LarchHandler::transaction(const std::optional<std::string>& transactionId,
                                                              const HostConfig& config) {
    // Looked up by id under this merchant and terminal; null when the store holds no such row.
    ManagedObjectPtr row = transactionFromDB(transactionId, merchantOf(config), terminalOf(config));
    if (!row) return nullptr;
    auto transaction = std::make_shared<LarchTransaction>(&config);
    transaction->read(*row);
    return transaction;
}

bool LarchHandler::send(PaymentTransaction& transaction, const HostConfig& config, const char* transType,
                        Error* error) {
    // The request fields are set before the lock is taken, and they stay on the transaction even
    // when it is refused later.
    transaction.setValue("ProcessCreditCard", "WebService");
    transaction.setValue(transType, "TransType");
    auto guard = lock();
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    int32_t batchId = latestBatchId(merchant, terminal);
    // A transaction numbered by newTransaction() skips this step. One left without a number,
    // because its batch was to be asked, has the gateway asked here first and only then takes its
    // number.
    if (!transaction.transactionId() &&
        (!askAboutBatch(config, batchId, error) || !giveNumber(transaction, config, error)))
        return false;
    Error sendError;
    if (!capture(transaction, config, &sendError)) {
        // The store lost invoices the gateway holds (its log overwritten, say, while the batch
        // kept earlier charges): the batch is taken from the gateway, and the charge, which the
        // gateway did not make, goes once more under the first number past them.
        if (!isInvoiceUsed(transaction)) {
            Error::set(error, sendError);
            return false;
        }
        // The retry happens once: takeBatchFromHost() raises the host's last number past every
        // invoice the gateway lists, giveNumber() takes the next one, and a second refusal is
        // returned as an error.
        TAVLO_LOG_MAIL("Larch holds invoice %@ already: taking batch %d from the gateway",
                       transaction.transactionId().value_or(""), batchId);
        if (!takeBatchFromHost(config, batchId, error) || !giveNumber(transaction, config, error) ||
            !capture(transaction, config, error))
            return false;
    }
    // Saved into the latest batch, the one read before sending.
    return saveTransaction(transaction, batchId, merchant, terminal, error);
}

bool LarchHandler::sale(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    return send(transaction, config, "Sale", error);
}

bool LarchHandler::refund(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    return send(transaction, config, "Return", error);
}

// Authorization alone is always refused; callers use sale() instead.
bool LarchHandler::authorize(PaymentTransaction&, const HostConfig&, Error* error) {
    Error::set(error, PaymentHandlerAdapter::error("Auth not currently supported, use Sale instead"));
    return false;
}

bool LarchHandler::adjust(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    // The type, approval and reference are read before the request overwrites them and are put
    // back after a successful capture, so the stored charge keeps the sale's own values.
    std::optional<std::string> transType = transaction.valueForField("TransType");
    std::optional<std::string> approval = transaction.valueForField("APPROVAL");
    std::optional<std::string> reference = transaction.valueForField("PNRef");
    transaction.setValue("ProcessCreditCard", "WebService");
    transaction.setValue("Adjustment", "TransType");
    transaction.setAdjusted(Date::now());
    // Removed because capture() refuses any transaction that carries an approval code.
    transaction.removeField("APPROVAL");
    auto guard = lock();
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    // The batch is read from the stored row, so an adjustment of a charge in an earlier batch is
    // saved back into that batch.
    int32_t batchId = storedBatchId(transaction, merchant, terminal);
    if (!capture(transaction, config, error)) return false;
    transaction.setValue(transType, "TransType");
    transaction.setValue(approval, "APPROVAL");
    transaction.setValue(reference, "PNRef");
    return saveTransaction(transaction, batchId, merchant, terminal, error);
}

bool LarchHandler::sendCancel(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    // The sale's own fields, put back after the void so that the stored record keeps them.
    static const char* const kept[] = {"APPROVAL", "SUB_TOTAL", "NUMBER",  "REF_NUMBER", "WebService", "TransType",
                                       "PNRef",    "Result",    "RespMSG", "RESP_MSG",   "Message"};
    std::vector<std::optional<std::string>> values;
    for (const char* field : kept) values.push_back(transaction.valueForField(field));
    // These fields are removed so that the void request does not carry them; APPROVAL also has to
    // go because of capture()'s check.
    for (const char* field : {"APPROVAL", "SUB_TOTAL", "NUMBER", "REF_NUMBER"}) transaction.removeField(field);
    transaction.setValue("ProcessCreditCard", "WebService");
    transaction.setValue("Void", "TransType");

    bool done = true;
    {
        auto guard = lock();
        Error captureError;
        // A transaction already voided sends nothing and counts as done.
        if (transaction.voided()) {
            // Already voided: nothing is sent.
        } else if (capture(transaction, config, &captureError)) {
            transaction.setVoided(Date::now());
        } else {
            std::string message = transaction.valueForField("Message").value_or("");
            if (message.find("previously voided") != std::string::npos) {
                // The gateway holds it voided: so must the terminal, or the batch's close finds it
                // voided on the host only.
                transaction.setVoided(Date::now());
            } else if (message.find("previously settled") != std::string::npos) {
                // The charge stands: the guest has not got the money back.
                Error::set(error, Error(kErrorDomain, kSettledCode,
                                        "The card host has settled this charge: it can no longer be voided and "
                                        "must be refunded"));
                done = false;
            } else {
                Error::set(error, captureError.isSet() ? captureError
                                                       : PaymentHandlerAdapter::error("Unable to void payment"));
                done = false;
            }
        }
    }
    // Every kept field gets back the value read before the void, whether the void succeeded or
    // not, so the void's own reply fields are not stored; the voided date is not among them and
    // stays.
    for (size_t i = 0; i < std::size(kept); ++i) transaction.setValue(values[i], kept[i]);
    return done;
}

bool LarchHandler::cancel(PaymentTransaction& transaction, const HostConfig& config, Error* error) {
    // The lock is held across both the void and the save, so no other request can change the row
    // in between.
    auto guard = lock();
    if (!sendCancel(transaction, config, error)) return false;
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    // Saved into the batch that holds the stored row, falling back to the latest batch.
    return saveTransaction(transaction, storedBatchId(transaction, merchant, terminal), merchant, terminal, error);
}

int32_t LarchHandler::storedBatchId(const PaymentTransaction& transaction, const std::string& merchant,
                                    const std::string& terminal) {
    ManagedObjectPtr row = transactionFromDB(transaction.transactionId(), merchant, terminal);
    ManagedObjectPtr batch = row ? row->toOne("batch") : nullptr;
    // A transaction without a stored row, or a row without a batch, falls back to the latest
    // batch.
    return batch ? batch->int32("batchId") : latestBatchId(merchant, terminal);
}

// ---- the batch ----

int32_t LarchHandler::openBatch(const HostConfig& config, std::optional<Date> openDate, Error* error) {
    if (!isValid(config, error)) return -1;
    auto guard = lock();
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    // An open latest batch is reused, and the gateway may still be asked about it.
    int32_t latest = latestBatchId(merchant, terminal);
    if (latest >= 0 && isBatchOpen(latest, merchant, terminal)) {
        TAVLO_LOG("Larch batch %d opened", latest);
        return askAboutBatch(config, latest, error) ? latest : -1;
    }
    Error numberError;
    // nextBatchId() may fail without setting an error; the out-of-space text covers that case.
    int32_t number = nextBatchId(merchant, terminal, kMaxId, &numberError);
    if (number < 0) {
        Error::set(error, numberError.isSet()
                              ? numberError
                              : PaymentHandlerAdapter::error(
                                    "Unable to create batch, your device might be running out of space"));
        return -1;
    }
    // The new batch gets the given opening date and no settled date.
    saveBatch(number, merchant, terminal, openDate, std::nullopt);
    if (!managedObjectContext()->save(error)) number = -1;
    TAVLO_LOG("Larch batch %d opened", number);
    // Traced: a failed save gives -1, which is returned as it is; otherwise the number is returned
    // when askAboutBatch() succeeds, and -1 when it does not. The log above prints the number even
    // when it is -1.
    return number < 0 || askAboutBatch(config, number, error) ? number : -1;
}

bool LarchHandler::settle(int32_t batchId, const std::string& merchant, const std::string& terminal, Error* error) {
    // The settled date is set to now; a batch with a settled date no longer counts as open.
    saveBatch(batchId, merchant, terminal, std::nullopt, Date::now());
    Error saveError;
    if (managedObjectContext()->save(&saveError)) return true;
    Error::set(error, saveError.isSet() ? saveError : PaymentHandlerAdapter::error(kNoSpace));
    return false;
}

bool LarchHandler::handleOrphans(int32_t batchId, const std::vector<std::string>& tavloIds, const HostConfig& config,
                                 Error* error) {
    // The cancel and ignore settings decide what the adapter does with payments that have no
    // order.
    return PaymentHandlerAdapter::handleOrphans(batchId, tavloIds, merchantOf(config), terminalOf(config),
                                                isOn(config, Parameter::LarchCancelOrphanPayments),
                                                isOn(config, Parameter::LarchIgnoreOrphanPayments), config, error);
}

// The close runs in a fixed order: rebuild a lost batch, settle unknown charges, stop on void
// notices, handle orphans, fetch the gateway's list, compare counts, reconcile, check for a
// capture already made, send CaptureAll, and mark the batch settled. A failure at any step returns
// false and leaves the batch open.
bool LarchHandler::closeBatch(const HostConfig& config, const std::vector<std::string>& references, Error* error) {
    if (!isValid(config, error)) return false;
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    int32_t batchId = latestBatchId(merchant, terminal);
    if (batchId < 0) {
        TAVLO_LOG_MAIL("No batch found for Larch");
        Error::set(error, PaymentHandlerAdapter::error("No batch found for Larch, please reopen store."));
        return false;
    }
    auto guard = lock();
    // A batch already settled makes a repeated close succeed without contacting the gateway.
    if (!isBatchOpen(batchId, merchant, terminal)) return true;
    // With auto-settle on, the batch is marked settled here and none of the steps below reach the
    // gateway.
    if (isOn(config, Parameter::LarchAutoSettle)) return settle(batchId, merchant, terminal, error);
    if (!rebuildLostBatch(config, batchId, error)) return false;
    // A charge whose answer never came is one of the day's or none: the gateway says which.
    if (!checkCharges(config, std::nullopt, error)) return false;
    // Payments voided because the gateway holds their charge voided: their orders are open again,
    // which the person closing the day must know before the day ends.
    if (std::vector<std::string> voided = takeVoidNotices(std::nullopt, error); !voided.empty()) {
        Error::set(error, PaymentHandlerAdapter::error(
                              format("%@. Settle these orders, then close the day again.", join(voided, ".\n"))));
        return false;
    }
    // The day's payments that an earlier batch of the day settled (a close that stopped between
    // the batch's settling and the day's close) are done.
    std::vector<std::string> transactionIds;
    for (const std::string& reference : references) {
        ManagedObjectPtr row = transactionFromDB(reference, merchant, terminal);
        ManagedObjectPtr batch = row ? row->toOne("batch") : nullptr;
        // A reference without a stored row is kept, and so is one whose batch has no settled date;
        // only a reference whose batch is already settled is dropped.
        if (!batch || batch->isNil("settled")) transactionIds.push_back(reference);
    }
    // The start date sets the beginning of the detail query; without one the close cannot ask the
    // gateway.
    std::optional<Date> from = startDate();
    if (!from) {
        Error::set(error,
                   PaymentHandlerAdapter::error("Settlement failed, unable to determine the start date of batch"));
        return false;
    }
    if (!handleOrphans(batchId, transactionIds, config, error)) return false;
    Error detailError;
    std::vector<std::shared_ptr<LarchTransaction>> details = hostDetails(batchId, *from, config, &detailError);
    // Any error set by the query stops the close, including errors from a list that still returned
    // entries.
    if (detailError.isSet()) {
        Error::set(error, detailError);
        return false;
    }
    // A batch empty on both sides is settled without sending CaptureAll.
    if (isBatchEmpty(batchId, merchant, terminal) && transactionIds.empty() && details.empty())
        return settle(batchId, merchant, terminal, error);
    // Only the case of more references here than gateway entries stops the close; extra entries on
    // the gateway are handled by synchronizeTransactions().
    if (transactionIds.size() > details.size()) {
        std::vector<std::string> lines;
        for (const std::shared_ptr<LarchTransaction>& detail : details) {
            if (auto invoice = detail->valueForField("invoiceId")) lines.push_back(format("Invoice_ID: %@", *invoice));
            else if (auto key = detail->valueForField("TRX_HD_Key")) lines.push_back(format("TRX_HD_Key: %@", *key));
            else lines.push_back(format("Unknown invoice (%@)", Utils::stringForDate(Date::now())));
        }
        TAVLO_LOG_MAIL("Tavlo has the following references: %@\n\nLarch returned the following transactions: %@",
                       join(transactionIds, ", "), join(lines, "\n"));
        Error::set(error, PaymentHandlerAdapter::error("Settlement failed, unable to match credit card transactions "
                                                       "with Larch, contact Tavlo support for assistance"));
        return false;
    }
    if (!synchronizeTransactions(details, batchId, config, error)) return false;
    // This can return true only when the batch holds at least one transaction and every one of
    // them is listed as settled.
    if (capturedOnHost(details, batchId, merchant, terminal)) {
        // A close stopped after the gateway took the capture: the batch is closed there already.
        TAVLO_LOG_MAIL("Larch batch %d was captured on host already, settling it here", batchId);
        return settle(batchId, merchant, terminal, error);
    }

    // The capture request is made by newTransaction(), so it fails when the batch is no longer
    // open.
    std::shared_ptr<PaymentTransaction> captureAll = newTransaction(config, error);
    if (!captureAll) return false;
    captureAll->setValue("CaptureAll", "TransType");
    captureAll->setValue("ProcessCreditCard", "WebService");
    // newTransaction() builds a LarchTransaction, which this cast depends on.
    auto& larch = static_cast<LarchTransaction&>(*captureAll);
    Error sendError;
    std::optional<std::string> reply =
        sendHTTP(larch.toFieldValue("CaptureAll"), *setting(config, Parameter::LarchCaptureUrl), connectTimeout(config),
                 readTimeout(config), &sendError);
    if (!reply || reply->empty()) {
        Error::set(error, sendError.isSet()
                              ? sendError
                              : PaymentHandlerAdapter::error(
                                    "Unable to close batch, plese verify your Internet connection and retry"));
        return false;
    }
    if (!larch.fromXml(*reply)) {
        Error::set(error, PaymentHandlerAdapter::error("Unable to close Larch batch (its reply could not be read)"));
        return false;
    }
    // A reply whose Result is "1015" is also taken as a closed batch, as is an approval.
    if (!larch.wasApproved() && larch.valueForField("Result") != "1015") {
        Error::set(error, PaymentHandlerAdapter::error(
                              format("Unable to close Larch batch (%@)", larch.responseMessage().value_or(""))));
        return false;
    }
    return settle(batchId, merchant, terminal, error);
}

std::vector<std::shared_ptr<LarchTransaction>> LarchHandler::hostDetails(int32_t, Date fromDate,
                                                                         const HostConfig& config, Error* error) {
    // A settle time zone that cannot be read returns an empty list with the error set by
    // settleZone().
    std::optional<LarchDetailList::Zone> zone = LarchDetailList::settleZone(config, error);
    if (!zone) return {};
    // The query carrier is made by newTransaction(), so this fails when the batch is not open.
    std::shared_ptr<PaymentTransaction> query = newTransaction(config, error);
    if (!query) return {};
    return queryDetails(static_cast<LarchTransaction&>(*query), fromDate, Date::now(), std::nullopt, config, error);
}

std::vector<std::shared_ptr<LarchTransaction>> LarchHandler::queryDetails(LarchTransaction& larch, Date fromDate,
                                                                          Date toDate,
                                                                          const std::optional<std::string>& invoice,
                                                                          const HostConfig& config, Error* error) {
    // The time zone is needed to write the query's dates in the gateway's local time.
    std::optional<LarchDetailList::Zone> zone = LarchDetailList::settleZone(config, error);
    if (!zone) return {};
    larch.removeField("Force");
    // With no invoice number the field is left empty and the whole date range is listed.
    larch.setValue(invoice, "invoiceId");
    larch.setValue("TrxDetail", "WebService");
    // Voided entries are listed too, so synchronizeTransactions() and storeAnswer() can see voids.
    larch.setValue("FALSE", "ExcludeVoid");
    // The stale Result written here is removed again before the reply is read, so only the reply's
    // own Result counts.
    larch.setValue("0", "Result");
    // The range is widened to whole minutes: a start of 10:15:42 is sent as 10:15:00, and an end
    // of 10:20:07 as 10:20:59.
    larch.setValue(DateFormatter("yyyy-MM-dd'T'HH:mm:00", zone->zone).stringFromDate(fromDate), "BeginDt");
    larch.setValue(DateFormatter("yyyy-MM-dd'T'HH:mm:59", zone->zone).stringFromDate(toDate), "EndDt");
    // When the setting is unset, the default asks for sales and credits.
    larch.setValue(setting(config, Parameter::LarchSettleTransType).value_or("Sale','Credit"), "TransType");
    if (debugging()) TAVLO_LOG("TimeZone configured %@", zone->name);

    Error sendError;
    std::optional<std::string> reply =
        sendHTTP(larch.toFieldValue("TrxDetail"), *setting(config, Parameter::LarchDetailsUrl), connectTimeout(config),
                 readTimeout(config), &sendError);
    if (!reply) {
        TAVLO_LOG("Error comms with Larch details (%@)", sendError.localizedDescription());
        Error::set(error, PaymentHandlerAdapter::error(kUnreachable));
        return {};
    }
    // The detail service answers with a bare `string` holding the list document; a Result outside
    // it is a refusal of the query itself. A refused or unreadable query lists nothing, which the
    // close must not take for an empty day.
    larch.removeField("Result");
    const bool readable = larch.fromXml(*reply);
    const bool refused = readable && larch.contains("Result") && !larch.wasApproved();
    if (!readable || refused) {
        Error::set(error, PaymentHandlerAdapter::error(
                              format("Unable to get the transaction details from Larch (%@)",
                                     readable ? larch.responseMessage().value_or("") : "its reply could not be read")));
        return {};
    }
    // An Error field in the outer reply stops the query and its text becomes the error.
    if (std::optional<std::string> outer = larch.valueForField("Error")) {
        Error::set(error, PaymentHandlerAdapter::error(*outer));
        return {};
    }
    std::optional<std::string> list = larch.valueForField("string");
    // An absent or empty list means nothing was listed, and no error is set.
    if (!list || list->empty()) return {};
    LarchDetailList details;
    details.read(*list);
    // Errors found inside the list set the error but the entries are still returned; callers check
    // whether an error was set.
    if (!details.errors().empty()) {
        TAVLO_LOG_MAIL("Unexpected error from Larch:%@", redacted(*list));
        Error::set(error, PaymentHandlerAdapter::error(details.errors()));
    }
    return details.transactions();
}

bool LarchHandler::synchronizeTransactions(const std::vector<std::shared_ptr<LarchTransaction>>& details,
                                           int32_t batchId, const HostConfig& config, Error* error) {
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    ManagedObjectPtr batch = getBatch(batchId, merchant, terminal);
    ManagedObjectPtr host = batch ? batch->toOne("host") : nullptr;
    // lastGiven is the highest invoice number this terminal has given out, or 0 when the batch has
    // no host.
    const int32_t lastGiven = host ? host->int32("lastTransactionId") : 0;
    bool taken = false;
    for (const std::shared_ptr<LarchTransaction>& detail : details) {
        std::string key = detail->valueForField("TRX_HD_Key").value_or("");
        LarchTransaction ours(&config);
        bool known = !key.empty() && transactionByHostId(ours, key, "PNRef", merchant, terminal);
        const int32_t invoice = intValue(detail->valueForField("invoiceId").value_or(""));
        // The conditions are an invoice number this terminal gave out, no matching row here, an
        // approved, unvoided and unsettled entry, and orphan cancelling off. `taken` limits the
        // rebuild to one per call.
        if (!known && !taken && !key.empty() && invoice >= 1 && invoice <= lastGiven && !detail->voided() &&
            detail->wasApproved() && !settledOnHost(*detail) && !isOn(config, Parameter::LarchCancelOrphanPayments)) {
            // An open charge of the gateway's under an invoice number this terminal gave out, that
            // its store does not know: the store lost it (its log overwritten by a stop that was not
            // clean), and the number may have gone out again. The batch is taken from the gateway,
            // once, and the charge counts as the terminal's.
            TAVLO_LOG_MAIL("Larch holds a charge of invoice %d this terminal does not (%@): taking batch %d from the "
                           "gateway",
                           invoice, key, batchId);
            if (!takeBatchFromHost(config, batchId, error)) return false;
            taken = true;
            // After the rebuild the entry is looked up again, so a charge that was taken into the
            // batch is handled as known below.
            known = transactionByHostId(ours, key, "PNRef", merchant, terminal);
        }
        if (known && !ours.voided()) {
            // Voided at the gateway while the row here is not voided: the close stops rather than
            // choosing a side.
            if (detail->voided()) {
                Error::set(error, PaymentHandlerAdapter::error(
                                      format("Transaction %@ voided on host (%@), please contact technical support "
                                             "to verify.",
                                             key, Utils::stringForDate(detail->voided()))));
                return false;
            }
            int32_t hostTip = Utils::parseCurrency(detail->valueForField("Tip_Amt_MN"));
            int32_t ourTip = Utils::parseCurrency(ours.valueForField("TipAmt"));
            // A settled entry whose tip differs is only logged, because no adjustment can change
            // it now.
            if (hostTip != ourTip && settledOnHost(*detail)) {
                // Captured already (a close that stopped after the capture): no tip can change now.
                TAVLO_LOG_MAIL("Transaction %@ was settled on host with a tip of %@, we had %@", key,
                               Utils::formatAmount(hostTip, 2), Utils::formatAmount(ourTip, 2));
            } else if (hostTip != ourTip) {
                TAVLO_LOG_MAIL("Auto-Adjusting transaction %@. Host had tip of %@, we had %@", key,
                               Utils::formatAmount(hostTip, 2), Utils::formatAmount(ourTip, 2));
                // The tip stored here is sent again as an adjustment, so the gateway ends up with
                // this terminal's tip.
                ours.setValue(Utils::formatAmount(ourTip, 2), "TipAmt");
                if (!adjust(ours, config, error)) return false;
            }
        } else if (!detail->voided() && detail->wasApproved() && settledOnHost(*detail)) {
            // An earlier day's capture that the query's dates reach: nothing can change it now.
            TAVLO_LOG("Passing over a host transaction settled before (TRX_HD_Key: %@)", key);
        } else if (!detail->voided() && detail->wasApproved()) {
            // Unknown here, approved and open at the gateway: the close stops unless the orphan
            // cancelling setting is on.
            if (!isOn(config, Parameter::LarchCancelOrphanPayments)) {
                TAVLO_LOG_MAIL("Host has a payment which does not exist or is voided on tavlo (%@)", key);
                Error::set(error, PaymentHandlerAdapter::error(format(
                                      "Host has a payment which is voided on tavlo (%@), please contact support to "
                                      "verify.",
                                      key)));
                return false;
            }
            // The gateway's entry is turned into a void request with this terminal's credentials
            // and the entry's own reference.
            detail->setValue(setting(config, Parameter::LarchUser), "UserName");
            detail->setValue(setting(config, Parameter::LarchPassword), "Password");
            detail->setValue(setting(config, Parameter::LarchTerminal), "RPNum");
            detail->setValue("Void", "TransType");
            detail->setValue(key, "PNRef");
            TAVLO_LOG_MAIL("Auto-Voiding a transaction the host had and we do not (%@)", key);
            if (!sendCancel(*detail, config, error)) return false;
        } else {
            // Every remaining case (voided or declined at the gateway, or voided here) is only
            // logged.
            TAVLO_LOG_MAIL("Ignoring host transaction as we do not have it and the host has it voided, or we have it "
                           "voided and they have it voided or declined (TRX_HD_Key: %@)",
                           key);
        }
    }
    return true;
}

bool LarchHandler::settledOnHost(const PaymentTransaction& detail) {
    // Only the value "1" counts as settled; an absent flag counts as not settled.
    return detail.valueForField("Settle_Flag_CH") == "1";
}

bool LarchHandler::capturedOnHost(const std::vector<std::shared_ptr<LarchTransaction>>& details, int32_t batchId,
                                  const std::string& merchant, const std::string& terminal) {
    std::vector<std::string> ours = transactionIds(batchId, merchant, terminal, false);
    // A batch with no transactions is never treated as captured, so an empty close still sends
    // CaptureAll.
    if (ours.empty()) return false;
    ManagedObjectPtr batch = getBatch(batchId, merchant, terminal);
    for (const std::string& id : ours) {
        ManagedObjectPtr row = transactionInBatch(intValue(id), batch);
        if (!row) return false;
        LarchTransaction stored;
        stored.read(*row);
        std::optional<std::string> key = stored.hostData();
        auto listed = std::find_if(details.begin(), details.end(), [&](const std::shared_ptr<LarchTransaction>& d) {
            // A stored row without a host key matches no entry, which makes the whole result
            // false.
            return key && d->valueForField("TRX_HD_Key") == key;
        });
        if (listed == details.end() || !settledOnHost(**listed)) return false;
    }
    return true;
}

// ---- requests without an answer ----

CardAttempts LarchHandler::attemptsOf(const HostConfig& config) {
    // A new CardAttempts is made on every call; it works on this handler's context for this host,
    // merchant and terminal.
    return CardAttempts(managedObjectContext(), hostName(), merchantOf(config), terminalOf(config));
}

bool LarchHandler::hasUnknownCharge(const HostConfig& config, const std::optional<std::string>& orderId) {
    // When orderId is null, the check presumably covers unknown requests of any order; the rule
    // lives in CardAttempts::unknown().
    return !attemptsOf(config).unknown(orderId).empty();
}

bool LarchHandler::askAboutCharges(const HostConfig& config, const std::optional<std::string>& orderId, Error* error) {
    if (!isValid(config, error)) return false;
    auto guard = lock();
    bool asked = true;
    // Each unknown request is asked about separately; a failed query sets the error, and the loop
    // goes on to the next request.
    for (const ManagedObjectPtr& attempt : attemptsOf(config).unknown(orderId)) {
        const std::string invoice = format("%d", attempt->int32("invoice"));
        // A day either side of the request: a gateway keeping another time zone than the one
        // configured must still find it (an invoice number comes again only after 9999 more).
        const double sent = attempt->date("created").value_or(Date::now()).timeIntervalSince1970();
        constexpr double kDay = 24 * 3600;
        LarchTransaction query(&config);
        Error queryError;
        // The window runs from a day before the request was sent to a day after now: a request
        // sent at T and asked about at N searches T−86400 through N+86400 seconds.
        std::vector<std::shared_ptr<LarchTransaction>> details = queryDetails(
            query, Date(sent - kDay), Date(Date::now().timeIntervalSince1970() + kDay), invoice, config, &queryError);
        if (queryError.isSet()) {
            TAVLO_LOG("Unable to ask Larch about invoice %@: %@", invoice, queryError.localizedDescription());
            Error::set(error, queryError);
            asked = false;
            continue;
        }
        const std::optional<std::string> listedAs = listedKind(attempt->text("kind").value_or(""));
        const LarchTransaction* answer = nullptr;
        for (const std::shared_ptr<LarchTransaction>& detail : details) {
            std::optional<std::string> type = detail->valueForField("Trans_Type_ID");
            // The loop does not break, so when several entries match, the last one listed is the
            // answer.
            if (detail->valueForField("invoiceId") == invoice && detail->wasApproved() &&
                (!listedAs || !type || type == listedAs))
                answer = detail.get();
        }
        // A null answer tells storeAnswer() that the gateway holds no approved entry of this kind
        // for the invoice.
        if (!storeAnswer(attempt, answer, config, error)) asked = false;
    }
    return asked;
}

bool LarchHandler::storeAnswer(const ManagedObjectPtr& attempt, const LarchTransaction* detail,
                               const HostConfig& config, Error* error) {
    const std::string kind = attempt->text("kind").value_or("");
    const std::string invoice = format("%d", attempt->int32("invoice"));
    const Date sent = attempt->date("created").value_or(Date::now());
    const std::optional<std::string> orderId = attempt->text("orderId");
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    // The request's own batch; when the store that held it was set aside without it, the open
    // batch this store holds now (taken again from the gateway) is the day's.
    int32_t batchId = attempt->int32("batchId");
    // The attempt's own batch is used when it still exists; otherwise the latest batch is used,
    // but only when it is open.
    if (const int32_t open = latestBatchId(merchant, terminal);
        !getBatch(batchId, merchant, terminal) && open >= 0 && isBatchOpen(open, merchant, terminal))
        batchId = open;
    // The attempt is settled before the answer is stored; a failed save is rolled back below, so
    // the attempt stays unknown.
    attemptsOf(config).settle(attempt);
    Error saveError;
    bool saved = true;
    // Only an approved, unvoided sale or return becomes a stored charge, dated from when the
    // request was sent.
    if (detail && !detail->voided() && (kind == "Sale" || kind == "Return")) {
        // The gateway approved it: it is this terminal's charge as if the answer had come.
        std::shared_ptr<LarchTransaction> found = chargeOf(*detail, kind, invoice, sent, config);
        // The order, card type and refunded charge recorded with the attempt go onto the charge,
        // as the lost answer would have carried them.
        found->setValue(orderId, CardAttempts::kOrderField);
        found->setValue(attempt->text("cardType"), CardAttempts::kCardTypeField);
        found->setValue(attempt->text("refundOf"), CardAttempts::kRefundOfField);
        TAVLO_LOG_MAIL("Larch approved invoice %@ (%@) while its answer was lost: stored", invoice,
                       found->hostData().value_or(""));
        saved = saveTransaction(*found, batchId, merchant, terminal, &saveError);
    } else {
        if (detail && !detail->voided() && kind == "Adjustment") {
            // Whether the adjustment went through or not, the charge's tip is the one the gateway
            // holds (its payment takes it when the orders get their charges).
            std::shared_ptr<PaymentTransaction> ours = transaction(invoice, config);
            const int32_t tip = Utils::parseCurrency(detail->valueForField("Tip_Amt_MN"));
            // The tip is changed only when the stored charge has the same host key as the listed
            // entry and a different tip.
            if (ours && ours->hostData() == detail->valueForField("TRX_HD_Key") &&
                Utils::parseCurrency(ours->valueForField("TIP")) != tip) {
                ours->setValue(Utils::formatAmount(tip, 2), "TIP");
                ours->setAdjusted(Date::now());
                saved =
                    saveTransaction(*ours, storedBatchId(*ours, merchant, terminal), merchant, terminal, &saveError);
            }
        }
        // Only a void that the gateway lists as voided marks the stored charge voided; a void with
        // no listed entry leaves it as it is.
        if (detail && detail->voided() && kind == "Void") {
            // The void went through at the gateway: ours is voided too.
            if (std::shared_ptr<PaymentTransaction> ours = transaction(invoice, config)) {
                ours->setVoided(Date::now());
                saved =
                    saveTransaction(*ours, storedBatchId(*ours, merchant, terminal), merchant, terminal, &saveError);
            }
        }
        TAVLO_LOG("Larch request %@ of invoice %@ without an answer: %@", kind, invoice,
                  detail ? "the gateway has it" : "the gateway does not have it");
        // A failed saveTransaction() skips this save and goes straight to the rollback.
        if (saved) saved = managedObjectContext()->save(&saveError);
    }
    if (saved) return true;
    // Not stored, the request stays unknown: its order must not be charged again meanwhile.
    managedObjectContext()->rollback();
    TAVLO_LOG_MAIL("Unable to store the answer of invoice %@: %@", invoice, saveError.localizedDescription());
    Error::set(error, saveError);
    return false;
}

// ---- restoring the day's batch ----

void LarchHandler::restoreBatch(std::optional<Date> openDate, ObjectContext& context) {
    // The configuration is read from the given context, and opening goes through openBatch(), so
    // the gateway may be asked about the batch here.
    HostConfig config = getHostConfig(hostName(), context);
    Error error;
    int32_t batchId = openBatch(config, openDate, &error);
    if (batchId < 0) {
        TAVLO_LOG_MAIL("Unable to auto open batch while saving settings: %@", error.localizedDescription());
        return;
    }
    const std::string merchant = merchantOf(config), terminal = terminalOf(config);
    ManagedObjectPtr batch = getBatch(batchId, merchant, terminal);
    ManagedObjectPtr host = batch ? batch->toOne("host") : nullptr;
    // A missing batch, a settled one, or one without a host row is left alone.
    if (!batch || !batch->isNil("settled") || !host) return;

    // The card payments are read from the given context, while the rows are written into this
    // handler's context.
    std::vector<ManagedObjectPtr> payments = context.fetch(FetchRequest("Payment", Predicate::format("type == 2")));
    // Sorted by numeric transaction id; `largest` below tracks the highest id regardless of order.
    std::stable_sort(payments.begin(), payments.end(), [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
        return intValue(a->text("transactionId")) < intValue(b->text("transactionId"));
    });
    int32_t largest = 0;
    for (const ManagedObjectPtr& payment : payments) {
        int32_t transactionId = intValue(payment->text("transactionId"));
        largest = std::max(largest, transactionId);
        // Restoring twice updates the rows of the first time.
        ManagedObjectPtr row = transactionInBatch(transactionId, batch);
        if (!row) {
            row = managedObjectContext()->insert("Transaction");
            row->setValue("transactionId", transactionId);
            row->setToOne("batch", batch);
        }
        std::optional<std::string> approval = payment->text("approval");
        int32_t subTotal = payment->int32("subTotal");
        int32_t tip = payment->int32("tip");
        row->setValue("created", payment->date("created"));
        row->setValue("updateDate", payment->date("updateDate"));
        row->setValue("approval", approval);
        row->setValue("number", payment->text("number"));
        row->setValue("subTotal", subTotal);
        // The row's tip includes the gratuity: a gratuity of 200 and a tip of 150 store 350, while
        // the TipAmt field below is built from the 150 alone.
        row->setValue("tip", payment->int32("gratuity") + tip);
        row->setValue("voided", payment->date("voided"));

        std::vector<ManagedObjectPtr> stored = row->toMany("transactionFields");
        const std::pair<const char*, std::optional<std::string>> fields[] = {
            {"PNRef", payment->text("hostData")},
            {"RPNum", setting(config, Parameter::LarchTerminal)},
            {"User", setting(config, Parameter::LarchUser)},
            {"AuthCode", approval},
            {"CardNum", payment->text("number")},
            {"InvNum", payment->text("transactionId")},
            {"TransType", "Sale"},
            {"Message", format("APPROVAL %@", approval)},
            {"Amount", Utils::formatAmount(subTotal, 2)},
            {"TipAmt", tip >= 1 ? std::optional<std::string>(Utils::formatAmount(tip, 2)) : std::nullopt},
            {"WebService", "ProcessCreditCard"},
            {"Force", "T"},
            {"RESP_MSG", "Approved"},
            {"GetAVSResult", "0"},
            {"Result", "0"},
        };
        // Fields whose value is absent are not written; with no approval, Message is still
        // written, built from the format.
        for (const auto& [name, value] : fields)
            if (value) storeField(row, stored, name, *value);
    }
    // The host's last number is set to the highest restored id, and to 0 when no payment was
    // found.
    host->setValue("lastTransactionId", largest);
    Error saveError;
    if (!managedObjectContext()->save(&saveError))
        TAVLO_LOG_MAIL("Unable to save lastTransaction for host: %@", saveError.localizedDescription());
}

} // namespace tavlo
