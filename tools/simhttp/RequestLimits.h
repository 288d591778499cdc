#pragma once

#include <cstddef>

namespace tavlo::simhttp {

// What a loopback server reads of one request, at most.
struct RequestLimits {
    // A body longer than this is refused with status 413 and thrown away as it arrives.
    size_t maxBody = 8 * 1024 * 1024;
    // The time a client has for the whole of one request (its headers and body, and the wait for
    // it on a connection kept open): then the connection is closed, whatever was read. A slow
    // client holds one of the server's threads no longer than this.
    double requestSeconds = 10;
    // The most connections served at once, each on a thread of its own; those beyond wait.
    size_t connections = 256;
    // What the bodies of the requests being read and answered may hold together: a request
    // beyond waits for the others to be answered, within its time, else is refused with 503.
    size_t bodyRoom = 32 * 1024 * 1024;
};

} // namespace tavlo::simhttp
