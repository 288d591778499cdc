#include "TillStore.h"

#include "core/order/Order.h"
#include "core/records/CashInOut.h"
#include "core/session/DBHelper.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/Text.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "printing/ReportGenerator.h"
#include "sync/storeload/OperationSynchStore.h"
#include "xml/XmlHelper.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tavlo::storesim {

namespace {

// The copy's own values, which a store load keeps: the last step of the day's work it holds, and
// the drawer each user's cash out went into ("id=drawer" pairs).
const std::string kWorkDone = std::string(Parameters::kOwnPrefix) + "_STORESIM_WORK_DONE";
const std::string kUserCashOutDrawers = std::string(Parameters::kOwnPrefix) + "_STORESIM_USER_CASH_OUT_DRAWERS";
// Beside a kept copy: the store data it was made of.
constexpr const char* kStoreDataFile = "store-data.xml";
constexpr const char* kCopyFile = "store.sqlite";

std::optional<std::string> fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TillStore::TillStore(const std::string& storeId, const std::string& storeData,
                     const std::optional<std::filesystem::path>& keptIn)
    : storeId_(storeId), storeData_(storeData), kept_(keptIn.has_value()) {
    if (keptIn) {
        folder_ = *keptIn;
        std::error_code failed;
        std::filesystem::create_directories(folder_, failed);
        if (failed)
            throw std::runtime_error("storesim: cannot make a folder for the store's copy: " + failed.message());
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "storesim-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("storesim: cannot make a folder for the store's copy");
        folder_ = pattern;
    }
    if (!kept_ || !openKept()) makeAfresh();
}

bool TillStore::openKept() {
    if (fileText(folder_ / kStoreDataFile) != storeData_ || !std::filesystem::exists(folder_ / kCopyFile)) return false;
    Error error;
    store_ = ObjectStore::open(LocalStoreModel::build(), folder_ / kCopyFile, &error);
    if (!store_) return false;
    context_ = std::make_shared<ObjectContext>(store_);
    context_->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
    // A copy whose first save did not end holds no mark of its work: it is made again.
    if (!DBHelper::getStoreValue(kWorkDone, context_.get())) return false;
    days_ = static_cast<long>(context_->count(FetchRequest("StoreBatch")));
    for (const std::string& pair :
         split(DBHelper::getStoreValue(kUserCashOutDrawers, context_.get()).value_or(""), ";"))
        if (size_t at = pair.find('='); at != std::string::npos)
            userCashOutDrawers_[pair.substr(0, at)] = pair.substr(at + 1);
    session_ = std::make_unique<Session>(context_.get());
    return true;
}

void TillStore::makeAfresh() {
    session_.reset();
    context_.reset();
    store_.reset();
    days_ = 0;
    userCashOutDrawers_.clear();
    std::error_code ignored;
    for (const char* file : {kStoreDataFile, kCopyFile, "store.sqlite-wal", "store.sqlite-shm"})
        std::filesystem::remove(folder_ / file, ignored);
    Error error;
    store_ = ObjectStore::open(LocalStoreModel::build(), folder_ / kCopyFile, &error);
    if (!store_) throw std::runtime_error("storesim: cannot open the store's copy: " + error.localizedDescription());
    context_ = std::make_shared<ObjectContext>(store_);
    context_->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
    OperationSynchStore load("", storeId_, "", true, std::nullopt, 30, false, store_);
    if (!load.synchStore(storeId_, storeData_, *context_) || !context_->save(&error))
        throw std::runtime_error("storesim: cannot load the store's copy");
    // The copy works its reports out itself, as a till in lite mode does.
    DBHelper::saveStoreParam("TAVLO_LITE", std::string("YES"), context_.get());
    DBHelper::saveStoreParam(kWorkDone, std::string("0"), context_.get());
    if (!context_->save(&error)) throw std::runtime_error("storesim: cannot keep the store's copy");
    // Written once the copy is whole: a copy without it is made again at the next start.
    if (kept_) {
        std::ofstream out(folder_ / kStoreDataFile, std::ios::binary | std::ios::trunc);
        out << storeData_;
        if (!out.flush()) throw std::runtime_error("storesim: cannot keep the store's copy");
    }
    session_ = std::make_unique<Session>(context_.get());
}

int64_t TillStore::workDone() {
    std::lock_guard lock(mutex_);
    return std::atoll(DBHelper::getStoreValue(kWorkDone, context_.get()).value_or("0").c_str());
}

void TillStore::noteWork(int64_t seq) {
    std::lock_guard lock(mutex_);
    DBHelper::saveStoreParam(kWorkDone, std::to_string(seq), context_.get());
}

void TillStore::startAfresh() {
    std::lock_guard lock(mutex_);
    ordersUnsaved_ = 0;
    makeAfresh();
}

void TillStore::beginReplay() {
    std::lock_guard lock(mutex_);
    replaying_ = true;
}

void TillStore::endReplay() {
    std::lock_guard lock(mutex_);
    replaying_ = false;
    saveOrders();
}

void TillStore::saveOrders() {
    if (ordersUnsaved_ == 0) return;
    ordersUnsaved_ = 0;
    Error ignored;
    if (!context_->save(&ignored)) context_->rollback();
}

void TillStore::openDay(Date at) {
    std::lock_guard lock(mutex_);
    saveOrders();
    // An open day stays the one day open: with two, the orders and a user's cash out could be
    // kept in different ones, and the user's report find none of the user's payments.
    if (openDayId()) return;
    ManagedObjectPtr day = context_->insert("StoreBatch");
    day->setValue("remoteId", "DAY-" + std::to_string(++days_));
    day->setValue("openedOn", at);
    Error ignored;
    context_->save(&ignored);
}

void TillStore::closeDay(Date at) {
    std::lock_guard lock(mutex_);
    saveOrders();
    if (ManagedObjectPtr day = context_->fetchFirst("StoreBatch", "closedOn == nil")) {
        day->setValue("closedOn", at);
        Error ignored;
        context_->save(&ignored);
    }
}

void TillStore::keepOrder(const std::string& orderXml) {
    XmlDocPtr doc = XmlHelper::parse(orderXml);
    std::lock_guard lock(mutex_);
    std::unique_ptr<Order> kept = order(doc.get(), xmlDocGetRootElement(doc.get()), *session_);
    kept->write(*context_);
    // Saved in batches while replaying: each order kept looks the orders not saved yet over one
    // by one, so a whole day left unsaved would cost the square of its orders.
    ++ordersUnsaved_;
    if (!replaying_ || ordersUnsaved_ >= kReplayedOrdersSavedTogether) saveOrders();
}

std::optional<std::vector<std::string>> TillStore::report(const std::string& kind) {
    constexpr int kWidth = 42; // the terminal's screens and printers
    std::lock_guard lock(mutex_);
    ReportGenerator reports(std::shared_ptr<Session>(session_.get(), [](Session*) {}));
    reports.setBatchIds([this](bool open) -> std::optional<std::string> {
        if (open) return openDayId();
        ManagedObjectPtr day = context_->fetchFirst("StoreBatch", "max(openedOn) == openedOn");
        return day ? day->text("remoteId") : std::nullopt;
    });
    if (kind == "getSalesStatus") return reports.reportSalesStatus(kWidth);
    if (kind == "getTotalSalesReport") return reports.reportTotalSales(session_->isStoreOpen(), kWidth);
    return std::nullopt;
}

std::optional<std::string> TillStore::openDayId() {
    ManagedObjectPtr day = context_->fetchFirst("StoreBatch", "closedOn == nil");
    return day ? day->text("remoteId") : std::nullopt;
}

void TillStore::keepCashIn(const std::string& id, const DrawerCount& count) {
    std::lock_guard lock(mutex_);
    saveOrders();
    CashInOut record;
    record.setCashInOutId(id);
    record.setBatchId(openDayId());
    record.setDrawerId(count.drawerId);
    record.setInBy(count.userId);
    record.setInDate(count.at);
    record.setInTerminalId(count.terminalId);
    record.setInAmount(count.cents);
    record.inBreakDown() = CashInOut::countedTotal(count.cents);
    for (const std::string& label : PaymentTypeSummary::xmlTypes()) record.summaries()[label].type = label;
    record.write(*context_);
    Error ignored;
    if (!context_->save(&ignored)) context_->rollback();
}

bool TillStore::keepCashOut(const DrawerCount& count, int32_t counts) {
    std::lock_guard lock(mutex_);
    saveOrders();
    ManagedObjectPtr open =
        context_->fetchFirst("CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", count.drawerId);
    if (!open) return false;
    CashInOut record;
    record.read(*open);
    record.setOutBy(count.userId);
    record.setOutDate(count.at);
    record.setOutTerminalId(count.terminalId);
    record.setOutAmount(count.cents);
    record.setOutCount(counts);
    record.setOutAmountCalculated(record.inAmount() + record.summarize(open->toMany("payments")));
    if (count.cents != 0) record.outBreakDown() = CashInOut::countedTotal(count.cents);
    record.write(*context_);
    Error ignored;
    if (context_->save(&ignored)) return true;
    context_->rollback();
    return false;
}

void TillStore::keepUserCashOut(const std::string& id, const DrawerCount& count) {
    std::lock_guard lock(mutex_);
    CashInOut record;
    record.setCashInOutId(id);
    record.setBatchId(openDayId());
    record.setInBy(count.userId);
    // When it was made, also when the day's work is done on a new copy again.
    record.setInDate(count.at);
    record.setInTerminalId(count.terminalId);
    record.write(*context_);
    // The drawer is not the record's: the drawer's own records are the ones that cash it in and
    // out. It is kept with the copy.
    if (!count.drawerId.empty()) {
        userCashOutDrawers_[id] = count.drawerId;
        std::string pairs;
        for (const auto& [cashOut, drawer] : userCashOutDrawers_)
            pairs += (pairs.empty() ? "" : ";") + cashOut + "=" + drawer;
        DBHelper::saveStoreParam(kUserCashOutDrawers, pairs, context_.get());
    }
    Error ignored;
    if (!context_->save(&ignored)) context_->rollback();
}

std::optional<std::vector<std::string>> TillStore::cashReport(const CashReportAsked& asked) {
    if (asked.closeReport) return report("getTotalSalesReport");
    constexpr int kWidth = 42; // the terminal's screens and printers
    std::lock_guard lock(mutex_);
    ManagedObjectPtr row;
    if (asked.id) {
        row = context_->fetchFirst("CashInOut", "cashInOutId == %@", *asked.id);
    } else if (!asked.drawerId) {
        for (const ManagedObjectPtr& candidate :
             context_->fetch("CashInOut", "inBy.userId == %@", asked.userId.value_or("")))
            if (!candidate->toOne("cashDrawer") &&
                (!row || candidate->date("inDate").value_or(Date(0)).timeIntervalSince1970() >=
                             row->date("inDate").value_or(Date(0)).timeIntervalSince1970()))
                row = candidate;
    } else {
        // The times are the till's and the server's clocks a moment apart: the nearest cash in.
        const double wanted = asked.inDate ? asked.inDate->timeIntervalSince1970() : HUGE_VAL;
        // With no time asked, every record is as near: the latest cash in.
        double nearest = HUGE_VAL, nearestIn = -HUGE_VAL;
        for (const ManagedObjectPtr& candidate :
             context_->fetch("CashInOut", "cashDrawer.cashDrawerId == %@", asked.drawerId.value_or(""))) {
            if (candidate->isNil("outDate") == asked.cashedOut) continue;
            const double in = candidate->date("inDate").value_or(Date(0)).timeIntervalSince1970();
            const double distance = std::fabs(wanted - in);
            if (!row || distance < nearest || (distance == nearest && in > nearestIn)) {
                row = candidate;
                nearest = distance;
                nearestIn = in;
            }
        }
    }
    if (!row) return std::nullopt;
    ReportGenerator reports(std::shared_ptr<Session>(session_.get(), [](Session*) {}));
    if (row->toOne("cashDrawer")) return reports.reportCashInOut(row, kWidth, asked.detailed);
    // A user's: the payments the user took in its day.
    const std::optional<std::string> day = row->text("storeBatch.remoteId");
    std::vector<ManagedObjectPtr> taken;
    for (const ManagedObjectPtr& payment :
         context_->fetch("Payment", "createdBy.userId == %@", row->text("inBy.userId").value_or("")))
        if (ManagedObjectPtr order = payment->toOne("order"); order && order->text("storeBatch.remoteId") == day)
            taken.push_back(payment);
    std::optional<std::string> drawerId;
    if (auto drawer = userCashOutDrawers_.find(row->text("cashInOutId").value_or(""));
        drawer != userCashOutDrawers_.end())
        drawerId = drawer->second;
    return reports.reportUserCashOut(row, taken, drawerId, kWidth, asked.detailed);
}

TillStore::~TillStore() {
    session_.reset();
    context_.reset();
    store_.reset();
    if (kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TillStore::use(const std::function<void(Session&)>& work) {
    ObjectContext context(store_);
    Session session(&context);
    work(session);
}

std::unique_ptr<Order> TillStore::order(xmlDocPtr doc, xmlNodePtr element, Session& session) {
    auto order = std::make_unique<Order>();
    order->read(element, doc, session.managedObjectContext());
    return order;
}

} // namespace tavlo::storesim
