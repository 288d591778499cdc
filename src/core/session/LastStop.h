#pragma once

#include <filesystem>

namespace tavlo {

// Whether the terminal's last run ended without its clean end (killed, crashed, the power gone):
// a marker file in the data folder, written as a run starts and removed as it ends cleanly. Such
// a stop may have cost the store its last writes where SQLite's check cannot see it (a write-ahead
// log overwritten), so what the store holds of the peers' records is asked of them again.
class LastStop {
public:
    static constexpr const char* kMarkerName = "running";

    // At the start of a run, before the store is opened: notes whether the last run left its
    // marker, and writes this run's. A marker that cannot be written is logged; the run goes on.
    static void begin(const std::filesystem::path& dataFolder);
    // At the clean end of the run: the marker goes.
    static void end();
    // The run before this one did not end cleanly. Safe from any thread.
    static bool wasUnclean();
    // Tests: as if the last run had ended so.
    static void setUnclean(bool unclean);
};

} // namespace tavlo
