#pragma once

#include "AnsweredRequests.h"
#include "StoreServer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavlo::storesim {

// What the server holds of its day in memory. The part kept in the day's file (DayStore) changes
// only by apply(), once the changes are written, and so is as the file is; the rest (what a test
// set, the tills the catalogue read, the sends' turns, the requests answered) lives with the server.
struct StoreServer::HeldDay {
    // A card payment of the open day: its tender label and its reference at the card host.
    struct CardPayment {
        std::string type;
        std::string reference;
    };

    // ---- kept in the day's file, by the kind named ----
    // "order": remoteId -> customerOrder element, of the open business day (the working set): a
    // closed day's orders stay in the day's file only
    std::map<std::string, std::string> orders;
    std::map<std::string, long> orderDays; // "orderDay": remoteId -> the business day it was last kept in
    std::map<std::string, long> orderIds;  // "orderId": remoteId -> the server's orderId
    std::map<std::string, std::string>
        orderSenders; // "orderSender": remoteId -> the device whose send made the copy held
    std::map<std::string, std::map<std::string, std::string>> records; // "record": kind -> remoteId -> element
    std::map<std::string, CardPayment> dayCardPayments; // "cardPayment": payment remoteId -> what it holds
    std::map<std::string, long> kitchenUnits; // "announced": line remoteId -> the units printed for the kitchen
    // "kitchenDue": order remoteId -> the send (no payments) whose kitchen tickets are not printed yet
    std::map<std::string, std::string> unprintedTickets;
    std::map<std::string, std::string> cash; // "cash": the drawers' cashInOut records by id
    std::set<std::string> cashedOutUsers;    // "cashedOutUser": of the open day
    std::map<std::string, int> tills;        // "till": device -> its till's number
    // "counter"
    long nextOrderId = 1001;
    long nextCashId = 1;
    long businessDay = 1; // the day's number, counted up by each close
    bool dayOpen = true;

    // ---- set by a test, in place of the day's ----
    std::map<std::string, std::vector<std::string>> reports;
    std::optional<std::vector<std::string>> paymentRefs;
    std::optional<std::vector<std::string>> usersNotCashedOut;

    // ---- the server's own ----
    std::set<int> tillsInCatalogue; // the tills whose terminal the catalogue has read
    // What the request being answered changes, to be written, and the copy's work it asks.
    DayStore::Changes unwritten;
    std::vector<DayStore::Work> tillWork;
    // Slips laid out from the store's copy once the request's work is done on it.
    std::vector<std::function<void(std::vector<StorePrinters::Job>&)>> slipsAfterWork;
    std::map<std::string, std::shared_ptr<std::mutex>> sends; // order remoteId -> its sends' turn
    size_t sendsWaiting = 0;                                  // for their turn
    simhttp::AnsweredRequests<ReceivedRequest> requests;

    explicit HeldDay(size_t requestsKept) : requests(requestsKept) {}

    // Takes in changes written to the day's file (or read from it at the start), step by step.
    void apply(const DayStore::Changes& changes);
    void apply(const std::string& kind, const std::string& key, const std::string& value);
    // The orders of days before the open one leave the working set; an order without a day (kept
    // before days were numbered) is of the open day.
    void leaveClosedDays();
};

} // namespace tavlo::storesim
