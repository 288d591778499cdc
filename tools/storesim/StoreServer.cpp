/*
 * Serves the store's HTTP POST requests on 127.0.0.1. Each request's envelope headers are checked,
 * its body is parsed, and the name of the root's first element becomes its kind, which picks a
 * handler from a fixed table (answerOther for any other kind). Around the handler, handle applies
 * the kind's fault plan and canned reply, replays answers to resent requests, and has the
 * DayKeeper keep what the handler changed before answering. Only then does it print the jobs the
 * handler queued, turning print failures into warnings. mutex_ guards the live day, faults, canned
 * replies, catalogue and settings, and start or run adds known tills to the catalogue before the
 * accept loop takes requests.
 */
#include "StoreServer.h"
#include "AnsweredRequests.h"
#include "BoundedHttpServer.h"
#include "LiveDay.h"
#include "OrderCards.h"
#include "StoreReplies.h"
#include "xml/XmlFields.h"

#include <httplib.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "xml/XmlHelper.h"
#include "xml/XmlStreamWriter.h"

namespace tavlo::storesim {

namespace {

// Error text for an ErrorElement fault set without its own text.
constexpr const char* kDefaultRefusal = "StoreServerException: The request was refused";
// Warning text for a Warning fault set without its own text.
constexpr const char* kDefaultWarning = "The request was taken with a warning";
// Error or warning text for the KeyMismatch and KeyMismatchWarning faults when they are set
// without text; both send the public key along with it.
constexpr const char* kKeyMismatchText = "KeyMismatchException: KeyMismatch, card data was encrypted with an old key";
// Body of a ServerErrorPage fault, sent as text/html with status 500 in place of any handler's
// answer.
constexpr const char* kErrorPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>"
    "<p>The request did not reach success: the server failed while handling it.</p></body></html>";

// Header names are stored lowercased, so received.headers can be looked up in lowercase whatever
// case the client sent; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The text of the store data's first `name` element ("" when it has none or an empty one): the
// stamps sit among the reply's first children, and the data is read as text, not parsed.
std::string stampOf(const std::string& data, const std::string& name) {
    // Only an exact tag matches: for "<menuDateUpdated>123</menuDateUpdated>" the result is "123",
    // but an open tag with attributes or spaces is not found and gives "".
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const size_t from = data.find(open);
    if (from == std::string::npos) return "";
    const size_t start = from + open.size(), end = data.find(close, start);
    return end == std::string::npos ? "" : data.substr(start, end - start);
}

// Whether a terminal that sent `sent` is up to date with the data stamped `stamp`: a stamp of
// milliseconds as late as the data's, or the very text.
bool upToDate(const std::string& sent, const std::string& stamp) {
    // Data without a stamp is never up to date, so such data is always sent in full.
    if (stamp.empty()) return false;
    if (sent == stamp) return true;
    // Only runs of 1 to 18 digits count as milliseconds, so stoll cannot overflow; signs, spaces
    // or dates make the text compare by equality only.
    auto millis = [](const std::string& text) -> std::optional<long long> {
        if (text.empty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoll(text);
    };
    const std::optional<long long> terminal = millis(sent), data = millis(stamp);
    // Example: sent "1700000000500" against stamp "1700000000000" is up to date; sent "17" against
    // "1700000000000" is not, and the data goes out in full.
    return terminal && data && *terminal >= *data;
}

// Sends the status line and headers, then closes the connection instead of the body.
void dropReply(httplib::Response& response) {
    response.status = 200;
    // A length of 64 is announced, but the provider writes nothing and returns false, so the
    // client sees the headers and then a body cut short.
    response.set_content_provider(64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
}

} // namespace

// Built once, on first use. Several kinds share a handler (cash in and cash out, noSale and
// preCashOutCashDrawer, open and close), which can tell them apart by Asked's kind.
const std::map<std::string, StoreServer::Handler>& StoreServer::handlers() {
    static const std::map<std::string, Handler> table{
        {"customerOrder", &StoreServer::takeOrder},
        {"getOrders", &StoreServer::listOrders},
        {"getOrder", &StoreServer::oneOrder},
        {"getOrderData", &StoreServer::orderData},
        {"cashInCashDrawer", &StoreServer::countDrawer},
        {"cashOutCashDrawer", &StoreServer::countDrawer},
        {"cashOutUser", &StoreServer::cashOutUser},
        {"noSale", &StoreServer::openDrawer},
        {"preCashOutCashDrawer", &StoreServer::openDrawer},
        {"getCustomers", &StoreServer::listCustomers},
        {"getStoreData", &StoreServer::checkStoreData},
        {"getPaymentRefs", &StoreServer::paymentRefs},
        {"getUsersNotCashedOut", &StoreServer::usersNotCashedOut},
        {"print", &StoreServer::printRequest},
        {"open", &StoreServer::openOrCloseDay},
        {"close", &StoreServer::openOrCloseDay},
    };
    return table;
}

std::string StoreServer::answerRequest(Asked& asked) {
    auto handler = handlers().find(asked.kind);
    // Calls the chosen member function on this server; any kind missing from the table goes to
    // answerOther.
    return (this->*(handler == handlers().end() ? &StoreServer::answerOther : handler->second))(asked);
}

StoreServer::StoreServer() : StoreServer(Options()) {}

StoreServer::StoreServer(Options options)
    : options_(std::move(options)), server_(std::make_unique<simhttp::BoundedHttpServer>(options_.limits)),
      holds_(options_.hangSeconds), live_(std::make_unique<LiveDay>(options_.requestsKept)),
      keeper_(std::make_unique<DayKeeper>(
          [this](const DayStore::Changes& changes) { return writeTaken(changes); },
          [this](std::vector<DayKeeper::Taken>& written, const std::optional<std::string>& failure) {
              // The keeper writes each batch of changes through writeTaken and reports what was
              // written, or the failure, to concludeTaken.
              concludeTaken(written, failure);
          })) {
    live_->dayOpen = options_.dayOpen;
    // Only POST is routed, and every POST goes to handle, whatever its path.
    server_->post([this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
}

StoreServer::~StoreServer() { stop(); }

int StoreServer::start(int port) {
    // Port 0 lets the system pick a free port, whose number is returned; a failed bind leaves
    // port_ at -1 or below, and the error message then names the port asked for.
    if (port == 0) port_ = server_->bind_to_any_port("127.0.0.1");
    else port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0) throw std::runtime_error("storesim: cannot listen on 127.0.0.1:" + std::to_string(port));
    // Before any request is accepted, tills from an earlier run get their terminals in the
    // catalogue, and tickets kept unprinted are printed.
    readTillsIntoCatalogue();
    printUnprintedTickets();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would go unseen by it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void StoreServer::run(int port) {
    if (!server_->bind_to_port("127.0.0.1", port))
        throw std::runtime_error("storesim: cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = port;
    readTillsIntoCatalogue();
    printUnprintedTickets();
    // Blocks the caller until stop is called from another thread.
    server_->listen_after_bind();
}

void StoreServer::stop() {
    holds_.stop();
    server_->stop();
    // thread_ exists only after start; the joinable check also lets the destructor call stop again
    // after an explicit stop.
    if (thread_.joinable()) thread_.join();
}

std::string StoreServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StoreServer::setStoreData(std::function<std::string(const StoreDataRequest&)> provider) {
    std::lock_guard lock(mutex_);
    storeData_ = std::move(provider);
}

void StoreServer::setStoreDataFile(const std::filesystem::path& file) {
    // The file is read afresh on every call, so edits show without a restart; a missing file
    // throws from wherever the provider is called, including handle after the request was kept.
    setStoreData([file](const StoreDataRequest&) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("storesim: cannot read " + file.string());
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    });
}

void StoreServer::setPublicKey(std::string base64) {
    std::lock_guard lock(mutex_);
    publicKey_ = std::move(base64);
}

void StoreServer::setReport(const std::string& name, std::vector<std::string> lines) {
    std::lock_guard lock(mutex_);
    live_->reports[name] = std::move(lines);
}

void StoreServer::setPaymentRefs(std::vector<std::string> refs) {
    std::lock_guard lock(mutex_);
    live_->paymentRefs = std::move(refs);
}

void StoreServer::setCardGateway(std::string url, std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    // The card charges are tied to the day store present now (null if none), so a later day_ is
    // not seen by them.
    cards_ =
        std::make_unique<OrderCards>(CardCharges(std::move(url), std::move(user), std::move(password)), day_.get());
}

void StoreServer::setCatalogue(StoreCatalogue catalogue) {
    std::unique_lock lock(mutex_);
    catalogue_ = std::move(catalogue);
    // The new catalogue has no till terminals yet, so each till is added again on its next
    // getStoreData or at start.
    live_->tillsInCatalogue.clear();
    if (!catalogue_->till) return;
    // The copy of the store keeps the day the server keeps: it is brought up to the work done on
    // the copy before (a copy kept from the last start holds it up to its last step, and does
    // only what came after), or opens the day the server starts with.
    TillStore& till = *catalogue_->till;
    const int64_t last = day_ ? day_->lastWork() : 0;
    // A copy ahead of the day's file is of another day (the file was removed or replaced).
    if (till.workDone() > last) till.startAfresh();
    // Replays the day's steps after the copy's own progress between beginReplay and endReplay.
    // Example: a copy that did 9 steps of a 12-step day replays the steps after 9; a copy at 15 is
    // first started afresh.
    std::vector<DayStore::Work> done = day_ ? day_->work(till.workDone()) : std::vector<DayStore::Work>();
    till.beginReplay();
    for (const DayStore::Work& step : done) applyTillWork(step);
    till.endReplay();
    // Only an empty day that the server starts open is opened here. The lock is released before
    // waiting on the keeper so that mutex_ is not held during the wait, and a failure to keep
    // throws.
    if (last == 0 && live_->dayOpen) {
        doTillWork({"open", "", std::to_string(Date::now().timeIntervalSince1970())});
        const int64_t ticket = takeChanges();
        lock.unlock();
        if (std::optional<std::string> failure = keeper_->waitUntilKept(ticket))
            throw std::runtime_error("storesim: cannot keep its day: " + *failure);
    }
}

bool StoreServer::dayOpen() const {
    std::lock_guard lock(mutex_);
    return live_->dayOpen;
}

void StoreServer::setUsersNotCashedOut(std::vector<std::string> userIds) {
    std::lock_guard lock(mutex_);
    live_->usersNotCashedOut = std::move(userIds);
}

void StoreServer::setCannedReply(const std::string& kind, std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    // A nullopt body removes the kind's canned reply, and the normal handler answers again.
    if (body) canned_[kind] = std::move(*body);
    else canned_.erase(kind);
}

void StoreServer::setFault(const std::string& kind, Fault fault, int times, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    // Negative counts are clamped to 0; set replaces the kind's plan, while thenFault below adds a
    // plan to follow it.
    faults_.set(kind, {fault, std::max(times, 0), std::move(text)});
}

void StoreServer::thenFault(const std::string& kind, Fault fault, int times, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    faults_.then(kind, {fault, std::max(times, 0), std::move(text)});
}

void StoreServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<std::string> StoreServer::order(const std::string& remoteId) const {
    std::lock_guard lock(mutex_);
    auto it = live_->orders.find(remoteId);
    if (it == live_->orders.end()) return std::nullopt;
    // Returns a copy of the order text taken under the lock, so the caller does not depend on
    // later changes.
    return it->second;
}

std::vector<std::string> StoreServer::orderRemoteIds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : live_->orders) ids.push_back(entry.first);
    return ids;
}

std::vector<std::string> StoreServer::records(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    auto it = live_->records.find(kind);
    if (it != live_->records.end())
        for (const auto& entry : it->second) out.push_back(entry.second);
    return out;
}

std::vector<ReceivedRequest> StoreServer::requests() const {
    std::lock_guard lock(mutex_);
    return live_->requests.list();
}

size_t StoreServer::requestCount(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    return live_->requests.count(kind);
}

// Checks run in order and the first failure is returned, e.g. a wrong store and a wrong password
// give "Unknown store". Values compare exactly, so "text/xml; charset=UTF-8" is refused.
std::optional<std::string> StoreServer::envelopeProblem(const httplib::Request& request) const {
    if (request.get_header_value("Content-Type") != "text/xml") return "Content-Type must be text/xml";
    if (!request.has_header("uid") || request.get_header_value("uid").empty()) return "No device identifier (uid)";
    if (request.get_header_value("store") != options_.storeId || request.get_header_value("from") != options_.storeId)
        return "Unknown store";
    if (request.get_header_value("authorization") != options_.password) return "Wrong password";
    return std::nullopt;
}

void StoreServer::release() { holds_.release(); }

size_t StoreServer::heldCount() const { return holds_.heldCount(); }

size_t StoreServer::waitingForRoom() const { return server_->waitingForRoom(); }

size_t StoreServer::bodyRoomTaken() const { return server_->bodyRoomTaken(); }

void StoreServer::handle(const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received;
    for (const auto& [name, value] : request.headers) received.headers.emplace(lower(name), value);
    // The body is copied only to be kept (a program keeps none): a large one is not in memory twice.
    if (live_->requests.keeps()) received.body = request.body;

    // A body that does not parse leaves what null, and the request is answered 400 after the
    // envelope check.
    XmlDocPtr doc = XmlHelper::parse(request.body);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNodePtr what = nullptr;
    // The kind is the root's first element child, whatever the root itself is named.
    for (xmlNodePtr c = root ? root->children : nullptr; c && !what; c = c->next)
        if (c->type == XML_ELEMENT_NODE) what = c;
    if (what) received.kind = reinterpret_cast<const char*>(what->name);

    // finish records the request with its status under the lock and moves received, so each path
    // calls it once.
    auto finish = [&](int status) {
        received.status = status;
        std::lock_guard lock(mutex_);
        const std::string kind = received.kind;
        live_->requests.add(kind, std::move(received));
    };
    auto answer = [&](int status, const std::string& body, const char* type = "text/xml") {
        response.status = status;
        response.set_content(body, type);
        finish(status);
    };

    if (std::optional<std::string> problem = envelopeProblem(request)) return answer(403, *problem, "text/plain");
    if (!what) return answer(400, "Not a request document", "text/plain");
    // Numbers the server could not count with are refused before anything is kept.
    if (std::optional<std::string> bad = badNumber(doc.get(), what))
        return answer(400, "Not a request document: " + *bad, "text/plain");
    const std::string kind = received.kind;
    // Held for the rest of handle, printing included.
    const std::unique_lock<std::mutex> recordsTurn = recordTurn(kind, what);

    FaultPlan plan;
    std::optional<std::string> canned;
    {
        std::lock_guard lock(mutex_);
        // Taking the plan uses up one of the fault's times.
        plan = faults_.take(kind);
        if (auto it = canned_.find(kind); it != canned_.end()) canned = it->second;
    }
    switch (plan.answer) {
    // Dropped connections are recorded with status 0, and nothing is kept for them.
    case Fault::RefuseConnection: dropReply(response); return finish(0);
    case Fault::Hang:
        holds_.hang();
        dropReply(response);
        return finish(0);
    // The request blocks until released, then carries on as a normal request.
    case Fault::HoldUntilReleased: holds_.holdUntilReleased(); break;
    case Fault::ServerErrorPage: return answer(500, kErrorPage, "text/html");
    case Fault::ErrorElement: return answer(200, reply(element("error", plan.text.value_or(kDefaultRefusal))));
    default: break;
    }
    if (plan.answer == Fault::KeyMismatch) {
        std::string key;
        {
            std::lock_guard lock(mutex_);
            key = publicKey_;
        }
        // No handler runs; the answer carries the public key set on the server.
        return answer(200, reply(element("error", plan.text.value_or(kKeyMismatchText)) + element("publicKey", key)));
    }
    // A canned reply wins over replaying a resend and over the handler, and nothing is kept.
    if (canned) return answer(200, *canned);
    // A resent request gets the answer noted earlier for it instead of being handled twice.
    if (std::optional<std::string> again = answerToResend(kind, what, request.body)) return answer(200, *again);

    const std::string device = request.get_header_value("uid");
    std::optional<std::string> whole; // a reply of its own, in place of the usual one
    OrderSend send;
    // The order's card work runs before the lock is taken; its ledger comes back in send.
    if (kind == "customerOrder") whole = sendOrder(doc.get(), what, device, send);
    // close settles only without a fault, and a refusal from drawersCashedIn skips settle.
    if (kind == "close" && plan.answer == Fault::None) {
        whole = drawersCashedIn();
        if (!whole) whole = settle();
    }
    if (whole) return answer(200, *whole);
    std::string children;
    std::function<std::string(const StoreDataRequest&)> storeData;
    std::vector<StorePrinters::Job> jobs;
    std::vector<SlipLayout> slips;
    StoreDataRequest ask;
    bool newTill = false;
    int64_t ticket = 0;
    std::optional<std::string> unread; // the refusal of a request while the day cannot be read
    std::exception_ptr thrown;
    std::string head = element("success", "OK");
    if (plan.answer == Fault::Warning) head += element("warning", plan.text.value_or(kDefaultWarning));
    // The head before printing, used later to tell whether print warnings changed the answer.
    const std::string headTaken = head;
    {
        std::lock_guard lock(mutex_);
        storeData = storeData_;
        unread = dayNotRead();
        // The request's changes are its own: what its handler made before it threw is dropped.
        if (!unread) try {
                Asked asked{kind, device, doc.get(), what, whole, jobs};
                // The request's unwritten changes start from the card ledger, so both are kept
                // together.
                live_->unwritten = send.ledger;
                children = answerRequest(asked);
                if (!whole) noteAnswer(kind, what, request.body, reply(head + children));
                if (plan.answer == Fault::HandlerThrows) throw std::runtime_error("storesim: the handler failed");
                if (kind == "getStoreData" && storeData) {
                    ask = {childText(doc.get(), what, "storeDateUpdated"),
                           childText(doc.get(), what, "menuDateUpdated"),
                           XmlHelper::getAttributeValue(what, "terminalId"),
                           request.has_header("association")
                               ? std::optional<std::string>(request.get_header_value("association"))
                               : std::nullopt,
                           device};
                    // tillOf may number a new device, and that number is kept with the request.
                    ask.till = tillOf(device);
                    newTill = catalogue_ && !live_->tillsInCatalogue.contains(ask.till);
                }
                // The ticket names this request's changes for keepTaken below.
                ticket = takeChanges();
                slips = std::move(live_->slipsAfterWork);
                live_->slipsAfterWork.clear();
            } catch (...) {
                thrown = std::current_exception();
                dropUnwritten();
            }
    }
    // What the card work changed stays kept whatever came after it.
    if (thrown) {
        // After a throw only the card ledger is kept; 500 is recorded and the exception goes back
        // to the HTTP server.
        keepAlone(std::move(send.ledger));
        finish(500);
        std::rethrow_exception(thrown);
    }
    if (unread) {
        keepAlone(std::move(send.ledger));
        return answer(200, *unread);
    }
    // Nothing is answered before what it changed, and what it saw, is kept.
    if (std::optional<std::string> failure = keepTaken(ticket, slips, jobs)) {
        // Nothing is printed for a request whose changes were not kept.
        jobs.clear();
        return answer(200, reply(element("error", "The store server could not keep the request (" + *failure + ")")));
    }
    if (kind == "getStoreData" && storeData) {
        // The provider runs outside the lock, so slow store data does not hold up other requests.
        std::string data = storeData(ask);
        if (newTill) {
            // The store's printers and drawers serve the new till as they serve the others.
            std::lock_guard lock(mutex_);
            catalogue_->addTerminals(data);
            live_->tillsInCatalogue.insert(ask.till);
        }
        // A terminal that is up to date gets only the stamps; otherwise the whole data.
        whole = changedSince(ask, std::move(data));
    }
    if (whole) return answer(200, *whole);

    for (const std::string& warning : send.warnings) head += element("warning", warning);
    // The request is kept but nothing is printed and no answer is sent.
    if (plan.answer == Fault::StopBeforePrinting) {
        dropReply(response);
        return finish(0);
    }
    for (const StorePrinters::Job& job : jobs) {
        // Jobs print one after another; a job's printed callback runs only when the job is done
        // with, even if it also reported a failure.
        const StorePrinters::Printed printed = StorePrinters::print(job);
        if (printed.failure) head += element("warning", *printed.failure);
        if (printed.done && job.printed) job.printed();
    }
    // When printing added warnings, the stored answer is replaced, so a resend sees the same
    // warnings.
    if (head != headTaken) rememberAnswer(kind, what, request.body, reply(head + children));
    if (plan.answer == Fault::KeyMismatchWarning) {
        std::lock_guard lock(mutex_);
        // Replaces the whole head, so the answer loses its success element and any warnings.
        head = element("warning", plan.text.value_or(kKeyMismatchText)) + element("publicKey", publicKey_);
    }
    // Printing and keeping have already happened; only the answer is lost.
    if (plan.answer == Fault::DropReply) {
        dropReply(response);
        return finish(0);
    }
    // The order list says whether the store's day is open.
    std::string attributes;
    // dayOpen takes mutex_ itself, which is not held here.
    if (kind == "getOrders") attributes = std::string(" isOpen=\"") + (dayOpen() ? "true" : "false") + "\"";
    answer(200, reply(head + children, attributes));
}

std::shared_ptr<std::mutex> StoreServer::sendLock(const std::string& remoteId) {
    std::lock_guard lock(mutex_);
    // One mutex per remoteId, made on first use and not removed here; the shared_ptr keeps it
    // alive for a sender still holding it.
    std::shared_ptr<std::mutex>& turn = live_->sends[remoteId];
    if (!turn) turn = std::make_shared<std::mutex>();
    return turn;
}

// The count of waiting senders is raised before blocking on the turn, without holding mutex_, so
// other requests proceed and the count can be read meanwhile.
void StoreServer::waitForTurn(std::unique_lock<std::mutex>& sending, std::mutex& turn) {
    {
        std::lock_guard lock(mutex_);
        ++live_->sendsWaiting;
    }
    sending = std::unique_lock(turn);
    std::lock_guard lock(mutex_);
    --live_->sendsWaiting;
}

size_t StoreServer::sendsWaiting() const {
    std::lock_guard lock(mutex_);
    return live_->sendsWaiting;
}

int StoreServer::tillOf(const std::string& device) {
    if (auto known = live_->tills.find(device); known != live_->tills.end()) return known->second;
    // New devices get the next number after those known: with two known tills the third device
    // gets 3. The number goes into the unwritten changes, not into live_->tills here.
    const int till = static_cast<int>(live_->tills.size()) + 1;
    live_->unwritten.put("till", device, std::to_string(till));
    return till;
}

void StoreServer::readTillsIntoCatalogue() {
    std::lock_guard lock(mutex_);
    if (!catalogue_ || !storeData_) return;
    // Tills known from the kept day but not yet in the catalogue ask the store data with only
    // device and till set, so no stamps are sent and the full data is returned.
    for (const auto& [device, till] : live_->tills) {
        if (live_->tillsInCatalogue.contains(till)) continue;
        StoreDataRequest asked;
        asked.deviceId = device;
        asked.till = till;
        catalogue_->addTerminals(storeData_(asked));
        live_->tillsInCatalogue.insert(till);
    }
}

std::string StoreServer::changedSince(const StoreDataRequest& asked, std::string data) {
    const std::string store = stampOf(data, "storeDateUpdated"), menu = stampOf(data, "menuDateUpdated");
    // Either stamp being out of date sends the whole data, e.g. a current store stamp with an
    // older menu stamp still sends everything.
    if (!upToDate(asked.storeDateUpdated, store) || !upToDate(asked.menuDateUpdated, menu)) return data;
    return reply(element("success", "OK") + element("storeDateUpdated", store) + element("menuDateUpdated", menu));
}

} // namespace tavlo::storesim
