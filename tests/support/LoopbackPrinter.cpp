/*
 * Serves a fake network printer from one background thread. The constructor binds a loopback
 * socket and starts serve, which waits until the printer is on, then accepts connections one at a
 * time and reads each into a job. All state the test reads or sets (jobs_, taken_, stalled_, on_,
 * ending_) is guarded by mutex_. ended_ wakes waiters on new connections and on finished jobs,
 * released_ ends a stall, and switched_ ends a switched-off wait. A write to the wake pipe makes
 * every later poll give up, which ends both read loops; the destructor does this after setting
 * ending_ and releasing any stall, then joins the thread before closing descriptors.
 */
#include "support/LoopbackPrinter.h"

#include "support/LoopbackListener.h"

#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlo::test {

namespace {

// Waits for the descriptor to be readable; false once the wake pipe says to stop.
bool readable(int fd, int wakeFd) {
    // Answers false whenever the wake pipe has data, even if fd is ready too. The pipe is never
    // drained, so after one write every later call answers false.
    pollfd wait[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Waits with no timeout; a poll that fails (an interrupted one, say) is simply retried.
    while (poll(wait, 2, -1) < 0) {}
    return (wait[1].revents & POLLIN) == 0;
}

} // namespace

LoopbackPrinter::LoopbackPrinter(std::optional<size_t> dropAfter, bool switchedOn)
    : dropAfter_(dropAfter), on_(switchedOn) {
    // Switched off, the port is bound and nothing listens on it: a connection is refused.
    auto listener = std::make_unique<LoopbackListener>(switchedOn ? 8 : -1);
    // The duplicate keeps the socket bound after the listener object, with its own descriptor, is
    // destroyed at the end of the constructor.
    listenFd_ = dup(listener->fd());
    port_ = listener->port();
    if (listenFd_ < 0 || pipe(wakeFds_) != 0) throw std::runtime_error("LoopbackPrinter: no descriptors");
    thread_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        switched_.notify_all();
    }
    // Lets a serve thread that is waiting out a stall go on to the wake check; ending_ already
    // frees a printer that was never switched on.
    release();
    (void)!write(wakeFds_[1], "x", 1);
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
}

std::string LoopbackPrinter::url() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackPrinter::jobs(size_t count) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(30), [&] { return jobs_.size() >= count; });
    return jobs_;
}

bool LoopbackPrinter::waitForConnections(size_t count) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, std::chrono::seconds(30), [&] { return taken_ >= count; });
}

void LoopbackPrinter::stall() {
    // The smallest window the kernel allows, so that a few kilobytes stay unacknowledged.
    int size = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::lock_guard lock(mutex_);
    stalled_ = true;
}

void LoopbackPrinter::release() {
    std::lock_guard lock(mutex_);
    stalled_ = false;
    released_.notify_all();
}

void LoopbackPrinter::switchOn() {
    std::lock_guard lock(mutex_);
    if (on_) return;
    if (listen(listenFd_, 8) != 0) throw std::runtime_error("LoopbackPrinter: listen failed");
    on_ = true;
    switched_.notify_all();
}

void LoopbackPrinter::serve() {
    {
        std::unique_lock lock(mutex_);
        switched_.wait(lock, [&] { return on_ || ending_; });
    }
    while (readable(listenFd_, wakeFds_[0])) {
        // Fails when the poll woke without a connection to take; the loop then polls again.
        int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        {
            std::unique_lock lock(mutex_);
            ++taken_;
            ended_.notify_all();
            // While stalled, the connection is held unread, so the sender's data fills the small
            // receive window that stall set.
            released_.wait(lock, [&] { return !stalled_; });
        }
        std::string job;
        char buffer[4096];
        while (readable(connection, wakeFds_[0])) {
            // With dropAfter 10 and 6 bytes kept, room is 4. Once 10 bytes are kept, room is 0: no
            // recv happens and the connection is closed with the rest unread.
            size_t room = dropAfter_ ? std::min(sizeof buffer, *dropAfter_ - job.size()) : sizeof buffer;
            ssize_t got = room > 0 ? recv(connection, buffer, room, 0) : 0;
            // 0 means the sender ended its side and the job is whole; a negative value is an
            // error. A stop from the wake pipe also ends the loop, and the partial job is still
            // kept.
            if (got <= 0) break;
            job.append(buffer, static_cast<size_t>(got));
        }
        close(connection);
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ended_.notify_all();
    }
}

} // namespace tavlo::test
