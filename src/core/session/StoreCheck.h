#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlo {

class Model;

// The store file checked before the terminal opens it: SQLite's quick check of its pages, then a
// write. A store whose pages are damaged would take orders it cannot keep, so it is set aside
// beside itself ("<name>.broken-<date and time>", with its write-ahead log; never deleted), a
// fresh store is started in its place, and what SQLite can still read in the broken file of the
// terminal's own work is put into the fresh one: the outgoing queue's unsent rows, the open card
// batches with their transactions and the card host's numbering, the card requests without an
// answer, and the open business day. The fresh store has no store data: the start-up loads it
// again from the store server. A card batch that could not be read whole is noted (the user
// default `kCardBatchLostKey`) for the card handler to rebuild from its gateway.
// A sound store that cannot be written now (a full disk, a read-only folder, a file another
// program holds) is not damaged: it is kept as it is and the terminal must not start on it.
class StoreCheck {
public:
    // The user default naming the set-aside file whose card batch the fresh store lacks.
    static constexpr const char* kCardBatchLostKey = "card_batch_lost";

    struct Result {
        bool healthy = true;
        bool damaged = false;                          // its pages; else it only cannot be written
        std::string problem;                           // what SQLite said of the file
        std::optional<std::filesystem::path> setAside; // where the broken file now is
        std::string setAsideFailure;                   // why it could not be set aside
        int ordersTakenBack = 0;                       // unsent queue rows in the fresh store
        int cardTransactionsTakenBack = 0;             // of the open card batches
        int cardRequestsTakenBack = 0;                 // card requests without an answer
        bool openDayTakenBack = false;
        bool cardBatchLost = false;  // not all of the card records could be read
        std::string takeBackFailure; // why not all could be read, when so

        // The terminal may start: the store is sound, or a fresh one took the broken one's place.
        bool usable() const { return healthy || setAside.has_value(); }
    };

    // Nothing is done to a file that passes, or to a missing one (a first start).
    static Result run(const std::filesystem::path& path, const Model& model);
    // What the person at the terminal reads of a store that failed, and its title.
    static std::string message(const Result& result);
    static std::string title(const Result& result);
};

} // namespace tavlo
