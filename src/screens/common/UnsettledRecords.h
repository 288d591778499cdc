#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace tavlo::screens {

// The records a screen posts to the store server at once (a drawer's count, a user's cash out, a
// shift), each with the id it is made with, kept from its first send until an answer settles it:
// the server took it, or said no. A send whose answer was lost may have been kept by the server,
// so the person's next try of the same thing is that record again, with the same id, which the
// server keeps once, not a second one. Kept by what the record is of (a drawer's cash in, a
// user's clock out) for the run of the program, so that a screen opened again finds it too; on
// the main thread.
template <typename Record> class UnsettledRecords {
public:
    // The record kept under `key` when `same` says it is what the person asks now; else the one
    // `make` makes, kept from now on.
    static Record take(const std::string& key, const std::function<bool(const Record&)>& same,
                       const std::function<Record()>& make) {
        auto kept = records().find(key);
        if (kept != records().end() && same(kept->second)) return kept->second;
        Record made = make();
        records().insert_or_assign(key, made);
        return made;
    }
    // An answer settled the record kept under `key`.
    static void settle(const std::string& key) { records().erase(key); }
    // Forgets every record (a test's next terminal starts with none).
    static void clear() { records().clear(); }

private:
    static std::map<std::string, Record>& records() {
        static std::map<std::string, Record> kept;
        return kept;
    }
};

} // namespace tavlo::screens
