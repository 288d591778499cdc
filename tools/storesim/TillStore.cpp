#include "TillStore.h"

#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Session.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "printing/ReportGenerator.h"
#include "sync/storeload/OperationSynchStore.h"
#include "xml/XmlHelper.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tavlo::storesim {

TillStore::TillStore(const std::string& storeId, const std::string& storeData) {
    std::string pattern = (std::filesystem::temp_directory_path() / "storesim-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("storesim: cannot make a folder for the store's copy");
    folder_ = pattern;
    Error error;
    store_ = ObjectStore::open(LocalStoreModel::build(), folder_ / "store.sqlite", &error);
    if (!store_) throw std::runtime_error("storesim: cannot open the store's copy: " + error.localizedDescription());
    context_ = std::make_shared<ObjectContext>(store_);
    context_->setMergePolicy(ObjectContext::MergePolicy::Overwrite);
    OperationSynchStore load("", storeId, "", true, std::nullopt, 30, false, store_);
    if (!load.synchStore(storeId, storeData, *context_) || !context_->save(&error))
        throw std::runtime_error("storesim: cannot load the store's copy");
    // The copy works its reports out itself, as a till in lite mode does.
    DBHelper::saveStoreParam("TAVLO_LITE", std::string("YES"), context_.get());
    if (!context_->save(&error)) throw std::runtime_error("storesim: cannot keep the store's copy");
    session_ = std::make_unique<Session>(context_.get());
}

void TillStore::openDay() {
    std::lock_guard lock(mutex_);
    ManagedObjectPtr day = context_->insert("StoreBatch");
    day->setValue("remoteId", "DAY-" + std::to_string(++days_));
    day->setValue("openedOn", Date::now());
    Error ignored;
    context_->save(&ignored);
}

void TillStore::closeDay() {
    std::lock_guard lock(mutex_);
    if (ManagedObjectPtr day = context_->fetchFirst("StoreBatch", "closedOn == nil")) {
        day->setValue("closedOn", Date::now());
        Error ignored;
        context_->save(&ignored);
    }
}

void TillStore::keepOrder(const std::string& orderXml) {
    XmlDocPtr doc = XmlHelper::parse(orderXml);
    std::lock_guard lock(mutex_);
    std::unique_ptr<Order> kept = order(doc.get(), xmlDocGetRootElement(doc.get()), *session_);
    kept->write(*context_);
    Error ignored;
    if (!context_->save(&ignored)) context_->rollback();
}

std::optional<std::vector<std::string>> TillStore::report(const std::string& kind) {
    constexpr int kWidth = 42; // the terminal's screens and printers
    std::lock_guard lock(mutex_);
    ReportGenerator reports(std::shared_ptr<Session>(session_.get(), [](Session*) {}));
    reports.setBatchIds([this](bool open) -> std::optional<std::string> {
        ManagedObjectPtr day = open ? context_->fetchFirst("StoreBatch", "closedOn == nil")
                                    : context_->fetchFirst("StoreBatch", "max(openedOn) == openedOn");
        return day ? day->text("remoteId") : std::nullopt;
    });
    if (kind == "getSalesStatus") return reports.reportSalesStatus(kWidth);
    if (kind == "getTotalSalesReport") return reports.reportTotalSales(session_->isStoreOpen(), kWidth);
    return std::nullopt;
}

TillStore::~TillStore() {
    session_.reset();
    context_.reset();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TillStore::use(const std::function<void(Session&)>& work) {
    std::lock_guard lock(mutex_);
    work(*session_);
}

std::unique_ptr<Order> TillStore::order(xmlDocPtr doc, xmlNodePtr element, Session& session) {
    auto order = std::make_unique<Order>();
    order->read(element, doc, session.managedObjectContext());
    return order;
}

} // namespace tavlo::storesim
