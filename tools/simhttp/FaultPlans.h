#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace tavlo::simhttp {

// How a loopback server misbehaves, by the kind of request: a queue of plans per kind, taken
// front first. A plan holds for its count of requests (0: every one until cleared), then the next
// plan of the kind takes over; a kind without a plan gets `Fault{}` (the enumeration's first
// member, the server's usual answer). Not thread-safe: the server guards it with its own lock.
template <class Fault> class FaultPlans {
public:
    struct Plan {
        Fault answer{};    // how the request is answered
        int remaining = 0; // 0: every time
        std::optional<std::string> text;
    };

    // The kind's plans are this one alone.
    void set(const std::string& kind, Plan plan) { plans_[kind] = {std::move(plan)}; }
    // After the kind's plans (which must end: remaining > 0).
    void then(const std::string& kind, Plan plan) { plans_[kind].push_back(std::move(plan)); }
    void clear() { plans_.clear(); }
    // The plan for the next request of the kind, counted against its count.
    Plan take(const std::string& kind) {
        auto it = plans_.find(kind);
        if (it == plans_.end() || it->second.empty()) return {};
        Plan plan = it->second.front();
        if (plan.remaining > 0 && --it->second.front().remaining == 0) {
            it->second.pop_front();
            if (it->second.empty()) plans_.erase(it);
        }
        return plan;
    }

private:
    std::map<std::string, std::deque<Plan>> plans_;
};

} // namespace tavlo::simhttp
