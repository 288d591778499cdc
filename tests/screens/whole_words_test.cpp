// Names and titles shown whole at the pad's and the phone's size, on the screens and sheets of a
// shift: a side with a long name and its charge, a menu button of one long word, the menu's list
// with its section headers and index, the sign-in screen, the quick sale's order types (four, and
// all nine), the order details, and alerts with long buttons. The renderer notes every text it
// drew shortened, broken inside a word or wider than its box; none may be noted on these screens.
// (The split screen's strip of orders is checked the same way beside its other tests.)
#include "DetailsTerminal.h"
#include "ItemFlowHost.h"
#include "LoginScreen.h"
#include "MenuHost.h"
#include "platform/ui/AlertView.h"
#include "screens/entry/options/SidesViewController.h"
#include "support/MenuRows.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavlo::screens {
namespace {

using namespace ui;

class WholeWords : public ::testing::TestWithParam<DeviceIdiom> {
protected:
    std::string device() const { return GetParam() == DeviceIdiom::Tablet ? "pad" : "phone"; }
    // The window's picture, compared with its golden file, and the texts in it not shown whole.
    std::vector<std::string> notWhole(Window& window, const std::string& name) {
        ui::test::DrawnWords drawn = ui::test::drawWords(window);
        EXPECT_TRUE(ui::test::matchesGolden(drawn.picture, name + "_" + device()));
        return drawn.notWhole;
    }
};

TEST_P(WholeWords, ASideWithALongNameAndItsCharge) {
    test::ItemFlowHost f(GetParam());
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr dinner = f.store.context()->fetchFirst("Menu", "menuId == %@", std::string("M1"));
    rows.side("S-VEG", rows.recipe("R-VEG", "Seasonal vegetables"), dinner, 500, 100)->setValue("sequence", 9);
    f.store.save();
    auto sides = std::make_shared<SidesViewController>();
    sides->setSession(&f.session);
    sides->setSelection(f.line("I-STEAK"));
    f.openAlone(sides);
    f.h.runUntilIdle();
    EXPECT_EQ(notWhole(f.h.window(), "whole_words_sides"), std::vector<std::string>{});
}

TEST_P(WholeWords, AMenuButtonOfOneLongWord) {
    test::MenuTerminal f(GetParam());
    tavlo::test::MenuRows rows(f.store.context().get());
    ManagedObjectPtr today = f.store.row("Section", "sectionId", "S7");
    ManagedObjectPtr cake =
        rows.item("I-CAKE", "Cheesecake", 800, rows.recipe("R-CAKE", "Cheesecake"), today->toOne("menu"));
    cake->setToOne("section", today);
    cake->setValue("sequence", 0);
    f.store.save();
    auto& screen = f.open<MenuButtonsViewController>();
    f.h.tap(*screen.menuBar()->getButton("Specials"));
    EXPECT_EQ(notWhole(f.h.window(), "whole_words_menu_buttons"), std::vector<std::string>{});
}

TEST_P(WholeWords, AnAlertButtonOfThreeWords) {
    ui::test::Harness h(GetParam());
    auto screen = std::make_shared<ViewController>();
    screen->setView(std::make_shared<View>(h.window().bounds()));
    screen->view()->setBackgroundColor(Color::white());
    h.show(screen);
    AlertView::make(std::string("Kitchen ticket"),
                    std::string("Sent, but the kitchen ticket did not print: Grill is out of paper"), std::string("OK"),
                    {"Print ticket again"})
        ->show();
    h.runUntilIdle();
    EXPECT_EQ(notWhole(h.window(), "whole_words_alert"), std::vector<std::string>{});
}

// The four types of the demo restaurant.
TEST_P(WholeWords, TheQuickSalesOrderTypesByName) {
    test::MenuTerminal f(GetParam());
    for (const ManagedObjectPtr& type : f.store->fetchAll("OrderType"))
        if (int32_t number = type->int32("type"); number != -1 && number != -2 && number != -3 && number != -12)
            f.store->deleteObject(type);
    f.store.save();
    f.order->setAreaLocationId(std::nullopt);
    f.order->setOrderType(OrderType::TakeOut);
    f.open<SlideMenuViewController>();
    SegmentedControl* types = f.menu->orderTypes();
    ASSERT_NE(types, nullptr);
    std::vector<std::string> titles;
    for (int i = 0; i < types->numberOfSegments(); ++i) titles.push_back(types->titleForSegment(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"Pick Up", "Dine In", "Delivery", "Take Out"})) << "names, not letters";
    for (const std::string& cut : notWhole(f.h.window(), "whole_words_order_types"))
        EXPECT_EQ(std::find(titles.begin(), titles.end(), cut), titles.end()) << cut;
}

TEST_P(WholeWords, AnAlertWithTwoLongButtons) {
    ui::test::Harness h(GetParam());
    auto screen = std::make_shared<ViewController>();
    screen->setView(std::make_shared<View>(h.window().bounds()));
    screen->view()->setBackgroundColor(Color::white());
    h.show(screen);
    AlertView::make(std::string("Kitchen ticket"),
                    std::string("Sent, but the kitchen ticket did not print: Grill is out of paper"),
                    std::string("Leave the ticket unprinted"), {"Print the kitchen ticket again"})
        ->show();
    h.runUntilIdle();
    EXPECT_EQ(notWhole(h.window(), "whole_words_alert_long_buttons"), std::vector<std::string>{});
}

// The list form of the menu, its sections named at their heads and down the index.
TEST_P(WholeWords, TheMenuListWithItsSections) {
    test::MenuTerminal f(GetParam());
    auto& screen = f.open<SlideMenuViewController>();
    f.h.tap(*screen.menuBar()->getButton("Appetizers"));
    // The phone's own titles cut a long name to ten characters and "..."; what is drawn is whole.
    const std::vector<std::string> titles = GetParam() == DeviceIdiom::Tablet
                                                ? std::vector<std::string>{"Hot Starters", "Cold Plates and Salads"}
                                                : std::vector<std::string>{"Hot Starte...", "Cold Plate..."};
    ASSERT_EQ(screen.tableView().sectionIndexTitles(), titles);
    EXPECT_EQ(notWhole(f.h.window(), "whole_words_menu_sections"), std::vector<std::string>{});
}

TEST_P(WholeWords, TheSignInScreen) {
    test::LoginScreen s({GetParam(), false, {}, false});
    s.show();
    EXPECT_EQ(notWhole(s.h.window(), "whole_words_login"), std::vector<std::string>{});
}

// Every type a quick sale may take: in the switch where the bar has room for all their names, else
// the chosen one's name on the bar and all of them in the list it opens.
TEST_P(WholeWords, TheQuickSalesNineOrderTypes) {
    test::MenuTerminal f(GetParam());
    f.order->setAreaLocationId(std::nullopt);
    f.order->setOrderType(OrderType::TakeOut);
    f.open<SlideMenuViewController>();
    ASSERT_NE(f.menu->orderTypes(), nullptr);
    ASSERT_EQ(f.menu->orderTypesSupported().size(), 9u);
    EXPECT_EQ(notWhole(f.h.window(), "whole_words_nine_order_types"), std::vector<std::string>{});
    if (GetParam() == DeviceIdiom::Tablet) {
        EXPECT_EQ(f.menu->navigationItem().titleView().get(), f.menu->orderTypes()) << "the switch, on the pad";
        return;
    }
    auto* chosen = dynamic_cast<Button*>(f.menu->navigationItem().titleView().get());
    ASSERT_NE(chosen, nullptr) << "the chosen type's name, on the phone";
    f.h.tap(*chosen);
    EXPECT_EQ(notWhole(f.h.window(), "whole_words_nine_order_types_list"), std::vector<std::string>{});
}

TEST_P(WholeWords, TheOrderDetails) {
    test::DetailsTerminal t(true, GetParam());
    t.session->setTerminalName(std::string("Front"));
    auto order = t.order({t.line("Burger", 900), t.line("Fries", 300)});
    order->setName(std::string("Table 12 by the window"));
    if (GetParam() == DeviceIdiom::Tablet) t.detailsInPanes(order);
    else t.details(order);
    EXPECT_EQ(notWhole(t.h.window(), "whole_words_order_details"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Devices, WholeWords, ::testing::Values(DeviceIdiom::Tablet, DeviceIdiom::Phone),
                         [](const ::testing::TestParamInfo<DeviceIdiom>& device) {
                             return device.param == DeviceIdiom::Tablet ? "Pad" : "Phone";
                         });

} // namespace
} // namespace tavlo::screens
