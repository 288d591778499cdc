// A combo item's flow driven from the menu list as a person would: seat, an empty price screen,
// the fixed burger's temperature, then the combo groups in their sequence (not the store's order)
// with the items chosen there and their own screens; the group's cap, its automatic advance, the
// back steps between groups and fixed items, and the finished combo on the order with its group
// lines and prices.
#include "ComboMenu.h"
#include "KitchenPrinters.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/BadgedCell.h"
#include "screens/common/prompts/AmountViewController.h"
#include "screens/entry/options/PreparationGroupViewController.h"
#include "support/MenuRows.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::ComboGroupRows;
using test::ComboMenuTerminal;
using test::KitchenPrinters;

// A line's preparation ids, in the order chosen.
std::string preparationsOf(const Selection& line) {
    std::string ids;
    for (const Preparation& p : line.getPreparations())
        ids += (ids.empty() ? "" : " ") + p.preparationId().value_or("");
    return ids;
}

class ComboFlowTest : public ::testing::Test {
protected:
    explicit ComboFlowTest(DeviceIdiom idiom = DeviceIdiom::Phone) : f(idiom) { f.order->setSeats(2); }

    // Opens the list on the combos and taps the item.
    void order(const std::string& name) {
        auto& menu = f.open<SlideMenuViewController>();
        f.h.tap(*menu.menuBar()->getButton("Combos"));
        TableView& table = menu.tableView();
        for (int section = 0; section < table.numberOfSections(); ++section)
            for (int r = 0; r < table.numberOfRows(section); ++r)
                if (table.cellForRow({section, r})->textLabel().text() == name) return f.h.tapRow(table, {section, r});
        FAIL() << "no " << name << " on the menu";
    }
    std::optional<std::string> title() { return f.h.visibleController().title(); }
    std::optional<std::string> header() { return groups.screen().titleForHeader(groups.screen().tableView(), 0); }
    void choose(const std::string& preparation) {
        auto& screen = f.h.visible<PreparationGroupViewController>();
        TableView& table = screen.tableView();
        for (int r = 0; r < table.numberOfRows(0); ++r)
            if (table.cellForRow({0, r})->textLabel().text() == preparation) return f.h.tapRow(table, {0, r});
        FAIL() << "no " << preparation;
    }
    std::string backTitle() {
        return f.h.visibleController().navigationItem().leftBarButtonItem()->title().value_or("");
    }

    ComboMenuTerminal f;
    ComboGroupRows groups{f.h};
};

TEST_F(ComboFlowTest, TheScreensComeInOrderTheGroupsCapRestartsAndTheComboLandsOnTheOrder) {
    f.selectSeat = true;
    order("Burger Deal");

    EXPECT_EQ(title(), "Seat selection");
    f.h.tap("Seat 2");

    // The combo's price screen opens empty.
    ASSERT_EQ(title(), "Enter price");
    TextField& price = *f.h.visible<AmountViewController>().amountView();
    EXPECT_EQ(price.text(), "");
    f.h.type(price, "1600");
    f.h.tap("Save");

    // The fixed burger's required temperature.
    EXPECT_EQ(title(), "Temperature - Burger");
    choose("Rare");

    // The groups by sequence: the drinks (one) first; one tap fills it and moves on.
    ASSERT_NO_THROW(groups.screen());
    EXPECT_EQ(title(), "Burger Deal");
    EXPECT_EQ(header(), "Includes 1");
    EXPECT_EQ(groups.names(), (std::vector<std::string>{"Cola", "Shake"}));
    groups.tapRow("Shake");

    EXPECT_EQ(header(), "Includes 2");
    EXPECT_EQ(groups.names(), (std::vector<std::string>{"House Salad", "Chips"}));
    groups.step("House Salad", "+");
    EXPECT_EQ(groups.count("House Salad"), "1");
    groups.step("Chips", "+");

    // The first chosen item's dressing; back lands on its group screen with the choices shown.
    EXPECT_EQ(title(), "Dressing - House Salad");
    f.h.tap("Back");
    ASSERT_EQ(header(), "Includes 2");
    EXPECT_EQ(groups.count("House Salad"), "1");
    EXPECT_EQ(groups.count("Chips"), "1");
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "combo_group_phone"));

    // The group is full: another unit is refused until one is taken off.
    groups.step("House Salad", "+");
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().title(), "Alert");
    EXPECT_EQ(f.h.frontAlert().message(), "You can only select 2 Decrement something else first");
    f.h.clickAlert("Ok");
    groups.step("Chips", "-");
    EXPECT_EQ(groups.count("Chips"), "");
    groups.step("House Salad", "+"); // full again: on to the chosen items afresh

    EXPECT_EQ(title(), "Dressing - House Salad");
    choose("Ranch");

    // The combo is on the order, and the order's totals count its price and its surcharges.
    ASSERT_EQ(f.order->selections().size(), 1u);
    auto combo = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->name(), "Burger Deal");
    EXPECT_EQ(combo->price(), 1600);
    EXPECT_EQ(combo->seat(), 2);
    ASSERT_EQ(combo->getSelections().size(), 1u);
    EXPECT_EQ(preparationsOf(*combo->getSelections()[0]), "P-RARE");
    const auto* drinks = combo->getSelections("CG-DRINK");
    const auto* sides = combo->getSelections("CG-SIDES");
    ASSERT_TRUE(drinks && sides);
    ASSERT_EQ(drinks->size(), 1u);
    const Selection& shake = *drinks->front();
    EXPECT_EQ(shake.name(), "Shake");
    EXPECT_EQ(shake.additionPrice(), 150);
    EXPECT_EQ(shake.referenceId(), "CG-DRINK");
    EXPECT_EQ(shake.quantity(), 1);
    EXPECT_EQ(shake.newQuantity(), 1);
    EXPECT_TRUE(shake.remoteId());
    ASSERT_EQ(sides->size(), 1u); // the chips were taken off
    const Selection& salad = *sides->front();
    EXPECT_EQ(salad.name(), "House Salad");
    EXPECT_EQ(salad.quantity(), 2);
    EXPECT_EQ(salad.newQuantity(), 2);
    EXPECT_EQ(preparationsOf(salad), "P-RANCH");
    EXPECT_EQ(salad.orderedBy(), "U-ANN");
    EXPECT_EQ(f.order->getSubTotal(), 1600 + 150 + 2 * 100);
    EXPECT_EQ(f.order->getTotal(), f.order->getSubTotal() + f.order->getTaxTotal());
    EXPECT_EQ(&f.h.visibleController(), f.menu.get());
}

TEST_F(ComboFlowTest, BackFromAGroupLandsOnThePreviousGroupOrFixedItemThenThePriceAndDropsTheCombo) {
    order("Burger Deal");
    ASSERT_EQ(title(), "Enter price");
    f.h.tap("Save"); // nothing typed: the item's price stays
    choose("Well Done");
    EXPECT_EQ(backTitle(), "Back");
    groups.tapRow("Cola");
    ASSERT_EQ(header(), "Includes 2");
    EXPECT_EQ(backTitle(), "Back");

    // The drinks chosen need no screen: back from the sides lands on the drinks.
    f.h.tap("Back");
    ASSERT_EQ(header(), "Includes 1");
    EXPECT_EQ(groups.count("Cola"), "1");
    groups.tapRow("Shake");
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().message(), "You can only select 1 Decrement something else first");
    f.h.clickAlert("Ok");

    // Back from the first group: the fixed burger's temperature; then the price, empty again.
    f.h.tap("Back");
    EXPECT_EQ(title(), "Temperature - Burger");
    f.h.tap("Back");
    ASSERT_EQ(title(), "Enter price");
    EXPECT_EQ(f.h.visible<AmountViewController>().amountView()->text(), "");
    f.h.tap("Back"); // the first screen: the combo is dropped
    EXPECT_EQ(&f.h.visibleController(), f.menu.get());
    EXPECT_TRUE(f.order->selections().empty());
}

TEST_F(ComboFlowTest, AComboWithNothingToAskIsAddedAtOnce) {
    order("Soup Pair");
    EXPECT_EQ(&f.h.visibleController(), f.menu.get());
    ASSERT_EQ(f.order->selections().size(), 1u);
    auto combo = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->getSelections().size(), 2u);
    EXPECT_EQ(f.order->getSubTotal(), 900);
}

// "Steak night": a fixed sirloin and a second main chosen from a group that offers the sirloin
// too. The sirloin comes with its default fries (one side included), in the combo as when it is
// ordered alone, so that its sides screen is not needed and no steak leaves without its side.
TEST_F(ComboFlowTest, AComboComponentTakesItsItemsDefaultSidesAsTheItemAloneDoes) {
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr combos = f.store.row("Menu", "menuId", "M7");
    ManagedObjectPtr sirloin = rows.item("I-SIRLOIN", "Sirloin", 2400, rows.recipe("R-SIRLOIN", "Sirloin"), combos, 1);
    sirloin->addTo("defaultSides", rows.side("SD-FRIES", rows.recipe("R-STEAKFRIES", "Fries"), combos, 400, 0));
    ManagedObjectPtr night = rows.item("I-NIGHT", "Steak night", 4000, nullptr, combos);
    night->setToOne("section", f.store.row("Section", "sectionId", "S8"));
    night->addTo("items", sirloin);
    rows.comboGroup("CG-MAINS", "Mains", night, 1, 1,
                    {{sirloin, 0}, {rows.item("I-RIBS", "Ribs", 2200, rows.recipe("R-RIBS", "Ribs"), combos), 0}});
    f.store.save();

    order("Steak night");
    ASSERT_EQ(title(), "Steak night") << "the fixed sirloin needs no sides screen: its side is chosen";
    groups.tapRow("Sirloin");
    EXPECT_EQ(&f.h.visibleController(), f.menu.get());

    ASSERT_EQ(f.order->selections().size(), 1u);
    auto combo = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
    ASSERT_TRUE(combo);
    const SelectionPtr alone = Selection::newFrom(sirloin, std::string("U-ANN"), f.store.context().get());
    ASSERT_EQ(alone->getSides().size(), 1u);
    const auto* mains = combo->getSelections("CG-MAINS");
    ASSERT_TRUE(mains && mains->size() == 1u);
    for (const SelectionPtr& steak : {combo->getSelections().front(), mains->front()}) {
        SCOPED_TRACE(steak->name().value_or(""));
        ASSERT_EQ(steak->getSides().size(), 1u);
        const Selection& side = *steak->getSides().front();
        EXPECT_EQ(side.name(), alone->getSides().front()->name());
        EXPECT_EQ(side.recipeId(), "R-STEAKFRIES");
        EXPECT_TRUE(side.remoteId());
        EXPECT_EQ(steak->defaultSideCount(), alone->defaultSideCount());
        EXPECT_EQ(steak->getSideCharge(side), alone->getSideCharge(*alone->getSides().front())) << "included";
    }
}

// "Burger meal" of 14.95: its own fries and a main picked from a group, whose burger comes with fries
// (1.00, none included) when ordered alone. Picked in the meal, the burger takes no second fries,
// and the untouched meal costs its price.
TEST_F(ComboFlowTest, AMainPickedInAComboTakesNoDefaultSideTheComboHolds) {
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr combos = f.store.row("Menu", "menuId", "M7");
    ManagedObjectPtr friesRecipe = rows.recipe("R-MEALFRIES", "Fries");
    ManagedObjectPtr burger = rows.item("I-MEALBURGER", "Burger", 1100, rows.recipe("R-MEALBURGER", "Burger"), combos);
    burger->addTo("defaultSides", rows.side("SD-MEALFRIES", friesRecipe, combos, 100, 100));
    ManagedObjectPtr meal = rows.item("I-MEAL", "Burger meal", 1495, nullptr, combos);
    meal->setToOne("section", f.store.row("Section", "sectionId", "S8"));
    meal->addTo("items", rows.item("I-MEALFRIESITEM", "Fries", 400, friesRecipe, combos));
    rows.comboGroup("CG-MEALMAINS", "Mains", meal, 1, 1, {{burger, 0}});
    f.store.save();

    order("Burger meal");
    ASSERT_EQ(title(), "Burger meal");
    groups.tapRow("Burger");
    EXPECT_EQ(&f.h.visibleController(), f.menu.get());

    ASSERT_EQ(f.order->selections().size(), 1u);
    auto combo = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
    ASSERT_TRUE(combo);
    const auto* mains = combo->getSelections("CG-MEALMAINS");
    ASSERT_TRUE(mains && mains->size() == 1u);
    EXPECT_TRUE(mains->front()->getSides().empty()) << "the meal's own fries are the burger's";
    EXPECT_EQ(f.order->getSubTotal(), 1495);
}

// A plate of a main (one of the Burger, which comes with fries, and the House Salad, which
// comes with a side salad of its own recipe) and two sides (Fries, Slaw), its groups in either
// order. Whatever the order of the picks, the combo decides its default sides as a whole: a main
// takes no fries the plate holds as a side, takes them back when those fries leave the plate, and
// the House Salad keeps its side salad. Read off the kitchen's ticket and the order's lines.
TEST_F(ComboFlowTest, AComboDecidesItsDefaultSidesAsAWholeWhateverTheOrderOfThePicks) {
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr combos = f.store.row("Menu", "menuId", "M7");
    ManagedObjectPtr friesRecipe = rows.recipe("R-PFRIES", "Fries");
    ManagedObjectPtr burger =
        rows.item("I-PBURGER", "Plate burger", 1100, rows.recipe("R-PBURGER", "Plate burger"), combos, 1);
    burger->addTo("defaultSides", rows.side("SD-PFRIES", friesRecipe, combos, 400, 100));
    ManagedObjectPtr saladRecipe = rows.recipe("R-PSALAD", "House Salad");
    ManagedObjectPtr salad = rows.item("I-PSALAD", "House Salad", 900, saladRecipe, combos, 1);
    salad->addTo("defaultSides", rows.side("SD-PSALAD", saladRecipe, combos, 300, 0));
    ManagedObjectPtr fries = rows.item("I-PFRIESITEM", "Fries", 400, friesRecipe, combos);
    ManagedObjectPtr slaw = rows.item("I-PSLAW", "Slaw", 300, rows.recipe("R-PSLAW", "Slaw"), combos);
    KitchenPrinters kitchen(f.store);
    kitchen.add("Grill", {"R-PBURGER", "R-PSALAD", "R-PFRIES", "R-PSLAW"});

    struct Case {
        const char* name;
        bool mainsFirst;
        std::vector<std::string> steps; // "+Item", "-Item" on the group shown, "Back"
        const char* main;
        std::vector<std::string> mainSides;
        std::vector<std::string> friesOnTicket; // the ticket's lines that name fries, as printed
    };
    const std::vector<Case> cases = {
        {"mains then sides", true, {"+Plate burger", "+Fries", "+Slaw"}, "Plate burger", {}, {"1-Fries"}},
        {"sides then mains", false, {"+Fries", "+Slaw", "+Plate burger"}, "Plate burger", {}, {"1-Fries"}},
        {"a side picked again", true, {"+Plate burger", "+Fries", "+Fries"}, "Plate burger", {}, {"2-Fries"}},
        {"the fries taken off after the main",
         true,
         {"+Plate burger", "+Fries", "-Fries", "+Slaw", "+Slaw"},
         "Plate burger",
         {"Fries"},
         {"Fries"}},
        {"the fries taken off before the main",
         false,
         {"+Fries", "+Slaw", "Back", "-Fries", "+Slaw", "+Plate burger"},
         "Plate burger",
         {"Fries"},
         {"Fries"}},
        {"the house salad", true, {"+House Salad", "+Fries", "+Slaw"}, "House Salad", {"House Salad"}, {"1-Fries"}},
    };
    int plate = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Plate " + std::to_string(++plate), id = "I-PLATE" + std::to_string(plate);
        ManagedObjectPtr combo = rows.item(id, name, 1800, nullptr, combos);
        combo->setToOne("section", f.store.row("Section", "sectionId", "S8"));
        rows.comboGroup("CG-PMAINS" + std::to_string(plate), "Mains", combo, 1, c.mainsFirst ? 1 : 2,
                        {{burger, 0}, {salad, 0}});
        rows.comboGroup("CG-PSIDES" + std::to_string(plate), "Sides", combo, 2, c.mainsFirst ? 2 : 1,
                        {{fries, 0}, {slaw, 0}});
        f.store.save();
        f.order = std::make_shared<Order>(f.store.context().get());
        f.order->setName(name);

        order(name);
        for (const std::string& step : c.steps) {
            if (step == "Back") f.h.tap("Back");
            else groups.step(step.substr(1), step.substr(0, 1));
        }
        ASSERT_EQ(&f.h.visibleController(), f.menu.get()) << title().value_or("");

        ASSERT_EQ(f.order->selections().size(), 1u);
        auto line = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
        ASSERT_TRUE(line);
        const auto* mains = line->getSelections("CG-PMAINS" + std::to_string(plate));
        ASSERT_TRUE(mains && mains->size() == 1u);
        const Selection& main = *mains->front();
        EXPECT_EQ(main.name(), c.main);
        std::vector<std::string> sides;
        for (const SelectionPtr& side : main.getSides()) sides.push_back(side->name().value_or(""));
        EXPECT_EQ(sides, c.mainSides);
        EXPECT_EQ(f.order->getSubTotal(), 1800) << "no default side raises the plate's price";

        Error error;
        KitchenAnnouncer(f.session).announce(*f.order, &error);
        ASSERT_FALSE(error.isSet()) << error.localizedDescription();
        const std::vector<std::string> tickets = kitchen.tickets("Grill", static_cast<size_t>(plate));
        ASSERT_EQ(tickets.size(), static_cast<size_t>(plate));
        std::vector<std::string> friesLines;
        std::istringstream paper(tickets.back());
        for (std::string printed; std::getline(paper, printed);)
            if (printed.find("Fries") != std::string::npos)
                friesLines.push_back(
                    printed.substr(printed.find_first_not_of(' '),
                                   printed.find_last_not_of(' ') - printed.find_first_not_of(' ') + 1));
        EXPECT_EQ(friesLines, c.friesOnTicket) << tickets.back();
    }
}

// "Steak night" includes a glass of wine and a dessert. Done on the dessert page with nothing
// chosen says what is missing and stays: the combo does not go without its dessert. Done with a
// dessert chosen goes on, and the combo lands on the order with both.
TEST_F(ComboFlowTest, DoneOnAGroupLeftEmptySaysWhatIsMissingAndStays) {
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr combos = f.store.row("Menu", "menuId", "M7");
    auto item = [&](const std::string& id, const std::string& name) {
        return rows.item(id, name, 800, rows.recipe("R-" + id.substr(2), name), combos);
    };
    ManagedObjectPtr night = rows.item("I-NIGHT", "Steak night", 3900, nullptr, combos);
    night->setToOne("section", f.store.row("Section", "sectionId", "S8"));
    night->addTo("items", item("I-SIRLOIN", "Sirloin steak"));
    rows.comboGroup("CG-WINE", "Glass of wine", night, 1, 1,
                    {{item("I-RED", "House red"), 0}, {item("I-WHITE", "House white"), 0}});
    rows.comboGroup("CG-DESSERT", "Dessert", night, 1, 2,
                    {{item("I-CAKE", "Chocolate cake"), 0}, {item("I-CHEESECAKE", "Cheesecake"), 0}});
    f.store.save();

    order("Steak night");
    groups.tapRow("House red");
    ASSERT_EQ(groups.names(), (std::vector<std::string>{"Chocolate cake", "Cheesecake"}));
    f.h.tap(SystemItem::Done);
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().title(), "Alert");
    EXPECT_EQ(f.h.frontAlert().message(), "Choose an item from Dessert: Steak night includes it");
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "combo_group_required_phone"));
    f.h.clickAlert("Ok");
    EXPECT_EQ(header(), "Includes 1") << "still on the dessert page";
    EXPECT_TRUE(f.order->selections().empty());

    // A dessert chosen fills the group: the combo goes on to the order.
    groups.step("Cheesecake", "+");
    ASSERT_EQ(&f.h.visibleController(), f.menu.get());
    ASSERT_EQ(f.order->selections().size(), 1u);
    auto combo = std::dynamic_pointer_cast<ComboSelection>(f.order->selections().front());
    ASSERT_TRUE(combo);
    const auto* wine = combo->getSelections("CG-WINE");
    const auto* dessert = combo->getSelections("CG-DESSERT");
    ASSERT_TRUE(wine && dessert && wine->size() == 1u && dessert->size() == 1u);
    EXPECT_EQ(wine->front()->name(), "House red");
    EXPECT_EQ(dessert->front()->name(), "Cheesecake");
}

TEST_F(ComboFlowTest, OutsideAFlowTheGroupStaysCappedAndDoneGoesBack) {
    auto combo = std::make_shared<ComboSelection>();
    combo->setName(std::string("Burger Deal"));
    auto screen = std::make_shared<ComboGroupViewController>();
    screen->setSession(&f.session);
    screen->setSelection(combo);
    screen->setComboGroupId("CG-DRINK");
    screen->setCount(1);
    auto opener = std::make_shared<ViewController>();
    opener->setTitle(std::string("Opener"));
    auto navigation = std::make_shared<NavigationController>(opener);
    f.h.show(navigation);
    navigation->push(screen, false);
    f.h.runUntilIdle();

    EXPECT_EQ(backTitle(), "Back");
    groups.tapRow("Cola"); // full, but no flow to move on
    EXPECT_EQ(groups.count("Cola"), "1");
    groups.step("Shake", "+");
    ASSERT_TRUE(f.h.hasAlert());
    EXPECT_EQ(f.h.frontAlert().message(), "You can only select 1 Decrement something else first");
    f.h.clickAlert("Ok");
    groups.step("Shake", "-"); // not chosen: nothing changes
    EXPECT_EQ(groups.count("Shake"), "");
    EXPECT_EQ(combo->getSelectionCount("CG-DRINK"), 1);
    f.h.tap(SystemItem::Done);
    EXPECT_EQ(f.h.visibleController().title(), "Opener");
}

class ComboFlowPad : public ComboFlowTest {
protected:
    ComboFlowPad() : ComboFlowTest(DeviceIdiom::Tablet) {}
};

TEST_F(ComboFlowPad, TheGroupScreenInTheFormSheet) {
    order("Burger Deal");
    f.h.tap("Save");
    choose("Rare");
    groups.step("Shake", "-"); // nothing chosen: the counts stay empty
    ASSERT_EQ(header(), "Includes 1");
    // What each item adds to the combo, under its name.
    auto charge = [&](const std::string& name) {
        return dynamic_cast<Label*>(groups.row(name).viewWithTag(QuantityCellView::kRowChargeTag))->text();
    };
    EXPECT_EQ(charge("Shake"), "+$1.50");
    EXPECT_EQ(charge("Cola"), "");
    EXPECT_TRUE(ui::test::matchesGolden(f.picture(), "combo_group_pad"));
}

} // namespace
} // namespace tavlo::screens
