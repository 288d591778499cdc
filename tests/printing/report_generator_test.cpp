// The text reports: the close report's sections over a small day of orders (a dine-in order with a
// comp, a take-out order with a discount and a card tip, a refund), the sales status and cash
// drawer reports worked out in lite mode, and the server's lines in gateway mode.
#include "StoreServer.h"
#include "core/records/CashInOut.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "printing/ReportGenerator.h"
#include "support/GoldenText.h"
#include "support/SalesDay.h"
#include "support/StoreFixture.h"
#include "support/TimeZoneScope.h"
#include "sync/exchange/CommHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace tavlo {
namespace {

using Lines = ReportGenerator::Lines;
using namespace test::salesday;

const Date kOpened(1'700'000'000); // Nov 14, 2023, 22:13 UTC

// Counts UTF-8 code points, not bytes: each byte except a continuation byte (top bits 10) starts a
// character, so a three-byte "€" counts once and widths match what a printer shows.
size_t characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Shared day for the report tests: a small store in lite mode with batch B1 opened at kOpened, the
// clock three hours later, and a session for U-ANN on T1. The fields below are built in
// declaration order, so the UTC zone and the fake clock exist before the store fixture does.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.buildSmallStore();
        addMenu(*store.context());
        // Lite mode makes the generator work the reports out locally; GatewayReportTest turns this
        // off again.
        store.addStoreParam("TAVLO_LITE", "YES");
        store.addStoreBatch("B1", kOpened, std::nullopt);
        store.save();
        // Runs after the save, on the same context the orders are written to.
        IDBroker::initWithMOC(store.context());
        // Moves "now" to three hours after the batch opened: 22:13 UTC plus 3 h is 1:13 AM the
        // next day, which is where header()'s FROM and TO lines come from.
        clock->advance(3 * 3600);
        // Built after the lite parameter is saved; GatewayReportTest rebuilds it after changing
        // that parameter.
        session = std::make_shared<Session>(context());
        session->setUserId("U-ANN");
        session->setTerminalId("T1");
    }

    ObjectContext* context() { return store.context().get(); }
    void setConfig(const std::string& name, const std::string& value) {
        DBHelper::saveStoreParam(name, value, context());
        store.save();
    }

    // A dine-in order at table L1 (area A1) for two: two burgers with extra cheese and a soda on
    // the house, paid in cash with $5.00 change.
    std::unique_ptr<Order> dineIn() {
        // Prices are in cents throughout: 1200 is $12.00, the $100 preparation is $1.00 per
        // burger, as the sales status comment's 2 x (12.00 + 1.00) shows.
        auto o = order("o1", "Table 1", OrderType::DineIn, 2, std::string("L1"));
        SelectionPtr burger = line("o1-1", "r-burger", "Burger", 1200, 2);
        burger->addPreparation(Preparation(std::string("p-cheese"), 100));
        o->addSelection(burger, nullptr);
        SelectionPtr soda = line("o1-2", "r-soda", "Soda", 250);
        soda->setCompName(std::string("Manager"));
        soda->setCompBy(std::string("U-BOB"));
        soda->setCompPercent(10000);
        o->addSelection(soda, nullptr);
        // The amount is read after every selection and the comp are in, so the payment covers the
        // order's total exactly.
        o->addPayment(payment("o1-p", Payment::kCash, o->getTotal(), 0, 0, 500));
        return o;
    }
    // A take-out order of fries with a $1.00 coupon, paid by card with a $2.00 tip and $10.00 cash back.
    std::unique_ptr<Order> takeOut() {
        auto o = order("o2", "Quick 2", OrderType::TakeOut, 0, std::nullopt);
        o->addSelection(line("o2-1", "r-fries", "Fries", 400), nullptr);
        auto coupon = std::make_shared<OrderDiscount>();
        coupon->setRemoteId("o2-d");
        coupon->setName(std::string("Coupon"));
        coupon->setAmount(100);
        // The coupon is added before the payment so that getTotal() already has the $1.00 taken
        // off.
        o->addDiscount(coupon);
        o->addPayment(payment("o2-p", Payment::kCredit, o->getTotal(), 200, 0, 1000, std::string("VISA")));
        return o;
    }
    // A burger given back, its money returned in cash.
    std::unique_ptr<Order> refund() {
        auto o = order("o3", "Refund 3", OrderType::Refund, 0, std::nullopt);
        o->addSelection(line("o3-1", "r-burger", "Burger", 1200), nullptr);
        // Paid at the refund order's own total; the refund test expects the day's payment and cash
        // totals to fall by exactly this amount.
        o->addPayment(payment("o3-p", Payment::kCash, o->getTotal()));
        return o;
    }
    // Writes all orders and saves once; passing false leaves the refund out so a test can measure
    // the day before and after it.
    void storeDay(bool withRefund = true) {
        dineIn()->write(*context());
        takeOut()->write(*context());
        if (withRefund) refund()->write(*context());
        store.save();
    }
    // Sets all ten section switches together; each setConfig saves on its own, so this is ten
    // saves.
    void allSections(bool on) {
        for (const char* name : {"REPORT_SUMMARY_ORDERS_SECTION", "REPORT_SUMMARY_PAYMENTS_SUMMARY_SECTION",
                                 "REPORT_SUMMARY_TAXES_SECTION", "REPORT_SUMMARY_SALES_SECTION",
                                 "REPORT_SUMMARY_STATS_SECTION", "REPORT_SUMMARY_DISCOUNTS_SECTION",
                                 "REPORT_SUMMARY_COMP_SECTION", "REPORT_SUMMARY_GROUP_SALES_BY_AREA_SECTION",
                                 "REPORT_SUMMARY_ITEMS_SOLD_SECTION", "REPORT_SUMMARY_MISC_SECTION"})
            setConfig(name, on ? "YES" : "NO");
    }
    // The default of 42 matches the width the tests pass to the generator; lengths are counted in
    // characters, not bytes.
    static void expectFits(const Lines& lines, size_t width = 42) {
        for (const std::string& line : lines) EXPECT_LE(characters(line), width) << "\"" << line << "\"";
    }
    // Five lines, so the first line after the header is at index 5; the preview marker and the
    // section tests rely on that index.
    Lines header(const std::string& title) {
        return {title, "", "FROM: Yesterday at 10:13 PM", "TO: Today at 1:13 AM", ""};
    }

    // Declared first so the report's times are printed in UTC whatever the host's zone is.
    test::TimeZoneScope zone{"UTC"};
    ScopedFakeClock clock{kOpened};
    test::StoreFixture store;
    std::shared_ptr<Session> session;
};

// With no section enabled, only the header, one blank line and the end marker are left.
TEST_F(ReportTest, WithEverySectionOffTheCloseReportIsItsHeaderAndItsEnd) {
    storeDay();
    allSections(false);
    ReportGenerator reports(session);
    Lines want = header("--- CLOSE REPORT ---");
    want.insert(want.end(), {"", "------ END OF REPORT ------"});
    EXPECT_EQ(reports.reportTotalSales(false, 42), want);

    // A preview says so after the header.
    want.insert(want.begin() + 5, {"", "**** PREVIEW ONLY ****"});
    // The same generator can print both forms one after the other; the preview flag only adds
    // those two lines.
    EXPECT_EQ(reports.reportTotalSales(true, 42), want);
}

// Checks the frame each section gets when it is the only one printed: a rule of '=' at index 5, a
// blank line, then its title (trimmed, since it may be padded).
TEST_F(ReportTest, EachSectionAloneFollowsTheHeaderAndFitsTheWidth) {
    storeDay();
    struct Case {
        const char* name;
        const char* title;
    };
    const Case cases[] = {
        {"REPORT_SUMMARY_ORDERS_SECTION", "ORDERS"},
        {"REPORT_SUMMARY_PAYMENTS_SUMMARY_SECTION", "PAYMENTS SUMMARY"},
        {"REPORT_SUMMARY_TAXES_SECTION", "TAXES"},
        {"REPORT_SUMMARY_SALES_SECTION", "SALES"},
        {"REPORT_SUMMARY_STATS_SECTION", "STATISTICS"},
        {"REPORT_SUMMARY_DISCOUNTS_SECTION", "DISCOUNT SUMMARY"},
        {"REPORT_SUMMARY_COMP_SECTION", "COMPLIMENTARY SUMMARY"},
        {"REPORT_SUMMARY_GROUP_SALES_BY_AREA_SECTION", "GROUP SALES BY AREA"},
        {"REPORT_SUMMARY_ITEMS_SOLD_SECTION", "ITEMS SOLD"},
        {"REPORT_SUMMARY_MISC_SECTION", "MISCELLANEOUS"},
    };
    ReportGenerator reports(session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset every time so the section turned on by the previous case does not stay on.
        allSections(false);
        setConfig(c.name, "YES");
        Lines lines = reports.reportTotalSales(false, 42);
        // More than ten lines guards the indexing below and makes sure the section printed more
        // than its frame.
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines[5], std::string(42, '='));
        EXPECT_EQ(lines[6], "");
        EXPECT_EQ(trim(lines[7]), c.title);
        EXPECT_EQ(lines.back(), "------ END OF REPORT ------");
        expectFits(lines);
    }
}

TEST_F(ReportTest, TheWholeCloseReport) {
    storeDay();
    allSections(true);
    // Printed as a preview, so the golden file holds the preview marker too.
    Lines lines = ReportGenerator(session).reportTotalSales(true, 42);
    expectFits(lines);
    // Whole labels, the refund's tax lowering its line as it lowers the total.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "     CASH BACK         ($10.00)"), lines.end());
    // 1.40 is the dine-in tax 2.15 plus the fries' 0.24, less the refund's 0.99.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " State (8.25%):                     $1.40 "), lines.end());
    EXPECT_TRUE(test::matchesGoldenText(test::joinLines(lines), "reports/close_report.txt"));
}

// Compares the values before and after the refund is written, so every change shown is the
// refund's alone.
TEST_F(ReportTest, ARefundOrderLowersTheSalesAndTheTaxLinesAddUpToTheTaxTotal) {
    storeDay(false);
    ReportGenerator reports(session);
    const ReportValues before = reports.generateValues("B1");
    refund()->write(*context());
    store.save();
    const ReportValues after = reports.generateValues("B1");
    // A fresh copy that is never written, used only for its figures; it has the same line and
    // payment as the refund written above.
    auto o = refund();

    EXPECT_EQ(after.orderCount, before.orderCount + 1);
    EXPECT_EQ(after.subTotal, before.subTotal - o->getSubTotal());
    EXPECT_EQ(after.taxTotal, before.taxTotal - o->getTaxTotal());
    EXPECT_EQ(after.payGrandTotal, before.payGrandTotal - o->getTotal());
    EXPECT_EQ(after.cashGrandTotal, before.cashGrandTotal - o->getTotal());
    // Orders with no location are totaled under "-1"; the key already exists before, from the
    // take-out order.
    EXPECT_EQ(after.areaNetTotals.at("-1"), before.areaNetTotals.at("-1") - o->getSubTotal());
    // Items sold are keyed by group, then name, then unit price in cents, down to a unit count.
    EXPECT_EQ(after.itemsSoldGroups.at("Food").at("Burger").at(1200),
              before.itemsSoldGroups.at("Food").at("Burger").at(1200) - 1);
    // The per-rate tax lines must add up to the tax total both with and without the refund.
    for (const ReportValues* v : {&before, &after}) {
        int64_t lines = 0;
        for (const auto& [key, amount] : v->taxTotals) lines += amount;
        EXPECT_EQ(lines, v->taxTotal);
    }
    // There is one rate, so its line alone equals the whole tax total.
    EXPECT_EQ(after.taxTotals.at("State (8.25%):"), after.taxTotal);
    // The payment entries themselves always add; the refund has an entry of its own type.
    EXPECT_EQ(after.paymentTotals.at(OrderType::Refund).at("Cash").at("none").total, o->getTotal());
}

// The reports read a saved day by column, and through the context's objects while it holds
// changes not yet saved: both give the same lines, over voided lines and tenders, comps,
// discounts, a split order, orders paid with several tenders and tips.
TEST_F(ReportTest, TheDayReadByColumnGivesTheFiguresOfTheDayReadAsObjects) {
    // Adds to the basic day orders that exercise voids, comps, a split, several tenders and tips,
    // then compares what the reports read.
    storeDay();
    // Table 4 pays with cash and two cards with tips; a third card was voided, so was its fries.
    auto table = order("o4", "Table 4", OrderType::DineIn, 3, std::string("L2"));
    SelectionPtr burger = line("o4-1", "r-burger", "Burger", 1200, 3);
    burger->addSide(line("o4-1s", "r-fries", "Fries", 400));
    table->addSelection(burger, nullptr);
    SelectionPtr fries = line("o4-2", "r-fries", "Fries", 400);
    table->addSelection(fries, nullptr);
    // Voided by U-BOB; no figure checked below counts these fries.
    table->removeSelection(fries, std::string("U-BOB"), nullptr);
    auto coupon = std::make_shared<OrderDiscount>();
    coupon->setRemoteId("o4-d");
    coupon->setName(std::string("Coupon"));
    coupon->setAmount(250);
    table->addDiscount(coupon);
    const int32_t third = table->getTotal() / 3;
    table->addPayment(payment("o4-p1", Payment::kCash, third, 0, 0, 120));
    table->addPayment(payment("o4-p2", Payment::kCredit, third, 300, 0, 0, std::string("VISA")));
    table->addPayment(payment("o4-p3", Payment::kCredit, table->getTotal() - 2 * third, 150, 200, 0, "MC"));
    // Voided before it is added; the VISA count below expects it to be skipped, and its 100 tip as
    // well.
    auto voided = payment("o4-p4", Payment::kCredit, 999, 100, 0, 0, std::string("VISA"));
    voided->voidPayment(std::string("U-BOB"));
    table->addPayment(voided);
    table->write(*context());
    // Table 5 split: its soda moved to a check of its own, each part paid apart.
    auto first = order("o5", "Table 5", OrderType::DineIn, 2, std::string("L1"));
    auto second = order("o5b", "Table 5-2", OrderType::DineIn, 1, std::string("L1"));
    first->addSelection(line("o5-1", "r-burger", "Burger", 1200), nullptr);
    SelectionPtr soda = line("o5-2", "r-soda", "Soda", 250, 2);
    soda->setCompName(std::string("Manager"));
    soda->setCompBy(std::string("U-BOB"));
    soda->setCompPercent(5000);
    first->addSelection(soda, nullptr);
    // The clone keeps the comp and the quantity of 2; only its remote id is changed, to belong to
    // the second check.
    SelectionPtr moved = soda->clone();
    moved->setRemoteId("o5b-1");
    // Takes the soda off the first check as moved rather than voided, so no void by anyone is
    // recorded.
    first->removeMovedSelection(soda, std::nullopt, nullptr);
    second->addSelection(moved, nullptr);
    first->addPayment(payment("o5-p", Payment::kCredit, first->getTotal(), 180, 0, 0, std::string("MC")));
    second->addPayment(payment("o5b-p", Payment::kCash, second->getTotal()));
    first->write(*context());
    second->write(*context());
    // A tab at a table in no area, nothing ordered, paid in two tenders.
    context()->insert("AreaLocation")->setValue("areaLocationId", std::string("L3"));
    auto tab = order("o6", "Tab", OrderType::DineIn, 1, std::string("L3"));
    tab->addPayment(payment("o6-p1", Payment::kCash, 500));
    tab->addPayment(payment("o6-p2", Payment::kCredit, 700, 50, 0, 0, std::string("VISA")));
    tab->write(*context());
    store.save();
    allSections(true);

    ReportGenerator reports(session);
    // Everything is saved here, so these first reports read the day by column.
    ASSERT_FALSE(context()->hasChanges());
    const Lines closeReport = reports.reportTotalSales(false, 42);
    const Lines salesStatus = reports.reportSalesStatus(42);
    const ReportValues values = reports.generateValues("B1");
    // Seven orders: o1, o2, o3, o4, o5, o5b and o6.
    EXPECT_EQ(values.orderCount, 7);
    // Comp units: the one soda in o1 plus the two moved sodas in o5b.
    EXPECT_EQ(values.compTotals.at("Manager").count, 1 + 2);
    // The dine-in VISA payments are o4-p2 and o6-p2; o2-p is take-out and o4-p4 is voided.
    EXPECT_EQ(values.paymentTotals.at(OrderType::DineIn).at("Credit").at("VISA").count, 2) << "not the voided one";
    // Tips of o4-p2 (300) and o6-p2 (50).
    EXPECT_EQ(values.paymentTotals.at(OrderType::DineIn).at("Credit").at("VISA").tip, 300 + 50);

    // An unsaved insert that leaves the context holding changes, so the next reports read the
    // context's objects instead.
    context()->insert("StoreParam")->setValue("name", std::string("NOT_SAVED"));
    ASSERT_TRUE(context()->hasChanges());
    EXPECT_EQ(reports.reportTotalSales(false, 42), closeReport);
    EXPECT_EQ(reports.reportSalesStatus(42), salesStatus);
    // Throws away the unsaved StoreParam, leaving the context as it was saved.
    context()->rollback();
}

// Items Sold lists each unit at what it was charged, its side's up-charge and its portion in it, so
// that its rows (with the preparations') add up to the day's sales: a burger with fries swapped
// for a salad at 0.50 more, and half a burger.
TEST_F(ReportTest, ItemsSoldAddsUpToTheSales) {
    storeDay();
    auto table = order("o7", "Table 7", OrderType::DineIn, 2, std::string("L1"));
    SelectionPtr burger = line("o7-1", "r-burger", "Burger", 1200);
    // With one included side, the salad takes that side's place and only its 50-cent addition
    // price is charged.
    burger->setIncludedSides(1);
    SelectionPtr salad = line("o7-1s", "r-fries", "Side salad", 450);
    salad->setAdditionPrice(50);
    burger->addSide(salad);
    table->addSelection(burger, nullptr);
    SelectionPtr half = line("o7-2", "r-burger", "Burger", 1200);
    // 50 charges half a burger, listed as $6.00 in the row checked below.
    half->setMultiplier(50);
    table->addSelection(half, nullptr);
    table->write(*context());
    store.save();

    ReportGenerator reports(session);
    const ReportValues values = reports.generateValues("B1");
    int64_t sold = 0;
    // Preparation rows are summed too, since the cheese's charge is part of the subtotal.
    for (const auto* rows : {&values.itemsSoldGroups, &values.itemsSoldPreparations})
        for (const auto& [group, items] : *rows)
            for (const auto& [name, byPrice] : items)
                for (const auto& [price, units] : byPrice) sold += price * units;
    // Every cent of the subtotal must land on some row, whole items, halves and side up-charges
    // alike.
    EXPECT_EQ(sold, values.subTotal);

    allSections(false);
    setConfig("REPORT_SUMMARY_ITEMS_SOLD_SECTION", "YES");
    const Lines lines = reports.reportTotalSales(false, 42);
    // $6.00 is the half burger; $12.50 is a burger with its salad's 0.50 up-charge folded into the
    // unit.
    for (const char* row : {"Burger                $6.00    1     $6.00", "Burger               $12.50    1    $12.50"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row << "\n" << test::joinLines(lines);
}

TEST_F(ReportTest, TheSalesStatusReport) {
    storeDay();
    // 2 x (12.00 + 1.00) + 2.50 comped = 26.00 + tax 2.15; fries 4.00 - 1.00 + tax 0.24;
    // less the refund, 12.00 + tax 0.99.
    Lines want = header("--- SALES STATUS REPORT ---");
    // The rule starts after 28 spaces and is 14 dashes long, so it ends at column 42 under the
    // amounts.
    want.insert(want.end(), {"GROSS SALES TOTAL                   $18.40", "                        State        $1.40",
                             std::string(28, ' ') + "--------------", "NET SALES TOTAL                     $17.00", "",
                             "------ END OF REPORT ------"});
    EXPECT_EQ(ReportGenerator(session).reportSalesStatus(42), want);
}

TEST_F(ReportTest, TheCashDrawerReportInLiteMode) {
    storeDay();
    ReportGenerator reports(session);
    // D2 has no cash in/out, so lite mode returns no report at all rather than a line saying so.
    EXPECT_EQ(reports.reportCashDrawer("D2", 42), std::nullopt); // never cashed in

    // D1 was cashed in with $100.00; the dine-in order's cash went into it.
    ManagedObjectPtr cash = context()->fetchFirst("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D1"));
    ASSERT_TRUE(cash);
    cash->setValue("inAmount", 10000);
    // 4 x $20.00 + 4 x $5.00 = $100.00, matching the inAmount of 10000; denominations are cents
    // written as strings.
    for (const auto& [denomination, count] : {std::pair{"2000", 4}, std::pair{"500", 4}}) {
        ManagedObjectPtr amount = context()->insert("CashAmount");
        amount->setValue("denomination", std::string(denomination));
        amount->setValue("amount", count);
        cash->addTo("inBreakDown", amount);
    }
    // Links the two cash payments to this drawer: the dine-in order's and the refund's.
    for (const char* id : {"o1-p", "o3-p"})
        context()->fetchFirst("Payment", "remoteId == %@", std::string(id))->setToOne("cashInOut", cash);
    store.save();

    std::optional<Lines> open = reports.reportCashDrawer("D1", 42);
    ASSERT_TRUE(open);
    expectFits(*open);
    // 28.14 taken, 12.99 refunded.
    EXPECT_NE(std::find(open->begin(), open->end(), "                 Total Activity:   $15.15"), open->end());
    // Calculated total is the float plus the activity: 100.00 + 15.15 = 115.15, third line from
    // the end while the drawer is open.
    EXPECT_EQ((*open)[open->size() - 3], "               Calculated Total:  $115.15");
    EXPECT_NE(std::find(open->begin(), open->end(), "   $5.00   x       4 =             $20.00"), open->end());
    EXPECT_NE(std::find(open->begin(), open->end(), " Table 1    Cash       $28.14 $0.00 $0.00"), open->end());
    // Without the payments the list is left out and the activity stays.
    std::optional<Lines> brief = reports.reportCashDrawer("D1", 42, false);
    ASSERT_TRUE(brief);
    EXPECT_EQ(
        std::find_if(brief->begin(), brief->end(), [](const std::string& l) { return l.rfind("PAYMENTS:", 0) == 0; }),
        brief->end());
    EXPECT_EQ(brief->back(), "------ END OF REPORT ------");

    // Cashed out with exactly what was expected: a shortage of nothing.
    cash->setValue("outDate", Date::now());
    cash->setToOne("outBy", context()->fetchFirst("User", "userId == %@", std::string("U-ANN")));
    // Counted and calculated amounts are equal, so the difference is zero and printed as a
    // shortage.
    cash->setValue("outAmount", 11515);
    cash->setValue("outAmountCalculated", 11515);
    store.save();
    std::optional<Lines> closed = reports.reportCashDrawer("D1", 42);
    ASSERT_TRUE(closed);
    expectFits(*closed);
    // Closing adds lines at the end, so the calculated total moves from third-last to sixth-last.
    EXPECT_EQ((*closed)[closed->size() - 5], "                       Shortage:    $0.00");
    EXPECT_EQ((*closed)[closed->size() - 6], "               Calculated Total:  $115.15");

    cash->setValue("outAmount", 12000);
    store.save();
    closed = reports.reportCashDrawer("D1", 42);
    // 12000 - 11515 = 485 cents counted over what was expected, printed as an overage.
    EXPECT_EQ((*closed)[closed->size() - 5], "                        Overage:    $4.85");
}

// A float of $100.00 typed as one amount is shown as that amount, not as a hundred $1.00 coins, and
// an order's name too long for its column keeps a blank before the tender's.
TEST_F(ReportTest, TheCashDrawerReportShowsAFloatAsItsAmountAndKeepsTheColumnsApart) {
    // Only this one order is written, without the rest of the day, so it is the only payment in
    // the drawer.
    std::unique_ptr<Order> table = dineIn();
    table->setName(std::string("Table 1 Smith"));
    table->write(*context());
    ManagedObjectPtr cash = context()->fetchFirst("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D1"));
    ASSERT_TRUE(cash);
    cash->setValue("inAmount", 10000);
    // The breakdown comes from CashInOut::countedTotal rather than being typed out; the checks
    // below expect the report to show one $100.00 count, not a row of 100 units.
    for (const auto& [denomination, count] : CashInOut::countedTotal(10000)) {
        ManagedObjectPtr amount = context()->insert("CashAmount");
        amount->setValue("denomination", denomination);
        amount->setValue("amount", count);
        cash->addTo("inBreakDown", amount);
    }
    context()->fetchFirst("Payment", "remoteId == %@", std::string("o1-p"))->setToOne("cashInOut", cash);
    store.save();

    std::optional<Lines> lines = ReportGenerator(session).reportCashDrawer("D1", 42);
    ASSERT_TRUE(lines);
    expectFits(*lines);
    const std::string text = test::joinLines(*lines);
    EXPECT_NE(text.find("\n                        Counted:  $100.00\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("x     100"), std::string::npos) << text;
    // The name is cut to ten characters, "Table 1 Sm", and a blank still separates it from "Cash".
    EXPECT_NE(text.find("\n Table 1 Sm Cash       $28.14 $0.00 $0.00\n"), std::string::npos) << text;
}

TEST_F(ReportTest, TheCashDrawerReportPrintsEveryAmountWhole) {
    storeDay();
    ManagedObjectPtr cash = context()->fetchFirst("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D1"));
    ASSERT_TRUE(cash);
    // 123456 cents is $1234.56, long enough to test that no amount is cut at either width.
    cash->setValue("inAmount", 123456);
    ManagedObjectPtr amount = context()->insert("CashAmount");
    amount->setValue("denomination", std::string("123456"));
    amount->setValue("amount", 1);
    cash->addTo("inBreakDown", amount);
    ManagedObjectPtr payment = context()->fetchFirst("Payment", "remoteId == %@", std::string("o1-p"));
    payment->setToOne("cashInOut", cash);
    payment->setValue("subTotal", 123456);
    // Gratuity and tip are both 10000, the $100.00 columns in the row checked below.
    payment->setValue("gratuity", 10000);
    payment->setValue("tip", 10000);
    store.save();
    ReportGenerator reports(session);
    // 53 is checked beside 42 to make sure the columns widen with the width and not only fit at
    // 42.
    for (int width : {42, 53}) {
        SCOPED_TRACE(width);
        std::optional<Lines> lines = reports.reportCashDrawer("D1", width);
        ASSERT_TRUE(lines);
        expectFits(*lines, static_cast<size_t>(width));
        const auto row =
            std::find_if(lines->begin(), lines->end(), [](const std::string& l) { return l.rfind(" Table", 0) == 0; });
        ASSERT_NE(row, lines->end());
        EXPECT_NE(row->find(" Cash "), std::string::npos) << *row;
        EXPECT_NE(row->find(" $1234.56 $100.00 $100.00"), std::string::npos) << *row;
        const auto has = [&lines](const std::string& line) {
            return std::find(lines->begin(), lines->end(), line) != lines->end();
        };
        // "Total Activity: $1234.56" is 24 characters; with width - 25 spaces the line ends one
        // column before the width (17 + 24 = 41 at 42).
        EXPECT_TRUE(has(std::string(static_cast<size_t>(width) - 25, ' ') + "Total Activity: $1234.56")) << width;
        EXPECT_TRUE(has("$1234.56   x       1 =           $1234.56"));
        // The heads stand over their columns: SUBTOTAL ends where the amounts end.
        const auto head =
            std::find_if(lines->begin(), lines->end(), [](const std::string& l) { return l.rfind(" ORDER", 0) == 0; });
        ASSERT_NE(head, lines->end());
        EXPECT_EQ(head->size(), row->size());
        // "SUBTOTAL" and "$1234.56" are both eight characters, so equal starts mean the head and
        // the amount end in the same column.
        EXPECT_EQ(head->find("SUBTOTAL") + 8, row->find("$1234.56") + 8) << *head << "\n" << *row;
    }
}

// A drawer's cash in/out over every kind of line the report prints: payments of four tenders
// (one given back in a refund, one voided, one naming its order by the server's number), tips
// and gratuities, the cash in and out counted by denomination. Printed open and closed, with and
// without its payments, at two widths, line for line as before.
TEST_F(ReportTest, TheCashDrawerReportOfManyTendersPrintsItsLines) {
    storeDay();
    // A bar tab for eight sodas, numbered by the server, paid in three parts; a cash part voided.
    auto bar = order("o4", "Bar 4", OrderType::TakeOut, 0, std::nullopt);
    // Gives the order the server's number, which the report then uses to name it.
    bar->setOrderId(std::string("1004"));
    bar->addSelection(line("o4-1", "r-soda", "Soda", 250, 8), nullptr);
    bar->addPayment(payment("o4-p1", Payment::kCheck, 1000, 0, 150));
    bar->addPayment(payment("o4-p2", Payment::kGift, 500, 50));
    bar->addPayment(payment("o4-p3", Payment::kDebit, 665, 0, 100, 0, std::string("VISA")));
    bar->addPayment(payment("o4-p0", Payment::kCash, 2000));
    bar->write(*context());
    context()->fetchFirst("Payment", "remoteId == %@", std::string("o4-p0"))->setValue("voided", Date::now());

    ManagedObjectPtr cash = context()->fetchFirst("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D1"));
    ASSERT_TRUE(cash);
    // Adds one counted entry per denomination to the named breakdown ("inBreakDown" or
    // "outBreakDown") of D1's cash in/out.
    const auto count = [&](const char* breakDown, std::initializer_list<std::pair<const char*, int>> counts) {
        for (const auto& [denomination, number] : counts) {
            ManagedObjectPtr amount = context()->insert("CashAmount");
            amount->setValue("denomination", std::string(denomination));
            amount->setValue("amount", number);
            cash->addTo(breakDown, amount);
        }
    };
    cash->setValue("inAmount", 10000);
    // 4 x $20.00 + 3 x $5.00 + 20 x $0.25 = 80 + 15 + 5 = $100.00, the inAmount.
    count("inBreakDown", {{"2000", 4}, {"500", 3}, {"25", 20}});
    // All seven payments go to one drawer, voided and refund ones included, so every kind of
    // payment row is printed.
    for (const char* id : {"o1-p", "o2-p", "o3-p", "o4-p0", "o4-p1", "o4-p2", "o4-p3"})
        context()->fetchFirst("Payment", "remoteId == %@", std::string(id))->setToOne("cashInOut", cash);
    store.save();

    ReportGenerator reports(session);
    std::string text;
    // Each printing is added to one text under a "####" title, so a single golden file covers all
    // five forms.
    const auto print = [&](const std::string& title, int width, bool payments) {
        std::optional<Lines> lines = reports.reportCashDrawer("D1", width, payments);
        ASSERT_TRUE(lines) << title;
        expectFits(*lines, static_cast<size_t>(width));
        text += "#### " + title + "\n" + test::joinLines(*lines);
    };
    print("open, 42", 42, true);
    print("open, 42, without the payments", 42, false);
    cash->setValue("outDate", Date::now());
    cash->setToOne("outBy", context()->fetchFirst("User", "userId == %@", std::string("U-ANN")));
    cash->setValue("outAmount", 12010);
    // The out count is 12010 against 11515 expected, so the closed report shows a difference of
    // $4.95.
    cash->setValue("outAmountCalculated", 11515);
    // 5 x $20.00 + 20 x $1.00 + 1 x $0.10 = $120.10, which matches the outAmount of 12010.
    count("outBreakDown", {{"2000", 5}, {"100", 20}, {"10", 1}});
    store.save();
    print("closed, 42", 42, true);
    print("closed, 53", 53, true);
    print("closed, 42, without the payments", 42, false);
    EXPECT_TRUE(test::matchesGoldenText(text, "reports/cash_drawer_report.txt"));
}

// Same day, but with lite mode off and a session that logs into a local store server, so the
// reports come from the server instead of being worked out locally.
class GatewayReportTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        // Lite mode off first, then the session is built again, as the base SetUp builds it after
        // the parameter is saved.
        setConfig("TAVLO_LITE", "NO");
        session = std::make_shared<Session>(context());
        session->setUserId("U-ANN");
        session->setStoreId("1");
        // Store id and password match the server's Options, so the requests are accepted.
        session->setPassword("secret");
        server.start();
        CommHelper::setGateway(server.url());
    }
    void TearDown() override {
        server.stop();
        // Clears the gateway after stopping the server, so later tests never send to a server that
        // is gone.
        CommHelper::setGateway(std::nullopt);
    }

    // Options give the store id and password the session uses; the 5 is passed as it stands.
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
};

TEST_F(GatewayReportTest, TheReportsAreTheServersLines) {
    ASSERT_FALSE(session->isLite());
    server.setReport("getTotalSalesReport", {"CLOSE", "", "Total   $12.50"});
    server.setReport("getSalesStatus", {"STATUS"});
    ReportGenerator reports(session);
    // The server's lines are returned unchanged; the width passed in does not reshape them.
    EXPECT_EQ(reports.reportTotalSales(false, 42), (Lines{"CLOSE", "", "Total   $12.50"}));
    EXPECT_EQ(reports.reportSalesStatus(42), Lines{"STATUS"});
}

TEST_F(GatewayReportTest, AServerErrorGivesItsOneLineReport) {
    // A fault of this kind puts its message into the response; the report is that message as its
    // only line.
    server.setFault("getTotalSalesReport", storesim::Fault::ErrorElement, 0, std::string("Day is being closed"));
    ReportGenerator reports(session);
    EXPECT_EQ(reports.reportTotalSales(false, 42), Lines{"Day is being closed"});
    server.setFault("getSalesStatus", storesim::Fault::RefuseConnection);
    // A refused connection also gives exactly one line, whose wording the test does not fix, only
    // that it is not empty.
    Lines lines = reports.reportSalesStatus(42);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].empty());
}

TEST_F(GatewayReportTest, TheDrawerAndUserReportsAskForTheirCashInOut) {
    ReportGenerator reports(session);
    // In gateway mode a drawer or user with nothing to report gives this one line instead of no
    // report.
    EXPECT_EQ(reports.reportCashDrawer("D2", 42), Lines{"No report available"});
    EXPECT_EQ(reports.reportUser("U-BOB", 42, true), Lines{"No report available"});

    server.setReport("getCashInOutReport", {"DRAWER D1"});
    ManagedObjectPtr cash = context()->fetchFirst("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D1"));
    // With a server id set, the request names the cash in/out by that id, as the body check below
    // shows.
    cash->setValue("cashInOutId", std::string("CIO-9"));
    store.save();
    EXPECT_EQ(reports.reportCashDrawer("D1", 42), Lines{"DRAWER D1"});
    EXPECT_NE(server.requests().back().body.find("<cashInOutId>CIO-9</cashInOutId>"), std::string::npos);

    // Not yet known to the server: asked for by who, which drawer and when.
    cash->setValue("cashInOutId", std::string("-1"));
    cash->setValue("outDate", Date::now());
    cash->setToOne("outBy", context()->fetchFirst("User", "userId == %@", std::string("U-BOB")));
    store.save();
    // The user report finds D1's cash in/out through its outBy user, U-BOB, and asks the server
    // for it.
    EXPECT_EQ(reports.reportUser("U-BOB", 42, true), Lines{"DRAWER D1"});
    const std::string body = server.requests().back().body;
    EXPECT_EQ(body.find("<cashInOutId>"), std::string::npos);
    EXPECT_NE(body.find("<userId>U-BOB</userId>"), std::string::npos);

    // Lite mode has no user report.
    setConfig("TAVLO_LITE", "YES");
    // Built on a new session after lite mode is turned back on; in lite mode the user report is
    // absent, not a line of text.
    ReportGenerator lite(std::make_shared<Session>(context()));
    EXPECT_EQ(lite.reportUser("U-BOB", 42, true), std::nullopt);
}

} // namespace
} // namespace tavlo
