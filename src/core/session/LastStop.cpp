/*
 * File-scope state holds the marker's path and the unclean flag: begin sets both, end deletes the
 * file and forgets the path, and the flag keeps begin's finding until setUnclean.
 */
#include "core/session/LastStop.h"

#include "core/util/TavloLog.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace tavlo {

namespace {

std::atomic<bool> unclean{false};
std::mutex markerMutex;
std::optional<std::filesystem::path> marker;

} // namespace

void LastStop::begin(const std::filesystem::path& dataFolder) {
    std::lock_guard guard(markerMutex);
    const std::filesystem::path file = dataFolder / kMarkerName;
    std::error_code error;
    // A failed check reads as no marker, so a folder that cannot be checked counts as a clean last
    // stop.
    unclean = std::filesystem::exists(file, error);
    if (unclean) TAVLO_LOG("The last run of the terminal did not end cleanly");
    std::ofstream out(file, std::ios::trunc);
    out << ::getpid() << "\n";
    out.close();
    if (!out) {
        TAVLO_LOG("Unable to write the run marker %@", file.string());
        marker.reset();
        return;
    }
    marker = file;
}

void LastStop::end() {
    std::lock_guard guard(markerMutex);
    if (!marker) return;
    std::error_code error;
    // remove returns false without an error when the file is already gone, so only a real error is
    // logged.
    if (!std::filesystem::remove(*marker, error) && error)
        TAVLO_LOG("Unable to remove the run marker %@: %@", marker->string(), error.message());
    marker.reset();
}

bool LastStop::wasUnclean() { return unclean; }

void LastStop::setUnclean(bool value) { unclean = value; }

} // namespace tavlo
