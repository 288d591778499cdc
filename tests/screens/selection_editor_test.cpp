// The selection editor opened from a line of the order screen, driven as a person would: its
// sections in order, the quantity's checks (the menu, a sold-out recipe unless refunded), the
// void of a sent unit under a manager's number, the price under its right, the comment (a cancel
// keeps it), the comp with the comp list, and the seat row of an order without seats.
#include "EditorTerminal.h"
#include "core/order/ActivityLog.h"
#include "core/order/ComboSelection.h"
#include "platform/ui/Slider.h"
#include "screens/common/QuantityCellView.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/common/prompts/TextViewController.h"
#include "screens/entry/editor/CompListViewController.h"
#include "screens/entry/options/PreparationGroupViewController.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens::test {
namespace {

using namespace ui;
using Section = SelectionViewController::Section;

// Each test gets a fresh EditorTerminal through the t member, with its store, harness and order
// screen.
class SelectionEditorTest : public ::testing::Test {
protected:
    // Throws when the editor is not the visible controller, so helpers built on it work only once
    // any prompt is gone.
    SelectionViewController& editor() { return t.h.visible<SelectionViewController>(); }
    TableView& table() { return editor().tableView(); }
    // A row's words, as the editor makes its cell (rows scrolled off the phone's screen too); the
    // slider rows are not asked, for their cells would replace the value labels shown.
    std::string rowText(IndexPath path) {
        // Sections are looked up by index in the editor's own list. Their indexes shift when
        // params such as SEAT_VIEW add rows.
        const Section section = editor().sections()[static_cast<size_t>(path.section)];
        if (section == Section::Quantity || section == Section::Seat || section == Section::Course) return "";
        return editor().cellForRow(table(), path)->textLabel().text().value_or("");
    }
    // Reads the cell at {0, 0}, so it expects Quantity to be the first section, as the seat-view
    // test's section list shows.
    QuantityCellView& quantityCell() { return dynamic_cast<QuantityCellView&>(*table().cellForRow({0, 0})); }
    std::string quantityShown() { return quantityCell().countLabel().text().value_or(""); }
    // Taps the row of a section that shows the text.
    void tapRow(const std::string& text) {
        TableView& rows = table();
        for (int section = 0; section < rows.numberOfSections(); ++section)
            for (int row = 0; row < rows.numberOfRows(section); ++row)
                if (rowText({section, row}) == text) return t.h.tapRow(rows, {section, row});
        // FAIL() leaves only this helper; the calling test carries on after it.
        FAIL() << "no row " << text;
    }
    // Types a staff number into the authorisation prompt and confirms it.
    void authorize(const std::string& number) {
        ASSERT_NO_THROW(t.h.visible<AuthenticateViewController>());
        t.h.type(t.h.outlet<TextField>("textNumber"), number);
        t.h.tap("Done");
        t.h.runUntilIdle();
    }
    // The slider is found by its tag in the section's first cell. The cast to a reference throws
    // if the tagged view is not a slider.
    Slider& slider(int section) {
        return dynamic_cast<Slider&>(
            *table().cellForRow({section, 0})->viewWithTag(SelectionViewController::kSliderTag));
    }

    EditorTerminal t;
};

// With the seat view on, the Seat section comes after Sides and before the two preparation
// sections. Seat 3 is set before the editor opens, so the slider starts at 3.
TEST_F(SelectionEditorTest, ADineInLineWithTheSeatViewShowsTheSectionsInOrder) {
    t.setParam("SEAT_VIEW", "YES");
    SelectionPtr line = t.steak();
    line->setSeat(3);
    SelectionViewController& editor = t.edit(line);
    EXPECT_EQ(editor.title(), "Steak");
    // The back button is titled for the order screen it returns to.
    EXPECT_EQ(editor.navigationItem().leftBarButtonItem()->title(), "Order");
    EXPECT_EQ(editor.sections(),
              (std::vector<Section>{Section::Quantity, Section::Price, Section::Comments, Section::Comp, Section::Sides,
                                    Section::Seat, Section::RecipePreparations, Section::StoreWidePreparations}));
    std::vector<std::string> rows, headers;
    // A section without a header is marked "-". Rows of sections 0 and 5 are skipped, since those
    // are the quantity and seat rows, which rowText leaves empty.
    for (int section = 0; section < table().numberOfSections(); ++section) {
        headers.push_back(editor.titleForHeader(table(), section).value_or("-"));
        for (int row = 0; row < table().numberOfRows(section); ++row)
            if (section != 0 && section != 5) rows.push_back(rowText({section, row}));
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"-", "-", "-", "-", "-", "Seat", "Selection Preparations",
                                                 "Store Wide Preparations"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"Price", "Comments", "Complimentary", "Sides", "Temperature", "Sauces",
                                              "Allergies"}));
    EXPECT_EQ(quantityShown(), "Quantity: 1");
    // Here the seat slider runs from 1 to 4 and shows the line's seat, 3.
    Slider& seat = slider(5);
    EXPECT_EQ(seat.minimumValue(), 1);
    EXPECT_EQ(seat.maximumValue(), 4);
    EXPECT_EQ(seat.value(), 3);
    EXPECT_TRUE(seat.isEnabled());
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "selection_editor_phone"));

    // Sliding to 1.7 sets seat 2, so the value is rounded rather than cut down to 1. Both the line
    // and the seat label follow the change.
    t.h.slide(seat, 1.7);
    EXPECT_EQ(t.edited().seat(), 2);
    EXPECT_EQ(editor.seatLabel()->text(), "2");

    // A tap on a preparation group opens it outside any flow.
    tapRow("Sauces");
    // The group screen's title joins the group's name to the item's. Back returns to the editor,
    // so the next tapRow can find Sides there.
    EXPECT_EQ(t.h.visibleController().title(), "Sauces - Steak");
    t.h.tap("Back");
    tapRow("Sides");
    EXPECT_EQ(t.h.visibleController().title(), "Sides - Steak");
}

TEST_F(SelectionEditorTest, AnOrderWithoutSeatsDisablesTheSeatRow) {
    t.setParam("SEAT_VIEW", "YES");
    // Passing 0 as edit's second argument leaves the seat slider disabled, with both of its ends
    // at 1.
    t.edit(t.steak(), 0);
    Slider& seat = slider(5);
    EXPECT_FALSE(seat.isEnabled());
    EXPECT_EQ(seat.minimumValue(), 1);
    EXPECT_EQ(seat.maximumValue(), 1);
}

// SEAT_VIEW, COURSE_VIEW and HH_QS_USE_SEATS are all on in every case. Only the order changes
// between cases, so any difference in the rows comes from the order.
TEST(SelectionEditorSeatCourse, TheRowsFollowTheOrderAndTheStoreValues) {
    struct Case {
        std::string name;
        bool quickSale;
        OrderType orderType;
        std::vector<Section> rows; // after the sides
        bool enabled;
    };
    // A dine-in order shows Seat and Course, both enabled. A take-out quick sale shows Seat only,
    // and disabled. A delivery shows neither row.
    for (const Case& c : {Case{"dine in", false, OrderType::DineIn, {Section::Seat, Section::Course}, true},
                          Case{"take-out quick sale", true, OrderType::TakeOut, {Section::Seat}, false},
                          Case{"delivery at a table", false, OrderType::Delivery, {}, true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh terminal, so one case's params and order don't carry into the
        // next.
        EditorTerminal t;
        t.setParam("SEAT_VIEW", "YES");
        t.setParam("COURSE_VIEW", "YES");
        t.setParam("HH_QS_USE_SEATS", "YES");
        // The lambda edits the order before the editor opens. Clearing the area location is how
        // the quick-sale case is made.
        SelectionViewController& editor = t.edit(t.steak(), 4, [&](Order& order) {
            if (c.quickSale) order.setAreaLocationId(std::nullopt);
            order.setOrderType(c.orderType);
        });
        const auto& sections = editor.sections();
        // The slice skips the first five sections (Quantity through Sides) and the last two (the
        // preparation sections), leaving only the seat and course rows.
        EXPECT_EQ(std::vector<Section>(sections.begin() + 5, sections.end() - 2), c.rows);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            auto& slider = dynamic_cast<Slider&>(*editor.tableView()
                                                      .cellForRow({5 + static_cast<int>(i), 0})
                                                      ->viewWithTag(SelectionViewController::kSliderTag));
            EXPECT_EQ(slider.isEnabled(), c.enabled);
            // The seat slider's top matches the 4 passed to edit; the course slider's top is 10.
            EXPECT_EQ(slider.maximumValue(), c.rows[i] == Section::Seat ? 4 : 10);
        }
    }
}

TEST(SelectionEditorQuantity, PlusChecksTheStockUnlessTheOrderIsARefund) {
    struct Case {
        OrderType orderType;
        int32_t available;
        bool refused;
    };
    // With no stock, plus is refused on a dine-in order but allowed on a refund. With 100
    // available it is allowed either way.
    for (const Case& c :
         {Case{OrderType::DineIn, 0, true}, Case{OrderType::Refund, 0, false}, Case{OrderType::DineIn, 100, false}}) {
        // The trace names each case by the order type's stored number and the available count.
        SCOPED_TRACE(std::to_string(storedNumber(c.orderType)) + " " + std::to_string(c.available));
        EditorTerminal t;
        // The stock is set on the steak's recipe row before the editor opens.
        t.store.row("Recipe", "recipeId", "R-STEAK")->setValue("available", c.available);
        SelectionViewController& editor = t.edit(t.steak());
        // The order type is changed after the editor has opened, so the stock check reads it only
        // when plus is tapped.
        editor.order()->setOrderType(c.orderType);
        auto& cell = dynamic_cast<QuantityCellView&>(*editor.tableView().cellForRow({0, 0}));
        t.h.tap(cell.plusButton());
        EXPECT_EQ(t.h.hasAlert(), c.refused);
        if (c.refused) {
            EXPECT_EQ(t.h.frontAlert().message(), "Unable to order, we are currently out of this item");
            // This alert's button is titled "Ok", unlike the "OK" of the access and printer
            // alerts.
            t.h.clickAlert("Ok");
        }
        // A refused plus leaves both the quantity and its label at 1; an accepted one makes both
        // 2.
        EXPECT_EQ(t.edited().quantity(), c.refused ? 1 : 2);
        EXPECT_EQ(cell.countLabel().text(), c.refused ? "Quantity: 1" : "Quantity: 2");
    }
}

TEST_F(SelectionEditorTest, PlusOnALineOfAMenuNoLongerOfferedIsRefused) {
    // Disabling menu M1 refuses plus with its own message, and the quantity stays at 1.
    t.store.row("Menu", "menuId", "M1")->setValue("disabled", true);
    t.edit(t.steak());
    t.h.tap(quantityCell().plusButton());
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "Menu is no longer available");
    t.h.clickAlert("Ok");
    EXPECT_EQ(t.edited().quantity(), 1);
}

TEST_F(SelectionEditorTest, MinusOnASentUnitWithoutTheVoidRightTakesAManagersNumber) {
    // With two units sent, minus first opens a screen titled Void Item. Cancelling that screen
    // leaves both units.
    t.edit(t.steak(2));
    t.h.tap(quantityCell().minusButton());
    EXPECT_EQ(t.h.visibleController().title(), "Void Item");
    t.h.tap("Cancel"); // changes nothing
    EXPECT_EQ(t.edited().quantity(), 2);

    t.h.tap(quantityCell().minusButton());
    // A manager's number lets the void through and one unit goes. The last log entry is a
    // removeMainSelection that keeps the signed-in user's id, with the manager's id as forcedBy.
    authorize("1002");
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>());
    EXPECT_EQ(t.edited().quantity(), 1);
    EXPECT_EQ(quantityShown(), "Quantity: 1");
    ASSERT_FALSE(t.screen->order()->logs().empty());
    const ActivityLog& entry = t.screen->order()->logs().back();
    EXPECT_EQ(entry.action(), "removeMainSelection");
    EXPECT_EQ(entry.forcedBy(), "U-BOB");
    EXPECT_EQ(entry.userId(), "U-ANN");
}

TEST_F(SelectionEditorTest, MinusOnTheLastSentUnitAsksBeforeVoidingIt) {
    // With one sent unit, minus first asks for confirmation with Cancel and Void buttons, and
    // Cancel leaves the line as it was.
    t.edit(t.steak());
    t.h.tap(quantityCell().minusButton());
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().title(), "Void Item");
    EXPECT_EQ(t.h.frontAlert().message(), "Steak was sent. Void it?");
    EXPECT_EQ(t.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Void"}));
    t.h.clickAlert("Cancel"); // changes nothing
    EXPECT_EQ(t.edited().quantity(), 1);
    EXPECT_FALSE(t.edited().deleted());

    t.h.tap(quantityCell().minusButton());
    // Void still leads to the number prompt. After it the line is deleted, its one unit counted as
    // voided, and the order screen is back on top.
    t.h.clickAlert("Void");
    t.h.runUntilIdle();
    authorize("1002"); // the right to void is still a manager's
    EXPECT_TRUE(t.edited().deleted());
    EXPECT_EQ(t.edited().voidedQuantity(), 1) << "the kitchen hears of it with the next send";
    EXPECT_TRUE(t.onScreen());
}

TEST_F(SelectionEditorTest, MinusOnTheLastUnsentUnitRemovesTheLineAndReturnsToTheOrder) {
    t.edit(t.steak());
    Selection& edited = t.edited();
    // Marking the one unit as new means it was never sent. Minus then takes the quantity to 0,
    // deletes the line and returns to the order screen.
    edited.setNewQuantity(1); // the unit was never sent
    t.h.tap(quantityCell().minusButton());
    t.h.runUntilIdle();
    EXPECT_EQ(edited.quantity(), 0);
    EXPECT_TRUE(edited.deleted());
    EXPECT_TRUE(t.onScreen());
}

TEST_F(SelectionEditorTest, ThePriceNeedsItsRight) {
    t.edit(t.steak());
    // Without the price right, the row only raises an access alert with a single OK button, and
    // the editor stays on top.
    tapRow("Price");
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "You do not have the required access");
    EXPECT_EQ(t.h.frontAlert().buttonTitle(0), "OK");
    t.h.clickAlert("OK");
    EXPECT_NO_THROW(t.h.visible<SelectionViewController>());
}

TEST(SelectionEditorPrice, AManagerSetsThePriceOnAPromptWithoutCancel) {
    EditorTerminal t;
    t.signIn("U-BOB"); // not on the clock: every role of his counts
    t.edit(t.steak());
    TableView& table = t.h.visible<SelectionViewController>().tableView();
    // Section 1 is Price. The manager gets the amount prompt showing $24.50, and it has no left
    // bar button, so there is no cancel.
    t.h.tapRow(table, {1, 0});
    auto& prompt = t.h.visible<AmountViewController>();
    EXPECT_EQ(prompt.title(), "Price Modification");
    EXPECT_EQ(prompt.amountView()->text(), "$24.50");
    EXPECT_FALSE(prompt.navigationItem().leftBarButtonItem());
    // Six backspaces clear the six characters of "$24.50". Typing 1999 then saves a price of 1999,
    // which the value tests show as $19.99.
    t.h.backspace(*prompt.amountView(), 6);
    t.h.type(*prompt.amountView(), "1999");
    t.h.tap("Save");
    t.h.runUntilIdle();
    EXPECT_EQ(t.edited().price(), 1999);
    EXPECT_NO_THROW(t.h.visible<SelectionViewController>());
}

TEST_F(SelectionEditorTest, ACancelledCommentPromptKeepsTheCommentAndASavedEmptyOneClearsIt) {
    SelectionPtr line = t.steak();
    line->setComment(std::string("No salt"));
    t.edit(line);
    // A cancelled prompt keeps "No salt". Seven backspaces erase it, and saving the empty text
    // leaves the comment unset rather than an empty string.
    tapRow("Comments");
    auto& prompt = t.h.visible<TextViewController>();
    EXPECT_EQ(prompt.title(), "Comments");
    EXPECT_EQ(prompt.textView()->text(), "No salt");
    t.h.tap("Cancel");
    t.h.runUntilIdle();
    EXPECT_EQ(t.edited().comment(), "No salt");

    tapRow("Comments");
    t.h.backspace(*t.h.visible<TextViewController>().textView(), 7);
    t.h.tap("Save");
    t.h.runUntilIdle();
    EXPECT_FALSE(t.edited().comment());
    EXPECT_NO_THROW(t.h.visible<SelectionViewController>());
}

// Each row says what the line has now, and says it again when the line changed behind it.
TEST(SelectionEditorValues, EachRowShowsTheLinesValueAndFollowsItsChanges) {
    EditorTerminal t;
    t.signIn("U-BOB");
    // The line carries a comment, a side of fries shown as x2 and two preparations, so most rows
    // below have a value to show.
    SelectionPtr line = t.steak();
    line->setComment(std::string("No salt"));
    auto fries = t.line("Fries", 0, 2);
    fries->setRecipeId(std::string("R-FRIES"));
    line->addSide(fries);
    for (const char* chosen : {"P-RARE", "P-NUTS"}) {
        Preparation preparation;
        preparation.setPreparationId(std::string(chosen));
        line->addPreparation(preparation);
    }
    SelectionViewController& editor = t.edit(line);
    TableView& table = editor.tableView();
    // Collects caption and detail for every row from section 1 on, past the quantity row.
    auto shown = [&] {
        std::vector<std::string> rows;
        for (int section = 1; section < table.numberOfSections(); ++section)
            for (int row = 0; row < table.numberOfRows(section); ++row) {
                auto cell = editor.cellForRow(table, {section, row});
                rows.push_back(cell->textLabel().text().value_or("") + ": " +
                               cell->detailTextLabel()->text().value_or(""));
            }
        return rows;
    };
    // An empty detail after the colon means nothing is set, as for the comp and the sauces. The
    // preparation ids show under their groups as choice names.
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"Price: $24.50", "Comments: No salt", "Complimentary: ", "Sides: Fries x2",
                                        "Temperature: Rare", "Sauces: ", "Allergies: No Nuts"}));
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "selection_editor_values_phone"));

    // The detail is read from the cell already on screen after the same price steps as the manager
    // price test, so the row is updated in place.
    t.h.tapRow(table, {1, 0});
    auto& prompt = t.h.visible<AmountViewController>();
    t.h.backspace(*prompt.amountView(), 6);
    t.h.type(*prompt.amountView(), "1999");
    t.h.tap("Save");
    t.h.runUntilIdle();
    EXPECT_EQ(table.cellForRow({1, 0})->detailTextLabel()->text(), "$19.99") << "the row on screen, not a new one";

    // There is no seat section here, so section 5 is the first preparation row, Temperature. The
    // group's second choice is Well Done, and picking it returns to the editor at once.
    t.h.tapRow(table, {5, 0}); // Temperature
    t.h.tapRow(t.h.visible<PreparationGroupViewController>().tableView(), {0, 1});
    t.h.runUntilIdle();
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>()) << "the group's one choice goes back at once";
    EXPECT_EQ(table.cellForRow({5, 0})->detailTextLabel()->text(), "Well Done");
}

// A pad's prompt is a sheet beside the rows, a phone's covers them: either way the row shows what
// was saved as soon as the prompt is gone. A long value shows whole beside its caption.
TEST(SelectionEditorValues, ThePriceAndCommentRowsShowWhatWasSavedOnPhoneAndPad) {
    // The same steps run on the phone and on the pad, each with its own terminal.
    for (ui::DeviceIdiom idiom : {ui::DeviceIdiom::Phone, ui::DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == ui::DeviceIdiom::Phone ? "phone" : "pad");
        EditorTerminal t(idiom);
        t.signIn("U-BOB");
        // The comp name is put on the order's first selection before the editor opens.
        SelectionViewController& editor = t.edit(t.steak(), 4, [](Order& order) {
            order.selections().front()->setCompName(std::string("Service recovery"));
        });
        TableView& table = editor.tableView();
        // drawWords lists the words drawn cut off; the comp's name must not be among them.
        const std::vector<std::string> cut = ui::test::drawWords(t.h.window()).notWhole;
        EXPECT_EQ(std::find(cut.begin(), cut.end(), "Service recovery"), cut.end())
            << "the comp's name shows whole beside its caption";

        t.h.tapRow(table, {1, 0});
        auto& price = t.h.visible<AmountViewController>();
        t.h.backspace(*price.amountView(), 6);
        t.h.type(*price.amountView(), "1999");
        t.h.tap("Save");
        t.h.runUntilIdle();
        EXPECT_EQ(table.cellForRow({1, 0})->detailTextLabel()->text(), "$19.99");

        // Section 2 is Comments. The comment is empty here, so the text is typed without any
        // backspaces.
        t.h.tapRow(table, {2, 0});
        t.h.type(*t.h.visible<TextViewController>().textView(), "Service recovery");
        t.h.tap("Save");
        t.h.runUntilIdle();
        ASSERT_EQ(t.edited().comment(), "Service recovery");
        EXPECT_EQ(table.cellForRow({2, 0})->detailTextLabel()->text(), "Service recovery");
        // Only the phone's picture is written, and it is not compared with a golden.
        if (idiom == ui::DeviceIdiom::Phone) ui::test::writeTestPicture(t.picture(), "selection_editor_comment_phone");
    }
}

TEST_F(SelectionEditorTest, ACompThatNeedsPermissionAsksForItRemoveCompClearsItAndTheTotalsFollow) {
    t.edit(t.steak());
    tapRow("Complimentary");
    auto& list = t.h.visible<CompListViewController>();
    EXPECT_EQ(list.title(), "Comp Item");
    // Each row is a name and a percent. The remove row has no percent, which leaves a trailing
    // space.
    std::vector<std::string> rows;
    for (int row = 0; row < list.tableView().numberOfRows(0); ++row) {
        TableViewCell& cell = *list.tableView().cellForRow({0, row});
        rows.push_back(cell.textLabel().text().value_or("") + " " + cell.detailTextLabel()->text().value_or(""));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Birthday 50.00%", "Manager Meal 100.00%", "REMOVE COMP "}));
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "comp_list_phone"));

    t.h.tapRow(list.tableView(), {0, 1}); // Manager Meal: Ann lacks COMPLIMENTARY
    EXPECT_EQ(t.h.visibleController().title(), "Comp Item");
    // Permission comes by number, and the comp is then the manager's. 100.00% is stored as 10000,
    // so the comp total is the full 2450 of the $24.50 steak and the total is left with only the
    // tax.
    authorize("1002");
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>());
    EXPECT_EQ(t.edited().compName(), "Manager Meal");
    EXPECT_EQ(t.edited().compBy(), "U-BOB");
    EXPECT_EQ(t.edited().compPercent(), 10000);
    EXPECT_EQ(table().cellForRow({3, 0})->detailTextLabel()->text(), "Manager Meal");
    EXPECT_EQ(t.screen->order()->getCompTotal(), 2450);
    EXPECT_EQ(t.screen->order()->getTotal(), t.screen->order()->getTaxTotal());

    // The list marks the comp the line has; the remove row clears it.
    tapRow("Complimentary");
    // The list marks Manager Meal, row 1, with a checkmark. Row 2, REMOVE COMP, clears the name,
    // giver and percent, so the comp total drops to 0 and the subtotal is back at 2450.
    TableView& again = t.h.visible<CompListViewController>().tableView();
    EXPECT_EQ(again.cellForRow({0, 1})->accessoryType(), AccessoryType::Checkmark);
    EXPECT_EQ(again.cellForRow({0, 0})->accessoryType(), AccessoryType::None);
    t.h.tapRow(again, {0, 2});
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>());
    EXPECT_FALSE(t.edited().compName());
    EXPECT_FALSE(t.edited().compBy());
    EXPECT_EQ(t.edited().compPercent(), 0);
    EXPECT_EQ(t.screen->order()->getCompTotal(), 0);
    EXPECT_EQ(t.screen->order()->getSubTotal(), 2450);
}

TEST_F(SelectionEditorTest, ACompWithoutPermissionIsTheUsersOwnAndItsCommentMayBeCancelled) {
    // With both comment params on, choosing Birthday opens the comp comment prompt.
    t.setParam("COMP_COMMENTS", "YES");
    t.setParam("HH_TEMP_COMP_COMMENTS", "YES");
    t.edit(t.steak());
    tapRow("Complimentary");
    t.h.tapRow(t.h.visible<CompListViewController>().tableView(), {0, 0}); // Birthday
    EXPECT_EQ(t.h.visibleController().title(), "Enter Comment for Comp");
    t.h.tap("Cancel");
    t.h.runUntilIdle();
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>());
    // Cancelling the prompt keeps the comp but leaves no description. The comp is the signed-in
    // user's own, and 50% of 2450 gives a comp total of 1225.
    EXPECT_EQ(t.edited().compName(), "Birthday");
    EXPECT_EQ(t.edited().compBy(), "U-ANN");
    EXPECT_FALSE(t.edited().compDescription());
    EXPECT_EQ(t.screen->order()->getCompTotal(), 1225);

    // Done leaves the list and the comp as they were.
    tapRow("Complimentary");
    t.h.tap("Done");
    ASSERT_NO_THROW(t.h.visible<SelectionViewController>());
    EXPECT_EQ(t.edited().compName(), "Birthday");
}

TEST_F(SelectionEditorTest, CompsDisabledOnHandheldsAreRefused) {
    // With HH_COMPS_DISABLED on, tapping the comp row only raises an alert.
    t.setParam("HH_COMPS_DISABLED", "YES");
    t.edit(t.steak());
    tapRow("Complimentary");
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "Comps disabled on handhelds");
}

TEST_F(SelectionEditorTest, TheSidesOfAComboAreGreyAndDoNothing) {
    // A combo holding one steak. Tapping Sides leaves the editor on top with nothing pushed.
    auto combo = std::make_shared<ComboSelection>();
    combo->setName(std::string("Burger Deal"));
    combo->setItemId(std::string("I-DEAL"));
    combo->setMenuId(std::string("M1"));
    combo->setPrice(1500);
    combo->setRemoteId(std::string("SEL-2"));
    combo->addSelection(t.steak());
    t.edit(combo);
    tapRow("Sides");
    EXPECT_EQ(&t.h.visibleController(), &editor());
    // On the combo, Sides (section 4) is drawn light grey while Comp (section 3) stays black.
    const IndexPath sides{4, 0};
    EXPECT_EQ(editor().cellForRow(table(), sides)->textLabel().textColor(), Color::lightGray());
    EXPECT_EQ(editor().cellForRow(table(), {3, 0})->textLabel().textColor(), Color::black());
}

TEST(SelectionEditorComps, AUserHoldingTheRightCompsWithoutThePromptAndAnEmptyListOffersRemoveOnly) {
    EditorTerminal t;
    t.signIn("U-BOB");
    // A user who holds the right picks Manager Meal and is back on the editor at once, with the
    // comp under that user's own id.
    SelectionViewController& editor = t.edit(t.steak());
    t.h.tapRow(editor.tableView(), {3, 0});
    t.h.tapRow(t.h.visible<CompListViewController>().tableView(), {0, 1}); // Manager Meal
    ASSERT_EQ(&t.h.visibleController(), &editor);
    EXPECT_EQ(t.edited().compName(), "Manager Meal");
    EXPECT_EQ(t.edited().compBy(), "U-BOB");

    // Disabling every enabled comp leaves the list with only its REMOVE COMP row.
    for (const auto& comp : t.store->fetch("Complimentary", "disabled == NO")) comp->setValue("disabled", true);
    t.h.tapRow(editor.tableView(), {3, 0});
    TableView& list = t.h.visible<CompListViewController>().tableView();
    ASSERT_EQ(list.numberOfRows(0), 1);
    EXPECT_EQ(list.cellForRow({0, 0})->textLabel().text(), "REMOVE COMP");
}

} // namespace
} // namespace tavlo::screens::test
