#pragma once

#include "AnsweredRequests.h"
#include "FaultPlans.h"
#include "HeldReplies.h"
#include "KeptTransaction.h"
#include "RequestLimits.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tavlo::simhttp {
class BoundedHttpServer;
}

namespace tavlo::gatewaysim {
class ChargeBook;

// How the gateway answers one request, in place of what it would do by itself.
enum class Answer {
    Approve,             // approved; a sale or return is kept under a new reference
    ApprovePartial,      // a sale approved for less: the text given is the amount approved ("11.50")
    DeclineMessage,      // Result 12 with both RespMSG and Message (the text given goes in Message)
    DeclineRespMsg,      // Result 12 with RespMSG only (the text given)
    DeclineBare,         // Result 12 and nothing else
    PreviouslyVoided,    // Result 1 "Transaction previously voided"
    PreviouslySettled,   // Result 1 "Transaction previously settled"
    NothingToSettle,     // Result 1015: the batch holds nothing to capture
    RefuseConnection,    // the connection is closed before any reply
    Hang,                // no reply until the client gives up (or the gateway stops)
    ApproveWhenReleased, // answered as Approve (a detail query: its list), but only once release() is called
                         // (or the hang time is up)
    BrokenPage,          // status 200 with a page that is not well-formed XML
    ErrorPage,           // status 500 with an HTML page
    ApproveUnanswered,   // carried out as Approve (a sale is kept), then the connection closes before the reply
};

// One request as it arrived.
struct GatewayRequest {
    std::string path; // "/capture" or "/details"
    std::string body;
    std::map<std::string, std::string> fields; // decoded, ExtData's elements among them
    int status = 0;                            // what the gateway answered (0: nothing)
};

// A card gateway on 127.0.0.1 for tests and the demo. It takes form-encoded POSTs: card requests
// (sale, return, adjustment, void, capture-all) at /capture and transaction detail queries at
// /details, checks the credentials, keeps what it approved, and answers in XML. A detail query
// is answered as a bare `string` element whose text is the escaped list document: every kept
// transaction from BeginDt to EndDt (read as UTC) of the kinds TransType asks for ("Sale','Credit":
// sales, and returns, which it lists as "Credit"), of the invoice `invoiceId` when one is asked
// for, voided and settled ones with their flags and tips as adjusted, and an Error element for
// what went wrong. Unscripted
// requests are handled as a real gateway would: a void of a voided reference answers "previously
// voided", a capture-all with nothing open answers 1015, a card number that is not 12 to 19 digits
// answers "Invalid card number", a sale or return under an invoice number the open (unsettled)
// batch holds already is declined with "InvNum N already used in the open batch" (or, as some
// gateways do, approved with that text as its Message: Options::usedInvoice), and a return
// without card data pays back the sale its PNRef names. A body that is not form-encoded
// name=value pairs, or that names no known transaction type, is refused with status 400.
// Given a data folder (keepIn), it keeps what it holds there (ChargeBook), written before it answers, and
// a gateway started again on the folder goes on with the same references and open batch; what it
// cannot write it does not carry out, and answers with an error page. Without one it keeps
// everything in memory. Thread-safe; it answers on its own threads.
class CardGateway {
public:
    // What a sale or return under an invoice number the open batch holds already gets.
    enum class UsedInvoice {
        Decline,         // Result 1, Message "InvNum N already used in the open batch"
        ApproveWithNote, // approved and kept all the same, that text as its Message
    };
    struct Options {
        std::string user = "merchant1";
        std::string password = "secret";
        double hangSeconds = 5; // longest wait of a hanging reply
        // What it reads of one request at most.
        simhttp::RequestLimits limits{};
        // How many of the requests it answered it keeps for requests(), the last ones (0: none, as
        // the program keeps); their count by transaction type is kept all the same.
        size_t requestsKept = 10000;
        UsedInvoice usedInvoice = UsedInvoice::Decline;
    };

    CardGateway();
    explicit CardGateway(Options options);
    ~CardGateway();
    CardGateway(const CardGateway&) = delete;
    CardGateway& operator=(const CardGateway&) = delete;

    // Keeps what it holds in the folder from now on, taking up what an earlier gateway kept there;
    // called before start(). Throws std::runtime_error with the reason when it cannot.
    void keepIn(const std::filesystem::path& folder);
    // Listens on 127.0.0.1 (port 0: any free port) on a thread of its own; throws
    // std::runtime_error when it cannot.
    int start(int port = 0);
    void stop();
    // "http://127.0.0.1:PORT"
    std::string url() const;
    std::string captureUrl() const { return url() + "/capture"; }
    std::string detailsUrl() const { return url() + "/details"; }

    // ---- the script ----

    // The next request of the transaction type (Sale, Return, Adjustment, Void, CaptureAll,
    // TrxDetail) answers so; scripted answers are taken in order. `text` replaces the standard
    // decline text.
    void script(const std::string& transType, Answer answer, std::optional<std::string> text = {});
    // Detail list extras: an entry the gateway has and the terminal may not, the host's own tip
    // of a kept reference, a kept reference voided on the host, and an Error element.
    void addHostTransaction(KeptTransaction transaction);
    void setHostTip(const std::string& reference, int64_t cents);
    void voidOnHost(const std::string& reference);
    void setDetailError(std::optional<std::string> text);
    // Called on the gateway's thread with each request it answers (not a scripted failure) after
    // it was carried out and before its reply goes out (a sale is kept by then): a test stops its
    // client there.
    void onCarriedOut(std::function<void(const GatewayRequest&)> hook);
    // How a sale or return under an invoice number the open batch holds is answered from now on.
    void setUsedInvoice(UsedInvoice answer);
    // Lets the replies held by ApproveWhenReleased go.
    void release();
    // Requests that wait now for release().
    size_t heldCount() const;

    // ---- what it holds ----

    std::vector<KeptTransaction> kept() const;
    // The last requests it answered (Options::requestsKept).
    std::vector<GatewayRequest> requests() const;
    size_t requestCount(const std::string& transType) const;

private:
    // Each scripted answer is taken once.
    using Scripted = simhttp::FaultPlans<Answer>::Plan;

    void handle(const httplib::Request& request, httplib::Response& response);
    static std::string kindOf(const GatewayRequest& request);
    // Keeps the answered request for requests() and its count.
    void keep(GatewayRequest&& request);
    // Under the lock: the reply body of a card request or a detail query.
    std::string card(const std::map<std::string, std::string>& fields, const Scripted& scripted);
    // Under the lock: card(), kept in the book before it is answered; nullopt when it could not be
    // kept (and so was not carried out).
    std::optional<std::string> carryOut(const std::map<std::string, std::string>& fields, const Scripted& scripted);
    // Under the lock: runs `change` on what the gateway holds and keeps what it changed in the
    // book; false when it could not be kept, and what it holds is as it was before.
    bool keepChange(const std::function<void()>& change);
    std::string details(const std::map<std::string, std::string>& query);
    KeptTransaction* find(const std::string& reference);

    Options options_;
    std::unique_ptr<simhttp::BoundedHttpServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    simhttp::HeldReplies holds_;
    simhttp::FaultPlans<Answer> script_;
    std::vector<KeptTransaction> kept_;
    std::unique_ptr<ChargeBook> book_; // null: kept in memory only
    std::optional<std::string> detailError_;
    simhttp::AnsweredRequests<GatewayRequest> requests_;
    std::function<void(const GatewayRequest&)> carriedOut_;
    long nextReference_ = 100001;
};

} // namespace tavlo::gatewaysim
