/*
 * Runs test code in a forked child, optionally after moving the child into a new network
 * namespace, and provides helpers for use inside that child. In runInChild the child runs setUp;
 * if setUp returns a reason, the child writes it down a pipe and exits with kUnavailable,
 * otherwise it runs the body and exits 0 or 1 according to the test's failure state. The parent
 * reads the pipe to its end, waits for the child and turns its exit status into a NamespaceRun.
 * The other functions set up interfaces and routes with ioctl calls, each answering an empty
 * string or the failing step with its errno text, or build announcement datagrams byte by byte.
 */
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlo::test {

namespace {

// The exit code by which the child reports that its set-up failed, kept apart from the 0 and 1
// that report the body's outcome.
constexpr int kUnavailable = 77;

} // namespace

NamespaceRun runInNetworkNamespace(const std::function<std::string()>& setUp, const std::function<void()>& body) {
    return runInChild(
        [&] {
            // The unshare comes before the caller's setUp, so setUp already acts inside the new
            // namespace; an empty setUp counts as success.
            if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return setUp ? setUp() : std::string();
        },
        body);
}

NamespaceRun runInChild(const std::function<std::string()>& setUp, const std::function<void()>& body) {
    NamespaceRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        run.unavailable = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    std::fflush(nullptr); // what is buffered is written once, not again by the child
    pid_t child = fork();
    if (child < 0) {
        run.unavailable = std::string("fork: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return run;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // setUp runs only in the child, so whatever it changes (a namespace, mounts) leaves the
        // test process untouched.
        const std::string reason = setUp();
        if (!reason.empty()) {
            [[maybe_unused]] ssize_t n = write(pipeFds[1], reason.data(), reason.size());
            // _exit leaves without running exit handlers or flushing the stdio buffers copied from
            // the parent.
            _exit(kUnavailable);
        }
        body();
        // Flushed by hand because the _exit below would drop whatever is still buffered.
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(pipeFds[1]);
    std::string reason;
    char buffer[256];
    // Reads until end of file. The parent's write end was closed above, so the end comes once the
    // child exits; a child that ran the body writes nothing and leaves the reason empty.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // A failed wait, or a child that did not exit normally (one killed by a signal, say), gives
    // exit code -1 with no reason, which counts as a failure rather than a skip.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        run.exitCode = -1;
        return run;
    }
    run.exitCode = WEXITSTATUS(status);
    // Only the set-up exit code carries the reason; any other code is the body's outcome.
    if (run.exitCode == kUnavailable) run.unavailable = reason;
    return run;
}

std::string bringLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    // Read, change, write: the flags are read first so that setting them keeps every flag already
    // on.
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("reading lo: ") + std::strerror(errno);
    } else {
        request.ifr_flags |= IFF_UP | IFF_MULTICAST;
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = std::string("setting lo up: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

std::string bringLoopbackUpForMulticast() {
    if (std::string failure = bringLoopbackUp(); !failure.empty()) return failure;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = inet_addr("224.0.0.0");
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = inet_addr("240.0.0.0");
    route.rt_flags = RTF_UP;
    // rt_dev takes a non-const pointer, hence this writable copy of the name.
    char device[] = "lo";
    route.rt_dev = device;
    std::string failure;
    if (ioctl(fd, SIOCADDRT, &route) != 0) failure = std::string("multicast route: ") + std::strerror(errno);
    ::close(fd);
    return failure;
}

std::string announcementDatagram(int32_t type, const std::vector<std::string>& texts, size_t padTo) {
    // The six fixed header bytes, given with their length so the embedded zero byte is kept.
    std::string d("\xAC\xED\x00\x05\x77\x04", 6);
    uint32_t t = static_cast<uint32_t>(type);
    // The type as four bytes, most significant first: type 1 gives 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) d += static_cast<char>((t >> shift) & 0xFF);
    for (const std::string& text : texts) {
        // Each text record is a marker byte, the length in two bytes (high, then low), then the
        // text: "ab" gives the marker, 00 02, 'a', 'b'.
        d += '\x74';
        d += static_cast<char>(text.size() >> 8);
        d += static_cast<char>(text.size() & 0xFF);
        d += text;
    }
    // Header and type take 10 bytes, so with no texts the default padTo of 11 adds one zero byte;
    // a datagram already longer is left as it is.
    if (d.size() < padTo) d.append(padTo - d.size(), '\0');
    return d;
}

std::string makeTapInterface(const char* name, const char* address) {
    // This descriptor is left open on success, because the tap interface stays only while it is
    // open.
    int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) return std::string("/dev/net/tun: ") + std::strerror(errno);
    ifreq request{};
    // IFF_NO_PI makes frames arrive without the extra packet-information header.
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(tun, TUNSETIFF, &request) != 0) return std::string("TUNSETIFF: ") + std::strerror(errno);
    // The address and flag requests go through an ordinary datagram socket and reuse request,
    // which still carries the interface name.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    std::memcpy(&request.ifr_addr, &in, sizeof in);
    std::string failure;
    if (::ioctl(fd, SIOCSIFADDR, &request) != 0) failure = std::string("SIOCSIFADDR: ") + std::strerror(errno);
    else if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) failure = std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    else {
        request.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = std::string("SIOCSIFFLAGS: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

} // namespace tavlo::test
