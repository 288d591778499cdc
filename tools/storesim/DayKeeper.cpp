#include "DayKeeper.h"

#include <exception>

namespace tavlo::storesim {

DayKeeper::DayKeeper(Write write, Settle settle) : write_(std::move(write)), settle_(std::move(settle)) {}

int64_t DayKeeper::queue(Taken taken) {
    std::lock_guard lock(mutex_);
    if (taken.changes.empty() && taken.tillWork.empty()) return taken_;
    queued_.emplace_back(++taken_, std::move(taken));
    return taken_;
}

std::optional<std::string> DayKeeper::waitUntilKept(int64_t ticket) {
    std::unique_lock lock(mutex_);
    while (settled_ < ticket) {
        if (writing_ || queued_.empty()) {
            turned_.wait(lock);
            continue;
        }
        // Nobody writes: this request writes what was taken by now, its own changes with them.
        std::vector<Taken> written;
        DayStore::Changes changes;
        firstOfWrite_ = queued_.front().first;
        writing_ = queued_.back().first;
        for (auto& [_, taken] : queued_) {
            changes.add(taken.changes);
            written.push_back(std::move(taken));
        }
        queued_.clear();
        lock.unlock();
        std::optional<std::string> failure;
        try {
            failure = write_(changes);
        } catch (const std::exception& e) { failure = e.what(); }
        settle_(written, failure);
        lock.lock();
        writing_ = 0;
        turned_.notify_all();
    }
    return failureOf(ticket);
}

void DayKeeper::settled(const std::optional<std::string>& failure) {
    std::lock_guard lock(mutex_);
    if (!failure) {
        settled_ = writing_;
        return;
    }
    // What was taken since was worked out from what could not be kept: it is not kept either.
    failures_.push_back({firstOfWrite_, taken_, *failure});
    queued_.clear();
    settled_ = taken_;
}

std::optional<std::string> DayKeeper::failureOf(int64_t ticket) const {
    for (const Failure& failure : failures_)
        if (ticket >= failure.from && ticket <= failure.through) return failure.reason;
    return std::nullopt;
}

} // namespace tavlo::storesim
