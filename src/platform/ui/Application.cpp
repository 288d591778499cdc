/*
 * Runs the user-interface application: one instance is installed for the whole process behind a
 * mutex, and it owns the windows, each sized from the device's screen bounds in the current
 * interface orientation. A device orientation notification makes it pick an orientation that the
 * delegate and the frontmost view controller allow, reframe every window and tell the root
 * controller. It also lists alerts and popovers and defers the release of objects to the main run
 * loop.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <mutex>

namespace tavlo::ui {

namespace {

std::mutex installedMutex;
std::shared_ptr<Application> installed;

} // namespace

Application::Application(DeviceIdiom idiom)
    : device_(idiom), orientation_(static_cast<InterfaceOrientation>(static_cast<int>(device_.orientation()))),
      orientationObserver_(Device::kOrientationDidChangeNotification, &device_,
                           [this](const Notification&) { updateInterfaceOrientation(); }) {
    windows_.push_back(std::make_shared<Window>(device_.screenBounds(orientation_)));
}

Application::~Application() = default;

Application& Application::getInstance() {
    Application* app = current();
    if (!app) throw InconsistencyError::notInitialised("Application", "getInstance");
    return *app;
}

Application* Application::current() {
    std::lock_guard lock(installedMutex);
    return installed.get();
}

void Application::install(std::shared_ptr<Application> application) {
    std::shared_ptr<Application> previous;
    // previous is declared before the lock, so it is destroyed after the lock_guard. The old
    // application's destructor therefore runs unlocked and may call current(), which takes the
    // same mutex.
    std::lock_guard lock(installedMutex);
    previous = std::move(installed); // released after the lock, outside any callback of ours
    installed = std::move(application);
}

std::shared_ptr<Window> Application::addWindow() {
    auto window = std::make_shared<Window>(device_.screenBounds(orientation_));
    windows_.push_back(window);
    return window;
}

void Application::setScreenSize(Size upright) {
    device_.setScreenSize(upright);
    for (auto& w : windows_) w->setFrame(device_.screenBounds(orientation_));
}

void Application::launch() {
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
}

void Application::terminate() {
    if (delegate_) delegate_->applicationWillTerminate(*this);
}

uint32_t Application::allowedOrientations(Window& window) const {
    std::optional<uint32_t> fromDelegate =
        delegate_ ? delegate_->supportedInterfaceOrientations(const_cast<Application&>(*this), window) : std::nullopt;
    // With no delegate, or no answer from it, every orientation is allowed.
    return fromDelegate.value_or(OrientationMask::All);
}

void Application::updateInterfaceOrientation() {
    Window& window = keyWindow_ ? *keyWindow_ : this->window();
    // The frontmost controller is the last one in the chain of presented controllers.
    ViewController* front = window.rootViewController();
    while (front && front->presentedViewController()) front = front->presentedViewController();
    uint32_t allowed =
        allowedOrientations(window) & (front ? front->supportedInterfaceOrientations() : OrientationMask::All);
    // When the delegate and the front controller share no orientation, the current one stays.
    if (allowed == 0) return;

    InterfaceOrientation target = orientation_;
    int held = static_cast<int>(device_.orientation());
    bool canTurn = !front || front->shouldAutorotate();
    // Device orientations 1 to 4 are taken as interface orientations; any other value leaves the
    // target as it is.
    if (canTurn && held >= 1 && held <= 4 && (allowed & OrientationMask::of(static_cast<InterfaceOrientation>(held))))
        target = static_cast<InterfaceOrientation>(held);
    // A target that is not allowed falls to the first allowed one in this order. With only
    // landscape allowed and the device upright, the target becomes LandscapeRight.
    if (!(allowed & OrientationMask::of(target))) {
        for (InterfaceOrientation o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                                       InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown})
            if (allowed & OrientationMask::of(o)) {
                target = o;
                break;
            }
    }
    if (target == orientation_) return;
    InterfaceOrientation from = orientation_;
    orientation_ = target;
    for (auto& w : windows_) w->setFrame(device_.screenBounds(target));
    // Only the root controller of the key window, or of the main window, is told, along with the
    // orientation it left.
    if (ViewController* root = window.rootViewController()) root->didRotate(from);
}

void Application::addAlert(std::shared_ptr<AlertView> alert) {
    // A null alert and an alert already listed are both ignored.
    if (!alert || std::find(alerts_.begin(), alerts_.end(), alert) != alerts_.end()) return;
    alerts_.push_back(std::move(alert));
}

void Application::removeAlert(const AlertView& alert) {
    std::erase_if(alerts_, [&](const auto& a) { return a.get() == &alert; });
}

void Application::addPopover(PopoverController* popover) {
    if (popover && std::find(popovers_.begin(), popovers_.end(), popover) == popovers_.end())
        popovers_.push_back(popover);
}

void Application::removePopover(const PopoverController* popover) { std::erase(popovers_, popover); }

void Application::requestMicrophonePermission(const std::function<void(bool)>& answer) const {
    // Answers at once, on the caller's thread, with the stored microphone flag.
    if (answer) answer(microphone_);
}

void Application::releaseLater(std::shared_ptr<void> object) {
    if (!object) return;
    // Only the first object of a batch schedules a drain. The drain looks up the installed
    // application when it runs, so it acts on whichever one is installed then, or does nothing if
    // none is.
    if (deferred_.empty()) {
        RunLoop::main().perform([] {
            if (Application* app = current()) app->releaseDeferred();
        });
    }
    deferred_.push_back(std::move(object));
}

void Application::releaseDeferred() {
    // Destructors may defer more; take the list first.
    while (!deferred_.empty()) {
        // Each pass moves the list out and destroys it at the end of the pass. Objects that a
        // destructor defers refill deferred_, and the loop runs until a pass leaves it empty;
        // clear() puts the moved-from vector in a known empty state.
        std::vector<std::shared_ptr<void>> batch = std::move(deferred_);
        deferred_.clear();
    }
}

void Application::layoutIfNeeded() {
    for (auto& w : windows_) w->layoutIfNeeded();
}

} // namespace tavlo::ui
