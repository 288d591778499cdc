// The session's business day and no-sale: the business day (the order handler) does the day's
// work, the card batch (the host's gateway handler) the batch, the receipt printer the drawer.
#include "core/session/Session.h"

#include "core/ports/BusinessDay.h"
#include "core/ports/CardBatch.h"
#include "core/ports/OrderSender.h"
#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "xml/XmlHelper.h"

namespace tavlo {

namespace {

// The background handlers stand still while it lives.
class HandlersPaused {
public:
    explicit HandlersPaused(std::shared_ptr<BusinessDay> day) : day_(std::move(day)) { day_->pauseHandlers(); }
    ~HandlersPaused() { day_->resumeHandlers(); }
    HandlersPaused(const HandlersPaused&) = delete;
    HandlersPaused& operator=(const HandlersPaused&) = delete;

private:
    std::shared_ptr<BusinessDay> day_;
};

} // namespace

// The day and the card batch are opened with the same timestamp. The result depends only on the
// business day opening; the batch step may still have written into `error`.
bool Session::openStore(Error* error) {
    Date now = Date::now();
    if (!BusinessDay::required()->openStore(userId_, now, context_, error)) return false;
    openCardBatch(now, error);
    return true;
}

// With no store open date there is no open day to join, so this succeeds. Otherwise the card batch
// is opened for the date the day was first opened, not for now.
bool Session::joinOpenDay(Error* error) {
    std::optional<Date> opened = storeOpenDate();
    return !opened || openCardBatch(*opened, error);
}

// Only a -1 from `openBatch` fails. It does not run when the session is not lite, when no
// CreditHost parameter is set, or when no handler serves that host, and each of those cases
// returns true. The error reads "Unable to open batch (gateway's reason)" with code -1 in the
// store server domain.
bool Session::openCardBatch(Date openDate, Error* error) {
    if (!lite_) return true;
    std::optional<std::string> host = Parameters::text(Parameter::CreditHost, context_);
    if (!host) return true;
    std::shared_ptr<CardBatch> cards = CardBatch::required();
    if (!cards->hasHandler(*host)) return true;
    Error batchError;
    if (cards->openBatch(*host, getHostConfig(host, context_), openDate, &batchError) != -1) return true;
    Error::set(error,
               Utils::getError(format("%@ (%@)", localized("Unable to open batch"), batchError.localizedDescription()),
                               Utils::kStoreServerErrorDomain, -1));
    return false;
}

bool Session::closeStore(Error* error) {
    std::shared_ptr<BusinessDay> day = BusinessDay::required();
    // The background handlers stay paused for the whole close, and the destructor resumes them on
    // every return path, early ones included.
    HandlersPaused paused(day);
    if (lite_ && !day->canClose(context_, error)) return false;
    std::optional<std::string> host = Parameters::text(Parameter::CreditHost, context_);
    // Resets any earlier value in `error`, so a failure reported later is the only one the caller
    // sees.
    Error::set(error, Error());
    if (lite_ && host) {
        Error batchError;
        std::optional<std::vector<std::string>> refs =
            day->getPaymentRefs(2, storeId_, password_, userId_, context_, &batchError);
        // `closed` stays false when the payment refs could not be fetched. That failure also stops
        // the close, reporting the `batchError` left by `getPaymentRefs`.
        bool closed = false;
        if (refs) {
            std::shared_ptr<CardBatch> cards = CardBatch::required();
            if (cards->hasHandler(*host))
                closed = cards->closeBatch(*host, getHostConfig(host, context_), *refs, &batchError);
            else
                batchError = Utils::getError(format("%@ (%@)", localized("Unable to close batch"), host),
                                             Utils::kStoreServerErrorDomain, -1);
        }
        // The day is never closed while its card batch stays open. The failure is mailed to the
        // log and handed to the caller.
        if (!closed) {
            TAVLO_LOG_MAIL("Unable to close batch for store %@: %@", storeId_, batchError.localizedDescription());
            Error::set(error, batchError);
            return false;
        }
    }
    // Reached when the session is not lite, when no credit host is set, or after the batch closed.
    return day->closeStore(userId_, Date::now(), context_, error);
}

std::optional<Session::ServerDayRequest> Session::serverDayRequest(bool open, Error* error) {
    std::shared_ptr<BusinessDay> day = BusinessDay::required();
    ServerDayRequest request{open, Date::now(), {}, nullptr};
    // Only a close pauses the handlers. The pause lives in the request through a shared pointer,
    // so handlers stay paused until the last copy of the request is destroyed. When the document
    // cannot be built, that happens on return.
    if (!open) request.handlersPaused = std::make_shared<const HandlersPaused>(day);
    std::optional<std::string> document = day->serverDayRequest(open, userId_, request.date, context_, error);
    if (!document) return std::nullopt;
    request.document = std::move(*document);
    return request;
}

bool Session::keepServerDay(const ServerDayRequest& request, Error* error) {
    // The request's own flag and date are used, so the kept day matches the document that was
    // sent.
    return BusinessDay::required()->keepServerDay(request.open, userId_, request.date, context_, error);
}

bool Session::noSale(const std::optional<std::string>& drawerId, const std::optional<std::string>& authorizedBy,
                     Error* error) {
    std::shared_ptr<PrinterStream> printer = printerStream_;
    if (!printer) {
        Error::set(error, Utils::kStoreServerErrorDomain, -1, localized("No printer configured"));
        return false;
    }
    // A drawer may be wired to several terminals: kick the port this terminal has for it.
    int drawerNumber = cashDrawerURL(drawerId, terminalId_, context_);
    // A negative number means this terminal has no port for the drawer. The URL of any terminal's
    // link to the same drawer is used instead.
    if (drawerNumber < 0) {
        ManagedObjectPtr anyLink =
            DBHelper::getObject("TerminalCashDrawer", "cashDrawer.cashDrawerId == %@", drawerId, context_);
        drawerNumber = intValue(anyLink ? anyLink->text("url") : std::nullopt);
    }
    std::optional<std::string> request =
        XmlHelper::getXmlNoSale(userId_, terminalId_, drawerId, Date::now(), authorizedBy);
    // The send's result does not stop the drawer. Only a printer that cannot be opened makes this
    // return false.
    OrderSender::required()->sendNoSale(drawerId, request, userId_, context_, error);
    if (!printer->open(error)) return false;
    printer->openDrawer(drawerNumber);
    printer->close();
    return true;
}

} // namespace tavlo
