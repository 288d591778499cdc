#include "CardGateway.h"
#include "BoundedHttpServer.h"
#include "ChargeBook.h"
#include "GatewayForm.h"

#include <httplib.h>

#include "platform/foundation/Clock.h"
#include "xml/XmlStreamWriter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <stdexcept>

namespace tavlo::gatewaysim {

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";
// A Response cut off before its closing tags, served with status 200 for Answer::BrokenPage, so
// the reader meets XML it cannot parse.
constexpr const char* kBrokenPage = "<Response><Result>0</Result><RespMSG>Approved</RespMSG><PNRef>P1</PNRef";
constexpr const char* kErrorPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1></body></html>";

// Only these TransType values reach carryOut from /capture; any other is refused with 400 before
// the script is consulted.
const std::set<std::string, std::less<>> kCardTypes = {"Sale", "Return", "Adjustment", "Void", "CaptureAll"};

std::string escape(std::string_view text) { return XmlStreamWriter::escape(text); }

// Only the text is escaped; the name goes in as given, so callers pass plain element names.
std::string element(std::string_view name, std::string_view text) {
    return "<" + std::string(name) + ">" + escape(text) + "</" + std::string(name) + ">";
}

// The sign is written apart and the magnitude split with llabs, so -150 becomes "-1.50" rather
// than "-1.-50"; 123456 gives "1234.56" and 5 gives "0.05".
std::string money(int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(cents) / 100), static_cast<long long>(std::llabs(cents) % 100));
    return text;
}

// A missing field reads as empty, so callers treat absent and empty fields alike.
std::string value(const std::map<std::string, std::string>& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? "" : it->second;
}

// "2023-11-14T22:13:00" read as UTC; nullopt when it is not that.
std::optional<int64_t> utcTime(const std::string& text) {
    // The trailing %c makes any text after the seconds count a seventh conversion, so
    // "2023-11-14T22:13:00Z" is refused; the fields are not range-checked here.
    std::tm parts{};
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &rest) != 6)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0: "2023-11-14" becomes tm_year 123, tm_mon
    // 10.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&parts));
}

// A card number as a card carries it: 12 to 19 digits.
bool cardNumber(const std::string& text) {
    // Bytes go to isdigit as unsigned char so values above 127 stay defined; spaces or dashes fail
    // the check.
    return text.size() >= 12 && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The process's clock: a test's fake clock is the gateway's too, as if both clocks agreed.
int64_t nowSeconds() { return static_cast<int64_t>(Date::now().timeIntervalSince1970()); }

// The detail list names a request by its kind of money: a sale as "Sale", a return (money paid
// back to the card) as "Credit". A void or a tip adjustment is no entry of its own: it shows on
// the entry it changed (its void flag, its tip).
std::string listedType(const std::string& transType) { return transType == "Return" ? "Credit" : transType; }

// The kinds a detail query asks for, written "Sale','Credit" (quoted inside a list); none: every
// kind.
std::vector<std::string> listedTypes(const std::string& text) {
    std::vector<std::string> types;
    // "Sale','Credit" splits at the comma into "Sale'" and "'Credit", and the quotes are stripped
    // to give Sale and Credit; empty pieces, as from ",," or a trailing comma, are dropped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string type = text.substr(at, end - at);
        type.erase(std::remove(type.begin(), type.end(), '\''), type.end());
        if (!type.empty()) types.push_back(type);
        // Past the last piece `at` goes beyond the text's size, which ends the loop.
        at = end + 1;
    }
    return types;
}

// The detail service's answer: the list document, escaped, as the text of a bare `string`.
std::string detailReply(const std::string& list) {
    // The list travels escaped as text, so a reader must unescape it and parse it again.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><string xmlns=\"urn:larch:details\">" + escape(list) +
           "</string>";
}

std::string reply(const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Response>" + children + "</Response>";
}

// result(12, "Declined") gives "<Result>12</Result><RespMSG>Declined</RespMSG>"; a Message element
// is added only when one is passed.
std::string result(int code, std::string_view respMsg, std::optional<std::string_view> message = {}) {
    std::string out = element("Result", std::to_string(code)) + element("RespMSG", respMsg);
    if (message) out += element("Message", *message);
    return out;
}

} // namespace

CardGateway::CardGateway() : CardGateway(Options()) {}

CardGateway::CardGateway(Options options)
    : options_(std::move(options)), server_(std::make_unique<simhttp::BoundedHttpServer>(options_.limits)),
      holds_(options_.hangSeconds), requests_(options_.requestsKept) {
    // Every POST, whatever its path, goes to handle, which filters the paths itself.
    server_->post([this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
}

// The book's contents replace what is kept in memory; its next reference is taken only when
// positive, so a fresh book keeps the current counter. From here on keepChange writes each change
// to it.
void CardGateway::keepIn(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    book_ = std::make_unique<ChargeBook>(folder);
    ChargeBook::Held held = book_->read();
    kept_ = std::move(held.kept);
    if (held.nextReference > 0) nextReference_ = held.nextReference;
}

CardGateway::~CardGateway() { stop(); }

int CardGateway::start(int port) {
    // Port 0 takes any free port; a failed bind to a named port gives -1, and either failure
    // throws.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("gatewaysim: cannot listen on 127.0.0.1:" + std::to_string(port));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would go unseen by it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

// The holds are stopped before the server and the listening thread is joined last; the destructor
// runs this too, and the joinable check keeps a second call from joining twice.
void CardGateway::stop() {
    holds_.stop();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string CardGateway::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CardGateway::script(const std::string& transType, Answer answer, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    // One answer is queued for a kind ("TrxDetail" for detail queries); handle takes one per
    // request of that kind.
    script_.then(transType, {answer, 1, std::move(text)});
}

void CardGateway::addHostTransaction(KeptTransaction transaction) {
    std::lock_guard lock(mutex_);
    // A time of 0 means unset and takes the process clock, so a test may leave it out.
    if (transaction.time == 0) transaction.time = nowSeconds();
    keepChange([&] { kept_.push_back(std::move(transaction)); });
}

void CardGateway::setHostTip(const std::string& reference, int64_t tipCents) {
    std::lock_guard lock(mutex_);
    keepChange([&] {
        if (KeptTransaction* kept = find(reference)) {
            // The tip is folded into the amount: amount 1100 with tip 100, set to 250, becomes
            // amount 1250. An unknown reference changes nothing, and then nothing is written.
            kept->amountCents += tipCents - kept->tipCents;
            kept->tipCents = tipCents;
        }
    });
}

void CardGateway::voidOnHost(const std::string& reference) {
    std::lock_guard lock(mutex_);
    keepChange([&] {
        if (KeptTransaction* kept = find(reference)) kept->voided = true;
    });
}

void CardGateway::setDetailError(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    detailError_ = std::move(text);
}

void CardGateway::setUsedInvoice(UsedInvoice answer) {
    std::lock_guard lock(mutex_);
    options_.usedInvoice = answer;
}

void CardGateway::onCarriedOut(std::function<void(const GatewayRequest&)> hook) {
    std::lock_guard lock(mutex_);
    carriedOut_ = std::move(hook);
}

// A copy taken under the lock, so callers do not race the server thread.
std::vector<KeptTransaction> CardGateway::kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

std::vector<GatewayRequest> CardGateway::requests() const {
    std::lock_guard lock(mutex_);
    return requests_.list();
}

size_t CardGateway::requestCount(const std::string& transType) const {
    std::lock_guard lock(mutex_);
    return requests_.count(transType);
}

// The pointer points into kept_ and is invalidated by the next push_back, so callers finish with
// it before adding an entry.
KeptTransaction* CardGateway::find(const std::string& reference) {
    auto it =
        std::find_if(kept_.begin(), kept_.end(), [&](const KeptTransaction& t) { return t.reference == reference; });
    return it == kept_.end() ? nullptr : &*it;
}

void CardGateway::release() { holds_.release(); }

size_t CardGateway::heldCount() const { return holds_.heldCount(); }

// What a request is counted as: its transaction type, or "TrxDetail" for a detail query.
std::string CardGateway::kindOf(const GatewayRequest& request) {
    return request.path == "/details" ? std::string("TrxDetail") : value(request.fields, "TransType");
}

void CardGateway::keep(GatewayRequest&& request) {
    std::lock_guard lock(mutex_);
    // The kind is read before the move, since argument order could otherwise let add receive a
    // moved-from request.
    const std::string kind = kindOf(request);
    requests_.add(kind, std::move(request));
}

void CardGateway::handle(const httplib::Request& request, httplib::Response& response) {
    // Each exit below hands `received` to keep exactly once, through answer or dropReply, so
    // refused and unknown-path requests are recorded too.
    GatewayRequest received{request.path, request.body, {}, 0};
    auto answer = [&](int status, const std::string& body, const char* type) {
        response.status = status;
        response.set_content(body, type);
        received.status = status;
        keep(std::move(received));
    };
    auto refuse = [&](const std::string& why) { answer(400, why, "text/plain"); };
    // The status line and headers go out, then the connection closes instead of the body.
    auto dropReply = [&] {
        response.status = 200;
        // With a length of 64 announced and a provider that fails at once, the connection closes
        // before any of the body is sent.
        response.set_content_provider(64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
        keep(std::move(received));
    };

    if (request.path != "/capture" && request.path != "/details") return answer(404, "Not found", "text/plain");
    if (request.get_header_value("Content-Type") != kFormType)
        return refuse("Content-Type must be " + std::string(kFormType));
    std::optional<std::map<std::string, std::string>> fields = readForm(request.body);
    if (!fields) return refuse("Malformed request");
    received.fields = *fields;
    const bool detail = request.path == "/details";
    const std::string transType = value(*fields, "TransType");
    // Detail queries skip this check because their TransType is a list of listed kinds.
    if (!detail && !kCardTypes.contains(transType)) return refuse("Unknown TransType");

    Scripted scripted;
    {
        std::lock_guard lock(mutex_);
        // The script is taken under the lock but acted on outside it, so a hang or hold does not
        // keep mutex_ from other requests or test calls.
        scripted = script_.take(detail ? "TrxDetail" : transType);
    }
    switch (scripted.answer) {
    case Answer::RefuseConnection:
    case Answer::Hang:
        if (scripted.answer == Answer::Hang) holds_.hang();
        return dropReply();
    // Once released, the request goes on exactly as an Approve.
    case Answer::ApproveWhenReleased: holds_.holdUntilReleased(); break;
    case Answer::BrokenPage: return answer(200, kBrokenPage, "text/xml");
    case Answer::ErrorPage: return answer(500, kErrorPage, "text/html");
    default: break;
    }

    std::optional<std::string> body;
    std::function<void(const GatewayRequest&)> carriedOut;
    {
        std::lock_guard lock(mutex_);
        // Credentials are compared under the lock, where options_ is also changed by
        // setUsedInvoice.
        const bool known =
            value(*fields, "UserName") == options_.user && value(*fields, "Password") == options_.password;
        // For detail queries a failed login comes first, then a scripted non-approving answer
        // becomes an Error element; for capture, a failed login answers Result 1 before any
        // scripted decline.
        if (detail && !known)
            body = detailReply("<RichDBDS>" + element("Error", "User authentication failed") + "</RichDBDS>");
        else if (detail && scripted.answer != Answer::Approve && scripted.answer != Answer::ApproveWhenReleased)
            body =
                detailReply("<RichDBDS>" + element("Error", scripted.text.value_or("Query refused")) + "</RichDBDS>");
        else if (detail) body = details(*fields);
        else if (!known) body = reply(result(1, "User authentication failed"));
        else body = carryOut(*fields, scripted);
        // The hook is copied under the lock and called after it is released, so a hook may call
        // the gateway's locking methods without deadlock.
        carriedOut = carriedOut_;
    }
    // What it could not keep it did not carry out: the sender is told as by a failing server.
    if (!body) return answer(500, kErrorPage, "text/html");
    if (carriedOut) carriedOut(received);
    // The change is kept and the hook has run, but the reply is dropped: the sender cannot tell it
    // was approved.
    if (scripted.answer == Answer::ApproveUnanswered) return dropReply();
    answer(200, *body, "text/xml");
}

// Scripted declines return before any field is read, so they keep nothing. Then sales and returns
// add an entry, CaptureAll settles the batch, and a Void or Adjustment changes the entry its PNRef
// names.
std::string CardGateway::card(const std::map<std::string, std::string>& fields, const Scripted& scripted) {
    switch (scripted.answer) {
    case Answer::DeclineMessage:
        return reply(result(12, "Declined", scripted.text.value_or("Card declined by the issuer")));
    case Answer::DeclineRespMsg: return reply(result(12, scripted.text.value_or("Declined")));
    case Answer::DeclineBare: return reply(element("Result", "12"));
    case Answer::PreviouslyVoided: return reply(result(1, "Declined", "Transaction previously voided"));
    case Answer::PreviouslySettled: return reply(result(1, "Declined", "Transaction previously settled"));
    case Answer::NothingToSettle: return reply(result(1015, "No Records To Settle"));
    default: break;
    }

    const std::string type = value(fields, "TransType");
    const std::string reference = value(fields, "PNRef");
    // A missing TipAmt counts as 0; one that cents cannot read is nullopt and later refused as
    // Invalid Amount.
    std::optional<int64_t> tip = fields.contains("TipAmt") ? cents(value(fields, "TipAmt")) : std::optional<int64_t>(0);
    if (type == "Sale" || type == "Return") {
        std::optional<int64_t> amount = cents(value(fields, "Amount"));
        if (!amount || *amount <= 0 || !tip) return reply(result(4, "Invalid Amount"));
        // An invoice number names one request of the open batch, whatever became of it.
        const std::string invoice = value(fields, "InvNum");
        std::optional<std::string> note;
        // An unsettled entry with this invoice, voided or declined alike, marks it used: with
        // UsedInvoice::Decline the request is declined, otherwise approved with the note as its
        // Message instead of "APPROVAL".
        if (!invoice.empty() && std::any_of(kept_.begin(), kept_.end(), [&](const KeptTransaction& t) {
                return !t.settled && t.invoice == invoice;
            }))
            note = "InvNum " + invoice + " already used in the open batch";
        if (note && options_.usedInvoice == UsedInvoice::Decline) return reply(result(1, "Declined", *note));
        // A partial approval names the amount it approved; the rest of the card is not charged.
        std::string approvedAmount;
        // The scripted text replaces the requested amount in what is kept and is echoed as Amount;
        // without text the full amount is approved.
        if (scripted.answer == Answer::ApprovePartial && scripted.text) {
            amount = cents(*scripted.text);
            if (!amount) return reply(result(4, "Invalid Amount"));
            approvedAmount = element("Amount", *scripted.text);
        }
        const std::string card = value(fields, "CardNum");
        // "4111111111111111" keeps "1111"; a card of four or fewer characters is kept whole.
        std::string lastFour = card.size() > 4 ? card.substr(card.size() - 4) : card;
        if (!card.empty() && !cardNumber(card))
            return reply(result(23, "Invalid Account Number", "Invalid card number"));
        // With neither card number nor MagData, only a Return whose PNRef names an unvoided Sale
        // goes on, taking that sale's last four digits.
        if (card.empty() && value(fields, "MagData").empty()) {
            // A return of an earlier sale goes by its reference: the money goes back to that card.
            if (type != "Return" || reference.empty()) return reply(result(23, "Invalid Account Number"));
            const KeptTransaction* original = find(reference);
            if (!original || original->transType != "Sale")
                return reply(result(19, "Original Transaction ID Not Found"));
            if (original->voided) return reply(result(1, "Declined", "Transaction previously voided"));
            lastFour = original->lastFour;
        }
        // The code uses the counter after its increment: with the counter at 7 the reference is
        // "P7" and the code "000008".
        std::string newReference = "P" + std::to_string(nextReference_++);
        char code[16];
        std::snprintf(code, sizeof code, "%06ld", nextReference_ % 1000000);
        kept_.push_back({newReference, invoice, type, *amount, *tip, false, false, true, nowSeconds(), code, lastFour});
        return reply(result(0, "Approved", note.value_or("APPROVAL")) + element("AuthCode", code) +
                     element("PNRef", newReference) + element("CVResult", "M") + approvedAmount);
    }
    if (type == "CaptureAll") {
        // Settling is refused only when no approved, unvoided, unsettled entry exists; otherwise
        // every entry, voided ones too, is marked settled, which frees their invoice numbers.
        bool open = std::any_of(kept_.begin(), kept_.end(),
                                [](const KeptTransaction& t) { return !t.settled && !t.voided && t.approved; });
        if (!open) return reply(result(1015, "No Records To Settle"));
        for (KeptTransaction& t : kept_) t.settled = true;
        return reply(result(0, "Approved"));
    }
    // Only Void and Adjustment get here. The voided check comes first, so an entry both voided and
    // settled reports it was voided.
    KeptTransaction* kept = find(reference);
    if (!kept) return reply(result(19, "Original Transaction ID Not Found"));
    if (kept->voided) return reply(result(1, "Declined", "Transaction previously voided"));
    if (kept->settled) return reply(result(1, "Declined", "Transaction previously settled"));
    if (type == "Void") {
        kept->voided = true;
        return reply(result(0, "Approved") + element("PNRef", reference));
    }
    // Adjustment: the tip replaces the previous one inside the amount.
    if (!tip) return reply(result(4, "Invalid Amount"));
    kept->amountCents += *tip - kept->tipCents;
    kept->tipCents = *tip;
    return reply(result(0, "Approved") + element("PNRef", reference));
}

std::optional<std::string> CardGateway::carryOut(const std::map<std::string, std::string>& fields,
                                                 const Scripted& scripted) {
    std::string body;
    // card runs inside keepChange, so a failed write undoes its changes and withholds its reply.
    if (!keepChange([&] { body = card(fields, scripted); })) return std::nullopt;
    return body;
}

// Without a book the change is simply made. With one, entries are compared by index against a
// snapshot: an appended sale gives changed = {n}, a CaptureAll every entry it settled. Nothing is
// written when neither the entries nor the counter moved; a failed write restores both.
bool CardGateway::keepChange(const std::function<void()>& change) {
    if (!book_) {
        change();
        return true;
    }
    const std::vector<KeptTransaction> before = kept_;
    const long nextBefore = nextReference_;
    change();
    std::vector<size_t> changed;
    for (size_t i = 0; i < kept_.size(); ++i)
        if (i >= before.size() || kept_[i] != before[i]) changed.push_back(i);
    if (changed.empty() && nextReference_ == nextBefore) return true;
    std::optional<std::string> failure = book_->write(kept_, changed, nextReference_);
    if (!failure) return true;
    std::fprintf(stderr, "gatewaysim: cannot keep a change, so it is not made: %s\n", failure->c_str());
    kept_ = before;
    nextReference_ = nextBefore;
    return false;
}

// Dates filter only when they parse and bound inclusively; the invoice must match exactly; kinds
// are compared with listed names, so "Credit" selects returns and "Return" selects nothing. Voided
// and adjusted entries stay listed with their flags.
std::string CardGateway::details(const std::map<std::string, std::string>& query) {
    const std::optional<int64_t> begin = utcTime(value(query, "BeginDt")), end = utcTime(value(query, "EndDt"));
    const std::string invoice = value(query, "invoiceId");
    const std::vector<std::string> types = listedTypes(value(query, "TransType"));
    std::string inner = "<RichDBDS>";
    for (const KeptTransaction& t : kept_) {
        const std::string listedAs = listedType(t.transType);
        if ((begin && t.time < *begin) || (end && t.time > *end) || (!invoice.empty() && t.invoice != invoice) ||
            (!types.empty() && std::find(types.begin(), types.end(), listedAs) == types.end()))
            continue;
        inner += "<TrxDetailCard>" + element("TRX_HD_Key", t.reference) + element("invoiceId", t.invoice) +
                 element("Trans_Type_ID", listedAs) + element("Auth_Amt_MN", money(t.amountCents)) +
                 element("Tip_Amt_MN", money(t.tipCents)) + element("Void_Flag_CH", t.voided ? "1" : "0") +
                 element("Settle_Flag_CH", t.settled ? "1" : "0") + element("Result", t.approved ? "0" : "12") +
                 element("Approval_Code_CH", t.approvalCode) + element("Acct_Num_CH", t.lastFour) + "</TrxDetailCard>";
    }
    // A set detail error is added after the entries, not in place of them.
    if (detailError_) inner += element("Error", *detailError_);
    inner += "</RichDBDS>";
    return detailReply(inner);
}

} // namespace tavlo::gatewaysim
