#include "LiveDay.h"
#include "StoreReplies.h"

#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <set>

// The records sent again: a terminal that did not hear the answer to a record's request sends the
// same request again, with the record's id, and is answered as the first time; nothing is done
// twice, across a restart of the server too (the answers are kept with the day).
namespace tavlo::storesim {

namespace {

// The requests that carry a record the server keeps: the gateway's drawer counts and user cash
// outs, and the records a till hands over (cash records, shifts, customers).
bool isRecord(const std::string& kind) {
    static const std::set<std::string> kinds{"cashInCashDrawer", "cashOutCashDrawer", "cashOutUser",
                                             "cashInOut",        "attendance",        "customer"};
    return kinds.contains(kind);
}

// What a request is known by: its record's kind and id, and its digest (the same record's later
// requests, a cash out after its cash in, a shift's clock out after its clock in, a customer
// changed, differ from the first). Nil for a request without a record's id.
std::optional<std::string> requestKey(const std::string& kind, xmlNodePtr what, const std::string& body) {
    if (!isRecord(kind)) return std::nullopt;
    std::optional<std::string> id = recordId(what);
    if (!id) return std::nullopt;
    uint64_t digest = 14695981039346656037ull; // FNV-1a, 64 bits
    for (unsigned char c : body) digest = (digest ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return DayStore::joined({kind, *id, hex});
}

} // namespace

std::unique_lock<std::mutex> StoreServer::recordTurn(const std::string& kind, xmlNodePtr what) {
    std::optional<std::string> id = isRecord(kind) ? recordId(what) : std::nullopt;
    if (!id) return {};
    std::shared_ptr<std::mutex> turn;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<std::mutex>& slot = live_->recordTurns[DayStore::joined({kind, *id})];
        if (!slot) slot = std::make_shared<std::mutex>();
        turn = slot;
    }
    std::unique_lock<std::mutex> taken;
    waitForTurn(taken, *turn);
    return taken;
}

std::optional<std::string> StoreServer::answerToResend(const std::string& kind, xmlNodePtr what,
                                                       const std::string& body) {
    std::optional<std::string> key = requestKey(kind, what, body);
    if (!key) return std::nullopt;
    std::string answer;
    int64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        auto answered = live_->answered.find(*key);
        if (answered == live_->answered.end()) return std::nullopt;
        answer = answered->second;
        seen = takeChanges();
    }
    // Said only once what it says is written, as every answer is.
    if (std::optional<std::string> failure = keeper_->waitUntilKept(seen))
        return reply(element("error", "The store server could not keep the request (" + *failure + ")"));
    return answer;
}

void StoreServer::noteAnswer(const std::string& kind, xmlNodePtr what, const std::string& body,
                             const std::string& answer) {
    if (std::optional<std::string> key = requestKey(kind, what, body)) live_->unwritten.put("answered", *key, answer);
}

void StoreServer::rememberAnswer(const std::string& kind, xmlNodePtr what, const std::string& body,
                                 const std::string& answer) {
    if (!requestKey(kind, what, body)) return;
    int64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        noteAnswer(kind, what, body, answer);
        ticket = takeChanges();
    }
    // Written before the record's turn is let go: its resend hears it.
    keeper_->waitUntilKept(ticket);
}

} // namespace tavlo::storesim
