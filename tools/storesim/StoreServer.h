#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "DayKeeper.h"
#include "DayStore.h"
#include "FaultPlans.h"
#include "HeldReplies.h"
#include "RequestLimits.h"
#include "StorePrinters.h"
#include "TillStore.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tavlo::simhttp {
class BoundedHttpServer;
}

namespace tavlo::storesim {

class OrderCards;

// How the server misbehaves for one kind of request.
enum class Fault {
    None,
    RefuseConnection,   // the connection is closed before any reply; nothing is kept
    Hang,               // no reply until the client has given up (or the server stops); nothing is kept
    ServerErrorPage,    // status 500 with an HTML page that says "success"; nothing is kept
    ErrorElement,       // an "error" element; nothing is kept
    Warning,            // kept, and answered with a "warning" element besides the usual reply
    KeyMismatch,        // refused with an "error" KeyMismatch and the server's "publicKey"
    KeyMismatchWarning, // kept, answered with a "warning" KeyMismatch and the "publicKey"
    DropReply,          // kept, then the connection is closed before the reply
    StopBeforePrinting, // kept, then the connection is closed with nothing printed, as by a server killed between
    HoldUntilReleased,  // answered as usual, but only once release() is called (or the hang time is up)
    HandlerThrows,      // its handler throws once it made its changes, as a fault of the server's own would:
                        // status 500, nothing kept but what its card work changed
};

// What a store-data request asks for.
struct StoreDataRequest {
    std::string storeDateUpdated;
    std::string menuDateUpdated;
    std::optional<std::string> terminalId;
    std::optional<std::string> associationCode;
    std::string deviceId; // the asking terminal's "uid"
    // The asking device's till: the server gives each device a number of its own as it first
    // asks, 1 to the first, 2 to the next, ...
    int till = 1;
};

// One request as it arrived.
struct ReceivedRequest {
    std::string kind;                           // the request element's name ("customerOrder", "getSalesStatus", ...)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    int status = 0; // what the server answered (0 when it answered nothing)
};

// A store server on 127.0.0.1 for tests and the demo. It checks every request's envelope
// (Content-Type text/xml, "from" and "store" equal to the store id, "authorization" equal to the
// password, a "uid"), keeps the orders and records it receives by their remoteId (a resend is the
// same order: its lines, discounts and payments are merged by their ids, voided lines dropped, see
// OrderMerge.h; each copy kept is stamped with its "updateDate", and a send made from an older
// copy is refused, as is one without a stamp from another device than the one whose send made the
// server's copy), answers order summaries (a plain order-list request also gets the whole orders
// after them, and says whether the store's day is open), single orders, order and customer
// downloads, reports and lists from what it holds, the payment references of the open day's card
// payments, and the store data from a fixture. Given a card gateway it charges the card payments
// it is sent, as a store server does for its terminals. Thread-safe; the server answers on its own
// threads.
class StoreServer {
public:
    struct Options {
        std::string storeId = "1";
        std::string password = "secret";
        // Longest wait of a hanging reply (it ends early when the server stops).
        double hangSeconds = 5;
        // Whether the store's business day is open before any terminal opens it.
        bool dayOpen = true;
        // What it reads of one request at most.
        simhttp::RequestLimits limits{};
        // How many of the requests it answered it keeps for requests(), the last ones (0: none, as
        // the program keeps); their count by kind is kept all the same.
        size_t requestsKept = 10000;
        // Longest wait of a write for the day's file while another connection holds it locked;
        // the request is refused after it.
        double dayBusySeconds = 2;
    };

    StoreServer();
    explicit StoreServer(Options options);
    ~StoreServer();
    StoreServer(const StoreServer&) = delete;
    StoreServer& operator=(const StoreServer&) = delete;

    // Keeps the server's day in the folder (DayStore), written before it answers, and reads the
    // day kept there, so that a server started again on the folder goes on with the same day;
    // without it the day lives as long as the server. Called before the card gateway and the
    // catalogue are set; throws std::runtime_error when the folder's day cannot be read.
    void keepDayIn(const std::filesystem::path& folder);
    // Listens on 127.0.0.1 (port 0: any free port) and serves on a thread of its own. The port,
    // or throws std::runtime_error when it cannot listen.
    int start(int port = 0);
    // Blocks serving on the calling thread until stop() (the command line).
    void run(int port);
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string url() const;

    // ---- what it answers ----

    // The store's data, as a whole reply; a file is read again for every request. The server
    // answers a terminal with what changed since the stamps it sends: when the data's
    // "storeDateUpdated" and "menuDateUpdated" are no later than the terminal's, only the stamps
    // (nothing changed); otherwise, or when the data has no stamps, the whole data.
    void setStoreData(std::function<std::string(const StoreDataRequest&)> provider);
    void setStoreDataFile(const std::filesystem::path& file);
    // The Base64 key sent with a KeyMismatch.
    void setPublicKey(std::string base64);
    // The lines of a report ("getSalesStatus", "getCashInOutReport", ...), the payment
    // references and the users not cashed out, in place of those of its live day.
    void setReport(const std::string& name, std::vector<std::string> lines);
    // Payment references given here replace those of the open day's card payments.
    void setPaymentRefs(std::vector<std::string> refs);
    void setUsersNotCashedOut(std::vector<std::string> userIds);
    // Carries out the card payments of the orders it is sent at this Larch-style gateway (its
    // base URL, user and password), their card fields encrypted with the demo key
    // (CardCharges::publicKey, handed out with a key-mismatch answer to a terminal that used
    // another): each new one charged once, voids and tip changes passed on (OrderCards). A
    // declined card is answered with an "error" and nothing is kept. The day's close settles the
    // gateway's batch.
    void setCardGateway(std::string url, std::string user, std::string password);
    // What it knows of the store beside the orders: with it, it adds the items' tax exemptions
    // to the lines it keeps, and prints for the store's terminals as a store server does in
    // gateway mode (StorePrinters): kitchen tickets of the orders it is sent, receipts and print
    // requests. A job that cannot be printed is answered with a "warning"; what was sent is kept
    // all the same.
    void setCatalogue(StoreCatalogue catalogue);
    // Answers this body (status 200) to every request of the kind, in place of the usual reply.
    void setCannedReply(const std::string& kind, std::optional<std::string> body);

    // Misbehaves for the next `times` requests of the kind (0: every one until cleared). The
    // text replaces the standard "error" or "warning" text.
    void setFault(const std::string& kind, Fault fault, int times = 0, std::optional<std::string> text = {});
    // Queues a further fault for the requests of `kind` after the ones set (which must end:
    // times > 0), e.g. a key-mismatch warning answered to the first send and a plain warning to
    // the resend.
    void thenFault(const std::string& kind, Fault fault, int times = 0, std::optional<std::string> text = {});
    void clearFaults();
    // Lets the requests held by HoldUntilReleased go on.
    void release();
    // Requests that wait now for release().
    size_t heldCount() const;
    // Sends of an order, or requests of a record, that wait now for the one before them to be
    // answered.
    size_t sendsWaiting() const;
    // Requests that wait now for room for their bodies (RequestLimits::bodyRoom), and the
    // room the bodies being read and answered take.
    size_t waitingForRoom() const;
    size_t bodyRoomTaken() const;

    // ---- what it holds ----

    // The kept order (its `customerOrder` element as received, with the server's orderId).
    std::optional<std::string> order(const std::string& remoteId) const;
    std::vector<std::string> orderRemoteIds() const;
    // Kept records of one element name ("customer", "attendance", ...), in remoteId order (a
    // record without one is kept under its own "id").
    std::vector<std::string> records(const std::string& kind) const;
    // The last requests it answered (Options::requestsKept).
    std::vector<ReceivedRequest> requests() const;
    bool dayOpen() const;
    size_t requestCount(const std::string& kind) const;

    // Answers one request as it came over the wire; the server's threads call it, and the fuzz
    // target feeds it its inputs without a socket.
    void handle(const httplib::Request& request, httplib::Response& response);

private:
    using FaultPlan = simhttp::FaultPlans<Fault>::Plan;
    struct KeptDay;
    struct LiveDay;
    // One request being answered: what it asks and who sent it ("uid"), and what its answer
    // brings besides the usual reply's children: a reply of its own in place of the usual one
    // (`whole`), and what it prints.
    struct Asked {
        const std::string& kind;
        const std::string& device;
        xmlDocPtr doc;
        xmlNodePtr what;
        std::optional<std::string>& whole;
        std::vector<StorePrinters::Job>& jobs;
    };
    // A kind of request's handler: the usual reply's children. It holds nothing new itself: what
    // the request changes goes into the day's unwritten changes, made live as they are taken
    // (takeChanges); should it throw, they are dropped. Under the lock. An order's send
    // ("customerOrder") takes its own steps before its handler, outside the lock (sendOrder).
    using Handler = std::string (StoreServer::*)(Asked&);
    // A slip laid out from the store's copy once the request's work is done on it.
    using SlipLayout = std::function<void(std::vector<StorePrinters::Job>&)>;
    // The handler of each kind; a kind not named goes to answerOther.
    static const std::map<std::string, Handler>& handlers();
    std::string answerRequest(Asked& asked);

    std::optional<std::string> envelopeProblem(const httplib::Request& request) const;
    // The lock an order's sends take their turns under.
    std::shared_ptr<std::mutex> sendLock(const std::string& remoteId);
    // Takes the order's turn into `sending`, counted among sendsWaiting() until it has it.
    void waitForTurn(std::unique_lock<std::mutex>& sending, std::mutex& turn);
    // The number of the device's till, given now when it has none. Under the lock.
    int tillOf(const std::string& device);
    // The catalogue learns the terminals of the tills it does not know yet from their store data.
    void readTillsIntoCatalogue();
    // The store data's answer to the request: the data, or its stamps alone when the terminal
    // holds what it holds.
    static std::string changedSince(const StoreDataRequest& asked, std::string data);

    // ---- the day (StoreDay.cpp) ----

    // A step of the work of the store's copy: done once the request's changes are written. Under
    // the lock.
    void doTillWork(DayStore::Work step);
    void applyTillWork(const DayStore::Work& step);
    // Holds what the request changed and hands it to the keeper to be written (DayKeeper); the
    // ticket to wait for it with. Under the lock.
    int64_t takeChanges();
    // Waits, outside the lock, until the changes up to the ticket are written, and lays the
    // request's slips out once its work is done on the store's copy: nil, or the reason they
    // could not be kept (nothing of them in the live day then, and no slip laid out).
    std::optional<std::string> keepTaken(int64_t ticket, const std::vector<SlipLayout>& slips,
                                         std::vector<StorePrinters::Job>& jobs);
    // The keeper's part: the changes written in the day's file (nothing without one), and what
    // follows: the copy's work of the requests written, or the live day read again as the file has it.
    std::optional<std::string> writeTaken(const DayStore::Changes& changes);
    void concludeTaken(std::vector<DayKeeper::Taken>& written, const std::optional<std::string>& failure);
    // Reads the live day again as the file has it; when the file cannot give it whole, the live
    // day stays as it is and `unread` says why. Under the lock.
    void reloadDayAsKept();
    // Nil when the live day is the file's, else (the file still not giving it) the refusal of a
    // request. Under the lock.
    std::optional<std::string> dayNotRead();
    // Drops what the request being answered changed, not taken in. Under the lock.
    void dropUnwritten();
    // Keeps the changes of a request that is refused or failed (what its card work changed),
    // written as every request's changes are. Outside the lock.
    void keepAlone(DayStore::Changes changes);
    // "open", "close": the day opens or closes, its card payments and users cashed out forgotten.
    std::string openOrCloseDay(Asked& asked);
    // The refusal of a close while a drawer is cashed in (its count would be missing from the
    // day's paper), in a lite till's words; nil when every drawer is cashed out.
    std::optional<std::string> drawersCashedIn() const;
    // Settles the card gateway's batch at the day's close, or answers why not.
    std::optional<std::string> settle();

    // ---- an order's send, before its handler (OrderSend.cpp) ----

    // What an order's send carries to its handler and answer.
    struct OrderSend {
        std::unique_lock<std::mutex> turn; // the order's turn, taken until the send is answered
        std::vector<std::string> warnings; // the card work's, given with the usual reply
        DayStore::Changes ledger;          // what the card work changed, written with the order
    };
    // The steps of an order's send before its handler, outside the lock: it waits for the order's
    // turn (one send of an order at a time, in the order they came, from its check against the
    // server's copy and its card work to what it prints), is checked against the server's copy (a send
    // from an older copy, or one without a stamp from another device, refused; a payment sent
    // again answered as its first send was), and has its card work carried out. Nil when it goes
    // on to its handler; else its answer, what its card work changed kept first.
    std::optional<std::string> sendOrder(xmlDocPtr doc, xmlNodePtr order, const std::string& device, OrderSend& send);
    // A send made from an older copy of the order than the server's (its "updateDate" earlier than
    // the server's copy's) would undo what another terminal changed since: its refusal, which keeps
    // nothing and charges nothing.
    std::optional<std::string> olderCopy(xmlDocPtr doc, xmlNodePtr order) const;
    // A send from an older copy that brings again a payment the server's copy has (its terminal
    // gave up waiting for the send that brought it, which went on here), and nothing else the
    // server's copy does not have (copyHasAllOf), is that payment: answered as that send was, with
    // the server's copy. One whose amount differs from the copy's payment is refused in words. Nil for
    // any other send, which brings something new from an older copy.
    std::optional<std::string> resentPayment(xmlDocPtr doc, xmlNodePtr order) const;
    // A send without a stamp names no copy. Of an order the server has it is taken only from the
    // device whose send made the server's copy (a till handing its orders over through its
    // outgoing queue, which never reads an answer, sends its own order again so); from another
    // device, whose copy may be older than the server's, it is refused as a send from an older
    // copy is.
    std::optional<std::string> unstampedCopy(xmlNodePtr order, const std::string& device) const;
    // Carries out the card work of the order's payments at the card gateway (OrderCards), or
    // answers why not (a reply of its own); `warnings` go with the usual reply, and what the card
    // ledger changed goes into `ledger`, to be written with the order. Outside the lock.
    std::optional<std::string> charge(xmlDocPtr doc, xmlNodePtr order, std::vector<std::string>& warnings,
                                      DayStore::Changes& ledger);

    // ---- the orders (StoreOrders.cpp) ----

    // "customerOrder": the summary of the server's copy after the send.
    std::string takeOrder(Asked& asked);
    // "getOrders": the summaries (and, asked plainly, the whole orders after them).
    std::string listOrders(Asked& asked);
    // "getOrder", "getOrderData" (the orders and the drawers' records).
    std::string oneOrder(Asked& asked);
    std::string orderData(Asked& asked);
    // The order sent, merged with the server's copy, stamped and numbered, kept with the device
    // whose send made it; its kitchen tickets, receipt and slips to print. The server's copy as it
    // will be kept.
    std::string mergeSentOrder(const std::string& remoteId, Asked& asked);
    // The kitchen tickets of an order as sent (`sent` in `doc`), of its lines' units beyond those
    // printed for the kitchen before (on each printer: a printer that took its ticket of a send
    // still due has that send's), printed `again` where the server cannot tell whether they went
    // out before; what is recorded once they printed: the units, and the order's tickets no
    // longer due. Each printer's ticket is recorded as it went out (`printedAt`) while others
    // are still to come. Under the lock.
    struct KitchenTickets {
        std::optional<StorePrinters::Job> job;
        DayStore::Changes printed;
    };
    KitchenTickets kitchenTickets(const std::string& remoteId, xmlDocPtr doc, xmlNodePtr sent, bool again = false);
    // Records kitchen tickets printed, in the order's turn.
    void recordPrinted(const DayStore::Changes& printed);
    // Prints the kitchen tickets kept with the orders and not printed (the server stopped before
    // it printed them, or a printer refused them), as the server starts.
    void printUnprintedTickets();
    // The "updateDate" of the server's copy of an order (wire milliseconds; 0 without one).
    static long updatedOf(const std::string& orderXml);

    // ---- the cash (StoreCash.cpp) ----

    // "cashInCashDrawer", "cashOutCashDrawer": a drawer's count.
    std::string countDrawer(Asked& asked);
    // "cashOutUser"
    std::string cashOutUser(Asked& asked);
    // "noSale", "preCashOutCashDrawer": the drawer opens.
    std::string openDrawer(Asked& asked);
    // A drawer's cash in of `cents` counted: its new record (which the order data answers), its
    // slip and the drawer's kick. A cash out closes the drawer's open record and prints its slip.
    void keepCashIn(Asked& asked, long cents);
    void keepCashOut(xmlDocPtr doc, xmlNodePtr what, long cents);
    // A drawer's report from the store's copy, as a till in lite mode prints it, on the request's
    // printer under the title and the requesting user's name: laid out once the request's work is
    // done on the copy, after what the request prints at once.
    void drawerReport(const std::string& title, xmlDocPtr doc, xmlNodePtr what,
                      const TillStore::CashReportAsked& asked);
    static TillStore::DrawerCount drawerCount(xmlDocPtr doc, xmlNodePtr what, const char* terminal, long cents);
    // A count as the copy's work keeps it, with the further fields given.
    static std::string tillCount(const TillStore::DrawerCount& count, std::vector<std::string> more);
    // A drawer's or a user's cash in/out report from the day the server holds; nil for another
    // request, and for one the server has no record of (`whole` then says so).
    std::optional<std::vector<std::string>> cashReport(const std::string& kind, xmlDocPtr doc, xmlNodePtr what,
                                                       std::optional<std::string>& whole);
    // A user's cash out: the user leaves the day's list of users not cashed out, a cash record of
    // the user's is kept, and its report (the payments the user took and the cash the user owes,
    // as a till in lite mode lays out a cash in/out) prints on the request's printer.
    void keepUserCashOut(xmlDocPtr doc, xmlNodePtr what);

    // ---- the records sent again (ResentRecords.cpp) ----

    // A record's request (a drawer's count, a user's cash out, a cash record, a shift, a customer)
    // carries the id its terminal made the record with, from its first send to its last. The
    // requests of one record take their turns, each answered before the next is looked at: the
    // turn to wait for (nothing for any other request). Outside the lock.
    std::unique_lock<std::mutex> recordTurn(const std::string& kind, xmlNodePtr what);
    // A request the server took before, sent again as it was (its terminal did not hear the
    // answer), is answered with what the server answered it, once that is written: nothing is
    // kept, counted or printed again. Nil for any other request. Outside the lock.
    std::optional<std::string> answerToResend(const std::string& kind, xmlNodePtr what, const std::string& body);
    // Notes the record's request taken with its answer, written with what the request changed.
    // Under the lock.
    void noteAnswer(const std::string& kind, xmlNodePtr what, const std::string& body, const std::string& answer);
    // The same when what it printed changed the answer (a slip that did not print): written on
    // its own. Outside the lock.
    void rememberAnswer(const std::string& kind, xmlNodePtr what, const std::string& body, const std::string& answer);

    // ---- the lists and reports (StoreLists.cpp) ----

    std::string listCustomers(Asked& asked);     // "getCustomers"
    std::string checkStoreData(Asked& asked);    // "getStoreData": refused without data; answered after
    std::string paymentRefs(Asked& asked);       // "getPaymentRefs"
    std::string usersNotCashedOut(Asked& asked); // "getUsersNotCashedOut"
    std::string printRequest(Asked& asked);      // "print"
    // Any other kind: a report set by the test, a cash report, the day's report from the store's
    // copy, a line of figures for another "get...", else a record kept by its kind and key.
    std::string answerOther(Asked& asked);
    // The users who took payments in the day's orders and were not cashed out since. Under the lock.
    std::vector<std::string> usersOfTheDay() const;

    Options options_;
    std::unique_ptr<simhttp::BoundedHttpServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    simhttp::HeldReplies holds_;
    std::unique_ptr<LiveDay> live_;
    std::unique_ptr<DayStore> day_;
    std::unique_ptr<DayKeeper> keeper_;
    simhttp::FaultPlans<Fault> faults_;
    std::map<std::string, std::string> canned_;
    std::function<std::string(const StoreDataRequest&)> storeData_;
    std::string publicKey_;
    std::unique_ptr<OrderCards> cards_;
    std::optional<StoreCatalogue> catalogue_;
};

} // namespace tavlo::storesim
