#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavlo {
class ObjectContext;
class ObjectStore;
class Order;
class Session;
} // namespace tavlo

namespace tavlo::storesim {

// The server's own copy of the store it serves, loaded from the store data into a store file of
// its own (in a temporary folder, removed with it), so that what the terminal's writers read is
// there for the server too: the store's name and receipt texts, its users, preparations,
// printers and their recipes, its taxes and report settings. With it the server lays out
// receipts and kitchen tickets with the terminal's own writers. Used by one thread at a time
// (use() holds its lock).
class TillStore {
public:
    // Throws std::runtime_error when the copy cannot be made or the store data not read.
    TillStore(const std::string& storeId, const std::string& storeData);
    ~TillStore();
    TillStore(const TillStore&) = delete;
    TillStore& operator=(const TillStore&) = delete;

    // Runs `work` with the copy's session, under the copy's lock.
    void use(const std::function<void(Session&)>& work);
    // An order element as the server holds it, read into the order model (names resolved in the
    // copy, when it is used under use()).
    static std::unique_ptr<Order> order(xmlDocPtr doc, xmlNodePtr element, Session& session);

private:
    std::filesystem::path folder_;
    std::shared_ptr<ObjectStore> store_;
    std::shared_ptr<ObjectContext> context_;
    std::unique_ptr<Session> session_;
    std::mutex mutex_;
};

} // namespace tavlo::storesim
