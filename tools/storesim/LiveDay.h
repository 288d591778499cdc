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

// What the server keeps of its day in the day's file (DayStore), by the kind named, as its live
// day has it in memory. It changes as a request is answered, and is read again from the file when
// what a request changed could not be written (DayKeeper), so that it has only what was kept.
struct StoreServer::KeptDay {
    // A card payment of the open day: its tender label and its reference at the card host.
    struct CardPayment {
        std::string type;
        std::string reference;
    };

    // "order": remoteId -> customerOrder element, of the open business day (the working set): a
    // closed day's orders stay in the day's file only
    std::map<std::string, std::string> orders;
    std::map<std::string, long> orderDays; // "orderDay": remoteId -> the business day it was last kept in
    std::map<std::string, long> orderIds;  // "orderId": remoteId -> the server's orderId
    std::map<std::string, std::string>
        orderSenders; // "orderSender": remoteId -> the device whose send made the server's copy
    std::map<std::string, std::map<std::string, std::string>> records; // "record": kind -> remoteId -> element
    std::map<std::string, CardPayment> dayCardPayments; // "cardPayment": payment remoteId -> what it holds
    std::map<std::string, long> kitchenUnits; // "announced": line remoteId -> the units printed for the kitchen
    // "kitchenDue": order remoteId -> the send (no payments) whose kitchen tickets are not printed yet
    std::map<std::string, std::string> unprintedTickets;
    // "kitchenAhead": order remoteId -> printer -> line remoteId -> the units the printer has, of
    // the printers that took their ticket of the order's send due while others did not yet
    std::map<std::string, std::map<std::string, std::map<std::string, long>>> kitchenAhead;
    std::map<std::string, std::string> cash; // "cash": the drawers' cashInOut records by id
    std::set<std::string> cashedOutUsers;    // "cashedOutUser": of the open day
    std::map<std::string, int> tills;        // "till": device -> its till's number
    // "answered": a record's request taken (its kind, the record's id and the request's digest)
    // -> the answer it got, which answers the same request sent again
    std::map<std::string, std::string> answered;
    // "counter"
    long nextOrderId = 1001;
    long nextCashId = 1;
    long businessDay = 1; // the day's number, counted up by each close
    bool dayOpen = true;

    // Reads what the file keeps: the counters first, as the business day's number says which
    // orders are the open day's, the only ones read.
    void read(DayStore& day);
    // Takes in changes, step by step.
    void apply(const DayStore::Changes& changes);
    void apply(const std::string& kind, const std::string& key, const std::string& value);
    // The orders of days before the open one leave the working set; an order without a day (kept
    // before days were numbered) is of the open day.
    void leaveClosedDays();
};

// The server's live day, its day in memory: what it keeps (KeptDay), and what lives with the
// server (what a test set, the tills the catalogue read, the sends' turns, the requests answered).
struct StoreServer::LiveDay : StoreServer::KeptDay {
    // ---- set by a test, in place of the day's ----
    std::map<std::string, std::vector<std::string>> reports;
    std::optional<std::vector<std::string>> paymentRefs;
    std::optional<std::vector<std::string>> usersNotCashedOut;

    // ---- the server's own ----
    std::set<int> tillsInCatalogue; // the tills whose terminal the catalogue has read
    // Why the day could not be read again from the file after a write it refused: until it can,
    // the live day stays as it was and every request is refused.
    std::optional<std::string> unread;
    // What the request being answered changes, to be written, and the copy's work it asks: its
    // own, taken in at its end (or dropped when its handler throws).
    DayStore::Changes unwritten;
    std::vector<DayStore::Work> tillWork;
    // Slips laid out from the store's copy once the request's work is done on it.
    std::vector<SlipLayout> slipsAfterWork;
    std::map<std::string, std::shared_ptr<std::mutex>> sends;       // order remoteId -> its sends' turn
    size_t sendsWaiting = 0;                                        // for their turn
    std::map<std::string, std::shared_ptr<std::mutex>> recordTurns; // a record's kind and id -> its requests' turn
    simhttp::AnsweredRequests<ReceivedRequest> requests;

    explicit LiveDay(size_t requestsKept) : requests(requestsKept) {}
};

} // namespace tavlo::storesim
