#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::simhttp {

// The requests a loopback server answered, as a test reads them back: the last `capacity` of them
// (none when 0, as the programs keep), and the count of each kind, kept however many. Not
// thread-safe: the server guards it with its own lock.
template <class Request> class AnsweredRequests {
public:
    explicit AnsweredRequests(size_t capacity) : capacity_(capacity) {}

    void add(const std::string& kind, Request&& request) {
        ++counts_[kind];
        if (capacity_ == 0) return;
        if (kept_.size() == capacity_) kept_.pop_front();
        kept_.push_back(std::move(request));
    }
    // Whether it keeps any request (else only their counts).
    bool keeps() const { return capacity_ > 0; }
    std::vector<Request> list() const { return {kept_.begin(), kept_.end()}; }
    size_t count(const std::string& kind) const {
        auto it = counts_.find(kind);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    size_t capacity_;
    std::deque<Request> kept_;
    std::map<std::string, size_t> counts_;
};

} // namespace tavlo::simhttp
