/*
 * Records announcements for tests by installing a maker that hands out Recorder objects, all
 * sharing one State with the RecordingAnnouncer. Each Recorder appends a Ticket for every announce
 * call. When failWith has set a failure, the Recorder also reports it through the error argument
 * and failedPrinters_. Every read and write of State happens under its mutex, so the test's reads
 * never overlap a recorder's writes.
 */
#include "support/RecordingAnnouncer.h"

#include "core/order/Order.h"

namespace tavlo::test {

struct RecordingAnnouncer::State {
    std::mutex mutex;
    std::vector<Ticket> tickets;
    std::optional<Error> failure;
    std::vector<std::string> failingPrinters;
};

namespace {
class Recorder : public Announcer {
public:
    explicit Recorder(std::shared_ptr<RecordingAnnouncer::State> state) : state_(std::move(state)) {}
    void announce(const Order& order, const std::vector<std::string>& printers, Error* error) override;

private:
    std::shared_ptr<RecordingAnnouncer::State> state_;
};
} // namespace

RecordingAnnouncer::RecordingAnnouncer() : state_(std::make_shared<State>()) {
    // The maker holds only a weak reference, so once the scope is gone it makes nothing; a
    // Recorder already made keeps State alive through its own strong reference.
    std::weak_ptr<State> weak = state_;
    Announcer::setMaker([weak](Session&) -> std::unique_ptr<Announcer> {
        if (auto state = weak.lock()) return std::make_unique<Recorder>(state);
        return nullptr;
    });
}

// Clears the maker that the constructor installed.
RecordingAnnouncer::~RecordingAnnouncer() { Announcer::setMaker(nullptr); }

std::vector<RecordingAnnouncer::Ticket> RecordingAnnouncer::tickets() const {
    std::lock_guard lock(state_->mutex);
    return state_->tickets;
}

void RecordingAnnouncer::failWith(Error error, std::vector<std::string> printers) {
    std::lock_guard lock(state_->mutex);
    state_->failure = std::move(error);
    state_->failingPrinters = std::move(printers);
}

void Recorder::announce(const Order& order, const std::vector<std::string>& printers, Error* error) {
    RecordingAnnouncer::Ticket ticket;
    ticket.remoteId = order.remoteId();
    ticket.isNew = order.new_();
    ticket.printers = printers;
    // One entry per active selection, in the order activeSelections gives them.
    for (const SelectionPtr& line : order.activeSelections()) ticket.newUnits.push_back(line->newQuantity());
    std::lock_guard lock(state_->mutex);
    state_->tickets.push_back(std::move(ticket));
    // Cleared on every call so that printers reported by an earlier failure do not carry over; the
    // failure itself stays set for the rest of the scope.
    failedPrinters_.clear();
    if (!state_->failure) return;
    Error::set(error, *state_->failure);
    failedPrinters_ = state_->failingPrinters;
}

} // namespace tavlo::test
