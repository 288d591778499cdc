#include "BoundedHttpServer.h"
#include "ConnectionThreads.h"

#include "platform/foundation/HeapMemory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace tavlo::simhttp {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a connection waiting for its next request looks whether the server stops.
constexpr milliseconds kStopLook{50};

// Set by a refusal whose request was not read to its end: the connection serving it (on this
// thread) is closed once the refusal went out.
thread_local bool closeAfterAnswer = false;

milliseconds toMillis(time_t seconds, time_t micros) { return milliseconds(seconds * 1000 + micros / 1000); }

std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// A connection's socket as httplib reads and writes it: every read waits no longer than the
// request's deadline, and one that would is a failed read.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, milliseconds readWait, milliseconds writeWait)
        : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

    void startRequest(Clock::time_point deadline) { deadline_ = deadline; }
    bool timedOut() const { return timedOut_; }
    bool buffered() const { return at_ < size_; }

    // Whether the next request begins before `until` (and the deadline); false as soon as
    // `stopping` says so.
    bool awaitRequest(Clock::time_point until, const std::function<bool()>& stopping) {
        until = std::min(until, deadline_);
        while (!buffered()) {
            if (stopping()) return false;
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            if (wait(POLLIN, std::min(left, kStopLook))) return true;
        }
        return true;
    }

    bool is_readable() const override { return buffered() || wait(POLLIN, readWait()); }
    bool is_writable() const override { return wait(POLLOUT, writeWait_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (!wait(POLLIN, readWait())) {
                if (Clock::now() >= deadline_) timedOut_ = true;
                return -1;
            }
            ssize_t got = 0;
            do got = ::recv(sock_, buffer_, sizeof buffer_, 0);
            while (got < 0 && errno == EINTR);
            if (got <= 0) return got;
            at_ = 0;
            size_ = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, size_ - at_);
        std::memcpy(ptr, buffer_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT, writeWait_)) return -1;
        ssize_t sent = 0;
        do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        ip = addressText(address);
        port = portOf(address);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        ip = addressText(address);
        port = portOf(address);
    }
    socket_t socket() const override { return sock_; }

private:
    // The read time-out, cut short by the deadline.
    milliseconds readWait() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        return std::max(milliseconds(0), std::min(readWait_, left));
    }
    // Whether the socket is ready (or closed, which the next call tells) within `timeout`.
    bool wait(short events, milliseconds timeout) const {
        pollfd ready{sock_, events, 0};
        int count = 0;
        do count = ::poll(&ready, 1, static_cast<int>(timeout.count()));
        while (count < 0 && errno == EINTR);
        return count > 0;
    }

    socket_t sock_;
    milliseconds readWait_, writeWait_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool timedOut_ = false;
    char buffer_[4096];
    size_t at_ = 0, size_ = 0;
};

// The room a body without a length takes at a time as it grows.
constexpr size_t kChunkedRoom = 64 * 1024;

// The length a request says its body has (0 when it says none).
size_t lengthOf(const httplib::Request& request) {
    const std::string length = request.get_header_value("Content-Length");
    if (length.empty() || length.size() > 18 ||
        !std::all_of(length.begin(), length.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return static_cast<size_t>(std::stoull(length));
}

// A request refused for want of room for its body; its connection closes when the body was not
// read to its end.
void refuseForRoom(httplib::Response& response, bool bodyLeft) {
    response.status = 503;
    if (bodyLeft) {
        response.set_header("Connection", "close");
        closeAfterAnswer = true;
    }
    response.set_content("The server is busy reading other requests: try again", "text/plain");
}

// The room one request's body takes, given back when it is done with.
class TakenRoom {
public:
    explicit TakenRoom(BodyRoom& room) : room_(room) {}
    ~TakenRoom() {
        for (size_t taken : takes_) room_.give(taken);
    }
    TakenRoom(const TakenRoom&) = delete;
    TakenRoom& operator=(const TakenRoom&) = delete;

    bool take(size_t bytes, Clock::time_point until) {
        if (bytes == 0) return true;
        if (!room_.take(bytes, until)) return false;
        takes_.push_back(bytes);
        bytes_ += bytes;
        return true;
    }
    size_t bytes() const { return bytes_; }

private:
    BodyRoom& room_;
    std::vector<size_t> takes_;
    size_t bytes_ = 0;
};

} // namespace

BoundedHttpServer::BoundedHttpServer(RequestLimits limits) : limits_(limits), bodies_(limits.bodyRoom) {
    // A body announced beyond the limit is refused by its length, read only to be thrown away.
    set_payload_max_length(limits_.maxBody);
    // A thread for each connection, so that a slow client holds only its own.
    new_task_queue = [connections = limits_.connections] { return new ConnectionThreads(connections); };
    // A port another server listens on is taken, so that a server started on the port it kept
    // from its last run (KeptPort) moves to a free one instead of sharing it: the library's own
    // options would let every server of this user listen on it together.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

void BoundedHttpServer::post(PostHandler handler) {
    Post(".*", [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                                    const httplib::ContentReader& content) {
        // The body's room is taken before it is read, and given back once it is answered; a
        // request that finds none within its time is refused, its body thrown away.
        const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(limits_.requestSeconds));
        TakenRoom room(bodies_);
        // (A body said to be beyond the limit is refused unread: it takes none.)
        const size_t length = lengthOf(request), announced = length > limits_.maxBody ? 0 : length;
        if (!room.take(announced, until)) {
            // Read and thrown away, what the client sent already (a slow one's is cut at its time).
            const bool drained = content([](const char*, size_t) { return true; });
            return refuseForRoom(response, !drained);
        }
        // A body without a length (chunked) is read here, and no further than the limit, its room
        // taken a block at a time as it grows.
        std::string body;
        body.reserve(announced);
        bool tooLong = false, noRoom = false;
        const bool read = content([&](const char* data, size_t size) {
            if (size > limits_.maxBody - body.size()) {
                tooLong = true;
                return false;
            }
            while (body.size() + size > room.bytes())
                if (!room.take(kChunkedRoom, until)) {
                    noRoom = true;
                    return false;
                }
            body.append(data, size);
            return true;
        });
        if (noRoom) return refuseForRoom(response, true);
        if (tooLong || response.status == 413) {
            response.status = 413;
            response.set_header("Connection", "close");
            closeAfterAnswer = true;
            response.set_content("Request body too large", "text/plain");
            return;
        }
        if (!read) {
            response.status = 400;
            response.set_content("Incomplete request body", "text/plain");
            return;
        }
        httplib::Request whole = request;
        whole.body = std::move(body);
        handler(whole, response);
        // A large body's memory goes back to the system, not only to the heap: else a burst of
        // them leaves the server as large as it made it.
        if (whole.body.capacity() >= kLargeBlock) {
            std::string().swap(whole.body);
            releaseFreeHeapLater();
        }
    });
}

size_t BoundedHttpServer::bodyRoomTaken() const { return bodies_.taken(); }

size_t BoundedHttpServer::waitingForRoom() const { return bodies_.waiting(); }

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, toMillis(read_timeout_sec_, read_timeout_usec_),
                          toMillis(write_timeout_sec_, write_timeout_usec_));
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    const auto allowed =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits_.requestSeconds));
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        const Clock::time_point start = Clock::now();
        stream.startRequest(start + allowed);
        if (!stream.awaitRequest(start + std::chrono::seconds(keep_alive_timeout_sec_), stopping)) break;
        bool closed = false;
        closeAfterAnswer = false;
        served = process_request(stream, left == 1, closed, {});
        if (!served || closed || closeAfterAnswer || stream.timedOut()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace tavlo::simhttp
