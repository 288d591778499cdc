// The open batch taken again from the gateway's detail list, when the store that held it was set
// aside damaged and its card records could not be read whole, when it holds nothing here (a
// store lost where SQLite cannot see it looks just so), or when the gateway declines an invoice
// number as one it holds already (a store that lost only its latest charges).
#include "core/session/LastStop.h"
#include "core/session/Parameters.h"
#include "core/session/StoreCheck.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "payments/LarchHandler.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tavlo {

std::shared_ptr<LarchTransaction> LarchHandler::chargeOf(const LarchTransaction& detail, const std::string& kind,
                                                         const std::string& invoice, Date created,
                                                         const HostConfig& config) {
    auto charge = std::make_shared<LarchTransaction>(&config);
    charge->setTransactionId(invoice);
    charge->setCreated(created);
    charge->setValue("ProcessCreditCard", "WebService");
    charge->setValue(kind, "TransType");
    charge->setValue(invoice, "REF_NUMBER");
    charge->setValue(detail.valueForField("Auth_Amt_MN"), "Amount");
    if (Utils::parseCurrency(detail.valueForField("Tip_Amt_MN")) >= 1)
        charge->setValue(detail.valueForField("Tip_Amt_MN"), "TipAmt");
    charge->setValue(detail.valueForField("Approval_Code_CH"), "APPROVAL");
    charge->setValue(detail.valueForField("Acct_Num_CH"), "NUMBER");
    charge->setHostData(detail.valueForField("TRX_HD_Key"));
    charge->setValue("0", "Result");
    charge->setValue("Approved", "RespMSG");
    return charge;
}

Date LarchHandler::rebuildFrom(const ManagedObjectPtr& batch) {
    // The day may be one opened again after the store lost the first: a day before it, but not
    // before the host's last batch was settled (what came before that is an earlier batch's).
    std::optional<Date> opened = startDate();
    if (std::optional<Date> created = batch->date("created"); created && (!opened || *created < *opened))
        opened = created;
    constexpr double kDay = 24 * 3600;
    Date from = opened.value_or(Date::now()).addingSeconds(-kDay);
    if (ManagedObjectPtr host = batch->toOne("host"))
        for (const ManagedObjectPtr& earlier : host->toMany("batches"))
            if (std::optional<Date> settled = earlier->date("settled"); settled && *settled > from) from = *settled;
    return from;
}

namespace {

// The batches (number, host, opening) the gateway was asked about in this run, by the store that
// holds them: every handler of the store (the main thread's, a card request's) asks once.
std::mutex askedMutex;
std::map<std::weak_ptr<ObjectStore>, std::set<std::string>, std::owner_less<>> askedBatches;

std::string askedKey(int32_t batchId, const std::string& merchant, const std::string& terminal,
                     const ManagedObjectPtr& batch) {
    return format("%d %@ %@ %.0f", batchId, merchant, terminal,
                  batch->date("created").value_or(Date()).timeIntervalSince1970());
}
bool wasAsked(const std::shared_ptr<ObjectStore>& store, const std::string& key) {
    std::lock_guard guard(askedMutex);
    auto asked = askedBatches.find(store);
    return asked != askedBatches.end() && asked->second.contains(key);
}
void noteAsked(const std::shared_ptr<ObjectStore>& store, const std::string& key) {
    std::lock_guard guard(askedMutex);
    std::erase_if(askedBatches, [](const auto& asked) { return asked.first.expired(); });
    askedBatches[store].insert(key);
}

std::optional<std::string> setAsideNote() {
    return UserDefaults::standardUserDefaults().stringForKey(StoreCheck::kCardBatchLostKey);
}

} // namespace

bool LarchHandler::isToBeAsked(const HostConfig& config, int32_t batchId) {
    if (setAsideNote()) return true;
    auto guard = lock();
    const std::string merchant = Parameters::hostSetting(config, Parameter::LarchUser).value_or("");
    const std::string terminal = Parameters::hostSetting(config, Parameter::LarchTerminal).value_or("");
    ManagedObjectPtr batch = getBatch(batchId, merchant, terminal);
    // A batch that holds nothing may be one whose store was lost where SQLite cannot see it (a
    // file emptied, its log overwritten), and after a run that did not end cleanly any batch may
    // lack its last charges so: the gateway is asked once what it holds.
    return batch && !wasAsked(managedObjectContext()->store(), askedKey(batchId, merchant, terminal, batch)) &&
           (LastStop::wasUnclean() || isBatchEmpty(batchId, merchant, terminal));
}

bool LarchHandler::rebuildLostBatch(const HostConfig& config, int32_t batchId, Error* error) {
    auto guard = lock();
    return !isToBeAsked(config, batchId) || takeBatchFromHost(config, batchId, error);
}

bool LarchHandler::takeBatchFromHost(const HostConfig& config, int32_t batchId, Error* error) {
    const std::optional<std::string> setAside = setAsideNote();
    auto guard = lock();
    const std::string merchant = Parameters::hostSetting(config, Parameter::LarchUser).value_or("");
    const std::string terminal = Parameters::hostSetting(config, Parameter::LarchTerminal).value_or("");
    ManagedObjectPtr batch = getBatch(batchId, merchant, terminal);
    if (!batch) return true;
    const Date from = rebuildFrom(batch);
    const Date opened = startDate().value_or(batch->date("created").value_or(Date::now()));

    LarchTransaction query(&config);
    Error queryError;
    const std::vector<std::shared_ptr<LarchTransaction>> details =
        queryDetails(query, from, Date::now(), std::nullopt, config, &queryError);
    if (queryError.isSet()) {
        TAVLO_LOG("Unable to rebuild Larch batch %d: %@", batchId, queryError.localizedDescription());
        Error::set(error, PaymentHandlerAdapter::error(
                              format(setAside ? "Unable to take the card batch again from Larch (%@)"
                                              : "Unable to ask Larch what the open card batch holds (%@)",
                                     queryError.localizedDescription())));
        return false;
    }
    // Every invoice number the gateway lists is spent, declined and voided ones too; its open
    // sales and returns this terminal does not hold are this batch's, and count as this
    // terminal's at the close although no order of the day names them.
    int32_t largest = 0, rebuilt = 0;
    Error saveError;
    // Charges whose invoice number the batch holds for another charge already (the store lost
    // the first and the number was given out again): kept under numbers past every other one.
    std::vector<std::shared_ptr<LarchTransaction>> renumbered;
    for (const std::shared_ptr<LarchTransaction>& detail : details) {
        const std::string invoice = detail->valueForField("invoiceId").value_or("");
        largest = std::max(largest, intValue(invoice));
        const std::optional<std::string> reference = detail->valueForField("TRX_HD_Key");
        LarchTransaction held;
        if (intValue(invoice) <= 0 || !reference || !detail->wasApproved() || settledOnHost(*detail) ||
            transactionByHostId(held, *reference, "PNRef", merchant, terminal))
            continue;
        const std::string type = detail->valueForField("Trans_Type_ID").value_or("");
        const std::string kind = type == "Return" || type == "Credit" ? "Return" : "Sale";
        std::shared_ptr<LarchTransaction> charge = chargeOf(*detail, kind, invoice, opened, config);
        charge->setValue("YES", kTakenFromHostField);
        if (detail->voided()) charge->setVoided(Date::now());
        if (transactionInBatch(intValue(invoice), batch)) {
            renumbered.push_back(charge);
            continue;
        }
        if (!saveTransaction(*charge, batchId, merchant, terminal, &saveError)) break;
        ++rebuilt;
    }
    ManagedObjectPtr host = batch->toOne("host");
    if (host) largest = std::max(largest, host->int32("lastTransactionId"));
    for (const std::shared_ptr<LarchTransaction>& charge : renumbered) {
        if (saveError.isSet()) break;
        largest = largest >= kMaxId ? 1 : largest + 1;
        // The gateway's invoice number stays its InvNum; the row is the terminal's own number.
        charge->setTransactionId(std::to_string(largest));
        if (!saveTransaction(*charge, batchId, merchant, terminal, &saveError)) break;
        ++rebuilt;
    }
    if (!saveError.isSet() && host && host->int32("lastTransactionId") != largest)
        host->setValue("lastTransactionId", largest);
    if (saveError.isSet() || !managedObjectContext()->save(&saveError)) {
        managedObjectContext()->rollback();
        TAVLO_LOG_MAIL("Unable to store the Larch batch taken again: %@", saveError.localizedDescription());
        Error::set(error, saveError);
        return false;
    }
    noteAsked(managedObjectContext()->store(), askedKey(batchId, merchant, terminal, batch));
    if (setAside) {
        UserDefaults::standardUserDefaults().removeObjectForKey(StoreCheck::kCardBatchLostKey);
        TAVLO_LOG_MAIL("Larch batch %d taken again from the gateway after the store %@ was set aside: %d "
                       "transactions, invoices up to %d",
                       batchId, *setAside, rebuilt, largest);
    } else if (rebuilt > 0) {
        TAVLO_LOG_MAIL("Larch batch %d lacked %d transactions the gateway held: taken from the gateway, invoices "
                       "up to %d",
                       batchId, rebuilt, largest);
    }
    return true;
}

bool LarchHandler::askAboutBatch(const HostConfig& config, int32_t batchId, Error* error) {
    const bool setAside = setAsideNote().has_value();
    Error askError;
    if (rebuildLostBatch(config, batchId, &askError)) return true;
    if (setAside) {
        Error::set(error, askError);
        return false;
    }
    // Asked again before the batch's next number is given, once the gateway answers.
    TAVLO_LOG("Larch batch %d goes on without asking the gateway what it holds: %@", batchId,
              askError.localizedDescription());
    return true;
}

} // namespace tavlo
