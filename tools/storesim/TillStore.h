#pragma once

#include "platform/foundation/Clock.h"

#include <libxml/tree.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// printers and their recipes, its taxes and report settings. With it, and the day's orders kept
// in it, the server lays out receipts, kitchen tickets and reports with the terminal's own
// writers (the reports as a till in lite mode works them out). Thread-safe.
class TillStore {
public:
    // Throws std::runtime_error when the copy cannot be made or the store data not read. With
    // `keptIn`, the copy lives in that folder (made when missing) from one start of the server to
    // the next: one kept there of the same store data is opened as it stands, with the day's work
    // it holds (workDone), so that a start does not do the day's work again; otherwise it is made
    // afresh there.
    TillStore(const std::string& storeId, const std::string& storeData,
              const std::optional<std::filesystem::path>& keptIn = std::nullopt);
    ~TillStore();
    TillStore(const TillStore&) = delete;
    TillStore& operator=(const TillStore&) = delete;

    // The store's business day, as the copy keeps it for the reports: opened (a new day, unless
    // one is open) or closed at the time given.
    void openDay(Date at);
    void closeDay(Date at);
    // The number of the last step of the day's work the copy holds (0: none), and the next step
    // marked as the day's step `seq`, kept with what that step changes in the copy.
    int64_t workDone();
    void noteWork(int64_t seq);
    // The copy made afresh from its store data, without any of the day's work (a kept copy that
    // holds work the day does not have).
    void startAfresh();
    // While the server's day is replayed into the copy at its start, the orders kept are saved
    // together, a batch at a time, before the next work of another kind and at the end.
    void beginReplay();
    void endReplay();
    // Keeps the order element as the server holds it (its lines and payments as they now stand)
    // in the copy, in the open day.
    void keepOrder(const std::string& orderXml);
    // The lines of a report of the day's orders, as the terminal's report writer gives them in
    // lite mode ("getSalesStatus", "getTotalSalesReport"); nil for another report.
    std::optional<std::vector<std::string>> report(const std::string& kind);

    // The day's cash ins and outs, kept as a lite till keeps its own. A drawer cashed in (the
    // server's record `id`), its count kept as an amount counted as a total; its open record
    // cashed out, with the cash its payments brought in. False when the drawer has no open record.
    struct DrawerCount {
        std::string drawerId, userId, terminalId;
        int32_t cents = 0;
        Date at = Date::now(); // when it was counted
    };
    void keepCashIn(const std::string& id, const DrawerCount& count);
    bool keepCashOut(const DrawerCount& count, int32_t counts);
    // A user's cash out (the server's record `id`): a record of the user's own, without a drawer,
    // whose payments are those the user took in the open day, and whose report says the cash the
    // user owes.
    void keepUserCashOut(const std::string& id, const DrawerCount& count);
    // A drawer's report as the terminal's report writer gives it in lite mode, of the record
    // asked by its id, else of the drawer's open record (or, with `cashedOut`, its cashed-out one)
    // whose cash in is nearest `inDate`, else of the user's latest cash out; nil when there is no
    // such record. With `closeReport`, the day's close report in its place, as a till in lite mode
    // prints it when it closes the day.
    struct CashReportAsked {
        std::optional<std::string> id = std::nullopt, drawerId = std::nullopt;
        std::optional<std::string> userId = std::nullopt;
        std::optional<Date> inDate = std::nullopt;
        bool cashedOut = false;
        bool detailed = true;
        bool closeReport = false;
    };
    std::optional<std::vector<std::string>> cashReport(const CashReportAsked& asked);

    // Runs `work` with a session of its own on the copy (a context of its own, which reads what
    // the copy saved), under no lock: work that waits on a printer holds up no other.
    void use(const std::function<void(Session&)>& work);
    // An order element as the server holds it, read into the order model (names resolved in the
    // copy, when it is used under use()).
    static std::unique_ptr<Order> order(xmlDocPtr doc, xmlNodePtr element, Session& session);

private:
    // Opens the copy kept in the folder when it was made of this store data and is whole; else false.
    bool openKept();
    // Makes the copy in the folder from the store data, nothing else in it. Under the lock, or
    // before the copy is shared.
    void makeAfresh();

    std::string storeId_, storeData_;
    bool kept_ = false;
    std::filesystem::path folder_;
    std::shared_ptr<ObjectStore> store_;
    std::shared_ptr<ObjectContext> context_;
    std::unique_ptr<Session> session_;
    std::optional<std::string> openDayId();

    // Saves the orders kept and not saved yet. Under the lock.
    void saveOrders();

    // The drawer each user's cash out went into, by the server's record id.
    std::map<std::string, std::string> userCashOutDrawers_;
    long days_ = 0;
    bool replaying_ = false;
    static constexpr size_t kReplayedOrdersSavedTogether = 200;
    size_t ordersUnsaved_ = 0; // kept and not saved yet
    std::mutex mutex_;
};

} // namespace tavlo::storesim
