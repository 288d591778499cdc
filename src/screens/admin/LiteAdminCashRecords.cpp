// The drawer records the administration screen makes: the cash in with its breakdown, and the
// cash out with the expected cash worked out from the drawer session's payments.
#include "screens/admin/LiteAdminViewController.h"

#include "core/order/Payment.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"

namespace tavlo::screens {

// Both the cash-in record and a cash-out with a non-zero count take their breakdown from
// CashInOut::countedTotal.
CashInOut::BreakDown LiteAdminViewController::breakDown(int32_t cents) { return CashInOut::countedTotal(cents); }

// The id is the current time in whole seconds: the cast drops the fraction, so 12.9 seconds gives
// "12".
std::string LiteAdminViewController::newCashId() {
    return std::to_string(static_cast<unsigned long long>(Date::now().timeIntervalSince1970()));
}

// Builds a fresh cash-in record stamped with the current batch, the signed-in user, this terminal
// and the time. The creator flag is read from the parameters when the drawer is cashed in.
CashInOut LiteAdminViewController::cashInObject(int32_t cents, const std::string& drawerId) {
    Date now = Date::now();
    CashInOut record;
    record.setCashInOutId(newCashId());
    record.setBatchId(IDBroker::getInstance().currentBatchId());
    record.setDrawerId(drawerId);
    record.setPaymentsByOrderCreator(Parameters::flag(Parameter::PaymentsByCreator, context()));
    record.setInBy(session_->userId());
    record.setInDate(now);
    record.setInTerminalId(session_->terminalId());
    record.setInAmount(cents);
    record.inBreakDown() = breakDown(cents);
    // Every payment type label gets an entry in the summaries, so each type is present even before
    // any payment is counted against it.
    for (const std::string& label : PaymentTypeSummary::xmlTypes()) record.summaries()[label].type = label;
    return record;
}

// Starts from the drawer's open record, the one with no outDate, together with its linked
// payments. When no open record is found, the record starts from its defaults and has no payments.
CashInOut LiteAdminViewController::cashOutObject(int32_t cents, const std::string& drawerId) {
    CashInOut record;
    ManagedObjectPtr stored =
        context()->fetchFirst("CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", drawerId);
    std::vector<ManagedObjectPtr> paid;
    if (stored) {
        record.read(*stored);
        paid = stored->toMany("payments");
    }
    record.setOutBy(session_->userId());
    record.setOutDate(Date::now());
    record.setOutTerminalId(session_->terminalId());
    record.setOutForcedBy(std::nullopt);
    record.setOutAmount(cents);
    record.setOutCount(record.outCount() + 1);
    // The expected cash is the cash in plus what the session's payments add. For example, 10000
    // cents in and payments summarising to 2550 gives 12550.
    record.setOutAmountCalculated(record.inAmount() + getSummaries(record, paid));
    record.outBreakDown().clear();
    // Counting zero leaves the out breakdown empty rather than a breakdown of nothing.
    if (cents != 0) record.outBreakDown() = breakDown(cents);
    return record;
}

// The total comes from record.summarize over the given payments; cashOutObject adds it to the
// cash-in amount.
int32_t LiteAdminViewController::getSummaries(CashInOut& record, const std::vector<ManagedObjectPtr>& payments) {
    return record.summarize(payments);
}

} // namespace tavlo::screens
