// A pointer and keys on the drawn screen reach what a person sees there, through the same paths
// as the harness: the window's input, without a window.
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/PointerInput.h"
#include "platform/ui/render/Snapshot.h"
#include "support/ui/Golden.h"
#include "support/ui/GuestListScreen.h"
#include "support/ui/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tavlo::ui;
using namespace tavlo::ui::test;
using render::PointerInput;

namespace {

// Each test shows the guest list inside a navigation controller on a tablet harness and drives it
// only through the pointer and keys below, with its own event clock `now`. Events carry explicit
// times, so gestures are judged by these timestamps rather than by wall time.
class PointerOnTheGuestList : public ::testing::Test {
protected:
    void SetUp() override {
        registerGuestListView();
        h.show(std::make_shared<NavigationController>(std::make_shared<GuestListViewController>()));
    }

    // The middle of a view, in the window.
    static Point centreOf(View& view) { return view.convertRect(view.bounds(), nullptr).center(); }
    // Takes a fresh fingerprint of the app's screen and returns the centre of the first region
    // with this name. It finds what is actually drawn, such as an alert's button or a row's Delete
    // button, which has no outlet to reach it by. If no region has the name, it records a failure
    // and returns a default Point, so the test goes on and fails later at its own checks.
    Point regionCentre(const std::string& name) {
        for (const auto& region : render::fingerprintScreen(h.app()).regions)
            if (region.name == name) return region.rect.center();
        ADD_FAILURE() << "no region " << name;
        return {};
    }
    // A click: pressed and let go in place, a moment later.
    void click(Point at, int clicks = 1) {
        // The press is at `now` and the release 0.1 later with the given click count. After
        // settle, `now` has moved on 1.1 in all, so the next click starts clear of this one.
        pointer.press(at, now);
        now += 0.1;
        pointer.release(at, now, clicks);
        settle();
    }
    // Moves the clock a second past the last event and runs the harness until idle. Timers,
    // animations and the effects of the last event are then done before the test checks anything.
    void settle() {
        now += 1;
        h.runUntilIdle();
    }
    // Each name takes two clicks: one on the name field to focus it before the text is typed, and
    // one on Add. Each click advances `now` by 1.1.
    void addGuests(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            click(centreOf(h.outlet<TextField>("name")));
            pointer.text(name);
            click(centreOf(h.viewWithText<Button>("Add")));
        }
    }

    Harness h{DeviceIdiom::Tablet};
    // The lambda re-fingerprints the screen on each call, so every event finds the regions as
    // drawn at that moment, including ones that appeared after earlier events.
    PointerInput pointer{[this] { return render::fingerprintScreen(h.app()).regions; }};
    // Starts above zero and only ever grows, so every event's time is later than the one before.
    double now = 100;
};

} // namespace

TEST_F(PointerOnTheGuestList, ClicksAndTypingFillTheFieldAndPressTheButton) {
    // Typing only reaches the field once the click has made it first responder.
    auto& field = h.outlet<TextField>("name");
    click(centreOf(field));
    EXPECT_TRUE(field.isFirstResponder());
    // "Adda" with two Backspaces leaves "Ad", and "a Lovelace" then makes "Ada Lovelace", so
    // Backspace deletes one character before the caret each time.
    pointer.text("Adda");
    pointer.key(PointerInput::Key::Backspace);
    pointer.key(PointerInput::Key::Backspace);
    pointer.text("a Lovelace");
    EXPECT_EQ(field.text(), "Ada Lovelace");

    // Add takes the typed name into the table, counts it in the total label and empties the field
    // for the next guest.
    click(centreOf(h.viewWithText<Button>("Add")));
    EXPECT_EQ(h.outlet<Label>("total").text(), "1 guest");
    EXPECT_EQ(h.viewWithText<Label>("Ada Lovelace").text(), "Ada Lovelace");
    EXPECT_EQ(field.text(), "");
}

TEST_F(PointerOnTheGuestList, ARowAsksAndTheAlertsButtonAnswers) {
    addGuests({"Ada", "Grace"});
    auto& table = h.outlet<TableView>("table");
    // Row 1 of section 0 is Grace, the second guest added.
    click(centreOf(*table.cellForRow({0, 1})));
    ASSERT_TRUE(h.hasAlert());
    EXPECT_EQ(h.frontAlert().message(), "Remove Grace?");

    // The alert covers the screen, so a click on the label below it is swallowed and the alert
    // stays.
    click(centreOf(h.outlet<Label>("total"))); // under the alert: nothing happens
    EXPECT_TRUE(h.hasAlert());
    // The alert's Yes button is found by its drawn region's name, since the alert has no outlet.
    click(regionCentre("Yes"));
    EXPECT_FALSE(h.hasAlert());
    EXPECT_EQ(h.outlet<Label>("total").text(), "1 guest");
}

TEST_F(PointerOnTheGuestList, ASwipeShowsTheDeleteButtonAndItsTapDeletes) {
    addGuests({"Ada", "Grace", "Linus"});
    auto& table = h.outlet<TableView>("table");
    Point row = centreOf(*table.cellForRow({0, 1}));
    // A swipe is a press, a 30-point move left within 0.05 seconds, and a release 120 points left
    // 0.15 seconds after the press. The row's y drifts by a few points, which the swipe tolerates.
    pointer.press(row, now);
    pointer.move({row.x - 30, row.y + 2}, now + 0.05);
    pointer.release({row.x - 120, row.y + 4}, now + 0.15);
    settle();
    ASSERT_EQ(table.deleteConfirmationRow(), (IndexPath{0, 1}));
    EXPECT_FALSE(h.hasAlert()) << "a swipe is no tap";

    // While the Delete button shows, a click on another row only hides it: the row clicked raises
    // no alert.
    click(centreOf(*table.cellForRow({0, 0}))); // elsewhere: the button goes, nothing else
    EXPECT_FALSE(table.deleteConfirmationRow());
    EXPECT_FALSE(h.hasAlert());

    // This second swipe has no intermediate move, so a press and a release far to the left within
    // 0.1 seconds is enough.
    pointer.press(row, now);
    pointer.release({row.x - 120, row.y}, now + 0.1);
    settle();
    click(regionCentre("Delete"));
    // Deleting Grace leaves two rows, and Linus moves up into row 1.
    EXPECT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(table.cellForRow({0, 1})->textLabel().text(), "Linus");
}

TEST_F(PointerOnTheGuestList, TheWheelAndADragScrollTheTable) {
    // Thirty guests make the table taller than its view, so there is room to scroll.
    for (int i = 0; i < 30; ++i) addGuests({"Guest"});
    auto& table = h.outlet<TableView>("table");
    Point middle = centreOf(table);
    // A wheel delta of -3 scrolls the content down by three wheel steps.
    pointer.wheel(middle, 0, -3);
    settle();
    EXPECT_EQ(table.contentOffset().y, 3 * PointerInput::kWheelStep);

    // Dragging the content up by 100 points over 0.3 seconds adds exactly 100 to the offset, so
    // nothing carries it further after the release.
    pointer.press(middle, now);
    pointer.move({middle.x, middle.y - 50}, now + 0.1);
    pointer.move({middle.x, middle.y - 100}, now + 0.2);
    pointer.release({middle.x, middle.y - 100}, now + 0.3);
    settle();
    EXPECT_EQ(table.contentOffset().y, 3 * PointerInput::kWheelStep + 100);
    EXPECT_FALSE(h.hasAlert()) << "a drag is no tap on a row";

    // A wheel of +100 steps would go far past the top, so the offset is clamped at 0.
    pointer.wheel(middle, 0, 100);
    settle();
    EXPECT_EQ(table.contentOffset().y, 0) << "no further than the top";
}

// A text longer than its view scrolls under the wheel and a drag, within the text, and shows the
// lines it scrolled to.
TEST(Pointer, ALongTextScrollsUnderTheWheelAndADrag) {
    Harness h(DeviceIdiom::Tablet);
    auto screen = std::make_shared<ViewController>();
    // The text view is 400 by 300 at (100, 100), and the point (300, 250) used below lies inside
    // it.
    auto root = std::make_shared<View>(Rect(0, 0, 1024, 768));
    root->setBackgroundColor(Color::lightGray());
    auto text = std::make_shared<TextView>(Rect(100, 100, 400, 300));
    text->setBackgroundColor(Color::white());
    text->setEditable(false);
    std::string lines;
    // Sixty lines give content more than three view heights tall, as the assertion checks, so
    // every scroll below has room.
    for (int i = 1; i <= 60; ++i) lines += "Line " + std::to_string(i) + "\n";
    text->setText(lines);
    root->addSubview(text);
    screen->setView(root);
    h.show(screen);
    ASSERT_GT(text->contentSize().height, 3 * 300.0);
    PointerInput pointer{[&] { return render::fingerprintScreen(h.app()).regions; }};
    const Point middle{300, 250};
    pointer.wheel(middle, 0, -2);
    h.runUntilIdle();
    EXPECT_EQ(text->contentOffset().y, 2 * PointerInput::kWheelStep);
    pointer.press(middle, 1);
    pointer.move({300, 200}, 1.1);
    pointer.move({300, 150}, 1.2);
    pointer.release({300, 150}, 1.3);
    h.runUntilIdle();
    // As with the table, the 100-point drag from y 250 to 150 adds 100 to the two wheel steps.
    EXPECT_EQ(text->contentOffset().y, 2 * PointerInput::kWheelStep + 100);
    EXPECT_FALSE(text->isFirstResponder()) << "a drag is no tap";
    pointer.wheel(middle, 0, -1000);
    h.runUntilIdle();
    // The bottom limit is the content height minus the view's 300-point height, so the last line
    // sits at the view's bottom edge.
    EXPECT_EQ(text->contentOffset().y, text->contentSize().height - 300) << "no further than the last line";
    EXPECT_TRUE(matchesGolden(render::snapshot(h.window(), {1024, 768}), "text_view_scrolled_to_the_end"));
}

TEST_F(PointerOnTheGuestList, TheBarsItemsAreReachedWhereTheyAreDrawn) {
    addGuests({"Ada"});
    // The bar item is reached by the name of its drawn region. This single click leaves the total
    // at "0 guests".
    click(regionCentre("stock item 16")); // the trash can
    EXPECT_EQ(h.outlet<Label>("total").text(), "0 guests");
}

TEST(Pointer, AHoldIsALongPressAndNoTap) {
    Harness h(DeviceIdiom::Phone);
    auto screen = std::make_shared<ViewController>();
    h.show(screen);
    int taps = 0, presses = 0;
    auto pad = std::make_shared<View>(Rect(20, 20, 200, 200));
    pad->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    pad->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& r) {
        if (r.state() == GestureRecognizer::State::Began) ++presses;
    }));
    screen->view()->addSubview(pad);
    PointerInput pointer([&] { return render::fingerprintScreen(h.app()).regions; });

    // The long press has not begun 0.3 seconds after the press but has by 0.6, so its threshold
    // lies between the two. The recognizers fire during the calls themselves, with no run of the
    // harness.
    pointer.press({100, 100}, 10);
    pointer.hold(10.3);
    EXPECT_EQ(presses, 0) << "too soon";
    pointer.hold(10.6);
    EXPECT_EQ(presses, 1);
    // A release a couple of points off, after the long press began, gives no tap.
    pointer.release({102, 101}, 11);
    EXPECT_EQ(taps, 0);

    // A release 0.1 seconds after the press is a tap and starts no new long press.
    pointer.press({100, 100}, 20);
    pointer.release({100, 100}, 20.1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
}

TEST(Pointer, ASecondaryClickIsATwoFingerTap) {
    Harness h(DeviceIdiom::Phone);
    auto screen = std::make_shared<ViewController>();
    h.show(screen);
    int taps = 0, twoFingerTaps = 0;
    auto pad = std::make_shared<View>(Rect(20, 20, 200, 200));
    pad->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    auto twoFingers = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++twoFingerTaps; });
    twoFingers->setNumberOfTouchesRequired(2);
    pad->addGestureRecognizer(twoFingers);
    screen->view()->addSubview(pad);
    PointerInput pointer([&] { return render::fingerprintScreen(h.app()).regions; });

    // The secondary click reaches only the recognizer that requires two touches. At (300, 300) it
    // falls outside the pad, which spans 20 to 220.
    pointer.secondaryClick({100, 100});
    EXPECT_EQ(twoFingerTaps, 1);
    EXPECT_EQ(taps, 0);
    pointer.secondaryClick({300, 300}); // outside the pad
    EXPECT_EQ(twoFingerTaps, 1);
}

TEST(Pointer, SegmentsSlidersAndTabFollowThePointerAndKeys) {
    Harness h(DeviceIdiom::Phone);
    auto screen = std::make_shared<ViewController>();
    h.show(screen);
    View& root = *screen->view();
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"A", "B", "C"}, Rect(10, 10, 300, 40));
    auto slider = std::make_shared<Slider>(Rect(10, 60, 300, 40));
    auto first = std::make_shared<TextField>(Rect(10, 110, 300, 40));
    auto second = std::make_shared<TextField>(Rect(10, 160, 300, 40));
    int returns = 0;
    second->addTarget([&](Control&) { ++returns; }, ControlEvent::EditingDidEndOnExit);
    for (std::shared_ptr<View> v : std::vector<std::shared_ptr<View>>{segments, slider, first, second})
        root.addSubview(v);
    PointerInput pointer([&] { return render::fingerprintScreen(h.app()).regions; });

    // The control spans x 10 to 310, so each segment is 100 wide and x 260 falls in the third,
    // index 2.
    pointer.press({260, 30}, 1);
    pointer.release({260, 30}, 1.1);
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);

    // The press alone moves the thumb: x 24 maps to value 0, so the track starts a little in from
    // the control's edge.
    pointer.press({24, 80}, 2); // the left end of the track
    EXPECT_EQ(slider->value(), 0);
    // Moving to x 160, the control's midpoint, gives about 0.5.
    pointer.move({160, 80}, 2.1);
    pointer.release({160, 80}, 2.2);
    EXPECT_NEAR(slider->value(), 0.5, 0.01);

    // Tab moves focus through the fields in the order they were added. BackTab goes back one.
    pointer.key(PointerInput::Key::Tab);
    EXPECT_TRUE(first->isFirstResponder());
    pointer.key(PointerInput::Key::Tab);
    EXPECT_TRUE(second->isFirstResponder());
    pointer.text("42");
    // Return ends editing on the second field, firing its EditingDidEndOnExit target once, and
    // keeps its text.
    pointer.key(PointerInput::Key::Return);
    EXPECT_EQ(second->text(), "42");
    EXPECT_EQ(returns, 1);
    pointer.key(PointerInput::Key::BackTab);
    EXPECT_TRUE(first->isFirstResponder());
}

// Segments too narrow for a long title share the width by their titles, and a press lands on
// the segment drawn under it.
TEST(Pointer, NarrowSegmentsFitTheirTitlesAndTakeThePressWhereTheyAreDrawn) {
    Harness h(DeviceIdiom::Phone);
    auto screen = std::make_shared<ViewController>();
    h.show(screen);
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"I", "Tables", "Closed orders"},
                                                       Rect(10, 10, 260, 40));
    screen->view()->addSubview(segments);
    // Judging by the tap positions below, 258 is the 260-point control less a 1-point edge on each
    // side. Each segment is then at least its title's width plus 8, which is 4 points of padding
    // on each side.
    std::vector<double> widths = segments->segmentWidths(258, 4);
    ASSERT_EQ(widths.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(widths[i], segments->titleFont().measure(segments->titleForSegment(i)).width + 8) << i;
    EXPECT_NEAR(widths[0] + widths[1] + widths[2], 258, 1e-9);
    // With 600 points, every title fits within an equal third, so the widths are split evenly.
    EXPECT_EQ(segments->segmentWidths(600, 4), (std::vector<double>{200, 200, 200})); // room for all: equal
    EXPECT_EQ(segments->layout(258, 4).font.pointSize(), segments->titleFont().pointSize());

    // Seven tenders in a phone's bar: the titles shrink and break at a space onto two lines until
    // every word of every title is whole.
    SegmentedControl tenders({"Cash", "Credit", "Tab", "Debit", "Check", "Room Charge", "Other"}, Rect(0, 0, 215, 30));
    tenders.setStyle(SegmentedControlStyle::Bar);
    const SegmentedControl::Layout fitted = tenders.layout(213, 4);
    // The fitted layout uses two lines and a font no smaller than the minimum. Every word of every
    // title, measured in that font, fits its segment's width together with the padding on both
    // sides.
    EXPECT_EQ(fitted.lines, 2);
    EXPECT_GE(fitted.font.pointSize(), SegmentedControl::kMinimumTitleSize);
    for (int i = 0; i < tenders.numberOfSegments(); ++i) {
        std::istringstream words(tenders.titleForSegment(i));
        for (std::string word; words >> word;)
            EXPECT_GE(fitted.widths[static_cast<size_t>(i)], fitted.font.measure(word).width + 2 * fitted.padding)
                << word;
    }

    PointerInput pointer([&] { return render::fingerprintScreen(h.app()).regions; });
    // The middle of segment 1 is the control's x plus the 1-point edge, plus segment 0's width,
    // plus half of segment 1.
    double secondMiddle = 10 + 1 + widths[0] + widths[1] / 2;
    pointer.press({secondMiddle, 30}, 1);
    pointer.release({secondMiddle, 30}, 1.1);
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    // Two points past the boundary between segments 1 and 2, so the press lands just inside the
    // third segment.
    double thirdStart = 10 + 1 + widths[0] + widths[1] + 2;
    pointer.press({thirdStart, 30}, 2);
    pointer.release({thirdStart, 30}, 2.1);
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
}

// Escape presses the Cancel of what is shown over the screen, and on the pad a click beside a form
// sheet does the same; where that has no Cancel, or nothing is shown over the screen, they do
// nothing, and the screen below is never reached.
TEST(Pointer, EscapeAndAClickBesideASheetPressItsCancel) {
    struct Case {
        const char* what;
        DeviceIdiom idiom;
        // Builds the sheet's left bar item around a given action. With no factory, nothing is
        // presented.
        std::function<std::shared_ptr<BarButtonItem>(BarButtonItem::Action)> cancel; // none: no sheet
        int wanted;                                                                  // the sheet's Cancel pressed
    };
    auto stock = [](BarButtonItem::Action a) { return BarButtonItem::system(SystemItem::Cancel, std::move(a)); };
    auto titled = [](BarButtonItem::Action a) {
        return BarButtonItem::titled("Cancel", BarButtonStyle::Done, std::move(a));
    };
    auto save = [](BarButtonItem::Action a) { return BarButtonItem::system(SystemItem::Save, std::move(a)); };
    for (const Case& c : {Case{"a sheet's stock Cancel", DeviceIdiom::Tablet, stock, 1},
                          Case{"a sheet's Cancel by its title", DeviceIdiom::Tablet, titled, 1},
                          Case{"a sheet with Save alone", DeviceIdiom::Tablet, save, 0},
                          Case{"a screen presented over the phone", DeviceIdiom::Phone, titled, 1},
                          Case{"no sheet: the screen's own Cancel", DeviceIdiom::Tablet, nullptr, 0}}) {
        SCOPED_TRACE(c.what);
        for (bool byClick : {false, true}) {
            // A presentation on the phone covers the whole screen, so there is no point beside it
            // to click.
            if (byClick && c.idiom == DeviceIdiom::Phone) continue; // nothing is beside it
            Harness h(c.idiom);
            int pressed = 0, below = 0;
            auto screen = std::make_shared<ViewController>();
            // The screen below has a Cancel of its own. It counts in `below`, which must stay 0 in
            // every case.
            screen->navigationItem().setLeftBarButtonItem(
                BarButtonItem::titled("Cancel", BarButtonStyle::Done, [&](BarButtonItem&) { ++below; }));
            h.show(std::make_shared<NavigationController>(screen));
            if (c.cancel) {
                auto form = std::make_shared<ViewController>();
                form->setTitle("New table");
                form->navigationItem().setLeftBarButtonItem(c.cancel([&](BarButtonItem&) { ++pressed; }));
                auto sheet = std::make_shared<NavigationController>(form);
                sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
                screen->present(sheet, false);
            }
            // On a tablet, (20, 700) lies outside the centred form sheet, over the dimmed screen
            // behind it.
            if (byClick) h.clickInWindow({20, 700}); // beside the sheet, over the screen below
            else h.pressEscape();
            EXPECT_EQ(pressed, c.wanted) << (byClick ? "a click beside it" : "Escape");
            EXPECT_EQ(below, 0) << (byClick ? "a click beside it" : "Escape");
        }
    }
}

// Over everything, Escape answers an alert with its cancel button (an alert without one stays),
// closes a popover, and takes the Cancel of the bar over a picker.
TEST(Pointer, EscapeAnswersAnAlertClosesAPopoverAndCancelsAPicker) {
    Harness h(DeviceIdiom::Tablet);
    auto screen = std::make_shared<ViewController>();
    h.show(std::make_shared<NavigationController>(screen));

    std::vector<int> answers;
    // "No" is the cancel button, and Escape answers it with index 0.
    auto alert = AlertView::make("Confirmation", "Void all items?", "No", {"Yes"});
    alert->setClickHandler([&](AlertView&, int button) { answers.push_back(button); });
    alert->show();
    h.pressEscape();
    EXPECT_EQ(answers, std::vector<int>{0});
    EXPECT_FALSE(h.hasAlert());
    auto onlyOthers = AlertView::make("Kitchen", "Printer offline", std::nullopt, {"Retry"});
    onlyOthers->show();
    h.pressEscape();
    EXPECT_TRUE(h.hasAlert()) << "no cancel button: nothing to press";
    // The Retry alert is dismissed by hand so it cannot take the Escape meant for the popover that
    // follows.
    h.clickAlert("Retry");

    auto popover = std::make_shared<PopoverController>(std::make_shared<ViewController>());
    auto anchor = BarButtonItem::titled("Menu", BarButtonStyle::Bordered,
                                        [&](BarButtonItem& item) { popover->presentFromBarButtonItem(item, false); });
    screen->navigationItem().setRightBarButtonItem(anchor);
    h.tap(*anchor);
    ASSERT_TRUE(popover->isPopoverVisible());
    h.pressEscape();
    EXPECT_FALSE(popover->isPopoverVisible());

    int cancelled = 0;
    auto field = std::make_shared<TextField>(Rect(20, 20, 300, 40));
    field->setInputView(std::make_shared<PickerView>(Rect(0, 0, 1024, 216)));
    auto bar = std::make_shared<Toolbar>(Rect(0, 0, 1024, 44));
    bar->setItems({BarButtonItem::system(SystemItem::Cancel, [&](BarButtonItem&) { ++cancelled; })});
    field->setInputAccessoryView(bar);
    screen->view()->addSubview(field);
    // Typing nothing still makes the field first responder, which puts up its picker and the
    // Cancel bar above it. Escape then presses that Cancel once.
    h.type(*field, "");
    h.pressEscape();
    EXPECT_EQ(cancelled, 1);
}
