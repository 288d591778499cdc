// Cashing a drawer in and out from the administration screen. In lite mode the record is queued
// through the order handler, and the terminal opens the drawer and prints the drawer report
// itself; in gateway mode each step is a request to the gateway, asked beside the window's loop,
// which prints on this terminal's printer (so a terminal without a printer address cannot take
// part).
#include "screens/admin/LiteAdminViewController.h"

#include "core/ports/PrinterStream.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/NavigationController.h"
#include "printing/ReceiptHelper.h"
#include "printing/ReportGenerator.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ServerRequest.h"
#include "screens/common/UnsettledRecords.h"
#include "screens/common/prompts/AmountViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"
#include "xml/XmlHelper.h"

namespace tavlo::screens {

using namespace ui;

namespace {

constexpr const char* kOpenDrawerFailed = "Unable to open drawer. Verify printer is on and has paper";

Error noPrinter() { return Utils::getError(localized("No printer configured"), Utils::kStoreServerErrorDomain, -1); }

// What a count whose answer was lost may have done, and how the person sees it.
constexpr const char* kCashInMayBeDone =
    "It may have cashed the drawer in all the same; saving the same count again does not cash it in twice, and the "
    "drawer's row then shows it cashed in";
constexpr const char* kCashOutMayBeDone =
    "It may have cashed the drawer out all the same; saving the same count again does not cash it out twice, and "
    "the drawer's row then shows it cashed out";

} // namespace

void LiteAdminViewController::amountPrompt(const std::string& title, AmountAnswer answer, const std::string& drawerId) {
    auto prompt = std::make_shared<AmountViewController>();
    prompt->setTitle(title);
    prompt->setDecimals(2);
    prompt->setUseAnimation(animated());
    prompt->setParam(drawerId);
    std::weak_ptr<ViewController> weak = shared_from_this();
    prompt->setObserver(
        [weak, answer](const std::optional<std::string>& text, const std::optional<std::string>& drawer) {
            if (auto screen = std::static_pointer_cast<LiteAdminViewController>(weak.lock()))
                ((*screen).*answer)(text, drawer.value_or(""));
        });
    presentModal(prompt);
}

void LiteAdminViewController::kickDrawer(const std::string& drawerId) {
    std::shared_ptr<PrinterStream> printer = session_->printerStream();
    if (!printer) return;
    if (!printer->open(nullptr)) return alert("Error", localized(kOpenDrawerFailed), {"Ok"});
    printer->openDrawer(Session::cashDrawerURL(drawerId, session_->terminalId(), context()));
    printer->close();
}

std::optional<std::string> LiteAdminViewController::printDrawerReport(const std::string& drawerId,
                                                                      const std::string& title, bool payments,
                                                                      const char* noPrinter, const char* notOpened) {
    std::shared_ptr<PrinterStream> printer = session_->printerStream();
    if (!printer) return localized(noPrinter);
    if (!printer->open(nullptr)) return localized(notOpened);
    std::optional<std::vector<std::string>> lines =
        reportGenerator_->reportCashDrawer(drawerId, kReportWidth, payments);
    ReceiptHelper::printReport(title, session_->storeName(), session_->userName(),
                               lines.value_or(ReportGenerator::Lines{}), trailingBlankLines(), nullptr, *printer);
    printer->close();
    return std::nullopt;
}

// ---- cash in

void LiteAdminViewController::cashIn(const std::optional<std::string>& text, const std::string& drawerId) {
    if (!text) return dismiss(animated());
    if (session_->isCashedIn(drawerId)) {
        dismiss(animated());
        return alert("Alert!", localized("Cash drawer was already cashed in"), {"Ok"});
    }
    if (text->empty())
        return alert("Alert", localized("Please specify an amount for cashing in the drawer. If nothing, enter 0."),
                     {"Ok"});
    dismiss(animated());
    const int32_t cents = Utils::parseCurrency(text);
    if (!session_->isLite()) return cashInThroughServer(cents, drawerId);
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Cashing in"));
    CashInOut record = cashInObject(cents, drawerId);
    Error error;
    const bool done = OrderHandler::getInstance()->sendCashInOut(record, session_->userId(), context(), &error);
    // The drawer opens for the float whether or not the record could be queued.
    kickDrawer(drawerId);
    if (!done) {
        cashInFailed(error);
        return ActivityIndicator::hide();
    }
    tableView().reloadData();
    std::optional<std::string> message =
        printDrawerReport(drawerId, localized("Cash In"), true,
                          "Cash drawer was cashed in but report did not print. Printer has not been configured.",
                          "Cash drawer was cashed in but report did not print. You can print the report by "
                          "selecting Cash Drawer from the report list before you cash out the drawer");
    if (message) alert("Error", *message, {"Ok"});
    else alert("Confirmation", localized("Cash drawer cashed in"), {"Ok"});
    ActivityIndicator::hide();
}

void LiteAdminViewController::cashInThroughServer(int32_t cents, const std::string& drawerId) {
    std::optional<std::string> printURL = session_->printerURL();
    if (!printURL) return cashInFailed(noPrinter());
    // The same count saved again by the same user before an answer settled the first is that cash
    // in again.
    const std::string key = "cashIn " + drawerId;
    const SentCount sent = UnsettledRecords<SentCount>::take(
        key,
        [cents, user = session_->userId()](const SentCount& kept) {
            return kept.record.inAmount() == cents && kept.record.inBy() == user;
        },
        [&] {
            CashInOut record = cashInObject(cents, drawerId);
            return SentCount{record, record.cashInOutId().value_or(newCashId())};
        });
    std::string request = XmlHelper::getXmlCashInCD(
        session_->userId().value_or(""), session_->terminalId().value_or(""),
        {{"1", format("%ld", static_cast<long>(cents))}}, drawerId, std::nullopt, *printURL, sent.id);
    askServer(std::move(request), true, [sent, key](LiteAdminViewController& admin, const ServerAnswer& answer) {
        if (answer.settles()) UnsettledRecords<SentCount>::settle(key);
        if (!answer.taken) return admin.cashInFailed(answer.error);
        admin.keepGatewayCashIn(sent.record);
        admin.tableView().reloadData();
        if (answer.error.isSet()) admin.alert("Error", answer.error.localizedDescription(), {"Ok"});
        else admin.alert("Confirmation", localized("Cash drawer cashed in"), {"Ok"});
    });
}

void LiteAdminViewController::cashInFailed(const Error& error) {
    alert("Error",
          thenSaid(format("%@ (%@)", localized("Unable to cash in drawer"), failureText(error)),
                   mayHaveBeenDone(error, localized(kCashInMayBeDone))),
          {"Ok"});
    TAVLO_LOG("Unable to cash in drawer (%@)", error.localizedDescription());
}

// The gateway took the cash in: the drawer is cashed in here too, as a gateway cash out is kept
// here. The record stands in for the server's (its id "-1", by which the drawer report asks for it
// by drawer and time) until the server's own comes with the orders read again.
void LiteAdminViewController::keepGatewayCashIn(CashInOut record) {
    record.setCashInOutId(std::string("-1"));
    record.write(*context());
    Error saveError;
    if (!context()->save(&saveError)) TAVLO_LOG_MAIL("Unable to save cashIn %@", saveError.localizedDescription());
}

// ---- cash out

void LiteAdminViewController::preCashOutCD(const std::string& drawerId) {
    if (session_->isLite()) {
        kickDrawer(drawerId);
        return amountPrompt(localized("Cash Out"), &LiteAdminViewController::cashOut, drawerId);
    }
    if (!session_->printerURL()) return alert("Error", noPrinter().localizedDescription(), {"OK"});
    std::string request = XmlHelper::getXmlPreCashOutCD(session_->userId().value_or(""),
                                                        session_->terminalId().value_or(""), drawerId, std::nullopt);
    askServer(std::move(request), false, [drawerId](LiteAdminViewController& admin, const ServerAnswer& answer) {
        if (answer.taken) return admin.amountPrompt(localized("Cash Out"), &LiteAdminViewController::cashOut, drawerId);
        const std::string reason = admin.failureText(answer.error);
        admin.alert("Error", reason.empty() ? localized("Unable to start cash out") : reason, {"OK"});
    });
}

void LiteAdminViewController::cashOut(const std::optional<std::string>& text, const std::string& drawerId) {
    if (!session_->isCashedIn(drawerId)) {
        dismiss(animated());
        return alert("Alert", localized("Cash drawer was already cashed out"), {"Ok"});
    }
    dismiss(animated());
    CashInOut record;
    if (text) {
        record = cashOutObject(Utils::parseCurrency(text), drawerId);
    } else {
        // A cancelled count is still a count: the final cash out reports how many were made.
        ManagedObjectPtr open =
            context()->fetchFirst("CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", drawerId);
        if (open) record.read(*open);
        else TAVLO_LOG_MAIL("Attempting cashOut without ever receiving a cashInOut for %@", drawerId);
        record.setOutCount(record.outCount() + 1);
    }
    if (!session_->isLite()) return text ? cashOutThroughServer(record, drawerId) : keepCancelledCount(record);
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Cashing out"));
    Error error;
    if (!OrderHandler::getInstance()->sendCashInOut(record, session_->userId(), context(), &error)) {
        cashOutFailed(error);
        return ActivityIndicator::hide();
    }
    if (!text) return ActivityIndicator::hide();
    tableView().reloadData();
    std::optional<std::string> message =
        printDrawerReport(drawerId, localized("Cash Out"), !Parameters::flag(Parameter::CashOutHidePayments, context()),
                          "Cash drawer was cashed out but report did not print. Printer has not been configured.",
                          "Cash drawer was cashed out but report did not print. You can print the report by "
                          "selecting Cash Drawer from the report list before you cash in the drawer again");
    if (message) alert("Error", *message, {"Ok"});
    else alert("Confirmation", localized("Cash drawer cashed out"), {"Ok"});
    ActivityIndicator::hide();
}

// Only a cash out the gateway took is kept: a refused one leaves the drawer cashed in, to be
// tried again.
void LiteAdminViewController::cashOutThroughServer(const CashInOut& count, const std::string& drawerId) {
    std::optional<std::string> printURL = session_->printerURL();
    if (!printURL) return cashOutFailed(noPrinter());
    // The same count saved again before an answer settled the first is that cash out again, under
    // the drawer record's id, or one made for it when it has none of its own (the record of a cash
    // in the gateway keeps stands in here under "-1").
    const std::string key = "cashOut " + drawerId;
    const SentCount sent = UnsettledRecords<SentCount>::take(
        key,
        [&count](const SentCount& kept) {
            return kept.record.outAmount() == count.outAmount() && kept.record.outBy() == count.outBy();
        },
        [&count] {
            const std::optional<std::string>& id = count.cashInOutId();
            return SentCount{count, id && !id->empty() && *id != "-1" ? *id : newCashId()};
        });
    const CashInOut& record = sent.record;
    std::vector<std::pair<std::string, int64_t>> counted(record.outBreakDown().begin(), record.outBreakDown().end());
    std::string request = XmlHelper::getXmlCashOutCD(
        session_->userId().value_or(""), session_->terminalId().value_or(""), counted, std::max(record.outCount(), 1),
        drawerId, std::nullopt, std::nullopt, *printURL, sent.id);
    askServer(std::move(request), true, [record, key](LiteAdminViewController& admin, const ServerAnswer& answer) {
        if (answer.settles()) UnsettledRecords<SentCount>::settle(key);
        if (!answer.taken) return admin.cashOutFailed(answer.error);
        CashInOut taken = record;
        taken.write(*admin.context());
        if (Error saveError; !admin.context()->save(&saveError))
            TAVLO_LOG_MAIL("Unable to save cashOut count %@", saveError.localizedDescription());
        admin.tableView().reloadData();
        if (answer.error.isSet()) admin.alert("Error", answer.error.localizedDescription(), {"Ok"});
        else admin.alert("Confirmation", localized("Cash drawer cashed out"), {"Ok"});
    });
}

// A count cancelled in gateway mode goes to no server: it is kept here, and told when it could not
// be.
void LiteAdminViewController::keepCancelledCount(CashInOut& record) {
    record.write(*context());
    if (Error saveError; !context()->save(&saveError)) {
        TAVLO_LOG_MAIL("Unable to save cashOut count %@", saveError.localizedDescription());
        cashOutFailed(saveError);
    }
}

void LiteAdminViewController::cashOutFailed(const Error& error) {
    alert("Error",
          thenSaid(format("%@ (%@)", localized("Unable to cash out drawer"), failureText(error)),
                   mayHaveBeenDone(error, localized(kCashOutMayBeDone))),
          {"Ok"});
    TAVLO_LOG("Unable to cash out drawer (%@)", error.localizedDescription());
}

void LiteAdminViewController::askServer(std::string request, bool inContext, ServerAnswered then) {
    askStoreServer(asking_, *this, context(),
                   acceptedRequest(session_->userId(), std::move(request),
                                   Parameters::flag(Parameter::LogXml, context()), inContext),
                   std::move(then));
}

std::string LiteAdminViewController::failureText(const Error& error) {
    return gatewayFailure(error, CommHelper::gateway(), context());
}

} // namespace tavlo::screens
