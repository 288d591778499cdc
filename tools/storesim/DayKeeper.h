#pragma once

#include "DayStore.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::storesim {

// Writes what the server's requests change in its day's file outside the server's lock, several
// requests in one transaction, in the order they were taken.
//
// A request's changes are taken in (queue) under the server's lock, where they also go into its
// live day at once, so that the next request sees them (its counters, its order's copy). The request
// waits (waitUntilKept) outside the lock until they are written, and only then answers: what it
// answered is kept. The first request to wait while nothing is being written writes every change
// taken by then in one transaction, then concludes them through the server: kept, or not, in which
// case the server reads its live day again as the file has it. A request that changed nothing waits
// for the changes it saw, so that it answers nothing that could not be kept. Thread-safe.
class DayKeeper {
public:
    // What one request changed: its rows, the work on the store's copy that goes with them.
    struct Taken {
        DayStore::Changes changes;
        std::vector<DayStore::Work> tillWork;
    };

    // `write` writes the changes in one transaction (the reason when it could not); `conclude`
    // takes the requests written (in their order) and the failure, under the server's lock, from
    // which it calls concluded().
    using Write = std::function<std::optional<std::string>(const DayStore::Changes&)>;
    using Conclude = std::function<void(std::vector<Taken>& written, const std::optional<std::string>& failure)>;
    DayKeeper(Write write, Conclude conclude);

    // Takes the request's changes in, to be written; its ticket, to wait with. One that changed
    // nothing gets the ticket of the last changes taken when they are not concluded yet (0: every
    // change is concluded, and what it saw is live as the file has it). Under the server's lock.
    int64_t queue(Taken taken);
    // Waits until the changes up to the ticket are written: nil once they are, or the reason they
    // could not be (then not live either). A write or conclusion that throws refuses the requests it
    // took, and no later request waits for it. Outside the server's lock.
    std::optional<std::string> waitUntilKept(int64_t ticket);
    // What the conclusion of the requests written says: they are kept, or, with a failure, they are
    // not, nor any taken after them (they were worked out from them). Under the server's lock,
    // from `conclude`.
    void concluded(const std::optional<std::string>& failure);

private:
    // The changes being written are concluded as not kept, for the reason; with `withLater`, so is
    // every change taken since. Under the keeper's lock.
    void fail(const std::string& reason, bool withLater);
    // The step's answer, or what it threw, as a reason.
    static std::optional<std::string> guarded(const std::function<std::optional<std::string>()>& step);
    // The reason a ticket's changes were not kept; nil when they were (or are not concluded yet).
    std::optional<std::string> failureOf(int64_t ticket) const;

    Write write_;
    Conclude conclude_;
    std::mutex mutex_;
    std::condition_variable turned_;
    std::vector<std::pair<int64_t, Taken>> queued_;
    int64_t taken_ = 0;     // the last ticket given to changes
    int64_t writing_ = 0;   // the last ticket of the changes being written (0: none being written)
    int64_t concluded_ = 0; // every ticket up to it is concluded
    int64_t firstOfWrite_ = 0;
    struct Failure {
        int64_t from, through;
        std::string reason;
    };
    std::vector<Failure> failures_;
};

} // namespace tavlo::storesim
