#include "screens/common/WaitedCall.h"

#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/ThreadsBeside.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/Alerts.h"

#include <algorithm>
#include <exception>

namespace tavlo::screens {

namespace {

// What the person sees of the screen: what is presented over it (the table layout over the orders
// screen); the navigation it is in, when another screen stands on it there (the pad's root pane
// under the orders screen); else the screen itself.
std::shared_ptr<ui::View> seenView(ui::ViewController& screen) {
    ui::ViewController* front = screen.presentedViewController();
    while (front && front->presentedViewController()) front = front->presentedViewController();
    if (front) return front->view();
    if (ui::NavigationController* navigation = screen.navigationController(); navigation && !screen.isOnScreen())
        return navigation->view();
    return screen.view();
}

} // namespace

WaitedCall::~WaitedCall() { end(); }

bool WaitedCall::begin(ui::ViewController& screen, std::string asked, std::function<void()> giveUp) {
    if (since_) return false;
    const Date since = Date::now();
    since_ = since;
    ActivityIndicator::show(seenView(screen), false);
    counted_.start([asked = std::move(asked), since]() -> std::optional<CountedWait::Waited> {
        return CountedWait::Waited{asked, static_cast<int>(std::max(0.0, Date::now().secondsSince(since)))};
    });
    if (giveUp) offerGiveUp(std::move(giveUp));
    return true;
}

void WaitedCall::offerGiveUp(std::function<void()> giveUp) {
    offered_ = std::make_shared<bool>(true);
    offering_ = RunLoop::main().scheduleTimer(kGiveUpOfferedAfter, false,
                                              [this, wait = std::weak_ptr<bool>(offered_), giveUp = std::move(giveUp)] {
                                                  if (wait.expired()) return;
                                                  ActivityIndicator::offerCancel([this, wait, giveUp] {
                                                      if (wait.expired()) return; // this wait is over
                                                      end();
                                                      giveUp();
                                                  });
                                              });
}

void WaitedCall::end() {
    if (offering_) offering_->invalidate();
    offering_.reset();
    offered_.reset();
    if (!since_) return;
    since_.reset();
    counted_.stop();
    ActivityIndicator::hide();
}

void WaitedCall::tellFailed(ui::ViewController& screen, const std::string& asked) {
    showAlert(&screen, "Error",
              format(localized("Something went wrong while waiting for %@ to answer. Please try again."), asked),
              {"Ok"});
}

void runBeside(std::function<void()> work, std::function<void()> answered) {
    // The thread keeps what it needs until the answer is handed over.
    ThreadsBeside::start([work = std::move(work), answered = std::move(answered)]() mutable {
        try {
            work();
        } catch (const std::exception& e) {
            // The answer the call makes of a failure is its own; one it did not expect ends here.
            TAVLO_LOG_MAIL("A call beside the window's loop failed: %@", std::string(e.what()));
        }
        RunLoop::main().perform(std::move(answered));
    });
}

} // namespace tavlo::screens
