// The option screens on their own and at their edges: the preparation group and the sides
// outside a flow (the selection editor's way), the limits of a group, the seat and course grids
// for every count the store's values give, and the wheels.
#include "ItemFlowHost.h"
#include "screens/common/QuantityCellView.h"
#include "screens/common/SlideView.h"
#include "screens/entry/options/PreparationGroupViewController.h"
#include "screens/entry/options/SeatCourseViewController.h"
#include "screens/entry/options/SidesViewController.h"
#include "support/LogLines.h"
#include "support/MenuRows.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::FlowAsks;
using test::ItemFlowHost;

// Drives the option screens through an ItemFlowHost, which holds a store, a session, a navigation
// host and the lines a flow finished. Each test builds a screen and either opens it alone, as the
// selection editor does, or starts a flow with FlowAsks. It then taps rows, buttons or wheel rows
// through the host and checks the title, the rows, any alert and what the line now holds. The
// OptionScreenTest fixture wires preparation and sides screens to the host's session and a line
// before they open. The seat and course tests read the grids or wheels of the
// SeatCourseViewController on top. preparationIds is a short name for the terminal helper's reader
// of a line's preparation ids, called as preparationIds(*line).
constexpr auto preparationIds = &test::ItemFlowTerminal::preparationIds;

// Gathers the text of each row of section 0 in row order. A row whose cell can't be had is
// skipped, and a cell with no text gives an empty string, so the result may be shorter than the
// row count.
std::vector<std::string> rowTexts(ItemFlowHost& f) {
    std::vector<std::string> texts;
    TableView& table = f.table();
    for (int row = 0; row < table.numberOfRows(0); ++row)
        if (TableViewCell* cell = table.cellForRow({0, row}))
            texts.push_back(ItemFlowHost::rowText(*cell).value_or(""));
    return texts;
}

// ---- the preparation group

TEST(PreparationGroupHeader, TheTextFollowsTheMinimumAndMaximum) {
    struct Case {
        int minimum, maximum;
        const char* text;
    };
    // Each case pairs a minimum and a maximum with the header expected. A minimum above the
    // maximum (2, 1) and a zero maximum both give an empty header.
    for (const Case& c : std::vector<Case>{{1, 1, "Select 1 option"},
                                           {0, 1, "Select up to 1 option"},
                                           {1, 3, "You must select at least 1, You can select up to 3"},
                                           {2, 2, "You must select at least 2, You can select up to 2"},
                                           {0, 3, "You can select up to 3"},
                                           {2, 1, ""},
                                           {0, 0, ""}}) {
        // Labels a failure with its pair, e.g. "2-1", because all the cases run inside one test.
        SCOPED_TRACE(std::to_string(c.minimum) + "-" + std::to_string(c.maximum));
        EXPECT_EQ(PreparationGroupViewController::headerText(c.minimum, c.maximum), c.text);
    }
}

// Gives each test a fresh ItemFlowHost, plus builders that set a screen's session and line the way
// the selection editor does.
class OptionScreenTest : public ::testing::Test {
protected:
    // Returns the screen unopened, so a test can still change it before it shows, as the
    // unreadable-list test does with the session.
    std::shared_ptr<PreparationGroupViewController> group(const SelectionPtr& line, const std::string& groupId) {
        auto screen = std::make_shared<PreparationGroupViewController>();
        screen->setSession(&f.session);
        screen->setSelection(line);
        screen->setPreparationGroupId(groupId);
        return screen;
    }
    std::shared_ptr<SidesViewController> sides(const SelectionPtr& line) {
        auto screen = std::make_shared<SidesViewController>();
        screen->setSession(&f.session);
        screen->setSelection(line);
        return screen;
    }
    // A screen opened alone sits over the screen titled "Editor", so a true result means the
    // option screen has left.
    bool onEditor() { return f.title() == "Editor"; }

    ItemFlowHost f;
};

TEST_F(OptionScreenTest, OutsideAFlowDoneInsistsOnTheMinimumAndAChoiceIsReplacedAtOnce) {
    SelectionPtr steak = f.line("I-STEAK");
    f.openAlone(group(steak, "G-TEMP"));
    EXPECT_EQ(f.title(), "Temperature - Steak");
    EXPECT_EQ(f.h.visibleController().navigationItem().leftBarButtonItem()->title(), "Back");
    ASSERT_TRUE(f.h.visibleController().navigationItem().rightBarButtonItem()); // Done outside a flow
    EXPECT_EQ(rowTexts(f), (std::vector<std::string>{"Rare", "Medium", "Well Done"}));

    // Nothing chosen: Done keeps the screen and says why.
    f.h.tap(SystemItem::Done);
    // Temperature has a minimum of 1, as the "(1)" in the message shows. Done with nothing chosen
    // alerts and stays instead of leaving.
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().title(), "Alert");
    EXPECT_EQ(f.h.frontAlert().message(), "You must select at least the minimum amount of preparation choices (1)");
    f.h.clickAlert("Ok");
    EXPECT_EQ(f.title(), "Temperature - Steak");

    f.tapRow("Rare"); // the one choice: the screen leaves
    EXPECT_TRUE(onEditor());
    EXPECT_EQ(preparationIds(*steak), std::vector<std::string>{"P-RARE"});

    // Opened again with the choice: another replaces it and leaves at once; a tap on the chosen
    // one drops it, even below the minimum.
    f.h.visibleController().navigationController()->push(group(steak, "G-TEMP"), false);
    // Lets the unanimated push finish before the table is read.
    f.h.runUntilIdle();
    // Row 0, Rare, shows the earlier choice with a checkmark.
    EXPECT_EQ(f.table().cellForRow({0, 0})->accessoryType(), AccessoryType::Checkmark);
    // With one choice allowed, a tap on another row swaps P-RARE for P-MED and leaves, rather than
    // alerting.
    f.tapRow("Medium");
    EXPECT_TRUE(onEditor());
    EXPECT_EQ(preparationIds(*steak), std::vector<std::string>{"P-MED"});
    f.h.visibleController().navigationController()->push(group(steak, "G-TEMP"), false);
    f.h.runUntilIdle();
    // A second tap on the checked Medium unchecks it and stays, leaving zero choices below the
    // minimum of 1.
    f.tapRow("Medium");
    EXPECT_TRUE(preparationIds(*steak).empty());
    EXPECT_EQ(f.table().cellForRow({0, 1})->accessoryType(), AccessoryType::None);
    // Back leaves without the minimum check that Done makes.
    f.h.tap("Back");
    EXPECT_TRUE(onEditor());
}

// A title longer than the bar leaves between Back and Done shows whole, smaller.
TEST_F(OptionScreenTest, ALongTitleShowsWholeBetweenTheBarsButtons) {
    // Renames the stored group and the line so the title, built as group name, a dash, then line
    // name, runs long. The golden picture checks that it shows whole.
    f.store->fetchFirst("PreparationGroup", "preparationGroupId == %@", std::string("G-TEMP"))
        ->setValue("name", std::string("Choices 0"));
    f.store.save();
    SelectionPtr steak = f.line("I-STEAK");
    steak->setName(std::string("Item 2"));
    f.openAlone(group(steak, "G-TEMP"));
    EXPECT_EQ(f.title(), "Choices 0 - Item 2");
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "flow_preparation_long_title_phone"));
}

TEST_F(OptionScreenTest, TheMaximumLeavesTheScreenAndThenRefusesAnotherChoice) {
    SelectionPtr steak = f.line("I-STEAK");
    f.openAlone(group(steak, "G-TOP"));
    // G-TOP's header matches the (0, 3) case of the header table, so nothing is required and up to
    // 3 are allowed.
    EXPECT_EQ(f.screen<PreparationGroupViewController>().titleForHeader(f.table(), 0), "You can select up to 3");
    f.tapRow("Mushrooms");
    f.tapRow("Onions");
    // Two of the three allowed choices are taken, so the screen stays.
    EXPECT_EQ(f.title(), "Toppings - Steak");
    f.tapRow("Peppercorn"); // the third: the maximum
    EXPECT_TRUE(onEditor());

    f.h.visibleController().navigationController()->push(group(steak, "G-TOP"), false);
    f.h.runUntilIdle();
    // A fourth choice at the maximum alerts and changes nothing. Row 3 stays unchecked and the
    // three ids remain.
    f.tapRow("Garlic Butter");
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().message(), "You have the maximum preparations selected, deselect something else first");
    f.h.clickAlert("Ok");
    EXPECT_EQ(preparationIds(*steak), (std::vector<std::string>{"P-MUSH", "P-ONION", "P-PEPPER"}));
    EXPECT_EQ(f.table().cellForRow({0, 3})->accessoryType(), AccessoryType::None);
    // Each preparation carries its charge.
    EXPECT_EQ(steak->getCharge("P-MUSH"), 150);
}

TEST_F(OptionScreenTest, AGroupOfMaximumZeroTakesNoChoice) {
    tavlo::test::MenuRows rows(f.store.context().get());
    // MenuRows writes a group with a zero minimum and maximum, holding one preparation, into the
    // host's store context. The save makes it readable by the screen.
    rows.preparationGroup("G-NONE", "Nothing", 0, 0, {rows.preparation("P-X", "Extra", 0)});
    f.store.save();
    SelectionPtr steak = f.line("I-STEAK");
    f.openAlone(group(steak, "G-NONE"));
    // The zero maximum gives an empty header. Any tap alerts, because the maximum is already
    // reached before anything is chosen.
    EXPECT_EQ(f.screen<PreparationGroupViewController>().titleForHeader(f.table(), 0), "");
    f.tapRow("Extra");
    ASSERT_TRUE(f.h.hasAlert());
    f.h.clickAlert("Ok");
    EXPECT_TRUE(preparationIds(*steak).empty());
}

// An unknown group id gives no rows and a title of only the line's name. Its minimum counts as 0,
// so Done leaves.
TEST_F(OptionScreenTest, AGroupTheStoreDoesNotHoldShowsAnEmptyList) {
    f.openAlone(group(f.line("I-STEAK"), "G-GONE"));
    EXPECT_EQ(f.title(), "Steak");
    EXPECT_EQ(f.table().numberOfRows(0), 0);
    f.h.tap(SystemItem::Done); // minimum 0: nothing is missing
    EXPECT_TRUE(onEditor());
}

// Both screens are given a session with no store after they are built, so reading their list
// fails. Each shows an Error alert to the user, logs a more exact line, and leaves once Ok is
// clicked.
TEST_F(OptionScreenTest, AListThatCannotBeReadIsSaidAndTheScreenLeaves) {
    Session storeless(nullptr);
    struct Case {
        std::shared_ptr<ViewController> screen;
        const char* message;
        const char* logged;
    };
    auto prepared = group(f.line("I-STEAK"), "G-TEMP");
    auto chosen = sides(f.line("I-STEAK"));
    prepared->setSession(&storeless);
    chosen->setSession(&storeless);
    for (const Case& c : {Case{prepared, "Unable to read preparations, contact technical support",
                               "Unable to read preparations: no store to read from"},
                          Case{chosen, "Unable to read sides, contact technical support",
                               "Unable to read sides: no store to read from"}}) {
        SCOPED_TRACE(c.message);
        f.openAlone(c.screen);
        ASSERT_TRUE(f.h.hasAlert());
        EXPECT_EQ(f.h.frontAlert().title(), "Error");
        EXPECT_EQ(f.h.frontAlert().message(), c.message);
        EXPECT_TRUE(tavlo::test::logged(c.logged));
        f.h.clickAlert("Ok");
        EXPECT_TRUE(onEditor());
        // Takes down what the host presents, without animation, and lets that settle, so the next
        // case starts from the same state.
        f.host->dismiss(false);
        f.h.runUntilIdle();
    }
}

// ---- the sides

TEST_F(OptionScreenTest, OutsideAFlowTheSidesHaveNoCapAndMinusTakesOneOff) {
    SelectionPtr steak = f.line("I-STEAK");
    f.openAlone(sides(steak));
    EXPECT_EQ(rowTexts(f), (std::vector<std::string>{"Side Salad", "Fries", "Rice"})); // the steak's menu only
    // Three Fries and one Rice give four units. No alert appears and the screen doesn't move on,
    // because outside a flow the sides have no cap.
    for (int i = 0; i < 3; ++i) f.tapRow("Fries");
    f.tapRow("Rice");
    EXPECT_FALSE(f.h.hasAlert());
    EXPECT_EQ(f.title(), "Sides - Steak"); // no moving on by itself
    EXPECT_EQ(steak->getSideCount(), 4);

    // Finds the button titled "-" among the cell's content subviews and taps it. A cell without
    // such a button gets no tap.
    auto minus = [&](int row) {
        TableViewCell* cell = f.table().cellForRow({0, row});
        for (const auto& view : cell->contentView().subviews())
            if (auto* b = dynamic_cast<Button*>(view.get()); b && b->currentTitle() == "-") return f.h.tap(*b);
    };
    // Reads the count label found by its tag. An empty text means the side isn't on the line.
    auto count = [&](int row) {
        return dynamic_cast<Label*>(f.table().cellForRow({0, row})->viewWithTag(SidesViewController::kCountTag))->text();
    };
    EXPECT_EQ(count(1), "3");
    minus(1);
    EXPECT_EQ(count(1), "2");
    // Fries is the first side on the line, and its new, unsent quantity falls along with the shown
    // count.
    EXPECT_EQ(steak->getSides()[0]->newQuantity(), 2); // units not yet sent
    minus(2);                                          // Rice at 1 leaves the line
    EXPECT_EQ(count(2), "");
    minus(0); // the salad was never chosen: nothing happens
    EXPECT_EQ(count(0), "");
    // After these steps only Fries, at 2, is left.
    ASSERT_EQ(steak->getSides().size(), 1u);
    EXPECT_EQ(steak->getSides()[0]->name(), "Fries");

    f.h.tap(SystemItem::Done);
    EXPECT_TRUE(onEditor());
}

// Under each side's name, what a unit adds to the line: within the sides the item includes its
// addition price, on an item that includes none its own price; nothing where it adds nothing.
TEST_F(OptionScreenTest, EachSideShowsWhatAUnitAddsToTheLine) {
    ObjectContext& store = *f.store.context();
    // Fries gets an addition price of 0 and Rice a price of 300 cents, so the two rules show
    // apart. The steak includes sides, so a unit shows its addition price: nothing for Fries,
    // +$1.50 for the others. The soup includes none, so a unit shows its own price: Rice +$3.00.
    store.fetchFirst("Side", "sideId == %@", std::string("S-FRIES"))->setValue("additionPrice", 0);
    store.fetchFirst("Side", "sideId == %@", std::string("S-RICE"))->setValue("price", 300);
    f.store.save();
    // Joins each row's text and its charge label, found by tag, as "name charge". An empty charge
    // leaves a trailing space, as in "Fries ".
    auto charges = [&] {
        std::vector<std::string> shown;
        for (int row = 0; row < f.table().numberOfRows(0); ++row) {
            TableViewCell* cell = f.table().cellForRow({0, row});
            auto* charge = dynamic_cast<Label*>(cell->viewWithTag(QuantityCellView::kRowChargeTag));
            shown.push_back(ItemFlowHost::rowText(*cell).value_or("") + " " + charge->text().value_or(""));
        }
        return shown;
    };
    f.openAlone(sides(f.line("I-STEAK"))); // two sides included
    f.h.runUntilIdle();
    EXPECT_EQ(charges(), (std::vector<std::string>{"Side Salad +$1.50", "Fries ", "Rice +$1.50"}));
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "sides_charges_phone"));

    // Closes the steak's sides before the soup's open.
    f.host->dismiss(false);
    f.openAlone(sides(f.line("I-SOUP"))); // none included
    f.h.runUntilIdle();
    EXPECT_EQ(charges(), (std::vector<std::string>{"Side Salad ", "Fries ", "Rice +$3.00"}));
}

// With no menu id, the list holds every side in the store, so Coleslaw, which is off the steak's
// menu, appears. The rows are sorted because only membership is checked, not order.
TEST_F(OptionScreenTest, ALineWithoutAMenuShowsEverySideOfTheStore) {
    SelectionPtr steak = f.line("I-STEAK");
    steak->setMenuId(std::nullopt);
    f.openAlone(sides(steak));
    std::vector<std::string> shown = rowTexts(f);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Coleslaw", "Fries", "Rice", "Side Salad"}));
}

// Each button calls its own handler once per touch. setEnabled switches both buttons together and
// leaves the count text alone.
TEST(QuantityCell, ItsButtonsWorkAndAreSwitchedTogether) {
    int plus = 0, minus = 0;
    QuantityCellView cell(
        TableViewCellStyle::Default, "Cell", Rect(0, 0, 540, 44), [&](Control&) { ++plus; },
        [&](Control&) { ++minus; });
    auto& plusButton = dynamic_cast<Button&>(*cell.viewWithTag(QuantityCellView::kPlusTag));
    auto& minusButton = dynamic_cast<Button&>(*cell.viewWithTag(QuantityCellView::kMinusTag));
    EXPECT_EQ(plusButton.frame(), Rect(242, 2, 48, 40)); // fixed places, whatever the width
    EXPECT_EQ(minusButton.frame(), Rect(10, 2, 48, 40));
    // The count label sits between the buttons: minus spans x 10 to 58, the label 60 to 240, and
    // plus 242 to 290.
    EXPECT_EQ(cell.viewWithTag(QuantityCellView::kCountTag)->frame(), Rect(60, 10, 180, 25));
    plusButton.sendActions(ControlEvent::TouchUpInside);
    minusButton.sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(std::pair(plus, minus), std::pair(1, 1));
    cell.countLabel().setText(std::string("2"));
    cell.setEnabled(false);
    EXPECT_FALSE(plusButton.isEnabled());
    EXPECT_FALSE(minusButton.isEnabled());
    EXPECT_EQ(cell.countLabel().text(), "2");
    cell.setEnabled(true);
    EXPECT_TRUE(plusButton.isEnabled() && minusButton.isEnabled());
}

// ---- the seat and course grids

std::vector<std::string> titles(const SlideView* grid) {
    // Returns a grid's button titles in order. A null grid, which the screen has when that grid
    // isn't shown, gives an empty list.
    std::vector<std::string> shown;
    if (grid)
        for (const auto& b : grid->buttons()) shown.push_back(b->title().value_or(""));
    return shown;
}

// Makes "word n" for n from first to last inclusive, e.g. ("Seat", 1, 4) gives Seat 1 to Seat 4.
// The list is empty when last is below first.
std::vector<std::string> numbered(const std::string& word, int first, int last) {
    std::vector<std::string> made;
    for (int n = first; n <= last; ++n) made.push_back(word + " " + std::to_string(n));
    return made;
}

TEST(SeatCourseGrids, TheGridsFollowTheOrdersSeatsAndTheStoresValues) {
    struct Case {
        const char* name;
        int seats;
        std::vector<std::pair<const char*, const char*>> params;
        std::vector<std::string> seatButtons, courseButtons;
    };
    // Seat buttons are the order's seats plus HH_SEATS_ADDITIONAL, where -2 adds nothing: 4 + 3
    // gives 7. HH_SEATS_USE_ZERO numbers them 0 to 6 instead. Courses default to 10, HH_COURSE_MAX
    // sets the count, and HH_COURSES_USE_ZERO makes 3 courses run 0 to 2. A course maximum of 0
    // leaves no course buttons.
    const std::vector<Case> cases{
        {"defaults", 4, {}, numbered("Seat", 1, 4), numbered("Course", 1, 10)},
        {"additional -2 adds nothing",
         4,
         {{"HH_SEATS_ADDITIONAL", "-2"}},
         numbered("Seat", 1, 4),
         numbered("Course", 1, 10)},
        {"additional 3", 4, {{"HH_SEATS_ADDITIONAL", "3"}}, numbered("Seat", 1, 7), numbered("Course", 1, 10)},
        {"from zero",
         4,
         {{"HH_SEATS_ADDITIONAL", "3"},
          {"HH_SEATS_USE_ZERO", "YES"},
          {"HH_COURSES_USE_ZERO", "YES"},
          {"HH_COURSE_MAX", "3"}},
         numbered("Seat", 0, 6),
         numbered("Course", 0, 2)},
        {"course maximum 0", 2, {{"HH_COURSE_MAX", "0"}}, numbered("Seat", 1, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh host, so one case's params can't reach the next.
        ItemFlowHost host;
        host.order->setSeats(c.seats);
        for (auto [name, value] : c.params) host.setParam(name, std::string(value));
        ASSERT_TRUE(host.start("I-SOUP", FlowAsks{.seats = true, .courses = true}));
        auto& screen = host.screen<SeatCourseViewController>();
        EXPECT_EQ(titles(screen.seatGrid()), c.seatButtons);
        EXPECT_EQ(titles(screen.courseGrid()), c.courseButtons);
        // The grids are in use, not the wheels, so any picker that was made is out of the view.
        EXPECT_FALSE(screen.pickerView() && screen.pickerView()->superview());
        for (const SlideView* grid : {screen.seatGrid(), screen.courseGrid()}) {
            if (!grid) continue;
            for (const auto& b : grid->buttons()) // each button answers its number
                EXPECT_EQ(b->tag(), std::stoi(b->title()->substr(b->title()->find(' ') + 1)));
        }
    }
}

// With no seats, the seat grid is null and the course grid takes the first grid's place. A course
// tap alone finishes the line with a seat of -1.
TEST_F(OptionScreenTest, WithoutSeatsOnlyTheCourseIsWaitedFor) {
    f.order->setSeats(0);
    ASSERT_TRUE(f.start("I-SOUP", FlowAsks{.seats = true, .courses = true}));
    auto& screen = f.screen<SeatCourseViewController>();
    ASSERT_EQ(screen.seatGrid(), nullptr);
    ASSERT_NE(screen.courseGrid(), nullptr);
    // The course grid takes the place the seat grid would have had.
    EXPECT_EQ(screen.courseLabel()->frame().minY(), SeatCourseViewController::kFirstGridTop + 16);
    EXPECT_EQ(screen.courseGrid()->frame().minY(), 91);
    f.h.tap("Course 3");
    ASSERT_EQ(f.finished.size(), 1u);
    EXPECT_EQ(f.finished[0]->seat(), -1);
    EXPECT_EQ(f.finished[0]->course(), 3);
}

// With no courses to ask for, one seat tap finishes the line and its course stays -1.
TEST_F(OptionScreenTest, WithCourseMaximumZeroASeatFinishes) {
    f.setParam("HH_COURSE_MAX", std::string("0"));
    ASSERT_TRUE(f.start("I-SOUP", FlowAsks{.seats = true, .courses = true}));
    f.h.tap("Seat 4");
    ASSERT_EQ(f.finished.size(), 1u);
    EXPECT_EQ(f.finished[0]->seat(), 4);
    EXPECT_EQ(f.finished[0]->course(), -1);
}

// With nothing to ask, the screen finishes on its own the first time it appears. The flow moves on
// to the steak's temperature, leaving seat and course at -1.
TEST_F(OptionScreenTest, WithNoSeatsAndCourseMaximumZeroTheScreenFinishesByItself) {
    f.order->setSeats(0);
    f.setParam("HH_COURSE_MAX", std::string("0"));
    ASSERT_TRUE(f.start("I-STEAK", FlowAsks{.seats = true, .courses = true}));
    // Nothing to ask: the flow went on to the steak's temperature.
    ASSERT_EQ(f.title(), "Temperature - Steak");
    const SelectionPtr line = f.flow.lock()->selection();
    EXPECT_EQ(line->seat(), -1);
    EXPECT_EQ(line->course(), -1);
    // Back to the empty screen stays there: it only finishes by itself the first time.
    f.h.tap("Back");
    ASSERT_NO_THROW(f.screen<SeatCourseViewController>());
    EXPECT_EQ(f.screen<SeatCourseViewController>().seatGrid(), nullptr);
    EXPECT_EQ(f.screen<SeatCourseViewController>().courseGrid(), nullptr);
    // A second Back leaves the flow from the empty screen without finishing any line.
    f.h.tap("Back");
    EXPECT_FALSE(f.flowShown());
    EXPECT_TRUE(f.finished.empty());
}

// 30 seats on a phone lie in three rows of kRowHeight each. The content is wider than the grid's
// frame, which stays inside the view, so the grid scrolls sideways and Seat 30 can still be
// tapped.
TEST_F(OptionScreenTest, ThirtySeatsOnThePhoneTakeThreeRowsAndScrollSideways) {
    f.order->setSeats(30);
    ASSERT_TRUE(f.start("I-SOUP", FlowAsks{.seats = true}));
    SlideView* grid = f.screen<SeatCourseViewController>().seatGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->buttons().size(), 30u);
    EXPECT_EQ(grid->rows(), 3);
    EXPECT_EQ(grid->frame().height(), 3 * SeatCourseViewController::kRowHeight);
    EXPECT_GT(grid->scroll().contentSize().width, grid->frame().width());
    EXPECT_LE(grid->frame().maxX(), f.screen<SeatCourseViewController>().view()->bounds().width());
    for (const auto& b : grid->buttons()) EXPECT_LT(b->frame().minY(), 3 * SeatCourseViewController::kRowHeight);
    ui::test::writeTestPicture(f.picture(), "seat_grid_thirty_phone");
    // The grid's last seat is reachable and answers.
    f.h.tap(*grid->getButton("Seat 30"));
    ASSERT_EQ(f.finished.size(), 1u);
    EXPECT_EQ(f.finished[0]->seat(), 30);
}

// ---- the wheels

TEST_F(OptionScreenTest, TheWheelsOfferSeatsAndCoursesAfterABlankRow) {
    // HH_SEATS_USE_SCROLLER swaps the seat grid for wheels: 50 seat rows and 10 course rows, each
    // wheel with a blank row 0. So row n is numbered n - 1, e.g. row 1 is Seat 0 and row 49 is
    // Seat 48. The line finishes only when both wheels hold a non-blank row.
    f.setParam("HH_SEATS_USE_SCROLLER", std::string("YES"));
    ASSERT_TRUE(f.start("I-SOUP", FlowAsks{.seats = true, .courses = true}));
    auto& screen = f.screen<SeatCourseViewController>();
    PickerView& wheels = *screen.pickerView();
    ASSERT_TRUE(wheels.superview());
    EXPECT_EQ(screen.seatGrid(), nullptr);
    ASSERT_EQ(wheels.numberOfComponents(), 2);
    EXPECT_EQ(wheels.numberOfRows(0), 50);
    EXPECT_EQ(wheels.numberOfRows(1), 10);
    EXPECT_EQ(wheels.titleForRow(0, 0), "");
    EXPECT_EQ(wheels.titleForRow(1, 0), "Seat 0");
    EXPECT_EQ(wheels.titleForRow(49, 0), "Seat 48");
    EXPECT_EQ(wheels.titleForRow(0, 1), "");
    EXPECT_EQ(wheels.titleForRow(9, 1), "Course 8");

    f.h.pick(wheels, "Seat 5", 0); // a seat alone does not finish
    EXPECT_TRUE(f.flowShown());
    f.h.pick(wheels, 0, 1); // the blank course: no answer
    EXPECT_TRUE(f.flowShown());
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "flow_seat_course_wheels_phone"));
    f.h.pick(wheels, "Course 0", 1);
    ASSERT_EQ(f.finished.size(), 1u);
    EXPECT_EQ(f.finished[0]->seat(), 5);
    EXPECT_EQ(f.finished[0]->course(), 0);
}

// With only courses asked for, the title is "Course selection" and there is one wheel: a blank
// row, then Course 0 to 8. A course pick alone finishes the line with a seat of -1.
TEST_F(OptionScreenTest, OnlyCoursesOnTheWheelsIsOneWheelOfTen) {
    f.setParam("HH_SEATS_USE_SCROLLER", std::string("YES"));
    ASSERT_TRUE(f.start("I-SOUP", FlowAsks{.courses = true}));
    EXPECT_EQ(f.title(), "Course selection");
    PickerView& wheels = *f.screen<SeatCourseViewController>().pickerView();
    ASSERT_EQ(wheels.numberOfComponents(), 1);
    EXPECT_EQ(wheels.numberOfRows(0), 10);
    EXPECT_EQ(wheels.titleForRow(1, 0), "Course 0");
    EXPECT_EQ(wheels.titleForRow(9, 0), "Course 8");
    f.h.pick(wheels, "Course 8", 0);
    ASSERT_EQ(f.finished.size(), 1u);
    EXPECT_EQ(f.finished[0]->seat(), -1);
    EXPECT_EQ(f.finished[0]->course(), 8);
}

} // namespace
} // namespace tavlo::screens
