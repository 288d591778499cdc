/*
 * Puts a counted status on the wait overlay while something is asked beside the window's loop.
 * start() replaces any earlier count, shows the text at once, and starts a repeating one-second
 * timer on the main loop only when something is still waited for. Each tick shows the text again,
 * and the timer invalidates itself once the asking function returns nothing. startCardCall ties
 * the count to a CardRequest held only weakly.
 */
#include "screens/common/CountedWait.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "screens/common/ActivityIndicator.h"

namespace tavlo::screens {

namespace {

// False when nothing is waited for any more.
bool show(const CountedWait::Asking& asking) {
    const std::optional<CountedWait::Waited> waited = asking();
    if (!waited) return false;
    ActivityIndicator::setStatus(
        format(localized("Waiting for %@ to answer (%d\u00A0s)"), waited->asked, waited->seconds));
    return true;
}

} // namespace

CountedWait::~CountedWait() { stop(); }

void CountedWait::start(Asking asking) {
    // Restarting replaces a running count instead of adding a second timer.
    stop();
    if (!show(asking)) return;
    // The callback must reach its own timer to stop it, but the timer exists only once
    // scheduleTimer returns, so a shared cell is filled in afterwards; it is weak, so the cell
    // does not own the timer.
    auto timer = std::make_shared<std::weak_ptr<Timer>>();
    timer_ = RunLoop::main().scheduleTimer(1, true, [asking = std::move(asking), timer] {
        if (show(asking)) return;
        if (std::shared_ptr<Timer> self = timer->lock()) self->invalidate();
    });
    *timer = timer_;
}

void CountedWait::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

std::shared_ptr<CardRequest> CountedWait::startCardCall(std::shared_ptr<ObjectStore> store, const std::string& host,
                                                        CardRequest::Call call, CardRequest::Done done) {
    std::shared_ptr<CardRequest> request = CardRequest::start(std::move(store), host, std::move(call), std::move(done));
    std::weak_ptr<CardRequest> asked = request;
    start([asked]() -> std::optional<Waited> {
        std::shared_ptr<CardRequest> running = asked.lock();
        // A request already freed or finished ends the count: the next tick invalidates the timer.
        if (!running || running->isFinished()) return std::nullopt;
        return Waited{running->host(), running->elapsedSeconds()};
    });
    return request;
}

} // namespace tavlo::screens
