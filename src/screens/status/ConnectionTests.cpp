/*
 * Checks whether the internet, printers and other terminals can be reached, each check on a thread
 * of its own. Each target's state text (testing, then connected or failed) is kept in fields and
 * maps guarded by the object's mutex. A process-wide count of checks in flight, under its own
 * mutex, covers every object's checks together: expect() raises it and each finished check lowers
 * it in end(). When the count reaches zero, every object waiting has its ended_ callback run on
 * the main run loop with true. The ending object gets false when it was not told.
 */
#include "screens/status/ConnectionTests.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadsBeside.h"
#include "sync/exchange/CommHelper.h"

#include <vector>

namespace tavlo::screens {

namespace {

// Shared by every ConnectionTests object, so one object's wait also covers checks that another
// object started.
std::mutex countMutex;
int testsInFlight = 0;
// Everyone to tell when the count comes down to zero.
std::vector<std::weak_ptr<ConnectionTests>> waiting;

// Called with countMutex held. An object is listed at most once, compared through its live
// pointer, so an expired entry never matches.
void addWaiting(const std::shared_ptr<ConnectionTests>& tests) {
    for (const auto& known : waiting)
        if (known.lock() == tests) return;
    waiting.push_back(tests);
}

// A key that was never tested reads as an empty string, not as a failure.
std::string stateIn(const std::map<std::string, std::string>& states, const std::string& key) {
    auto found = states.find(key);
    return found == states.end() ? std::string() : found->second;
}

} // namespace

std::string ConnectionTests::internet() const {
    std::lock_guard lock(mutex_);
    return internet_;
}

std::string ConnectionTests::printer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return stateIn(printers_, key);
}

std::string ConnectionTests::terminal(const std::string& terminalId) const {
    std::lock_guard lock(mutex_);
    return stateIn(terminals_, terminalId);
}

int ConnectionTests::inFlight() {
    std::lock_guard lock(countMutex);
    return testsInFlight;
}

// True when checks are running; this object is then told with true once the last of them ends.
// False when nothing runs, and then nothing will be told.
bool ConnectionTests::waitForRunningTests() {
    std::lock_guard lock(countMutex);
    if (testsInFlight == 0) return false;
    addWaiting(shared_from_this());
    return true;
}

// Raising the count before the checks start keeps a fast first check from bringing it to zero
// while others are still to come.
void ConnectionTests::expect(int tests) {
    std::lock_guard lock(countMutex);
    testsInFlight += tests;
    addWaiting(shared_from_this());
}

void ConnectionTests::testInternet(const std::string& host) {
    // Without a colon the whole text is the host, on port 80. With one, the text before it is the
    // host and CommHelper::port reads the rest, e.g. "gw:8080" gives host "gw" and port 8080.
    const size_t colon = host.find(':');
    const int port = colon == std::string::npos ? 80 : CommHelper::port(host);
    start(Kind::Internet, {}, host.substr(0, colon), port);
}

void ConnectionTests::testPrinter(const std::string& key, const std::string& url) {
    // The host is the text before the first colon. CommHelper::port gives the default printer port
    // when no port follows it.
    start(Kind::Printer, key, url.substr(0, url.find(':')), CommHelper::port(url));
}

void ConnectionTests::testTerminal(const std::string& terminalId, const std::string& networkName) {
    start(Kind::Terminal, terminalId, networkName, kTerminalPort);
}

// Static, so it runs on the worker thread without touching the object. An absent or empty host
// fails at once. A name that is not a dotted address is given its local form before the connect,
// which is bounded by kTimeout.
bool ConnectionTests::testConnection(const std::optional<std::string>& host, int port) {
    if (!host || host->empty()) return false;
    std::string address = *host;
    if (!CommHelper::isValidIPAddress(address))
        if (std::optional<std::string> local = CommHelper::formatLocalURL(address)) address = *local;
    return CommHelper::canConnect(address, port, kTimeout);
}

void ConnectionTests::start(Kind kind, const std::string& key, std::string host, int port) {
    set(kind, key, kTesting);
    // The lambda holds a shared pointer, so the object lives until its check has ended and end()
    // has run.
    ThreadsBeside::start([self = shared_from_this(), kind, key, host = std::move(host), port] {
        self->set(kind, key, testConnection(host, port) ? kConnected : kFailed);
        self->end();
    });
}

void ConnectionTests::set(Kind kind, const std::string& key, const std::string& state) {
    std::lock_guard lock(mutex_);
    switch (kind) {
    case Kind::Internet: internet_ = state; break;
    case Kind::Printer: printers_[key] = state; break;
    case Kind::Terminal: terminals_[key] = state; break;
    }
}

void ConnectionTests::end() {
    // Only the call that brings the count to zero takes the waiting list. The count is held at
    // zero, so an extra end() never leaves it negative.
    std::vector<std::weak_ptr<ConnectionTests>> told;
    {
        std::lock_guard lock(countMutex);
        if (--testsInFlight <= 0) {
            testsInFlight = 0;
            told.swap(waiting);
        }
    }
    auto self = shared_from_this();
    // The callbacks run on the main run loop. Each waiting object is called at most once. The
    // ending object gets false when checks are still running or when it never asked to wait.
    RunLoop::main().perform([self, told = std::move(told)] {
        bool selfTold = false;
        for (const auto& weak : told)
            if (auto tests = weak.lock()) {
                selfTold = selfTold || tests == self;
                if (tests->ended_) tests->ended_(true);
            }
        if (!selfTold && self->ended_) self->ended_(false);
    });
}

} // namespace tavlo::screens
