#include "StoreServer.h"
#include "AnsweredRequests.h"
#include "BoundedHttpServer.h"
#include "ElementText.h"
#include "OrderCards.h"
#include "OrderMerge.h"
#include "TillStore.h"
#include "xml/XmlFields.h"

#include <httplib.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "xml/XmlHelper.h"
#include "xml/XmlStreamWriter.h"

namespace tavlo::storesim {

namespace {

constexpr const char* kDefaultRefusal = "StoreServerException: The request was refused";
constexpr const char* kDefaultWarning = "The request was taken with a warning";
constexpr const char* kKeyMismatchText = "KeyMismatchException: KeyMismatch, card data was encrypted with an old key";
constexpr const char* kOrderChangedText =
    "The order was changed on another terminal since this copy of it was read: nothing of this send was kept";
constexpr const char* kErrorPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>"
    "<p>The request did not reach success: the server failed while handling it.</p></body></html>";

std::string escape(std::string_view text) { return XmlStreamWriter::escape(text); }

std::string element(const std::string& name, std::string_view text) {
    return "<" + name + ">" + escape(text) + "</" + name + ">";
}

bool hasElementChildren(xmlNodePtr node) {
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An order's summary: its element renamed, without the children that hold elements of their own.
std::string summaryOf(const std::string& orderXml) {
    XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
    xmlNodePtr summary = xmlDocGetRootElement(orderDoc.get());
    if (!summary) return ""; // an element that does not read back on its own (an undeclared prefix)
    xmlNodeSetName(summary, reinterpret_cast<const xmlChar*>("orderSummary"));
    for (xmlNodePtr c = summary->children; c;) {
        xmlNodePtr next = c->next;
        if (c->type == XML_ELEMENT_NODE && hasElementChildren(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    return elementXml(orderDoc.get(), summary);
}

// What a record is kept under: its remoteId, else its own id (a cash record has only that).
std::optional<std::string> recordKey(xmlNodePtr record) {
    std::optional<std::string> remoteId = XmlHelper::getAttributeValue(record, "remoteId");
    if (remoteId) return remoteId;
    std::optional<std::string> id = XmlHelper::getAttributeValue(record, "id");
    if (id && !id->empty() && *id != "-1") return id;
    return std::nullopt;
}

// A reply body: the declaration and the `tavloReply` root (with the given attributes) around the
// given children.
std::string reply(const std::string& children, const std::string& attributes = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloReply" + attributes + ">" + children + "</tavloReply>";
}

// The tender an order document's payment `type` names for a payment-reference request's type.
std::optional<std::string> tenderLabel(const std::string& paymentType) {
    if (paymentType == "2") return "credit";
    if (paymentType == "10") return "creditAuthOnly";
    return std::nullopt;
}

// The text of the store data's first `name` element ("" when it has none or an empty one): the
// stamps sit among the reply's first children, and the data is read as text, not parsed.
std::string stampOf(const std::string& data, const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const size_t from = data.find(open);
    if (from == std::string::npos) return "";
    const size_t start = from + open.size(), end = data.find(close, start);
    return end == std::string::npos ? "" : data.substr(start, end - start);
}

// Whether a terminal that sent `sent` holds what the data stamped `stamp` holds: a stamp of
// milliseconds as late as the data's, or the very text.
bool holds(const std::string& sent, const std::string& stamp) {
    if (stamp.empty()) return false;
    if (sent == stamp) return true;
    auto millis = [](const std::string& text) -> std::optional<long long> {
        if (text.empty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoll(text);
    };
    const std::optional<long long> terminal = millis(sent), data = millis(stamp);
    return terminal && data && *terminal >= *data;
}

void removeChildren(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr node : XmlHelper::getChildRun(parent, name)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
}

// The cents of a drawer's count: each breakdown's amount times its count, added up; nil when the
// sum is beyond what a number holds.
std::optional<long> countedCash(xmlDocPtr doc, xmlNodePtr what, const char* breakdown) {
    long cents = 0;
    for (xmlNodePtr count : XmlHelper::getChildRun(what, breakdown)) {
        long each = 0;
        if (__builtin_mul_overflow(childNumber(doc, count, "amount"), childNumber(doc, count, "count"), &each) ||
            __builtin_add_overflow(cents, each, &cents))
            return std::nullopt;
    }
    // The drawer's records keep an amount as the till does, in 32 bits.
    if (cents > std::numeric_limits<int32_t>::max() || cents < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return cents;
}

// Sends the status line and headers, then closes the connection instead of the body.
void dropReply(httplib::Response& response) {
    response.status = 200;
    response.set_content_provider(64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
}

} // namespace

struct StoreServer::Held {
    // A card payment of the open day: its tender label and its reference at the card host.
    struct CardPayment {
        std::string type;
        std::string reference;
    };

    std::map<std::string, std::string> orders; // remoteId -> customerOrder element
    std::map<std::string, long> orderIds;
    std::map<std::string, std::string> orderSenders; // remoteId -> the device whose send made the copy held
    long nextOrderId = 1001;
    std::map<std::string, std::map<std::string, std::string>> records; // kind -> remoteId -> element
    std::map<std::string, std::vector<std::string>> reports;
    std::optional<std::vector<std::string>> paymentRefs; // given by the test, in place of the day's
    std::map<std::string, CardPayment> dayCardPayments;  // payment remoteId -> what it holds
    bool dayOpen = true;
    std::map<std::string, long> announced;   // line remoteId -> the units the kitchen has
    std::map<std::string, std::string> cash; // the drawers' cashInOut records by id
    long nextCashId = 1;
    std::optional<std::vector<std::string>> usersNotCashedOut; // given by the test, in place of the day's
    std::set<std::string> cashedOutUsers;                      // of the open day
    std::map<std::string, int> tills;                          // device -> its till's number
    std::set<int> tillsInCatalogue;                            // the tills whose terminal the catalogue has read
    // What the request being answered changed, to be kept, and the copy's work it asks.
    DayStore::Changes changes;
    std::vector<DayStore::Work> tillWork;
    // Slips laid out from the store's copy once the request's work is done on it.
    std::vector<std::function<void(std::vector<StorePrinters::Job>&)>> slipsAfterWork;
    std::map<std::string, std::shared_ptr<std::mutex>> sends; // order remoteId -> its sends' turn
    size_t sendsWaiting = 0;                                  // for their turn
    simhttp::AnsweredRequests<ReceivedRequest> requests;

    explicit Held(size_t requestsKept) : requests(requestsKept) {}
};

StoreServer::StoreServer() : StoreServer(Options()) {}

StoreServer::StoreServer(Options options)
    : options_(std::move(options)), server_(std::make_unique<simhttp::BoundedHttpServer>(options_.limits)),
      held_(std::make_unique<Held>(options_.requestsKept)) {
    held_->dayOpen = options_.dayOpen;
    server_->post([this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
}

StoreServer::~StoreServer() { stop(); }

int StoreServer::start(int port) {
    if (port == 0) port_ = server_->bind_to_any_port("127.0.0.1");
    else port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0) throw std::runtime_error("storesim: cannot listen on 127.0.0.1:" + std::to_string(port));
    readTillsIntoCatalogue();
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
    server_->listen_after_bind();
}

void StoreServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string StoreServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StoreServer::setStoreData(std::function<std::string(const StoreDataRequest&)> provider) {
    std::lock_guard lock(mutex_);
    storeData_ = std::move(provider);
}

void StoreServer::setStoreDataFile(const std::filesystem::path& file) {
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
    held_->reports[name] = std::move(lines);
}

void StoreServer::setPaymentRefs(std::vector<std::string> refs) {
    std::lock_guard lock(mutex_);
    held_->paymentRefs = std::move(refs);
}

void StoreServer::setCardGateway(std::string url, std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    cards_ =
        std::make_unique<OrderCards>(CardCharges(std::move(url), std::move(user), std::move(password)), day_.get());
}

void StoreServer::setCatalogue(StoreCatalogue catalogue) {
    std::lock_guard lock(mutex_);
    catalogue_ = std::move(catalogue);
    held_->tillsInCatalogue.clear();
    if (!catalogue_->till) return;
    // The copy of the store keeps the day the server keeps: it is brought up to the work done on
    // the copy before, or opens the day the server starts with.
    std::vector<DayStore::Work> done = day_ ? day_->work() : std::vector<DayStore::Work>();
    catalogue_->till->beginReplay();
    for (const DayStore::Work& step : done) applyTillWork(step);
    catalogue_->till->endReplay();
    if (done.empty() && held_->dayOpen) {
        doTillWork({"open", "", std::to_string(Date::now().timeIntervalSince1970())});
        if (std::optional<std::string> failure = keepDay())
            throw std::runtime_error("storesim: cannot keep its day: " + *failure);
    }
}

bool StoreServer::dayOpen() const {
    std::lock_guard lock(mutex_);
    return held_->dayOpen;
}

void StoreServer::setUsersNotCashedOut(std::vector<std::string> userIds) {
    std::lock_guard lock(mutex_);
    held_->usersNotCashedOut = std::move(userIds);
}

void StoreServer::setCannedReply(const std::string& kind, std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    if (body) canned_[kind] = std::move(*body);
    else canned_.erase(kind);
}

void StoreServer::setFault(const std::string& kind, Fault fault, int times, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    faults_[kind] = {FaultPlan{fault, std::max(times, 0), std::move(text)}};
}

void StoreServer::thenFault(const std::string& kind, Fault fault, int times, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    faults_[kind].push_back(FaultPlan{fault, std::max(times, 0), std::move(text)});
}

void StoreServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<std::string> StoreServer::order(const std::string& remoteId) const {
    std::lock_guard lock(mutex_);
    auto it = held_->orders.find(remoteId);
    if (it == held_->orders.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> StoreServer::orderRemoteIds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : held_->orders) ids.push_back(entry.first);
    return ids;
}

std::vector<std::string> StoreServer::records(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    auto it = held_->records.find(kind);
    if (it != held_->records.end())
        for (const auto& entry : it->second) out.push_back(entry.second);
    return out;
}

std::vector<ReceivedRequest> StoreServer::requests() const {
    std::lock_guard lock(mutex_);
    return held_->requests.list();
}

size_t StoreServer::requestCount(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    return held_->requests.count(kind);
}

StoreServer::FaultPlan StoreServer::takeFault(const std::string& kind) {
    auto it = faults_.find(kind);
    if (it == faults_.end() || it->second.empty()) return {};
    FaultPlan plan = it->second.front();
    if (plan.remaining > 0 && --it->second.front().remaining == 0) {
        it->second.pop_front();
        if (it->second.empty()) faults_.erase(it);
    }
    return plan;
}

std::optional<std::string> StoreServer::envelopeProblem(const httplib::Request& request) const {
    if (request.get_header_value("Content-Type") != "text/xml") return "Content-Type must be text/xml";
    if (!request.has_header("uid") || request.get_header_value("uid").empty()) return "No device identifier (uid)";
    if (request.get_header_value("store") != options_.storeId || request.get_header_value("from") != options_.storeId)
        return "Unknown store";
    if (request.get_header_value("authorization") != options_.password) return "Wrong password";
    return std::nullopt;
}

void StoreServer::hang() {
    std::unique_lock lock(mutex_);
    stopping_.wait_for(lock, std::chrono::duration<double>(options_.hangSeconds), [this] { return stopped_; });
}

void StoreServer::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    stopping_.notify_all();
}

size_t StoreServer::heldCount() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

void StoreServer::holdUntilReleased() {
    std::unique_lock lock(mutex_);
    const long seen = releases_;
    ++holding_;
    stopping_.wait_for(lock, std::chrono::duration<double>(options_.hangSeconds),
                       [this, seen] { return stopped_ || releases_ != seen; });
    --holding_;
}

void StoreServer::handle(const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received;
    for (const auto& [name, value] : request.headers) received.headers.emplace(lower(name), value);
    received.body = request.body;

    XmlDocPtr doc = XmlHelper::parse(request.body);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    xmlNodePtr what = nullptr;
    for (xmlNodePtr c = root ? root->children : nullptr; c && !what; c = c->next)
        if (c->type == XML_ELEMENT_NODE) what = c;
    if (what) received.kind = reinterpret_cast<const char*>(what->name);

    auto finish = [&](int status) {
        received.status = status;
        std::lock_guard lock(mutex_);
        const std::string kind = received.kind;
        held_->requests.add(kind, std::move(received));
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

    FaultPlan plan;
    std::optional<std::string> canned;
    {
        std::lock_guard lock(mutex_);
        plan = takeFault(kind);
        if (auto it = canned_.find(kind); it != canned_.end()) canned = it->second;
    }
    switch (plan.fault) {
    case Fault::RefuseConnection: dropReply(response); return finish(0);
    case Fault::Hang:
        hang();
        dropReply(response);
        return finish(0);
    case Fault::HoldUntilReleased: holdUntilReleased(); break;
    case Fault::ServerErrorPage: return answer(500, kErrorPage, "text/html");
    case Fault::ErrorElement: return answer(200, reply(element("error", plan.text.value_or(kDefaultRefusal))));
    default: break;
    }
    if (plan.fault == Fault::KeyMismatch) {
        std::string key;
        {
            std::lock_guard lock(mutex_);
            key = publicKey_;
        }
        return answer(200, reply(element("error", plan.text.value_or(kKeyMismatchText)) + element("publicKey", key)));
    }
    if (canned) return answer(200, *canned);

    std::string children;
    std::optional<std::string> whole; // a reply of its own, in place of the usual one
    std::vector<std::string> warnings;
    // One send of an order at a time, from its check against the copy kept and its card work to
    // what it prints, in the order the sends came; the sends of other orders go on meanwhile.
    std::unique_lock<std::mutex> sending;
    if (kind == "customerOrder") {
        std::shared_ptr<std::mutex> turn = sendLock(XmlHelper::getAttributeValue(what, "remoteId").value_or(""));
        waitForTurn(sending, *turn);
    }
    if (kind == "customerOrder") whole = olderCopy(doc.get(), what);
    if (kind == "customerOrder" && !whole) whole = unstampedCopy(what, request.get_header_value("uid"));
    // A resend of a payment whose first send went on here after its terminal gave up waiting is
    // no change from another terminal: it is answered as that send was.
    if (kind == "customerOrder" && whole)
        if (std::optional<std::string> resent = resentPayment(doc.get(), what)) whole = resent;
    if (kind == "customerOrder" && !whole) whole = charge(doc.get(), what, warnings);
    if (kind == "close" && plan.fault == Fault::None) whole = settle();
    if (whole) return answer(200, *whole);
    std::function<std::string(const StoreDataRequest&)> storeData;
    std::vector<StorePrinters::Job> jobs;
    {
        std::lock_guard lock(mutex_);
        storeData = storeData_;
        children = keep(kind, request.get_header_value("uid"), doc.get(), what, whole, jobs);
        // Nothing is answered before what it changed is kept.
        if (std::optional<std::string> failure = keepDay()) {
            whole = reply(element("error", "The store server could not keep the request (" + *failure + ")"));
            jobs.clear();
        } else {
            for (const auto& layOut : held_->slipsAfterWork) layOut(jobs);
        }
        held_->slipsAfterWork.clear();
    }
    if (kind == "getStoreData" && storeData) {
        StoreDataRequest ask{
            childText(doc.get(), what, "storeDateUpdated"), childText(doc.get(), what, "menuDateUpdated"),
            XmlHelper::getAttributeValue(what, "terminalId"),
            request.has_header("association") ? std::optional<std::string>(request.get_header_value("association"))
                                              : std::nullopt,
            request.get_header_value("uid")};
        bool newTill = false;
        {
            std::lock_guard lock(mutex_);
            ask.till = tillOf(ask.deviceId);
            newTill = catalogue_ && !held_->tillsInCatalogue.contains(ask.till);
            if (std::optional<std::string> failure = keepDay())
                return answer(
                    200, reply(element("error", "The store server could not keep the request (" + *failure + ")")));
        }
        std::string data = storeData(ask);
        if (newTill) {
            // The store's printers and drawers serve the new till as they serve the others.
            std::lock_guard lock(mutex_);
            catalogue_->addTerminals(data);
            held_->tillsInCatalogue.insert(ask.till);
        }
        whole = changedSince(ask, std::move(data));
    }
    if (whole) return answer(200, *whole);

    std::string head = element("success", "OK");
    if (plan.fault == Fault::Warning) head += element("warning", plan.text.value_or(kDefaultWarning));
    for (const std::string& warning : warnings) head += element("warning", warning);
    for (const StorePrinters::Job& job : jobs)
        if (std::optional<std::string> failure = StorePrinters::print(job)) head += element("warning", *failure);
    if (plan.fault == Fault::KeyMismatchWarning) {
        std::lock_guard lock(mutex_);
        head = element("warning", plan.text.value_or(kKeyMismatchText)) + element("publicKey", publicKey_);
    }
    if (plan.fault == Fault::DropReply) {
        dropReply(response);
        return finish(0);
    }
    // The order list says whether the store's day is open.
    std::string attributes;
    if (kind == "getOrders") attributes = std::string(" isOpen=\"") + (dayOpen() ? "true" : "false") + "\"";
    answer(200, reply(head + children, attributes));
}

std::shared_ptr<std::mutex> StoreServer::sendLock(const std::string& remoteId) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<std::mutex>& turn = held_->sends[remoteId];
    if (!turn) turn = std::make_shared<std::mutex>();
    return turn;
}

void StoreServer::waitForTurn(std::unique_lock<std::mutex>& sending, std::mutex& turn) {
    {
        std::lock_guard lock(mutex_);
        ++held_->sendsWaiting;
    }
    sending = std::unique_lock(turn);
    std::lock_guard lock(mutex_);
    --held_->sendsWaiting;
}

size_t StoreServer::sendsWaiting() const {
    std::lock_guard lock(mutex_);
    return held_->sendsWaiting;
}

int StoreServer::tillOf(const std::string& device) {
    auto [till, added] = held_->tills.emplace(device, static_cast<int>(held_->tills.size()) + 1);
    if (added) held_->changes.put("till", device, std::to_string(till->second));
    return till->second;
}

void StoreServer::keepDayIn(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (cards_ || catalogue_)
        throw std::logic_error("storesim: the day's folder comes before the gateway and catalogue");
    day_ = std::make_unique<DayStore>(folder);
    Held& h = *held_;
    h.orders = day_->all("order");
    for (const auto& [remoteId, id] : day_->all("orderId")) h.orderIds[remoteId] = std::stol(id);
    h.orderSenders = day_->all("orderSender");
    for (const auto& [key, record] : day_->all("record")) {
        std::vector<std::string> kindAndKey = DayStore::split(key);
        if (kindAndKey.size() == 2) h.records[kindAndKey[0]][kindAndKey[1]] = record;
    }
    for (const auto& [paymentId, value] : day_->all("cardPayment")) {
        std::vector<std::string> fields = DayStore::split(value);
        if (fields.size() == 2) h.dayCardPayments[paymentId] = {fields[0], fields[1]};
    }
    for (const auto& [line, units] : day_->all("announced")) h.announced[line] = std::stol(units);
    h.cash = day_->all("cash");
    for (const auto& [user, ignored] : day_->all("cashedOutUser")) h.cashedOutUsers.insert(user);
    for (const auto& [device, till] : day_->all("till")) h.tills[device] = std::stoi(till);
    std::map<std::string, std::string> counters = day_->all("counter");
    if (auto next = counters.find("nextOrderId"); next != counters.end()) h.nextOrderId = std::stol(next->second);
    if (auto next = counters.find("nextCashId"); next != counters.end()) h.nextCashId = std::stol(next->second);
    if (auto open = counters.find("dayOpen"); open != counters.end()) h.dayOpen = open->second == "1";
}

void StoreServer::readTillsIntoCatalogue() {
    std::lock_guard lock(mutex_);
    if (!catalogue_ || !storeData_) return;
    for (const auto& [device, till] : held_->tills) {
        if (held_->tillsInCatalogue.contains(till)) continue;
        StoreDataRequest asked;
        asked.deviceId = device;
        asked.till = till;
        catalogue_->addTerminals(storeData_(asked));
        held_->tillsInCatalogue.insert(till);
    }
}

void StoreServer::doTillWork(DayStore::Work step) {
    if (!catalogue_ || !catalogue_->till) return;
    held_->changes.work(step);
    held_->tillWork.push_back(std::move(step));
}

void StoreServer::applyTillWork(const DayStore::Work& step) {
    TillStore& till = *catalogue_->till;
    std::vector<std::string> fields = DayStore::split(step.value);
    auto time = [](const std::string& seconds) { return Date(std::stod(seconds)); };
    auto count = [&] {
        return TillStore::DrawerCount{fields[0], fields[1], fields[2], static_cast<int32_t>(std::stol(fields[3])),
                                      time(fields[4])};
    };
    if (step.kind == "order") till.keepOrder(step.value);
    else if (step.kind == "open") till.openDay(time(step.value));
    else if (step.kind == "close") till.closeDay(time(step.value));
    else if (step.kind == "cashIn" && fields.size() == 5) till.keepCashIn(step.key, count());
    else if (step.kind == "cashOut" && fields.size() == 6) till.keepCashOut(count(), std::stoi(fields[5]));
    else if (step.kind == "userCashOut" && fields.size() == 5) till.keepUserCashOut(step.key, count());
}

std::optional<std::string> StoreServer::keepDay() {
    Held& h = *held_;
    std::optional<std::string> failure;
    if (day_ && !h.changes.empty()) {
        h.changes.put("counter", "nextOrderId", std::to_string(h.nextOrderId));
        h.changes.put("counter", "nextCashId", std::to_string(h.nextCashId));
        h.changes.put("counter", "dayOpen", h.dayOpen ? "1" : "0");
        failure = day_->write(h.changes);
    }
    h.changes = {};
    if (!failure)
        for (const DayStore::Work& step : h.tillWork) applyTillWork(step);
    h.tillWork.clear();
    return failure;
}

std::string StoreServer::changedSince(const StoreDataRequest& asked, std::string data) {
    const std::string store = stampOf(data, "storeDateUpdated"), menu = stampOf(data, "menuDateUpdated");
    if (!holds(asked.storeDateUpdated, store) || !holds(asked.menuDateUpdated, menu)) return data;
    return reply(element("success", "OK") + element("storeDateUpdated", store) + element("menuDateUpdated", menu));
}

std::string StoreServer::keep(const std::string& kind, const std::string& device, xmlDocPtr doc, xmlNodePtr what,
                              std::optional<std::string>& whole, std::vector<StorePrinters::Job>& jobs) {
    Held& h = *held_;
    std::string children;
    if (kind == "customerOrder") {
        std::optional<std::string> remoteId = XmlHelper::getAttributeValue(what, "remoteId");
        if (!remoteId || remoteId->empty()) {
            whole = reply(element("error", "Order without a remoteId"));
            return "";
        }
        keepOrder(*remoteId, device, doc, what, jobs);
        return summaryOf(h.orders[*remoteId]);
    }
    if (kind == "getOrders") {
        bool openOnly = XmlHelper::getAttributeValue(what, "openOnly").value_or("") == "true";
        std::optional<std::string> area = XmlHelper::getNodeValue(doc, what, "areaLocationId");
        for (const auto& [id, orderXml] : h.orders) {
            XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
            xmlNodePtr o = xmlDocGetRootElement(orderDoc.get());
            if (openOnly && childText(orderDoc.get(), o, "closed") == "true") continue;
            if (area && childText(orderDoc.get(), o, "areaLocationId") != *area) continue;
            children += summaryOf(orderXml);
        }
        // A plain request is also the one for whole orders: they follow the summaries.
        if (!openOnly && !area)
            for (const auto& entry : h.orders) children += entry.second;
    } else if (kind == "getOrder") {
        auto it = h.orders.find(childText(doc, what, "remoteId"));
        if (it != h.orders.end()) children = it->second;
    } else if (kind == "getOrderData") {
        for (const auto& entry : h.orders) children += entry.second;
        for (const auto& entry : h.cash) children += entry.second;
    } else if (kind == "cashInCashDrawer" || kind == "cashOutCashDrawer") {
        const bool in = kind == "cashInCashDrawer";
        std::optional<long> cents = countedCash(doc, what, in ? "cashInBreakDown" : "cashOutBreakDown");
        if (!cents) whole = reply(element("error", "The cash count is beyond any amount"));
        else if (in) keepCashIn(doc, what, *cents, jobs);
        else keepCashOut(doc, what, *cents);
    } else if (kind == "cashOutUser") {
        keepUserCashOut(doc, what);
    } else if (kind == "getCustomers") {
        for (const auto& entry : h.records["customer"]) children += entry.second;
    } else if (kind == "getStoreData") {
        if (!storeData_) whole = reply(element("error", "No store data is configured"));
    } else if (kind == "getPaymentRefs") {
        if (h.paymentRefs) {
            for (const std::string& ref : *h.paymentRefs) children += element("paymentRef", ref);
        } else if (std::optional<std::string> tender = tenderLabel(childText(doc, what, "paymentType"))) {
            for (const auto& [id, payment] : h.dayCardPayments)
                if (payment.type == *tender) children += element("paymentRef", payment.reference);
        }
    } else if (kind == "noSale" || kind == "preCashOutCashDrawer") {
        // The drawer opens for a no-sale, and for the count of a cash out, as a till opens its own.
        if (catalogue_)
            if (std::optional<StorePrinters::Job> kick =
                    StorePrinters(*catalogue_)
                        .drawerKick(doc, what, kind == "noSale" ? "terminalId" : "cashOutTerminalId"))
                jobs.push_back(std::move(*kick));
    } else if (kind == "print") {
        if (catalogue_)
            if (std::optional<StorePrinters::Job> job = StorePrinters::printRequest(doc, what)) jobs.push_back(*job);
    } else if (kind == "open" || kind == "close") {
        // A day's card payments are those taken since it opened.
        h.dayOpen = kind == "open";
        h.dayCardPayments.clear();
        h.cashedOutUsers.clear();
        h.changes.eraseAll("cardPayment");
        h.changes.eraseAll("cashedOutUser");
        doTillWork({kind, "", std::to_string(Date::now().timeIntervalSince1970())});
        // The day's close report prints on the closing terminal's printer, as a till in lite mode prints its own.
        if (kind == "close") drawerReport("Close Store", doc, what, TillStore::CashReportAsked{.closeReport = true});
    } else if (kind == "getUsersNotCashedOut") {
        for (const std::string& user : h.usersNotCashedOut ? *h.usersNotCashedOut : usersOfTheDay())
            children += element("userId", user);
    } else if (auto report = h.reports.find(kind); report != h.reports.end()) {
        for (const std::string& line : report->second) children += element("line", line);
    } else if (std::optional<std::vector<std::string>> drawerReport = cashReport(kind, doc, what, whole)) {
        for (const std::string& line : *drawerReport) children += element("line", line);
    } else if (std::optional<std::vector<std::string>> lines =
                   catalogue_ && catalogue_->till ? catalogue_->till->report(kind) : std::nullopt) {
        // The day's figures as the terminal's report writer gives them.
        for (const std::string& line : *lines) children += element("line", line);
    } else if (startsWith(kind, "get")) {
        children = element("line", "Store " + options_.storeId) +
                   element("line", "Orders: " + std::to_string(h.orders.size()));
    } else if (std::optional<std::string> key = recordKey(what)) {
        h.records[kind][*key] = elementXml(doc, what);
        h.changes.put("record", DayStore::joined({kind, *key}), h.records[kind][*key]);
    }
    return children;
}

void StoreServer::keepOrder(const std::string& remoteId, const std::string& device, xmlDocPtr doc, xmlNodePtr what,
                            std::vector<StorePrinters::Job>& jobs) {
    Held& h = *held_;
    // The kitchen hears of what the terminal sent, before it is merged with what was held.
    if (catalogue_)
        if (std::optional<StorePrinters::Job> tickets =
                StorePrinters(*catalogue_).kitchenTickets(doc, what, h.announced))
            jobs.push_back(std::move(*tickets));
    for (xmlNodePtr line : XmlHelper::getChildRun(what, "selection")) {
        const std::string id = XmlHelper::getAttributeValue(line, "remoteId").value_or("");
        if (auto units = h.announced.find(id); units != h.announced.end())
            h.changes.put("announced", id, std::to_string(units->second));
    }
    long& orderId = h.orderIds[remoteId];
    if (orderId == 0) {
        orderId = h.nextOrderId++;
        h.changes.put("orderId", remoteId, std::to_string(orderId));
    }
    removeChildren(what, "orderId");
    xmlNodePtr idNode = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("orderId"),
                                      reinterpret_cast<const xmlChar*>(std::to_string(orderId).c_str()));
    if (what->children) xmlAddPrevSibling(what->children, idNode);
    else xmlAddChild(what, idNode);
    auto held = h.orders.find(remoteId);
    const long heldUpdated = held == h.orders.end() ? 0 : updatedOf(held->second);
    // The payments taken with this send: those the server did not hold yet.
    std::set<std::string> taken;
    for (xmlNodePtr payment : XmlHelper::getChildRun(what, "payment"))
        taken.insert(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
    if (held != h.orders.end()) {
        XmlDocPtr heldDoc = XmlHelper::parse(held->second);
        for (xmlNodePtr payment : XmlHelper::getChildRun(xmlDocGetRootElement(heldDoc.get()), "payment"))
            taken.erase(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
    }
    mergeOrder(doc, what, held == h.orders.end() ? std::string() : held->second);
    // The copy kept now is stamped later than any before it, to the second of the wire.
    removeChildren(what, "updateDate");
    const long now = static_cast<long>(Date::now().wholeSeconds());
    const std::string updated = std::to_string(std::max(now, heldUpdated / 1000 + 1)) + "000";
    xmlNodePtr updatedNode = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("updateDate"),
                                           reinterpret_cast<const xmlChar*>(updated.c_str()));
    if (xmlNodePtr created = XmlHelper::getFirstChildNode(what, "creationDate"))
        xmlAddNextSibling(created, updatedNode);
    else xmlAddNextSibling(idNode, updatedNode);
    for (xmlNodePtr payment : XmlHelper::getChildRun(what, "payment")) {
        std::string reference = childText(doc, payment, "refNumber");
        if (reference.empty()) continue;
        std::string type = XmlHelper::getAttributeValue(payment, "type").value_or("");
        const std::string paymentId = XmlHelper::getAttributeValue(payment, "remoteId").value_or("");
        h.dayCardPayments[paymentId] = {type, reference};
        h.changes.put("cardPayment", paymentId, DayStore::joined({type, reference}));
    }
    if (catalogue_) catalogue_->addItemExemptions(doc, what);
    h.orders[remoteId] = elementXml(doc, what);
    h.changes.put("order", remoteId, h.orders[remoteId]);
    h.orderSenders[remoteId] = device;
    h.changes.put("orderSender", remoteId, device);
    doTillWork({"order", remoteId, h.orders[remoteId]});
    if (catalogue_)
        if (std::optional<StorePrinters::Job> receipt = StorePrinters(*catalogue_).receipt(doc, what))
            jobs.push_back(std::move(*receipt));
    // After the drawer opened, as a till prints them once it took the payment.
    if (catalogue_)
        for (StorePrinters::Job& slip : StorePrinters(*catalogue_).paymentSlips(doc, what, taken))
            jobs.push_back(std::move(slip));
}

long StoreServer::updatedOf(const std::string& orderXml) {
    XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
    xmlNodePtr order = orderDoc ? xmlDocGetRootElement(orderDoc.get()) : nullptr;
    return order ? childNumber(orderDoc.get(), order, "updateDate") : 0;
}

std::optional<std::string> StoreServer::olderCopy(xmlDocPtr doc, xmlNodePtr order) const {
    // A terminal that never read the order here sends no stamp: its send is taken as it is.
    if (!XmlHelper::getFirstChildNode(order, "updateDate")) return std::nullopt;
    const long sent = childNumber(doc, order, "updateDate");
    std::lock_guard lock(mutex_);
    auto held = held_->orders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
    if (held == held_->orders.end() || sent >= updatedOf(held->second)) return std::nullopt;
    return reply(element("error", kOrderChangedText));
}

std::optional<std::string> StoreServer::unstampedCopy(xmlNodePtr order, const std::string& device) const {
    if (XmlHelper::getFirstChildNode(order, "updateDate")) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto sender = held_->orderSenders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
    if (sender == held_->orderSenders.end() || sender->second == device) return std::nullopt;
    return reply(element("error", kOrderChangedText));
}

std::optional<std::string> StoreServer::resentPayment(xmlDocPtr doc, xmlNodePtr order) const {
    std::string heldOrder;
    {
        std::lock_guard lock(mutex_);
        auto held = held_->orders.find(XmlHelper::getAttributeValue(order, "remoteId").value_or(""));
        if (held == held_->orders.end()) return std::nullopt;
        heldOrder = held->second;
    }
    XmlDocPtr heldDoc = XmlHelper::parse(heldOrder);
    std::map<std::string, long> heldAmounts;
    for (xmlNodePtr payment : XmlHelper::getChildRun(xmlDocGetRootElement(heldDoc.get()), "payment"))
        heldAmounts[XmlHelper::getAttributeValue(payment, "remoteId").value_or("")] =
            childNumber(heldDoc.get(), payment, "subTotal");
    bool resent = false;
    for (xmlNodePtr payment : XmlHelper::getChildRun(order, "payment")) {
        if (XmlHelper::getAttributeValue(payment, "action").value_or("") != "add") continue;
        auto held = heldAmounts.find(XmlHelper::getAttributeValue(payment, "remoteId").value_or(""));
        if (held == heldAmounts.end()) continue;
        if (std::optional<std::string> other =
                OrderCards::otherAmount(held->second, childNumber(doc, payment, "subTotal")))
            return reply(element("error", *other));
        resent = true;
    }
    if (!resent) return std::nullopt;
    return reply(element("success", "OK") + summaryOf(heldOrder));
}

std::optional<std::string> StoreServer::charge(xmlDocPtr doc, xmlNodePtr order, std::vector<std::string>& warnings) {
    OrderCards* cards = nullptr;
    {
        std::lock_guard lock(mutex_);
        cards = cards_.get();
    }
    if (!cards) return std::nullopt;
    OrderCards::Outcome outcome = cards->carryOut(doc, order);
    warnings = std::move(outcome.warnings);
    if (outcome.refusal) return reply(*outcome.refusal);
    return std::nullopt;
}

std::optional<std::string> StoreServer::settle() {
    OrderCards* cards = nullptr;
    {
        std::lock_guard lock(mutex_);
        cards = cards_.get();
    }
    if (!cards) return std::nullopt;
    CardCharges::Outcome outcome = cards->settle();
    if (outcome.approved) return std::nullopt;
    return reply(element("error", "Unable to settle the card batch (" + outcome.text + ")"));
}

void StoreServer::keepCashIn(xmlDocPtr doc, xmlNodePtr what, long cents, std::vector<StorePrinters::Job>& jobs) {
    Held& h = *held_;
    const std::string id = "CIO-" + std::to_string(h.nextCashId++);
    const std::string record =
        "<cashInOut id=\"" + id + "\">" + element("cashDrawerId", childText(doc, what, "cashDrawerId")) +
        element("userId", childText(doc, what, "userId")) + element("cashInAmount", std::to_string(cents)) +
        element("cashInDate", XmlHelper::wireDate(Date::now())) +
        element("cashInTerminalId", childText(doc, what, "cashInTerminalId")) + "</cashInOut>";
    h.cash[id] = record;
    h.changes.put("cash", id, record);
    doTillWork({"cashIn", id, tillCount(drawerCount(doc, what, "cashInTerminalId", cents), {})});
    // The drawer opens for the float, and its report prints, as a till in lite mode does both.
    if (catalogue_) {
        const std::string url = childText(doc, what, "printerUrl");
        StorePrinters printers(*catalogue_);
        if (std::optional<StorePrinters::Job> kick = printers.drawerKick(url, childText(doc, what, "cashDrawerId")))
            jobs.push_back(std::move(*kick));
        TillStore::CashReportAsked asked;
        asked.id = id;
        drawerReport("Cash In", doc, what, asked);
    }
}

void StoreServer::drawerReport(const std::string& title, xmlDocPtr doc, xmlNodePtr what,
                               const TillStore::CashReportAsked& asked) {
    if (!catalogue_ || !catalogue_->till) return;
    // Laid out once the request's count is in the store's copy (keepDay), after what it prints now.
    held_->slipsAfterWork.push_back([this, title, asked, printer = childText(doc, what, "printerUrl"),
                                     user = childText(doc, what, "userId")](std::vector<StorePrinters::Job>& jobs) {
        std::optional<std::vector<std::string>> lines = catalogue_->till->cashReport(asked);
        if (!lines) return;
        if (std::optional<StorePrinters::Job> slip =
                StorePrinters(*catalogue_).slip(printer, title, user, std::move(*lines)))
            jobs.push_back(std::move(*slip));
    });
}

void StoreServer::keepCashOut(xmlDocPtr doc, xmlNodePtr what, long cents) {
    Held& h = *held_;
    const std::string drawer = childText(doc, what, "cashDrawerId");
    doTillWork({"cashOut", drawer,
                tillCount(drawerCount(doc, what, "cashOutTerminalId", cents),
                          {std::to_string(std::max<long>(childNumber(doc, what, "count"), 1))})});
    // The drawer's report, its payments listed unless the store hides them on a cash out.
    if (catalogue_ && catalogue_->till) {
        bool payments = true;
        catalogue_->till->use([&](Session& session) {
            payments = !Parameters::flag(Parameter::CashOutHidePayments, session.managedObjectContext());
        });
        TillStore::CashReportAsked asked;
        asked.drawerId = drawer;
        asked.cashedOut = true;
        asked.detailed = payments;
        drawerReport("Cash Out", doc, what, asked);
    }
    for (auto& [id, record] : h.cash) {
        XmlDocPtr kept = XmlHelper::parse(record);
        xmlNodePtr cash = xmlDocGetRootElement(kept.get());
        if (childText(kept.get(), cash, "cashDrawerId") != drawer || XmlHelper::getFirstChildNode(cash, "cashOutDate"))
            continue;
        record = record.substr(0, record.size() - std::string("</cashInOut>").size()) +
                 element("cashOutAmount", std::to_string(cents)) +
                 element("cashOutDate", XmlHelper::wireDate(Date::now())) +
                 element("cashOutTerminalId", childText(doc, what, "cashOutTerminalId")) +
                 element("cashOutCount", childText(doc, what, "count")) + "</cashInOut>";
        h.changes.put("cash", id, record);
    }
}

std::string StoreServer::tillCount(const TillStore::DrawerCount& count, std::vector<std::string> more) {
    std::vector<std::string> fields{count.drawerId, count.userId, count.terminalId, std::to_string(count.cents),
                                    std::to_string(count.at.timeIntervalSince1970())};
    fields.insert(fields.end(), more.begin(), more.end());
    return DayStore::joined(fields);
}

TillStore::DrawerCount StoreServer::drawerCount(xmlDocPtr doc, xmlNodePtr what, const char* terminal, long cents) {
    return {childText(doc, what, "cashDrawerId"), childText(doc, what, "userId"), childText(doc, what, terminal),
            static_cast<int32_t>(cents)};
}

std::optional<std::vector<std::string>> StoreServer::cashReport(const std::string& kind, xmlDocPtr doc, xmlNodePtr what,
                                                                std::optional<std::string>& whole) {
    if (kind != "getCashInOutReport" || !catalogue_ || !catalogue_->till) return std::nullopt;
    TillStore::CashReportAsked asked;
    asked.id = XmlHelper::getNodeValue(doc, what, "cashInOutId");
    asked.drawerId = XmlHelper::getNodeValue(doc, what, "cashDrawerId");
    // A user's cash out is asked by the user.
    if (!asked.id && !asked.drawerId) asked.userId = XmlHelper::getNodeValue(doc, what, "userId");
    if (!asked.id && !asked.drawerId && !asked.userId) return std::nullopt;
    asked.inDate = XmlFields(what, doc).time("cashInDate");
    asked.cashedOut = XmlHelper::getFirstChildNode(what, "cashOutDate") != nullptr;
    asked.detailed = childText(doc, what, "detailed") != "false";
    std::optional<std::vector<std::string>> lines = catalogue_->till->cashReport(asked);
    if (!lines)
        whole = reply(element("error", asked.userId ? "No cash out of that user" : "No cash in/out of that drawer"));
    return lines;
}

std::vector<std::string> StoreServer::usersOfTheDay() const {
    std::set<std::string> users;
    for (const auto& [id, orderXml] : held_->orders) {
        XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
        for (xmlNodePtr p : XmlHelper::getChildRun(xmlDocGetRootElement(orderDoc.get()), "payment"))
            if (!XmlHelper::getFirstChildNode(p, "voidBy")) users.insert(childText(orderDoc.get(), p, "createdBy"));
    }
    std::vector<std::string> out;
    for (const std::string& user : users)
        if (!user.empty() && !held_->cashedOutUsers.contains(user)) out.push_back(user);
    return out;
}

void StoreServer::keepUserCashOut(xmlDocPtr doc, xmlNodePtr what) {
    Held& h = *held_;
    const std::string user = childText(doc, what, "userId");
    h.cashedOutUsers.insert(user);
    h.changes.put("cashedOutUser", user, "");
    // The user's record, as the terminals read it with the day's cash records.
    const std::string id = "CIO-" + std::to_string(h.nextCashId++);
    const std::string now = XmlHelper::wireDate(Date::now());
    h.cash[id] = "<cashInOut id=\"" + id + "\">" + element("userId", user) + element("cashInAmount", "0") +
                 element("cashInDate", now) + element("cashOutAmount", "0") + element("cashOutDate", now) +
                 element("cashOutTerminalId", childText(doc, what, "cashOutTerminalId")) + "</cashInOut>";
    h.changes.put("cash", id, h.cash[id]);
    doTillWork({"userCashOut", id, tillCount(drawerCount(doc, what, "cashOutTerminalId", 0), {})});
    if (!catalogue_ || !catalogue_->till) return;
    // Its report, laid out as a till in lite mode lays out a cash in/out.
    TillStore::CashReportAsked asked;
    asked.id = id;
    drawerReport("User Cash Out", doc, what, asked);
}

} // namespace tavlo::storesim
