/*
 * Test doubles for the order sender, business day and card batch ports, each recording its calls
 * in public fields and failing with a scripted error when one is set. FakePorts creates the three
 * as shared pointers, installs them in its constructor and installs null in its destructor. A test
 * can therefore script and inspect the fakes while the code under test reaches them through the
 * ports.
 */
#include "support/FakePorts.h"

#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "platform/store/ObjectContext.h"

namespace tavlo::test {

bool FakeOrderSender::sendOrder(tavlo::Order& order, const std::optional<std::string>& userId, ObjectContext* context,
                                Error* error) {
    // The hand-over is recorded before the failure check, so failed ones are listed too.
    orders.push_back({order.remoteId(), userId, context});
    if (failure) {
        // On failure the order is left untouched: quantities and flags keep their values and
        // nothing is written.
        Error::set(error, *failure);
        return false;
    }
    // Each line's pending state is cleared: new quantity 0, neither new nor modified.
    for (const SelectionPtr& line : order.getSelections()) {
        line->setNewQuantity(0);
        line->setNew(false);
        line->setModified(false);
    }
    for (const tavlo::Order::PaymentPtr& payment : order.getPayments()) {
        payment->setNew(false);
        payment->setModified(false);
    }
    order.savedRemotely();
    // The terminal's own queue keeps the order as handed over.
    if (context) {
        // With no context the order is only marked; with one, the result is that of saving the
        // context, so a save error turns the hand-over into false.
        order.write(*context);
        return context->save(error);
    }
    return true;
}

bool FakeOrderSender::sendNoSale(const std::optional<std::string>& rowId, const std::optional<std::string>& request,
                                 const std::optional<std::string>& userId, ObjectContext* context, Error* error) {
    noSales.push_back({rowId, request, userId, context});
    if (!failure) return true;
    Error::set(error, *failure);
    return false;
}

// Shared by the scripted calls: records the call name, then returns true or copies the failure
// into error and returns false.
bool FakeBusinessDay::answer(const char* call, const std::optional<Error>& failure, Error* error) {
    calls.emplace_back(call);
    if (!failure) return true;
    Error::set(error, *failure);
    return false;
}

bool FakeBusinessDay::openStore(const std::optional<std::string>& user, Date when, ObjectContext*, Error* error) {
    // User and date are recorded before answering, so they are set even when openFailure makes the
    // call fail.
    userId = user;
    date = when;
    return answer("openStore", openFailure, error);
}

bool FakeBusinessDay::canClose(ObjectContext*, Error* error) { return answer("canClose", canCloseFailure, error); }

bool FakeBusinessDay::closeStore(const std::optional<std::string>& user, Date when, ObjectContext*, Error* error) {
    userId = user;
    date = when;
    return answer("closeStore", closeFailure, error);
}

// Never fails and never sets error; keepServerDay decides the outcome afterwards.
std::optional<std::string> FakeBusinessDay::serverDayRequest(bool open, const std::optional<std::string>& user,
                                                             Date when, ObjectContext*, Error*) {
    userId = user;
    date = when;
    calls.emplace_back("serverDayRequest");
    return std::string(open ? "<open/>" : "<close/>");
}

bool FakeBusinessDay::keepServerDay(bool open, const std::optional<std::string>& user, Date when, ObjectContext*,
                                    Error* error) {
    userId = user;
    date = when;
    // Recorded under its own names rather than openStore or closeStore, but fails with the same
    // errors those use.
    return answer(open ? "keepServerOpen" : "keepServerClose", open ? openFailure : closeFailure, error);
}

void FakeBusinessDay::pauseHandlers() {
    calls.emplace_back("pauseHandlers");
    paused = true;
}

void FakeBusinessDay::resumeHandlers() {
    calls.emplace_back("resumeHandlers");
    paused = false;
}

std::optional<std::vector<std::string>> FakeBusinessDay::getPaymentRefs(long type, const std::optional<std::string>&,
                                                                        const std::optional<std::string>&,
                                                                        const std::optional<std::string>&,
                                                                        ObjectContext*, Error* error) {
    // The type is recorded even when refsFailure makes the call return nullopt.
    paymentType = type;
    if (!answer("getPaymentRefs", refsFailure, error)) return std::nullopt;
    return paymentRefs;
}

int32_t FakeCardBatch::openBatch(const std::string& host, const HostConfig& config, Date, Error* error) {
    // Opens are recorded with an empty transaction list; the date is not recorded, and every
    // successful open returns 1.
    calls.push_back({"openBatch", host, config, {}});
    if (!openFailure) return 1;
    Error::set(error, *openFailure);
    return -1;
}

bool FakeCardBatch::closeBatch(const std::string& host, const HostConfig& config,
                               const std::vector<std::string>& transactionIds, Error* error) {
    calls.push_back({"closeBatch", host, config, transactionIds});
    if (!closeFailure) return true;
    Error::set(error, *closeFailure);
    return false;
}

// The destructor installs null for each port, so the fakes are reachable through the ports only
// while this object lives.
FakePorts::FakePorts() {
    OrderSender::install(sender);
    BusinessDay::install(day);
    CardBatch::install(cards);
}

FakePorts::~FakePorts() {
    OrderSender::install(nullptr);
    BusinessDay::install(nullptr);
    CardBatch::install(nullptr);
}

} // namespace tavlo::test
