/*
 * Gives each test a freshly opened shared store with a fixed device id, plus helpers that insert
 * parameter and terminal rows. The constructor releases the IDBroker instance and closes the
 * shared store, then stores the device id in user defaults and opens the store. The destructor
 * releases the broker and closes the store again. reopen drops the held context, closes the store,
 * runs an optional callback while it is closed and opens a new main context, throwing if that
 * fails. The add helpers insert rows without saving, and save commits them, throwing on error.
 */
#include "support/LocalStoreScope.h"

#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "platform/foundation/UserDefaults.h"

#include <stdexcept>

namespace tavlo::test {

LocalStoreScope::LocalStoreScope() {
    IDBroker::releaseInstance();
    DBHelper::closeSharedStore();
    UserDefaults::standardUserDefaults().setObject(UserDefaults::Value(std::string(kDeviceId)), IDBroker::kDeviceIdKey);
    reopen();
}

LocalStoreScope::~LocalStoreScope() {
    IDBroker::releaseInstance();
    // The context is dropped before the shared store is closed, the same order reopen uses.
    context_.reset();
    DBHelper::closeSharedStore();
}

void LocalStoreScope::reopen(const std::function<void()>& whileClosed) {
    context_.reset();
    DBHelper::closeSharedStore();
    // The callback runs while no context is held and the shared store is closed.
    if (whileClosed) whileClosed();
    Error error;
    context_ = DBHelper::mainContext(&error);
    if (!context_) throw std::runtime_error("cannot open the store: " + error.localizedDescription());
}

ManagedObjectPtr LocalStoreScope::addStoreParam(const std::string& name, const std::optional<std::string>& value) {
    ManagedObjectPtr row = context_->insert("StoreParam");
    row->setValue("name", name);
    row->setValue("value", value);
    return row;
}

ManagedObjectPtr LocalStoreScope::addTerminal(const std::string& terminalId, const std::optional<std::string>& number) {
    ManagedObjectPtr row = context_->insert("Terminal");
    row->setValue("terminalId", terminalId);
    row->setValue("number", number);
    return row;
}

ManagedObjectPtr LocalStoreScope::addTerminalParam(const ManagedObjectPtr& terminal, const std::string& name,
                                                   const std::optional<std::string>& value) {
    ManagedObjectPtr row = context_->insert("TerminalParam");
    row->setValue("name", name);
    row->setValue("value", value);
    // Links the parameter to the given terminal through its "terminal" to-one relation.
    row->setToOne("terminal", terminal);
    return row;
}

ManagedObjectPtr LocalStoreScope::addThisTerminal(const std::string& terminalId,
                                                  const std::optional<std::string>& number) {
    ManagedObjectPtr terminal = addTerminal(terminalId, number);
    // The TS_UID parameter ties this terminal to kDeviceId, the device id the constructor stored
    // in user defaults.
    addTerminalParam(terminal, "TS_UID", std::string(kDeviceId));
    return terminal;
}

void LocalStoreScope::save() {
    Error error;
    if (!context_->save(&error)) throw std::runtime_error("save failed: " + error.localizedDescription());
}

} // namespace tavlo::test
