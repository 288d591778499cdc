#pragma once

#include "platform/foundation/Clock.h"
#include "screens/common/CountedWait.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tavlo {
class Timer;
}

namespace tavlo::ui {
class ViewController;
}

namespace tavlo::screens {

// `work` on a thread of its own, beside the window's loop, then `answered` on the main thread. A
// failure `work` throws is logged and ends it; `answered` still comes.
void runBeside(std::function<void()> work, std::function<void()> answered);

// An exchange a screen waits for beside the window's loop: while it runs the wait overlay covers
// the screen, says who is asked and counts the seconds, and the window goes on drawing and
// answering. One at a time: a second tap while one runs starts nothing. The screen owns it (a
// member); a screen that goes away takes its wait down with it, and the answer of an exchange
// still running then reaches nobody.
class WaitedCall {
public:
    WaitedCall() = default;
    WaitedCall(const WaitedCall&) = delete;
    WaitedCall& operator=(const WaitedCall&) = delete;
    ~WaitedCall();

    // A read that changes nothing may be given up by the person once it has waited this long.
    static constexpr double kGiveUpOfferedAfter = 5;

    // Puts up the overlay over what the person sees of the screen (what is presented over it, or
    // its navigation when another screen stands on it there) and counts the wait for `asked` (in
    // the person's words). False, with nothing done, while a wait is on. For an exchange that runs on a thread
    // of its own and answers on the main thread, where end() is called.
    //
    // With `giveUp` (only for a read that changes nothing) the overlay offers "Cancel" after
    // kGiveUpOfferedAfter seconds: pressed, the wait ends and `giveUp` is called; the answer that
    // comes later is the caller's to ignore (isWaiting() is false by then).
    bool begin(ui::ViewController& screen, std::string asked, std::function<void()> giveUp = {});
    // The count stops and the overlay comes down.
    void end();
    bool isWaiting() const { return since_.has_value(); }

    // `call` runs on a thread of its own, waited for as begin() says; its answer comes to
    // `then(screen, answer)` on the main thread, the wait ended, while the screen still lives.
    // False, with nothing asked, while a wait is on. `call` touches nothing of the screen's: it
    // works in a context of its own, and answers its failures itself. One it throws ends the wait
    // and is logged, `then` not called: the person is told that something went wrong while
    // waiting for `asked`, and to try again.
    template <typename Screen, typename Call, typename Then>
    bool start(Screen& screen, std::string asked, Call call, Then then) {
        return start(screen, std::move(asked), std::move(call), std::move(then), [](Screen&) {});
    }
    // The same, and `ended(screen)` on the main thread at every end of the wait while the screen
    // lives, before what follows it: after an answer and after a call that threw alike.
    template <typename Screen, typename Call, typename Then, typename Ended>
    bool start(Screen& screen, std::string asked, Call call, Then then, Ended ended) {
        using Answer = std::invoke_result_t<Call&>;
        if (!begin(screen, asked)) return false;
        std::weak_ptr<ui::ViewController> owner = screen.weak_from_this();
        auto answer = std::make_shared<std::optional<Answer>>();
        runBeside([call = std::move(call), answer]() mutable { answer->emplace(call()); },
                  [owner, answer, asked = std::move(asked), then = std::move(then), ended = std::move(ended),
                   this]() mutable {
                      std::shared_ptr<ui::ViewController> alive = owner.lock();
                      if (!alive) return; // gone, and this wait with it
                      end();
                      ended(static_cast<Screen&>(*alive));
                      if (*answer) then(static_cast<Screen&>(*alive), std::move(**answer));
                      else tellFailed(*alive, asked);
                  });
        return true;
    }

private:
    void offerGiveUp(std::function<void()> giveUp);
    // Says that the call waited for from `asked` failed, over the screen.
    static void tellFailed(ui::ViewController& screen, const std::string& asked);

    CountedWait counted_;
    std::optional<Date> since_;
    // Until the offer to give the wait up is made; then the wait the offer's Cancel ends, which
    // the offer outlives only as a weak pointer.
    std::shared_ptr<Timer> offering_;
    std::shared_ptr<bool> offered_;
};

} // namespace tavlo::screens
