#include "DayKeeper.h"

#include <exception>

namespace tavlo::storesim {

DayKeeper::DayKeeper(Write write, Conclude conclude) : write_(std::move(write)), conclude_(std::move(conclude)) {}

int64_t DayKeeper::queue(Taken taken) {
    std::lock_guard lock(mutex_);
    // What was concluded is live as the file has it: a request that changed nothing waits only for
    // the changes it saw that are not concluded yet.
    if (taken.changes.empty() && taken.tillWork.empty()) return taken_ > concluded_ ? taken_ : 0;
    queued_.emplace_back(++taken_, std::move(taken));
    return taken_;
}

std::optional<std::string> DayKeeper::waitUntilKept(int64_t ticket) {
    std::unique_lock lock(mutex_);
    while (concluded_ < ticket) {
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
        std::optional<std::string> failure = guarded([&] { return write_(changes); });
        std::optional<std::string> unconcluded = guarded([&] {
            conclude_(written, failure);
            return std::optional<std::string>();
        });
        lock.lock();
        // A conclusion that stopped before it said how the write went leaves its requests unanswered
        // as kept; those taken since go on, unless the write itself failed.
        if (concluded_ < writing_)
            fail(failure ? *failure : unconcluded.value_or("the write was not concluded"), failure.has_value());
        writing_ = 0;
        turned_.notify_all();
    }
    return failureOf(ticket);
}

void DayKeeper::concluded(const std::optional<std::string>& failure) {
    std::lock_guard lock(mutex_);
    if (!failure) {
        concluded_ = writing_;
        return;
    }
    // What was taken since was worked out from what could not be kept: it is not kept either.
    fail(*failure, true);
}

void DayKeeper::fail(const std::string& reason, bool withLater) {
    const int64_t through = withLater ? taken_ : writing_;
    failures_.push_back({firstOfWrite_, through, reason});
    if (withLater) queued_.clear();
    concluded_ = through;
}

std::optional<std::string> DayKeeper::guarded(const std::function<std::optional<std::string>()>& step) {
    try {
        return step();
    } catch (const std::exception& e) { return std::string(e.what()); } catch (...) {
        return std::string("an unknown failure");
    }
}

std::optional<std::string> DayKeeper::failureOf(int64_t ticket) const {
    for (const Failure& failure : failures_)
        if (ticket >= failure.from && ticket <= failure.through) return failure.reason;
    return std::nullopt;
}

} // namespace tavlo::storesim
