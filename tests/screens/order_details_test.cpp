/*
 * Drives the order details screen through a DetailsTerminal, which seeds a store, signs in a user,
 * builds orders from lines and shows the screen. Its harness `h` taps, types, advances the clock
 * and drains the run loop. Each test sets store parameters and signs in before calling `details`,
 * because the sections, tools and prompts shown follow the parameters and the user's rights.
 * Prompts and alerts settle only after `runUntilIdle`, so every tap that opens another screen is
 * followed by it before anything is checked.
 */
#include "DetailsTerminal.h"

#include "core/order/OrderDiscount.h"
#include "core/order/Payment.h"
#include "core/order/Selection.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "screens/common/QuantityCellView.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/common/prompts/TextViewController.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens::test {
namespace {

using Section = OrderDetailsViewController::Section;

// Collects every section's header title in order, with an empty string for a section that has
// none, so a whole layout can be compared in one expectation.
std::vector<std::string> headers(DetailsTerminal& t) {
    std::vector<std::string> out;
    for (int s = 0; s < t.table().numberOfSections(); ++s) out.push_back(t.table().headerTitle(s).value_or(""));
    return out;
}

TEST(OrderDetails, SectionsFollowTheConfiguration) {
    struct Case {
        const char* what;
        bool table, customers, quickSaleSeats, gratuity;
        std::vector<std::string> shown;
    };
    // Each case flips three parameters and whether the order sits at a table. In every case
    // Details and Tools lead. Customer needs the customer module. Seats appears for a table, or
    // for a quick sale only with the quick-sale seats parameter. Gratuity shows only in the table
    // case that turns its module on, though the quick-sale cases enable the module too.
    const std::vector<Case> cases = {
        {"quick sale with customers", false, true, false, true, {"Details", "Tools", "Customer"}},
        {"quick sale", false, false, false, true, {"Details", "Tools"}},
        {"quick sale with seats", false, false, true, true, {"Details", "Tools", "Seats"}},
        {"table", true, false, false, false, {"Details", "Tools", "Seats"}},
        {"table with everything", true, true, false, true, {"Details", "Tools", "Customer", "Seats", "Gratuity"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetailsTerminal t;
        // Parameters are set before the screen is shown, so it sees them when it builds its table.
        if (c.customers) t.setParam("MODULE_CUSTOMER_ACCOUNTS", "YES");
        if (c.quickSaleSeats) t.setParam("HH_QS_USE_SEATS", "YES");
        if (c.gratuity) t.setParam("MODULE_GRATUITY", "YES");
        auto order = t.order({t.line("Burger", 900)});
        // Clearing the area location is what makes the order a quick sale here; the order the
        // terminal builds otherwise sits at a table.
        if (!c.table) order->setAreaLocationId(std::nullopt);
        t.details(order);
        EXPECT_EQ(headers(t), c.shown);
    }
}

TEST(OrderDetails, TheAgeRunsEverySecondAndTogglesToTheCreationDate) {
    DetailsTerminal t;
    OrderDetailsViewController& screen = t.details(t.order({t.line("Burger", 900)}));
    // The second row of the first section starts as the running age of the order. One harness
    // second later it reads 0:00:01, so the timer follows the harness clock rather than wall time.
    EXPECT_EQ(t.rowText({0, 1}, OrderDetailsViewController::kCaptionTag), "Elapsed");
    t.h.advance(1);
    t.h.runUntilIdle();
    EXPECT_EQ(t.rowText({0, 1}, OrderDetailsViewController::kValueTag), "0:00:01");
    // A tap swaps the row to the creation date in the screen's date pattern and stops the timer; a
    // second tap brings the age back and restarts it.
    t.h.tapRow(t.table(), {0, 1});
    t.h.runUntilIdle();
    EXPECT_EQ(t.rowText({0, 1}, OrderDetailsViewController::kCaptionTag), "Created");
    EXPECT_EQ(t.rowText({0, 1}, OrderDetailsViewController::kValueTag),
              DateFormatter::format(*screen.order()->created(), "MMM d, yyyy h:mm a"));
    EXPECT_FALSE(screen.timerRunning());
    t.h.tapRow(t.table(), {0, 1});
    t.h.runUntilIdle();
    EXPECT_TRUE(screen.timerRunning()) << "tapping again restarts the clock";
}

TEST(OrderDetails, TheAgeReadsHoursMinutesAndSecondsWithoutWrappingTheHours) {
    // 9.5 seconds reads 0:00:09, so fractions are dropped. 90605 seconds, that is 25 h 10 min 5 s,
    // reads 25:10:05, so the hours keep counting past a day instead of wrapping at 24.
    for (const auto& [seconds, text] :
         {std::pair{0.0, "0:00:00"}, std::pair{9.5, "0:00:09"}, std::pair{61.0, "0:01:01"},
          std::pair{3599.0, "0:59:59"}, std::pair{90605.0, "25:10:05"}})
        EXPECT_EQ(OrderDetailsViewController::elapsedText(seconds), text) << seconds;
}

TEST(OrderDetails, ToolsNeedItemsAndRights) {
    struct Case {
        const char* what;
        std::string user;
        bool items, compsDisabled;
        std::vector<bool> enabled; // void, comp, split, discount
    };
    // U-ANN holds every right and U-DAN none. An empty order disables all four tools. With items,
    // void stays enabled even without rights, comp needs both the right and comps left on, and
    // split and discount need the rights.
    const std::vector<Case> cases = {
        {"an empty order", "U-ANN", false, false, {false, false, false, false}},
        {"every right", "U-ANN", true, false, {true, true, true, true}},
        {"comps turned off", "U-ANN", true, true, {true, false, true, true}},
        {"no rights", "U-DAN", true, false, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetailsTerminal t;
        if (c.compsDisabled) t.setParam("HH_COMPS_DISABLED", "YES");
        t.signIn(c.user);
        t.details(c.items ? t.order({t.line("Burger", 900)}) : t.order({}));
        std::vector<bool> enabled;
        // The four tools are the first four rows of the Tools section, in the order the case's
        // comment lists; each row's button is found by its tag.
        for (int row = 0; row < 4; ++row) {
            auto* tool = dynamic_cast<ui::Button*>(
                t.table().cellForRow({1, row})->contentView().viewWithTag(OrderDetailsViewController::kToolTag));
            ASSERT_NE(tool, nullptr);
            enabled.push_back(tool->isEnabled());
        }
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(OrderDetails, VoidAllOfASentLineAsksAManagerAndRemindsOfThePayments) {
    DetailsTerminal t;
    t.signIn("U-GUS");
    // One sent line and one new line: the sent line is what makes voiding everything need a
    // manager, unlike the next test, where only unsent lines void at once.
    auto order = t.order({t.line("Burger", 900), t.newLine("Fries", 300)});
    // A 5.00 cash payment already on the order is what brings up the payment reminder after the
    // void.
    order->addPayment(Payment::initWithSession(*t.session, std::nullopt, order->name(), Payment::kCash, 500, 0, 0, 0, 0,
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr));
    t.details(order);
    t.h.tap("Void All Items");
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "Are you sure you want to void all items in this order?");
    t.h.clickAlert("Yes");
    t.h.runUntilIdle();
    auto& prompt = t.h.visible<AuthenticateViewController>();
    EXPECT_EQ(prompt.title(), "Void Order");
    EXPECT_FALSE(order->isEmpty()) << "nothing is voided before a manager says so";
    // The number typed into the prompt's field is one the terminal accepts as a manager's, so the
    // void goes through.
    t.h.type(t.h.outlet<ui::TextField>("textNumber"), "1002");
    t.h.tap("Done");
    t.h.runUntilIdle();
    EXPECT_TRUE(order->isEmpty());
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(),
              "Items have been voided, however, order contains payments. Remember to void all payments for this order");
    t.h.clickAlert("OK");
    // Dismissing the reminder returns straight to the host screen that pushed the details.
    EXPECT_EQ(t.navigation->topViewController(), t.host.get()) << "back on the order screen";
}

TEST(OrderDetails, VoidAllOfUnsentLinesNeedsNoRight) {
    DetailsTerminal t;
    t.signIn("U-GUS");
    auto order = t.order({t.newLine("Burger", 900)});
    t.details(order);
    t.h.tap("Void All Items");
    t.h.clickAlert("Yes");
    t.h.runUntilIdle();
    EXPECT_TRUE(order->isEmpty());
    EXPECT_FALSE(t.h.hasAlert()) << "no payments, no reminder";
    EXPECT_EQ(t.navigation->topViewController(), t.host.get());
}

TEST(OrderDetails, ADiscountMustBeAtLeastACentAndNoMoreThanTheOrderStillCosts) {
    struct Case {
        std::string typed;
        int32_t paid;
        bool added;
        std::string refusal;
    };
    const std::string tooMuch = "The discount cannot be more than the order still costs ($";
    // The order costs 9.00. Empty and zero input are refused with a Cancel-only alert, while 2.50
    // and exactly 9.00 are accepted. 9.01 is more than the 9.00 total, and 5.00 is more than the
    // 4.00 left after a 5.00 payment; each refusal names the amount.
    for (const Case& c : {Case{"", 0, false, "Discount amount must be greater than 0"},
                          Case{"0", 0, false, "Discount amount must be greater than 0"}, Case{"250", 0, true, ""},
                          Case{"900", 0, true, ""}, Case{"901", 0, false, tooMuch + "9.00)"},
                          Case{"500", 500, false, tooMuch + "4.00)"}}) {
        SCOPED_TRACE(c.typed);
        DetailsTerminal t;
        auto order = t.order({t.line("Burger", 900)});
        if (c.paid) {
            order->addPayment(Payment::initWithSession(*t.session, std::nullopt, order->name(), Payment::kCash, c.paid,
                                                       0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, nullptr));
        }
        t.details(order);
        t.h.tap("Discount");
        t.h.runUntilIdle();
        auto& prompt = t.h.visible<AmountViewController>();
        EXPECT_EQ(prompt.title(), "Discount");
        // An empty case types nothing, leaving the amount field as the prompt opened it.
        if (!c.typed.empty()) t.h.type(*prompt.amountView(), c.typed);
        t.h.tap("Save");
        t.h.runUntilIdle();
        ASSERT_EQ(order->activeDiscounts().size(), c.added ? 1u : 0u);
        // Whatever the input, the due never goes below zero.
        EXPECT_GE(order->getDue(), 0);
        if (c.added) {
            const auto discount = order->activeDiscounts().front();
            EXPECT_EQ(discount->name(), "Open Discount");
            EXPECT_EQ(discount->amount(), std::stoi(c.typed));
            // Nobody is signed in by this test, so both the discounter and the authoriser are the
            // user the terminal starts with.
            EXPECT_EQ(discount->discountBy(), "U-ANN");
            EXPECT_EQ(discount->authBy(), "U-ANN");
            EXPECT_FALSE(t.h.hasAlert());
        } else {
            ASSERT_TRUE(t.h.hasAlert());
            EXPECT_EQ(t.h.frontAlert().message(), c.refusal);
            if (c.refusal == "Discount amount must be greater than 0") {
                EXPECT_EQ(t.h.frontAlert().buttonTitles(), std::vector<std::string>{"Cancel"});
            }
            EXPECT_TRUE(order->discounts().empty()) << "nothing left behind, not even removed";
        }
    }
}

TEST(OrderDetails, RenameNeedsTheRightAndTakesANewNonEmptyName) {
    DetailsTerminal t;
    auto order = t.order({t.line("Burger", 900)});
    t.details(order);
    // Tapping the name row opens the rename prompt; the two backspaces clear the old name, so only
    // the typed text remains.
    t.h.tapRow(t.table(), {0, 0});
    t.h.runUntilIdle();
    auto& prompt = t.h.visible<TextViewController>();
    EXPECT_EQ(prompt.title(), "Modify name");
    t.h.backspace(*prompt.textView(), 2);
    t.h.type(*prompt.textView(), "Window");
    t.h.tap("Save");
    t.h.runUntilIdle();
    EXPECT_EQ(order->name(), "Window");
    EXPECT_EQ(t.rowText({0, 0}, OrderDetailsViewController::kValueTag), "Window");

    // Signed in as a user without the right, the same tap raises the access alert instead of the
    // prompt; the screen is shown again so it picks up the new user.
    t.signIn("U-DAN");
    t.details(order);
    t.h.tapRow(t.table(), {0, 0});
    ASSERT_TRUE(t.h.hasAlert());
    EXPECT_EQ(t.h.frontAlert().message(), "You do not have the required access");
}

TEST(OrderDetails, TheSeatStepperNeverGoesBelowOneAndATakeOutCannotChangeIt) {
    DetailsTerminal t;
    auto order = t.order({t.line("Burger", 900)});
    // Starting at one seat lets the minus tap prove the floor, leaving the count at one.
    order->setSeats(1);
    t.details(order);
    // The seat row is scrolled into view first so that a cell exists for it.
    t.table().scrollToRow({2, 0});
    t.h.runUntilIdle();
    ui::TableViewCell* row = t.table().cellForRow({2, 0});
    auto* stepper = dynamic_cast<QuantityCellView*>(row);
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->countLabel().text(), "Seats: 1");
    t.h.tap(stepper->minusButton());
    EXPECT_EQ(order->seats(), 1);
    t.h.tap(stepper->plusButton());
    t.h.tap(stepper->plusButton());
    EXPECT_EQ(order->seats(), 3);
    EXPECT_EQ(stepper->countLabel().text(), "Seats: 3");

    // The same order shown again as take-out gets a stepper with both buttons disabled.
    order->setOrderType(OrderType::TakeOut);
    t.details(order);
    t.table().scrollToRow({2, 0});
    t.h.runUntilIdle();
    auto* takeOut = dynamic_cast<QuantityCellView*>(t.table().cellForRow({2, 0}));
    ASSERT_NE(takeOut, nullptr);
    EXPECT_FALSE(takeOut->plusButton().isEnabled());
    EXPECT_FALSE(takeOut->minusButton().isEnabled());
}

TEST(OrderDetails, TheGratuitySliderSetsWholePercents) {
    DetailsTerminal t;
    t.setParam("MODULE_GRATUITY", "YES");
    auto order = t.order({t.line("Burger", 900)});
    // Gratuity is stored in hundredths of a percent, so 1500 shows as 15 on the slider. Sliding to
    // 18.7 stores 1800 and reads 18%, so the slider drops the fraction.
    order->setGratuityPercentage(1500);
    t.details(order);
    t.table().scrollToRow({3, 0});
    t.h.runUntilIdle();
    ui::TableViewCell* row = t.table().cellForRow({3, 0});
    ASSERT_NE(row, nullptr);
    auto* slider = dynamic_cast<ui::Slider*>(row->contentView().viewWithTag(OrderDetailsViewController::kSliderTag));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 15);
    t.h.slide(*slider, 18.7);
    EXPECT_EQ(order->gratuityPercentage(), 1800);
    EXPECT_EQ(t.rowText({3, 0}, OrderDetailsViewController::kSliderLabelTag), "18%");
}

// Adds the store's "Manager" comp (all of a line), and a wine that the house does not comp.
void addCompsAndWine(DetailsTerminal& t) {
    // The rule's parameter matches the recipe group by its name, Alcohol, so the wine is kept from
    // comps through its group rather than by its own id. Saving before signing in lets the screen
    // read the new rows.
    auto comp = t.store->insert("Complimentary");
    comp->setValue("complimentaryId", "C-MGR");
    comp->setValue("name", "Manager");
    comp->setValue("percentage", int32_t(10000));
    auto group = t.store->insert("RecipeGroup");
    group->setValue("recipeGroupId", "G-ALC");
    group->setValue("name", "Alcohol");
    auto wine = t.store->insert("Recipe");
    wine->setValue("recipeId", "R-WINE");
    wine->setValue("name", "Wine");
    wine->setToOne("recipeGroup", group);
    auto rule = t.store->insert("Rule");
    rule->setValue("ruleId", "RU-1");
    rule->setValue("type", "NonCompableRecipeGroups");
    auto param = t.store->insert("RuleParam");
    param->setValue("name", "RECIPE_GROUP_1");
    param->setValue("value", "Alcohol");
    param->setToOne("rule", rule);
    t.store.save();
    t.signIn("U-ANN");
}

TEST(OrderDetails, CompAllCompsWhatMayBeCompedAndOnlyThoseLinesTakeTheComment) {
    DetailsTerminal t;
    addCompsAndWine(t);
    t.setParam("COMP_COMMENTS", "YES");
    t.setParam("HH_TEMP_COMP_COMMENTS", "YES");
    SelectionPtr burger = t.line("Burger", 900);
    SelectionPtr wine = t.line("Wine", 700);
    // The recipe id alone ties this line to the wine recipe, and so to the group the rule
    // excludes.
    wine->setRecipeId(std::string("R-WINE"));
    wine->setCompDescription(std::string("earlier note"));
    auto order = t.order({burger, wine});
    t.details(order);
    t.h.tap("Comp All Items");
    t.h.runUntilIdle();
    // The comp list is pushed over the details and must be gone, with the details back on top,
    // once the comment is saved.
    auto& comps = t.h.visible<FakeCompList>();
    EXPECT_EQ(comps.currentComp, std::nullopt) << "no comp is shared by every line";
    // Answering with a comp id and an authorising user applies the comp; the authoriser U-BOB, not
    // the signed-in U-ANN, becomes compBy.
    comps.answer(std::string("C-MGR"), std::string("U-BOB"));
    t.h.runUntilIdle();
    EXPECT_EQ(burger->compName(), "Manager");
    EXPECT_EQ(burger->compBy(), "U-BOB");
    EXPECT_EQ(burger->compPercent(), 10000);
    EXPECT_EQ(wine->compName(), std::nullopt) << "the house does not comp wine";
    // With both comment parameters on, a comment prompt follows the comp, and its text goes only
    // to the lines the comp reached.
    auto& comment = t.h.visible<TextViewController>();
    EXPECT_EQ(comment.title(), "Enter Comment for Comp");
    t.h.type(*comment.textView(), "birthday");
    t.h.tap("Save");
    t.h.runUntilIdle();
    EXPECT_EQ(burger->compDescription(), "birthday");
    EXPECT_EQ(wine->compDescription(), "earlier note") << "a line the comp did not reach keeps its own";
    EXPECT_EQ(t.navigation->topViewController(), t.detailsScreen.get()) << "the comp list is gone";
    ASSERT_EQ(t.replaced.size(), 1u);
    EXPECT_EQ(t.replaced.front(), nullptr) << "the order screen is told to redraw";
}

TEST(OrderDetails, TheCompListOpensOnTheCompEveryLineShares) {
    DetailsTerminal t;
    addCompsAndWine(t);
    SelectionPtr burger = t.line("Burger", 900), fries = t.line("Fries", 300);
    // Both lines carry the same comp name, so the list opens on it. Answering with no comp removes
    // it from every line and zeroes the percent.
    for (const auto& line : {burger, fries}) line->setCompName(std::string("Manager"));
    auto order = t.order({burger, fries});
    t.details(order);
    t.h.tap("Comp All Items");
    t.h.runUntilIdle();
    auto& comps = t.h.visible<FakeCompList>();
    EXPECT_EQ(comps.currentComp, "Manager");
    comps.answer(std::nullopt, std::nullopt);
    t.h.runUntilIdle();
    EXPECT_EQ(burger->compName(), std::nullopt);
    EXPECT_EQ(fries->compPercent(), 0);
}

TEST(OrderDetails, LooksRight) {
    DetailsTerminal t;
    t.setParam("MODULE_CUSTOMER_ACCOUNTS", "YES");
    t.setParam("MODULE_GRATUITY", "YES");
    t.session->setTerminalName(std::string("Front"));
    t.details(t.order({t.line("Burger", 900), t.line("Fries", 300)}));
    // 75 harness seconds fix the age row's text, so the picture compares the same on every run.
    t.h.advance(75);
    t.h.runUntilIdle();
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "order_details_phone"));
    // Scrolling to the fourth section, Seats in this configuration, brings the lower rows into the
    // second picture.
    t.table().scrollToRow({3, 0});
    t.h.runUntilIdle();
    EXPECT_TRUE(ui::test::matchesGolden(t.picture(), "order_details_customer_seats_phone"));
}

// The way back to the order is the order's name in the title, on the pad's pane as on the phone.
TEST(OrderDetails, TheOrdersNameLeadsBackToTheOrderOnEitherDevice) {
    // The terminal's order is named 12, so tapping 12 hits the title. On the pad the details sit
    // in a pane and on the phone they are pushed, and both must return to the host order screen.
    for (ui::DeviceIdiom idiom : {ui::DeviceIdiom::Phone, ui::DeviceIdiom::Tablet}) {
        SCOPED_TRACE(idiom == ui::DeviceIdiom::Phone ? "phone" : "pad");
        DetailsTerminal t(true, idiom);
        auto order = t.order({t.line("Burger", 900)});
        if (idiom == ui::DeviceIdiom::Tablet) t.detailsInPanes(order);
        else t.details(order);
        t.h.tap("12");
        EXPECT_EQ(t.navigation->topViewController(), t.host.get());
    }
}

} // namespace
} // namespace tavlo::screens::test
