/*
 * Drives a headless application the way a person would. The constructor installs a fake clock, a
 * reset main loop, the application and an alert sink, and the destructor removes them again. Each
 * action first checks that a person could do it: no alert in front (an alert's own text field
 * excepted), the target among the views shown, and enabled. It then acts through the interaction
 * layer and runs until idle, so the test sees the settled screen. What counts as shown comes from
 * onScreenControllers and shownViews, and every refusal is a HarnessError.
 */
#include "support/ui/Harness.h"

#include "platform/foundation/AlertSink.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadsBeside.h"
#include "platform/ui/ApplicationAlertSink.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/PointerInput.h"
#include "platform/ui/render/Typesetter.h"

#include <algorithm>
#include <typeinfo>

namespace tavlo::ui::test {

namespace {

// Shown views of a tree, depth first; front-most first or in reading (back-to-front) order.
void collect(View& view, bool frontFirst, std::vector<View*>& out) {
    // A hidden or nearly transparent view (alpha below 0.01) is left out together with its whole
    // subtree.
    if (view.isHidden() || view.alpha() < 0.01) return;
    out.push_back(&view);
    // Subviews are kept back to front, so walking them reversed gives front-most first; in both
    // orders a parent comes before its children.
    const auto& subs = view.subviews();
    if (frontFirst)
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) collect(**it, frontFirst, out);
    else
        for (auto& sub : subs) collect(*sub, frontFirst, out);
}

// The trees a person sees: the keyboard's accessory and input views, then the window's subviews
// from the front down to (and with) the first one that covers the whole window; and the
// navigation bar contents of the controllers on screen.
std::vector<View*> shownViews(Application& app, const std::vector<ViewController*>& controllers, bool frontFirst) {
    // Roots are gathered front-most first and reversed at the end when reading order is asked for.
    std::vector<View*> roots;
    if (View* responder = View::currentFirstResponder()) {
        if (auto v = responder->inputAccessoryView()) roots.push_back(v.get());
        if (auto v = responder->inputView()) roots.push_back(v.get());
    }
    for (ViewController* c : controllers) {
        // Only a controller whose parent is a navigation controller has its navigation item on
        // screen, so its title view and custom bar views count.
        if (!dynamic_cast<NavigationController*>(c->parentViewController())) continue;
        NavigationItem& item = c->navigationItem();
        if (item.titleView()) roots.push_back(item.titleView().get());
        for (auto* bar : {item.leftBarButtonItem().get(), item.rightBarButtonItem().get()})
            if (bar && bar->customView()) roots.push_back(bar->customView().get());
    }
    // Falls back to the application's window when no window is key.
    Window& window = app.keyWindow() ? *app.keyWindow() : app.window();
    const auto& subs = window.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        View& v = **it;
        if (v.isHidden()) continue;
        roots.push_back(&v);
        // A subview whose frame is exactly the window's bounds hides everything behind it, so the
        // walk stops there; a full-window sheet, for example, keeps the screen behind it out of
        // the list.
        if (v.frame() == window.bounds()) break;
    }
    if (!frontFirst) std::reverse(roots.begin(), roots.end());
    std::vector<View*> out;
    for (View* root : roots) collect(*root, frontFirst, out);
    return out;
}

// Adds controllers after their contents: a visible split-view popover's content first, then the
// visible children front-most first, then the controller itself, so front-most controllers come
// earliest in the list.
void expand(ViewController& c, std::vector<ViewController*>& out) {
    // An off-screen controller is skipped with everything inside it.
    if (!c.isOnScreen()) return;
    if (auto* split = dynamic_cast<SplitViewController*>(&c))
        if (split->popover() && split->popover()->isPopoverVisible())
            expand(*split->popover()->contentViewController(), out);
    auto children = c.visibleChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) expand(**it, out);
    out.push_back(&c);
}

} // namespace

Harness::Harness(DeviceIdiom idiom)
    : clock_(std::make_shared<FakeClock>()), previousClock_(Clock::currentShared()),
      app_(std::make_shared<Application>(idiom)) {
    // Text is measured as the renderer draws it, so that a screen's snapshot shows its layout.
    render::Typesetter::shared();
    // The fake clock goes in before the loop is reset and the application installed, so anything
    // they schedule is timed by it.
    Clock::install(clock_);
    // Drops work left queued by whatever ran before, so each harness starts from an empty loop.
    RunLoop::main().reset();
    Application::install(app_);
    AlertSink::install(std::make_shared<ApplicationAlertSink>());
}

Harness::~Harness() {
    // A call beside the loop the test left running ends before the loop and the store go.
    ThreadsBeside::waitForAll();
    // Tears down in the reverse order of the constructor, restoring the clock that was current
    // before last.
    AlertSink::install(nullptr);
    // Drops queued tasks that could still refer to the application before it is uninstalled and
    // released.
    RunLoop::main().reset();
    Application::install(nullptr);
    app_.reset();
    Clock::install(previousClock_);
}

void Harness::show(std::shared_ptr<ViewController> root) {
    window().setRootViewController(std::move(root));
    window().makeKeyAndVisible();
    runUntilIdle();
}

ViewController& Harness::visibleController() {
    ViewController* root = window().rootViewController();
    if (!root) throw HarnessError("nothing is shown");
    // Inside the root, visibleViewController picks the front-most controller.
    return *root->visibleViewController();
}

void Harness::runUntilIdle() {
    // Each round runs the pending work and then lays out, which can post more work. It ends after
    // the first round that handled nothing, so the last layout has run. A loop still busy after
    // 1000 rounds throws, for example a task that keeps re-posting itself with no delay.
    for (int round = 0; round < 1000; ++round) {
        size_t handled = RunLoop::main().runUntilIdle();
        app_->layoutIfNeeded();
        if (handled == 0) return;
    }
    throw HarnessError("the main loop never went idle");
}

void Harness::advance(double seconds) {
    // Timers that fire during the move post work that runUntilIdle then drains and lays out.
    RunLoop::main().runFor(seconds);
    runUntilIdle();
}

void Harness::rotate(DeviceOrientation orientation) {
    app_->device().setOrientation(orientation);
    runUntilIdle();
}

AlertView& Harness::frontAlert() {
    AlertView* alert = app_->frontAlert();
    if (!alert) throw HarnessError("no alert is shown");
    return *alert;
}

void Harness::clickAlert(int buttonIndex) {
    AlertView& alert = frontAlert();
    // The index is checked here, so both overloads refuse a button the alert lacks instead of
    // clicking it.
    if (buttonIndex < 0 || buttonIndex >= alert.numberOfButtons())
        throw HarnessError("the alert has no button " + std::to_string(buttonIndex));
    alert.click(buttonIndex);
    runUntilIdle();
}

void Harness::clickAlert(const std::string& buttonTitle) {
    AlertView& alert = frontAlert();
    // A negative index means no button has that title; a match goes through the index overload,
    // which fetches and checks the front alert again.
    int index = alert.buttonIndex(buttonTitle);
    if (index < 0) throw HarnessError("the alert has no button \"" + buttonTitle + "\"");
    clickAlert(index);
}

std::vector<ViewController*> Harness::onScreenControllers() {
    std::vector<ViewController*> chain;
    // Walks the presentation chain from the root, then expands it reversed, so the last-presented
    // controller and its contents come first.
    for (ViewController* c = window().rootViewController(); c; c = c->presentedViewController()) chain.push_back(c);
    std::vector<ViewController*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) expand(**it, out);
    return out;
}

std::vector<View*> Harness::visibleViews() { return shownViews(*app_, onScreenControllers(), true); }

namespace {

// Whether some offset of a scroll view (from 0 to `most`) shows the span [from, to] of its content
// inside the span [shownFrom, shownTo] of the scroll view.
bool scrollsIntoSight(double from, double to, double shownFrom, double shownTo, double most) {
    constexpr double kSlack = 1;
    // The left side is the smallest offset that brings the span's end inside the shown span; the
    // right side is the largest offset that keeps its start inside, capped at `most`, with one
    // point of slack. Example: span [500, 540], shown [0, 400], most 300: 140 <= min(500, 300) +
    // 1, so it is reached; with most 100 it is not. With most 0, a span starting before shownFrom
    // fails because the right side goes below zero.
    return std::max(to - shownTo, 0.0) <= std::min(from - shownFrom, most) + kSlack;
}

} // namespace

std::vector<std::string> Harness::controlsOutOfReach() {
    // Settles layout first so frames are current.
    runUntilIdle();
    const Rect screen = window().bounds();
    std::vector<std::string> out;
    for (View* v : visibleViews()) {
        if (!dynamic_cast<Control*>(v) || !v->window() || !v->isUserInteractionEnabled()) continue;
        ScrollView* scroller = nullptr;
        // Finds the nearest enclosing scroll view with scrolling enabled; a scroll view that
        // cannot scroll counts as fixed content.
        for (View* up = v->superview(); up && !scroller; up = up->superview())
            if (auto* s = dynamic_cast<ScrollView*>(up); s && s->isScrollEnabled()) scroller = s;
        // Where it can be seen: the window, or the part of its scroll view in the window.
        const Rect area = scroller ? scroller->convertRect(scroller->bounds(), nullptr) : screen;
        // The intersection of that area with the window. Width or height comes out zero or
        // negative when they do not overlap, which the check below treats as unreachable.
        const Rect shown{std::max(area.minX(), screen.minX()), std::max(area.minY(), screen.minY()),
                         std::min(area.maxX(), screen.maxX()) - std::max(area.minX(), screen.minX()),
                         std::min(area.maxY(), screen.maxY()) - std::max(area.minY(), screen.minY())};
        bool reached;
        if (scroller) {
            const Rect inContent = v->convertRect(v->bounds(), scroller); // the bounds' origin is the offset
            const Size content = scroller->contentSize(), box = scroller->bounds().size;
            // Content positions are compared with the shown span measured from the scroll view's
            // own box, so an offset o moves content x to x - o in the box; scrollsIntoSight looks
            // for such an o between 0 and the content's excess over the box.
            reached = shown.width() > 0 && shown.height() > 0 &&
                      scrollsIntoSight(inContent.minX(), inContent.maxX(), shown.minX() - area.minX(),
                                       shown.maxX() - area.minX(), std::max(0.0, content.width - box.width)) &&
                      scrollsIntoSight(inContent.minY(), inContent.maxY(), shown.minY() - area.minY(),
                                       shown.maxY() - area.minY(), std::max(0.0, content.height - box.height));
        } else {
            // Outside a scroll view only offset 0 exists, so the control must already lie within
            // the window.
            const Rect at = v->convertRect(v->bounds(), nullptr);
            reached = scrollsIntoSight(at.minX(), at.maxX(), screen.minX(), screen.maxX(), 0) &&
                      scrollsIntoSight(at.minY(), at.maxY(), screen.minY(), screen.maxY(), 0);
        }
        if (reached) continue;
        // Names a control by its text, then a text field's placeholder, then its C++ type name as
        // typeid reports it.
        std::string name = v->displayedText().value_or("");
        if (auto* field = dynamic_cast<TextField*>(v); field && name.empty()) name = field->placeholder().value_or("");
        out.push_back(name.empty() ? std::string("a ") + typeid(*v).name() : name);
    }
    return out;
}

std::vector<std::string> Harness::visibleLabelTexts() {
    std::vector<std::string> texts;
    // Uses reading (back-to-front) order and leaves out labels with no text or empty text.
    for (View* v : shownViews(*app_, onScreenControllers(), false))
        if (auto* label = dynamic_cast<Label*>(v); label && label->text() && !label->text()->empty())
            texts.push_back(*label->text());
    return texts;
}

View& Harness::findView(const std::function<bool(View&)>& match, const std::string& what) {
    // The walk is front-most first, so the front-most view that matches wins.
    for (View* v : visibleViews())
        if (match(*v)) return *v;
    throw HarnessError("no " + what + " is shown");
}

std::vector<BarButtonItem*> Harness::visibleBarItems() {
    std::vector<BarButtonItem*> items;
    // Items come from the keyboard accessory toolbar, shown navigation toolbars, the left and
    // right items of controllers in a navigation controller, and any other toolbar among the shown
    // views; only that last source is checked for duplicates.
    if (View* responder = View::currentFirstResponder())
        if (auto* bar = dynamic_cast<Toolbar*>(responder->inputAccessoryView().get()))
            for (auto& item : bar->items()) items.push_back(item.get());
    for (ViewController* c : onScreenControllers()) {
        if (auto* nav = dynamic_cast<NavigationController*>(c); nav && !nav->isToolbarHidden())
            for (auto& item : nav->toolbar().items()) items.push_back(item.get());
        if (!dynamic_cast<NavigationController*>(c->parentViewController())) continue;
        for (auto* bar :
             {c->navigationItem().leftBarButtonItem().get(), c->navigationItem().rightBarButtonItem().get()})
            if (bar) items.push_back(bar);
    }
    for (View* v : visibleViews())
        if (auto* bar = dynamic_cast<Toolbar*>(v))
            for (auto& item : bar->items())
                if (std::find(items.begin(), items.end(), item.get()) == items.end()) items.push_back(item.get());
    return items;
}

void Harness::requireNoAlert(const std::string& action) const {
    if (app_->frontAlert()) throw HarnessError("cannot " + action + " while an alert is shown");
}

void Harness::requireShown(View& view, const std::string& what) {
    // Membership is by address among the views visibleViews returns.
    auto shown = visibleViews();
    if (std::find(shown.begin(), shown.end(), &view) == shown.end()) throw HarnessError(what + " is not shown");
}

void Harness::tap(Button& button) {
    requireNoAlert("tap a button");
    std::string name = "the button \"" + button.currentTitle().value_or("") + "\"";
    requireShown(button, name);
    // A button must be both enabled and accept interaction before it is pressed.
    if (!button.isEnabled() || !button.isUserInteractionEnabled()) throw HarnessError(name + " is disabled");
    interaction::press(button);
    runUntilIdle();
}

void Harness::tap(BarButtonItem& item) {
    requireNoAlert("tap a bar item");
    std::string name = "the bar item \"" + item.displayTitle().value_or("") + "\"";
    auto items = visibleBarItems();
    if (std::find(items.begin(), items.end(), &item) == items.end()) throw HarnessError(name + " is not shown");
    if (!item.isEnabled()) throw HarnessError(name + " is disabled");
    // A bar item that wraps a button is tapped through that button, so the button itself must also
    // be shown and enabled.
    if (auto* button = dynamic_cast<Button*>(item.customView().get())) return tap(*button);
    item.tap();
    runUntilIdle();
}

void Harness::tap(const std::string& title) {
    requireNoAlert("tap \"" + title + "\"");
    // Bar items win over buttons, and buttons over a navigation back title; spaces are skipped,
    // and an item with no title never matches.
    for (BarButtonItem* item : visibleBarItems())
        if (!item->isSpace() && item->displayTitle() == title) return tap(*item);
    for (View* v : visibleViews())
        if (auto* button = dynamic_cast<Button*>(v); button && button->currentTitle() == title) return tap(*button);
    for (ViewController* c : onScreenControllers())
        if (auto* nav = dynamic_cast<NavigationController*>(c); nav && nav->backButtonTitle() == title)
            return tapBack();
    throw HarnessError("no button or bar item \"" + title + "\" is shown");
}

void Harness::tap(SystemItem kind) {
    requireNoAlert("tap a bar item");
    for (BarButtonItem* item : visibleBarItems())
        if (item->systemItem() == kind) return tap(*item);
    // The kind appears in the message as its underlying number.
    throw HarnessError("no bar item of system kind " + std::to_string(static_cast<int>(kind)) + " is shown");
}

void Harness::tapBack() {
    requireNoAlert("go back");
    // The first navigation controller in on-screen order that has a back title, that is the
    // front-most one, is the one that goes back.
    for (ViewController* c : onScreenControllers())
        if (auto* nav = dynamic_cast<NavigationController*>(c); nav && nav->backButtonTitle()) {
            nav->tapBackButton();
            runUntilIdle();
            return;
        }
    throw HarnessError("no back button is shown");
}

void Harness::tapRow(TableView& table, IndexPath path) {
    requireNoAlert("tap a row");
    requireShown(table, "the table");
    if (!table.isValid(path)) throw HarnessError("the table has no such row");
    // isValid rejects a path the table lacks, and tapRow answering false means the row refused
    // selection.
    if (!table.tapRow(path)) throw HarnessError("the row cannot be selected");
    runUntilIdle();
}

void Harness::tapAccessory(TableView& table, IndexPath path) {
    requireNoAlert("tap an accessory");
    requireShown(table, "the table");
    if (!table.tapAccessory(path)) throw HarnessError("the row has no detail button");
    runUntilIdle();
}

std::string Harness::swipeDelete(TableView& table, IndexPath path) {
    requireNoAlert("swipe a row");
    requireShown(table, "the table");
    // The title is read before the swipe, while the row still exists.
    auto title = table.deleteConfirmationTitle(path);
    if (!title || !table.swipeToDelete(path)) throw HarnessError("the row cannot be deleted");
    runUntilIdle();
    return *title;
}

void Harness::typeInto(View& view, TextInput& input, const std::string& keys) {
    AlertView* alert = app_->frontAlert();
    // Only the front alert's first text field may take typing while that alert is up; any other
    // input needs no alert and must be shown.
    bool alertField = alert && alert->textField(0) == &view;
    if (!alertField) {
        requireNoAlert("type");
        requireShown(view, "the text input");
    }
    if (!interaction::focus(view)) throw HarnessError("the text input refused editing");
    interaction::type(input, keys);
    runUntilIdle();
}

void Harness::backspaceIn(View& view, TextInput& input, int times) {
    // Typing no keys runs the same checks and focus as typeInto without changing the text.
    typeInto(view, input, "");
    interaction::backspace(input, times);
    runUntilIdle();
}

void Harness::pick(PickerView& picker, int row, int component) {
    requireNoAlert("turn a picker");
    requireShown(picker, "the picker");
    if (row < 0 || row >= picker.numberOfRows(component)) throw HarnessError("the picker has no such row");
    interaction::pickRow(picker, row, component);
    runUntilIdle();
}

void Harness::pick(PickerView& picker, const std::string& title, int component) {
    // The first row whose title matches is picked; rows are read from the given component.
    for (int row = 0; row < picker.numberOfRows(component); ++row)
        if (picker.titleForRow(row, component) == title) return pick(picker, row, component);
    throw HarnessError("the picker has no row \"" + title + "\"");
}

void Harness::slide(Slider& slider, double value) {
    requireNoAlert("move a slider");
    requireShown(slider, "the slider");
    if (!slider.isEnabled()) throw HarnessError("the slider is disabled");
    interaction::slide(slider, value);
    runUntilIdle();
}

void Harness::pickSegment(SegmentedControl& control, int index) {
    requireNoAlert("pick a segment");
    requireShown(control, "the segmented control");
    // The control as a whole and the chosen segment must both be enabled.
    if (!control.isEnabled() || !control.isEnabledForSegment(index)) throw HarnessError("the segment is disabled");
    interaction::pickSegment(control, index);
    runUntilIdle();
}

void Harness::pickSegment(SegmentedControl& control, const std::string& title) {
    for (int i = 0; i < control.numberOfSegments(); ++i)
        if (control.titleForSegment(i) == title) return pickSegment(control, i);
    throw HarnessError("no segment \"" + title + "\"");
}

void Harness::gesture(View& view, Point point, int touches, int taps, double seconds, const std::string& what) {
    requireNoAlert(what);
    requireShown(view, "the view");
    if (!interaction::recognize(view, point, touches, taps, seconds))
        throw HarnessError("nothing takes a " + what + " there");
    runUntilIdle();
}

// The taps and touches parameters come in the opposite order from gesture's.
void Harness::tapAt(View& view, Point point, int taps, int touches) { gesture(view, point, touches, taps, 0, "tap"); }

void Harness::longPress(View& view, Point point, double seconds) { gesture(view, point, 1, 1, seconds, "long press"); }

void Harness::drag(View& view, const std::vector<Point>& points) {
    requireNoAlert("drag");
    requireShown(view, "the view");
    interaction::drag(view, points);
    runUntilIdle();
}

namespace {

// The region source fingerprints the screen each time it is called, so input goes to what is drawn
// at that moment; it holds the application by reference.
render::PointerInput windowInput(Application& app) {
    return render::PointerInput([&app] { return render::fingerprintScreen(app).regions; });
}

} // namespace

void Harness::pressEscape() {
    runUntilIdle();
    // Settles layout before the screen is fingerprinted.
    windowInput(*app_).key(render::PointerInput::Key::Escape);
    runUntilIdle();
}

void Harness::clickInWindow(Point at) {
    runUntilIdle();
    render::PointerInput input = windowInput(*app_);
    // A press and a release at the same point, 0.1 apart, make one click.
    input.press(at, 0);
    input.release(at, 0.1);
    runUntilIdle();
}

} // namespace tavlo::ui::test
