#include "LiveDay.h"
#include "OrderCards.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <stdexcept>
#include <string>

#include "platform/foundation/Clock.h"
#include "xml/XmlHelper.h"

// The day: kept in the data folder and read back at the start, opened and closed, and the work
// of the store's copy that goes with it.
namespace tavlo::storesim {

namespace {

// The kinds of what the server keeps of its day, as the day's file names them, but for the
// counters and the orders of the open day, read apart.
constexpr const char* kKeptKinds[] = {"orderDay",    "orderId",       "orderSender", "record",
                                      "cardPayment", "announced",     "kitchenDue",  "kitchenAhead",
                                      "cash",        "cashedOutUser", "till",        "answered"};

// A close refused while a drawer is cashed in, as a lite till refuses its own.
constexpr const char* kDrawersCashedInText = "You must first cash out all drawers";

} // namespace

void StoreServer::KeptDay::apply(const std::string& kind, const std::string& key, const std::string& value) {
    if (kind == "order") orders[key] = value;
    else if (kind == "orderDay") orderDays[key] = std::stol(value);
    else if (kind == "orderId") orderIds[key] = std::stol(value);
    else if (kind == "orderSender") orderSenders[key] = value;
    else if (kind == "record") {
        std::vector<std::string> kindAndKey = DayStore::split(key);
        if (kindAndKey.size() == 2) records[kindAndKey[0]][kindAndKey[1]] = value;
    } else if (kind == "cardPayment") {
        std::vector<std::string> fields = DayStore::split(value);
        if (fields.size() == 2) dayCardPayments[key] = {fields[0], fields[1]};
    } else if (kind == "announced") kitchenUnits[key] = std::stol(value);
    else if (kind == "kitchenDue") unprintedTickets[key] = value;
    else if (kind == "kitchenAhead") {
        std::vector<std::string> orderAndPrinter = DayStore::split(key), lines = DayStore::split(value);
        if (orderAndPrinter.size() != 2) return;
        std::map<std::string, long>& units = kitchenAhead[orderAndPrinter[0]][orderAndPrinter[1]];
        for (size_t i = 0; i + 1 < lines.size(); i += 2) units[lines[i]] = std::stol(lines[i + 1]);
    } else if (kind == "cash") cash[key] = value;
    else if (kind == "cashedOutUser") cashedOutUsers.insert(key);
    else if (kind == "till") tills[key] = std::stoi(value);
    else if (kind == "answered") answered[key] = value;
    else if (kind == "counter") {
        if (key == "nextOrderId") nextOrderId = std::stol(value);
        else if (key == "nextCashId") nextCashId = std::stol(value);
        else if (key == "dayOpen") dayOpen = value == "1";
        else if (key == "businessDay") {
            businessDay = std::stol(value);
            leaveClosedDays();
        }
    }
}

void StoreServer::KeptDay::leaveClosedDays() {
    std::erase_if(orders, [&](const auto& order) {
        auto day = orderDays.find(order.first);
        return day != orderDays.end() && day->second < businessDay;
    });
}

void StoreServer::KeptDay::apply(const DayStore::Changes& changes) {
    for (const DayStore::Changes::Step& step : changes.steps()) {
        if (step.op == DayStore::Changes::Op::Put) apply(step.kind, step.key, step.value);
        else if (step.op == DayStore::Changes::Op::Erase && step.kind == "kitchenDue") unprintedTickets.erase(step.key);
        else if (step.op == DayStore::Changes::Op::Erase && step.kind == "kitchenAhead") {
            std::vector<std::string> orderAndPrinter = DayStore::split(step.key);
            auto order = kitchenAhead.find(orderAndPrinter[0]);
            if (order == kitchenAhead.end() || orderAndPrinter.size() != 2) continue;
            order->second.erase(orderAndPrinter[1]);
            if (order->second.empty()) kitchenAhead.erase(order);
        } else if (step.op == DayStore::Changes::Op::EraseAll && step.kind == "cardPayment") dayCardPayments.clear();
        else if (step.op == DayStore::Changes::Op::EraseAll && step.kind == "cashedOutUser") cashedOutUsers.clear();
    }
}

void StoreServer::KeptDay::read(DayStore& day) {
    for (const auto& [key, value] : day.all("counter")) apply("counter", key, value);
    for (const auto& [key, value] : day.allSince("order", "orderDay", businessDay)) apply("order", key, value);
    for (const char* kind : kKeptKinds)
        for (const auto& [key, value] : day.all(kind)) apply(kind, key, value);
}

void StoreServer::keepDayIn(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (cards_ || catalogue_)
        throw std::logic_error("storesim: the day's folder comes before the gateway and catalogue");
    day_ = std::make_unique<DayStore>(folder, options_.dayBusySeconds);
    try {
        live_->read(*day_);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("storesim: cannot read its day in " + folder.string() + ": " + e.what());
    }
}

void StoreServer::reloadDayAsKept() {
    KeptDay kept;
    kept.dayOpen = options_.dayOpen;
    try {
        kept.read(*day_);
    } catch (const std::runtime_error& e) {
        // Part of the day read would hand its order and cash numbers out again: the live day stays
        // as it is, and answers nothing, until the file gives the day whole.
        live_->unread = e.what();
        return;
    }
    static_cast<KeptDay&>(*live_) = std::move(kept);
    live_->unread.reset();
}

std::optional<std::string> StoreServer::dayNotRead() {
    if (!live_->unread) return std::nullopt;
    reloadDayAsKept();
    if (!live_->unread) return std::nullopt;
    return reply(element("error", "The store server could not read its day (" + *live_->unread + ")"));
}

void StoreServer::dropUnwritten() {
    live_->unwritten = {};
    live_->tillWork.clear();
    live_->slipsAfterWork.clear();
}

void StoreServer::keepAlone(DayStore::Changes changes) {
    if (changes.empty()) return;
    int64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        live_->unwritten = std::move(changes);
        ticket = takeChanges();
    }
    keeper_->waitUntilKept(ticket);
}

std::string StoreServer::openOrCloseDay(Asked& asked) {
    // A day's card payments are those taken since it opened.
    LiveDay& h = *live_;
    // An open day opened again (a till that did not hear of it, an open sent again) goes on as it
    // is: its card payments and the users cashed out stay the day's.
    if (asked.kind == "open" && h.dayOpen) return "";
    h.unwritten.put("counter", "dayOpen", asked.kind == "open" ? "1" : "0");
    // The close ends the business day: its orders leave the working set (lists, order data, users
    // to cash out) but those still open, which a terminal that closes without checks leaves
    // behind, and which go on into the next day.
    if (asked.kind == "close") {
        for (const auto& [remoteId, orderXml] : h.orders) {
            XmlDocPtr orderDoc = XmlHelper::parse(orderXml);
            xmlNodePtr order = orderDoc ? xmlDocGetRootElement(orderDoc.get()) : nullptr;
            const bool open = order && childText(orderDoc.get(), order, "closed") != "true";
            h.unwritten.put("orderDay", remoteId, std::to_string(h.businessDay + (open ? 1 : 0)));
        }
        h.unwritten.put("counter", "businessDay", std::to_string(h.businessDay + 1));
    }
    h.unwritten.eraseAll("cardPayment");
    h.unwritten.eraseAll("cashedOutUser");
    doTillWork({asked.kind, "", std::to_string(Date::now().timeIntervalSince1970())});
    // The day's close report prints on the closing terminal's printer, as a till in lite mode prints its own.
    if (asked.kind == "close")
        drawerReport("Close Store", asked.doc, asked.what, TillStore::CashReportAsked{.closeReport = true});
    return "";
}

std::optional<std::string> StoreServer::drawersCashedIn() const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, record] : live_->cash) {
        XmlDocPtr kept = XmlHelper::parse(record);
        xmlNodePtr cash = kept ? xmlDocGetRootElement(kept.get()) : nullptr;
        // A user's cash out is a record without a drawer, closed as it is made.
        if (cash && !childText(kept.get(), cash, "cashDrawerId").empty() &&
            !XmlHelper::getFirstChildNode(cash, "cashOutDate"))
            return reply(element("error", kDrawersCashedInText));
    }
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

void StoreServer::doTillWork(DayStore::Work step) {
    if (!catalogue_ || !catalogue_->till) return;
    live_->unwritten.work(step);
    live_->tillWork.push_back(std::move(step));
}

void StoreServer::applyTillWork(const DayStore::Work& step) {
    TillStore& till = *catalogue_->till;
    // Kept with what the step changes, so that a copy kept from one start to the next holds each
    // step once.
    if (step.seq > 0) till.noteWork(step.seq);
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

int64_t StoreServer::takeChanges() {
    LiveDay& h = *live_;
    h.apply(h.unwritten);
    const int64_t ticket = keeper_->queue({std::move(h.unwritten), std::move(h.tillWork)});
    h.unwritten = {};
    h.tillWork.clear();
    return ticket;
}

std::optional<std::string> StoreServer::keepTaken(int64_t ticket, const std::vector<SlipLayout>& slips,
                                                  std::vector<StorePrinters::Job>& jobs) {
    if (std::optional<std::string> failure = keeper_->waitUntilKept(ticket)) return failure;
    if (slips.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const SlipLayout& layOut : slips) layOut(jobs);
    return std::nullopt;
}

std::optional<std::string> StoreServer::writeTaken(const DayStore::Changes& changes) {
    return day_ ? day_->write(changes) : std::nullopt;
}

void StoreServer::concludeTaken(std::vector<DayKeeper::Taken>& written, const std::optional<std::string>& failure) {
    std::lock_guard lock(mutex_);
    if (!failure) {
        // The steps of one write are numbered one after the other, up to the last.
        size_t steps = 0;
        for (const DayKeeper::Taken& taken : written) steps += taken.tillWork.size();
        int64_t seq = day_ && steps > 0 ? day_->lastWork() - static_cast<int64_t>(steps) + 1 : 0;
        for (DayKeeper::Taken& taken : written)
            for (DayStore::Work& step : taken.tillWork) {
                if (seq > 0) step.seq = seq++;
                applyTillWork(step);
            }
    } else {
        // What could not be kept is not live either: the live day is read again as the file has it,
        // and the requests are refused; their resends find the day as it was.
        reloadDayAsKept();
    }
    keeper_->concluded(failure);
}

} // namespace tavlo::storesim
