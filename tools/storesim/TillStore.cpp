#include "TillStore.h"

#include "core/order/Order.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Session.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "sync/storeload/OperationSynchStore.h"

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
    session_ = std::make_unique<Session>(context_.get());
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
