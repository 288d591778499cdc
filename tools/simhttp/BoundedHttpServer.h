#pragma once

#include "BodyRoom.h"
#include "RequestLimits.h"

#include <httplib.h>

#include <functional>

namespace tavlo::simhttp {

// An HTTP server for the loopback servers whose requests are bounded by RequestLimits: no body
// is kept beyond its limit, no client keeps a thread beyond its time, and each connection is served
// on a thread of its own (ConnectionThreads), so that a few clients that send slowly or too much,
// however often they come back, leave the server to everyone else.
class BoundedHttpServer : public httplib::Server {
public:
    using PostHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit BoundedHttpServer(RequestLimits limits);

    // Answers every POST with `handler`, which is given the request with its whole body (never
    // one beyond the limit: that is answered 413 without it). The bodies being read and answered
    // hold no more than the limits' `bodyRoom` together: a request waits for room, within its
    // time, or is answered 503 without its body being read.
    void post(PostHandler handler);
    // The room the bodies of the requests being read and answered take now, and the requests
    // that wait for room.
    size_t bodyRoomTaken() const;
    size_t waitingForRoom() const;

private:
    // Serves one connection: its requests, each read within the time limit.
    bool process_and_close_socket(socket_t sock) override;

    RequestLimits limits_;
    BodyRoom bodies_;
};

} // namespace tavlo::simhttp
