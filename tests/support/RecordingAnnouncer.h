#pragma once

#include "core/ports/Announcer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::test {

// Installs, for the life of the scope, an announcer that records each order it is asked to
// print: its remote id, the unsent units of each active line and the printers it was to print on;
// it can be made to report an error with the printers that failed.
class RecordingAnnouncer {
public:
    struct Ticket {
        std::optional<std::string> remoteId;
        std::vector<int32_t> newUnits;     // per active line
        bool isNew = false;                // the order handed over was a fresh copy
        std::vector<std::string> printers; // the printers asked for; none: every printer
    };

    RecordingAnnouncer();
    ~RecordingAnnouncer();
    RecordingAnnouncer(const RecordingAnnouncer&) = delete;
    RecordingAnnouncer& operator=(const RecordingAnnouncer&) = delete;

    std::vector<Ticket> tickets() const;
    // Every later announcement reports this error (as a ticket that did not print does), with
    // these printers as those that did not print.
    void failWith(Error error, std::vector<std::string> printers = {"Kitchen"});

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tavlo::test
