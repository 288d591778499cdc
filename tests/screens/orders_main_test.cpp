// The orders main screen on the small store: the open, table and closed lists behind the
// segmented title, opening orders by row, table and quick sale, re-open and re-print of a closed
// order, No Sale with its drawers and rights, and the re-read on "ordersChange".
#include "HeldAnswer.h"
#include "RunUntil.h"
#include "StoreServer.h"
#include "core/order/Order.h"
#include "core/order/Payment.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/ScreenInterfaces.h"
#include "screens/common/prompts/AuthenticateViewController.h"
#include "screens/common/prompts/PromptScreens.h"
#include "screens/shell/AreaListViewController.h"
#include "screens/shell/OrdersClosedViewController.h"
#include "screens/shell/OrdersMainController.h"
#include "support/FakePorts.h"
#include "support/RecordingPrinterStream.h"
#include "support/StoreFixture.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"
#include "sync/handlers/OrderHandler.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace tavlo::screens {
namespace {

using namespace ui;

// What an opener hands the order screen ("OrderView"); the order screen itself comes later.
class OrderScreenStandIn : public ViewController, public OrderScreen {
public:
    // Each setter only stores what it is given. Tests read these fields back through openedOrder()
    // to see what the main screen passed when it pushed the order screen.
    void setSession(std::shared_ptr<Session> s) override { session = std::move(s); }
    void setRemoteId(std::optional<std::string> id) override { remoteId = std::move(id); }
    void setAreaLocationId(std::optional<std::string> id) override { areaLocationId = std::move(id); }
    void setQuickSale(bool q) override { quickSale = q; }

    // The fields start empty or false until a setter runs. A nullopt id therefore means the opener
    // passed none, as for a new quick sale, not that the field was cleared.
    std::shared_ptr<Session> session;
    std::optional<std::string> remoteId, areaLocationId;
    bool quickSale = false;
};

// What the main screen hands the table layout ("TableLayoutView"), which comes later.
class TableLayoutStandIn : public ViewController, public TableLayoutScreen {
public:
    // The main screen calls these when it presents the layout. The tests then check the stored
    // session and flag, and fire the stored callbacks themselves to act as the layout would.
    void setSession(std::shared_ptr<Session> s) override { session = std::move(s); }
    void setUpdateOnAppear(bool update) override { updateOnAppear = update; }
    // Keeps the three callbacks the main screen registers. Calling selected(table) opens that
    // table's order, and orders() dismisses the layout back to the lists, as
    // TheLayoutIsPresentedFullScreenAndHandsItsTablesBack exercises.
    void setObserver(TableSelected s, Action l, Action o) override {
        selected = std::move(s);
        logout = std::move(l);
        orders = std::move(o);
    }

    std::shared_ptr<Session> session;
    // Starts true, so reading false later proves the main screen called setUpdateOnAppear(false)
    // before presenting.
    bool updateOnAppear = true;
    TableSelected selected;
    Action logout, orders;
};

// One list row as its three labels show it. The defaulted == lets EXPECT_EQ compare whole vectors
// of rows, and PrintTo makes gtest print a mismatch as {name | server | total} instead of raw
// bytes.
struct Row {
    std::string name, server, total;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& row, std::ostream* out) {
        *out << "{" << row.name << " | " << row.server << " | " << row.total << "}";
    }
};

class OrdersMainTest : public ::testing::Test {
protected:
    // Every test builds the same small store. The idiom picks a phone or tablet harness; the Pad
    // fixtures pass Tablet, which changes the portrait behaviour and the golden names.
    explicit OrdersMainTest(DeviceIdiom idiom = DeviceIdiom::Phone) : h(idiom) {
        store.buildSmallStore();
        // Ann is on the clock as a server (no ALL_ORDERS); Bob is a manager off the clock.
        store.addPermission("RE_OPEN_ORDER");
        store.addPermission("PRINT_ORDER");
        // Grants U-ANN these four rights. The refusal tests later remove RE_OPEN_ORDER or
        // NEW_ORDER from her again, while U-BOB is refused Add in
        // QuickSaleWithoutTheRightIsRefused.
        for (const char* right : {"QUICK_SALE", "NEW_ORDER", "RE_OPEN_ORDER", "PRINT_ORDER"})
            store.row("User", "userId", "U-ANN")->addTo("permissions", store.addPermission(right));
        // This open batch, started an hour ago with no end, is the one every addOrder order joins.
        // Tests close the store by setting its closedOn before open().
        batch = store.addStoreBatch("B1", Date::now().addingSeconds(-3600), std::nullopt);
        for (const char* area : {"A1", "A2"}) store.row("Area", "areaId", area)->setValue("disabled", false);
        store.save();
        // The lists and prompts must be registered before open() instantiates the main screen. The
        // order interface maps to OrderScreenStandIn, so opening any order pushes one that
        // openedOrder() can cast.
        registerOrderListScreens();
        registerPromptScreens();
        InterfaceRegistry::shared().addController(kOrderInterface,
                                                  [] { return std::make_shared<OrderScreenStandIn>(); });
    }
    // The harness is drained first so queued main-loop work finishes. Then the OrderHandler
    // singleton the Lite and Gateway fixtures create is released, so the next test's getInstance
    // builds its own.
    ~OrdersMainTest() override {
        h.runUntilIdle();
        OrderHandler::releaseInstance();
    }

    // Creates an open order for the user in the current batch, created ten minutes ago. Total is
    // in cents: 1250 lists as $12.50 and 4599 as $45.99. Callers then adjust closed, storeBatch or
    // areaLocation on the returned row.
    ManagedObjectPtr addOrder(const std::string& remoteId, const std::string& name, const char* user, int total,
                              const char* type = "dineIn") {
        ManagedObjectPtr order = store.addOrder(remoteId, store.row("User", "userId", user));
        order->setValue("name", name);
        order->setValue("total", total);
        order->setValue("type", type);
        order->setValue("created", Date::now().addingSeconds(-600));
        order->setToOne("storeBatch", batch);
        return order;
    }
    // sortNumber is the AreaLocation row count at insertion, so a table added later sorts after
    // earlier ones. In TablesTest this gives the row order Table 1, Table 2, Table 3. Seats
    // default to 4.
    ManagedObjectPtr addTable(const std::string& id, const std::string& name, const char* area, int seats = 4) {
        ManagedObjectPtr table = store->insert("AreaLocation");
        table->setValue("areaLocationId", id);
        table->setValue("name", name);
        table->setValue("seats", seats);
        table->setValue("sortType", "T");
        table->setValue("sortNumber", static_cast<double>(store->fetchAll("AreaLocation").size()));
        table->setToOne("area", store.row("Area", "areaId", area));
        return table;
    }
    // Saves straight after adding the parameter, so it is already stored when a later open() or
    // action reads it. The parameter tests call this before open().
    void setParam(const std::string& name, const std::string& value) {
        store.addStoreParam(name, value);
        store.save();
    }

    // Signs the user in and shows the main screen as the sign-in does: the root of a navigation.
    void open(const std::string& userId, bool pushed = false) {
        // Pending fixture rows are saved first so the new Session and the screen read them from
        // the store.
        store.save();
        session = std::make_shared<Session>(store.context().get());
        // An ASSERT in a void helper returns only from open(). The calling test carries on, so a
        // failed sign-in shows as this failure plus later ones on a null main.
        ASSERT_TRUE(session->authenticate(userId));
        // Every session gets the shared recording printer. RePrintWithoutAPrinterSaysSo resets
        // that pointer before open(), so a null stream is set here.
        session->setPrinterStream(printer);
        std::shared_ptr<ViewController> screen =
            InterfaceRegistry::shared().instantiate(OrdersMainController::kInterfaceName);
        main = std::dynamic_pointer_cast<OrdersMainController>(screen);
        ASSERT_TRUE(main);
        main->setSession(session);
        main->setRoot(true);
        main->setUpdateOnExit(true);
        // Pushed on a first screen, as the sign-in screen pushes it; else the navigation's root.
        nav = std::make_shared<NavigationController>(pushed ? std::make_shared<ViewController>() : screen);
        // With pushed, an empty first screen sits below main.
        // AFailedReadSaysWhichRecordsAndLeavesTheLists needs this so main can leave the top of the
        // stack.
        if (pushed) nav->push(screen, false);
        // Showing the navigation in the harness window and running to idle lets the lists load
        // their rows before the test reads them.
        h.show(nav);
        h.runUntilIdle();
    }
    // Takes the first TableView the harness finds in the window. The tests rely on that being the
    // list of the segment in view, and read it again after each segment change.
    TableView& table() { return *h.viewsOf<TableView>().front(); }
    Label* label(TableViewCell& cell, int tag) { return dynamic_cast<Label*>(cell.viewWithTag(tag)); }
    // Reads one cell's three labels by the OrdersOpenViewController tags. A missing cell yields
    // "<no cell>", so the comparison fails readably, and an absent label text reads as empty, as
    // table rows without an order show ({"Table 1", "", ""}).
    Row row(int section, int index) {
        TableViewCell* cell = table().cellForRow({section, index});
        if (!cell) return {"<no cell>", "", ""};
        auto text = [&](int tag) { return label(*cell, tag)->text().value_or(""); };
        return {text(OrdersOpenViewController::kNameTag), text(OrdersOpenViewController::kServerTag),
                text(OrdersOpenViewController::kTotalTag)};
    }
    // The row count comes from the data source, not from the visible cells. Each row is then read
    // through cellForRow in index order.
    std::vector<Row> rows(int section = 0) {
        std::vector<Row> all;
        int count = table().dataSource()->numberOfRows(table(), section);
        for (int i = 0; i < count; ++i) all.push_back(row(section, i));
        return all;
    }
    // Null unless the top of the navigation is an OrderScreenStandIn. Alerts and presented prompts
    // leave main on top, so null means no order was pushed.
    OrderScreenStandIn* openedOrder() { return dynamic_cast<OrderScreenStandIn*>(nav->topViewController()); }
    // Joins the front alert's title and message with " / ". For example, "Alert / You do not have
    // the required access"; an alert without a message gives "Select a drawer: / ".
    std::string alertText() {
        if (!h.hasAlert()) return "<no alert>";
        return h.frontAlert().title().value_or("") + " / " + h.frontAlert().message().value_or("");
    }
    // With golden set, the window picture must match the stored golden image or the test fails.
    // Otherwise the picture is only written out for inspection.
    void snap(const std::string& name, bool golden = false) {
        render::Bitmap picture = render::snapshot(h.window(), h.window().bounds().size);
        if (golden) EXPECT_TRUE(ui::test::matchesGolden(picture, name));
        else ui::test::writeTestPicture(picture, name);
    }

    // Declared first, the harness is built first, with the idiom from the constructor, and
    // destroyed last. By then the screens, session and store fixture held below have already gone.
    ui::test::Harness h;
    tavlo::test::StoreFixture store;
    // Records what would leave the terminal. The No Sale test reads ports.sender->noSales to see
    // the reported no-sale.
    tavlo::test::FakePorts ports;
    ManagedObjectPtr batch;
    std::shared_ptr<Session> session;
    // One printer is shared by every session open() creates. Tests set failWrites on it, or reset
    // it, before showing the screen.
    std::shared_ptr<tavlo::test::RecordingPrinterStream> printer =
        std::make_shared<tavlo::test::RecordingPrinterStream>();
    std::shared_ptr<OrdersMainController> main;
    std::shared_ptr<NavigationController> nav;
};

// Only O-1 and O-3 remain. O-2 is U-BOB's, O-4 sits in an older batch, and O-5 is closed. They
// list in name order, Anniversary before Window seat.
TEST_F(OrdersMainTest, TheOpenListShowsOnlyTheUsersOwnOrdersWithoutAllOrders) {
    addOrder("O-1", "Window seat", "U-ANN", 1250);
    addOrder("O-2", "Bar stool", "U-BOB", 800);
    addOrder("O-3", "Anniversary", "U-ANN", 4599);
    // Batch B0 ran from 90000 to 80000 seconds ago, about 25 to 22 hours back, and is closed. So
    // O-4 is outside the current batch even though it is open.
    addOrder("O-4", "Yesterday", "U-ANN", 100)
        ->setToOne("storeBatch",
                   store.addStoreBatch("B0", Date::now().addingSeconds(-90000), Date::now().addingSeconds(-80000)));
    addOrder("O-5", "Paid", "U-ANN", 100)->setValue("closed", Date::now());
    open("U-ANN");

    EXPECT_EQ(main->segmentedControl()->numberOfSegments(), 2); // no table-layout module
    EXPECT_EQ(main->segmentedControl()->titleForSegment(0), "Open");
    EXPECT_EQ(main->segmentedControl()->titleForSegment(1), "Closed");
    EXPECT_EQ(rows(), (std::vector<Row>{{"Anniversary", "Ann Marie Lee", "$45.99"},
                                        {"Window seat", "Ann Marie Lee", "$12.50"}}));
    // U-ANN's own row draws its name black and its total blue. The grouped test shows another
    // user's row in light grey for both labels.
    TableViewCell* own = table().cellForRow({0, 0});
    EXPECT_EQ(label(*own, OrdersOpenViewController::kNameTag)->textColor(), Color::black());
    EXPECT_EQ(label(*own, OrdersOpenViewController::kTotalTag)->textColor(), Color::blue());
    EXPECT_FALSE(h.hasAlert()) << alertText();
    EXPECT_EQ(table().tableHeaderView(), nullptr) << "rows to show: no empty text";
    snap("orders_open_phone", true);
}

// The only order is closed, so the open list is empty and shows "No open orders". On the Closed
// segment that order is listed, so viewWithText must throw HarnessError for the closed empty text.
TEST_F(OrdersMainTest, AnEmptyListSaysSo) {
    addOrder("O-5", "Paid", "U-ANN", 100)->setValue("closed", Date::now());
    open("U-ANN");
    EXPECT_TRUE(rows().empty());
    EXPECT_NO_THROW(h.viewWithText("No open orders"));
    snap("orders_open_empty_phone", true);
    h.pickSegment(*main->segmentedControl(), "Closed");
    EXPECT_THROW(h.viewWithText("No closed orders"), ui::test::HarnessError) << "a closed order is listed";
}

// With HH_OPEN_ORDERS_GROUPED the list gets one section per order type, Dine In then Take Out,
// indexed DI and TO. U-BOB also sees U-ANN's orders, drawn light grey.
TEST_F(OrdersMainTest, WithAllOrdersOtherUsersOrdersAreGreyAndGroupedByType) {
    setParam("HH_OPEN_ORDERS_GROUPED", "YES");
    addOrder("O-1", "Window seat", "U-BOB", 1250, "dineIn");
    addOrder("O-2", "Pick up Lee", "U-ANN", 800, "takeOut");
    addOrder("O-3", "Corner", "U-ANN", 300, "dineIn");
    open("U-BOB");

    TableView& list = table();
    ASSERT_EQ(list.dataSource()->numberOfSections(list), 2);
    EXPECT_EQ(list.dataSource()->titleForHeader(list, 0), "Dine In");
    EXPECT_EQ(list.dataSource()->titleForHeader(list, 1), "Take Out");
    EXPECT_EQ(list.dataSource()->sectionIndexTitles(list), (std::vector<std::string>{"DI", "TO"}));
    // Within a section, rows are again in name order: Corner, U-ANN's and grey, before Window
    // seat, U-BOB's own and black.
    EXPECT_EQ(rows(0), (std::vector<Row>{{"Corner", "Ann Marie Lee", "$3.00"}, {"Window seat", "Bob", "$12.50"}}));
    TableViewCell* other = list.cellForRow({0, 0});
    EXPECT_EQ(label(*other, OrdersOpenViewController::kNameTag)->textColor(), Color::lightGray());
    EXPECT_EQ(label(*other, OrdersOpenViewController::kTotalTag)->textColor(), Color::lightGray());
    EXPECT_EQ(label(*list.cellForRow({0, 1}), OrdersOpenViewController::kNameTag)->textColor(), Color::black());
    snap("orders_open_grouped_phone", true);
}

// Name order puts "Quick one" at row 0 and "Window seat" at row 1. So tapping row 1 must open O-1
// with table L1, and row 0 opens O-2.
TEST_F(OrdersMainTest, TappingARowOpensTheOrderScreenWithItsRemoteId) {
    setParam("TAVLO_LITE", "YES"); // coming back re-reads the local store only
    addOrder("O-1", "Window seat", "U-ANN", 1250)->setToOne("areaLocation", addTable("L1", "Table 1", "A1"));
    addOrder("O-2", "Quick one", "U-ANN", 500);
    open("U-ANN");

    h.tapRow(table(), {0, 1});
    ASSERT_NE(openedOrder(), nullptr) << alertText();
    EXPECT_EQ(openedOrder()->remoteId, "O-1");
    EXPECT_EQ(openedOrder()->areaLocationId, "L1");
    EXPECT_FALSE(openedOrder()->quickSale);
    EXPECT_EQ(openedOrder()->session, session);
    snap("orders_order_opened_phone");
    // inOrder is true while the opened order is pushed, and becomes false again once it is popped
    // and the loop has run.
    EXPECT_TRUE(main->inOrder());

    nav->pop(false);
    h.runUntilIdle();
    EXPECT_FALSE(main->inOrder());
    h.tapRow(table(), {0, 0});
    ASSERT_NE(openedOrder(), nullptr);
    EXPECT_EQ(openedOrder()->remoteId, "O-2");
    EXPECT_FALSE(openedOrder()->areaLocationId);
    EXPECT_TRUE(openedOrder()->quickSale); // an order at no table
}

// loadOrder is called directly with U-BOB's order while U-ANN is signed in. The refusal alert
// shows and nothing is pushed.
TEST_F(OrdersMainTest, AnotherUsersOrderIsRefusedWithoutTheRights) {
    addOrder("O-2", "Bar stool", "U-BOB", 800);
    open("U-ANN");
    main->loadOrder(std::string("O-2"));
    EXPECT_EQ(alertText(), "Alert / Unable to work on an order opened by somebody else. If you need to work on it, "
                           "have the manager transfer it to you");
    EXPECT_EQ(openedOrder(), nullptr);
}

// The only batch is closed, so Add alerts with a lone OK. After an open batch B2 is added and
// saved, the same tap pushes a new quick sale with no id and no table.
TEST_F(OrdersMainTest, QuickSaleNeedsAnOpenStoreAndBothRights) {
    batch->setValue("closedOn", Date::now());
    open("U-ANN");
    h.tap(SystemItem::Add);
    EXPECT_EQ(alertText(), "Alert / Store is currently closed. A manager must open the store before taking orders.");
    EXPECT_EQ(h.frontAlert().buttonTitles(), std::vector<std::string>{"OK"}); // nothing left to cancel
    snap("orders_store_closed_phone");
    h.clickAlert("OK");
    EXPECT_EQ(openedOrder(), nullptr);

    store.addStoreBatch("B2", Date::now(), std::nullopt);
    store.save();
    h.tap(SystemItem::Add);
    ASSERT_NE(openedOrder(), nullptr) << alertText();
    EXPECT_FALSE(openedOrder()->remoteId);
    EXPECT_FALSE(openedOrder()->areaLocationId);
    EXPECT_TRUE(openedOrder()->quickSale);
}

// The store is open here, so refusing Add comes from U-BOB's rights, not from the store check the
// previous test shows.
TEST_F(OrdersMainTest, QuickSaleWithoutTheRightIsRefused) {
    open("U-BOB");
    h.tap(SystemItem::Add);
    EXPECT_EQ(alertText(), "Alert / You do not have the required access");
    EXPECT_EQ(openedOrder(), nullptr);
}

// Lite mode with an OrderHandler built on the shared store and a loopback address. Re-Open queues
// on this handler, and the test reads that through pendingCount.
class LiteOrdersMainTest : public OrdersMainTest {
protected:
    LiteOrdersMainTest() {
        setParam("TAVLO_LITE", "YES");
        // IDBroker is set up on the fixture context before the handler is made from the shared
        // store.
        IDBroker::initWithMOC(store.context());
        handler = OrderHandler::getInstance(DBHelper::sharedStore(), "http://127.0.0.1:9", 600, true);
    }
    // The order, closed a minute ago in the open batch, is the only row on Closed. Tapping it must
    // offer Cancel, Re-Open and Re-Print; an ASSERT here stops only this helper.
    void showClosed(const std::string& remoteId) {
        addOrder(remoteId, "Paid table", "U-ANN", 2500)->setValue("closed", Date::now().addingSeconds(-60));
        open("U-ANN");
        h.pickSegment(*main->segmentedControl(), "Closed");
        ASSERT_EQ(rows(), (std::vector<Row>{{"Paid table", "Ann Marie Lee", "$25.00"}}));
        h.tapRow(table(), {0, 0});
        ASSERT_EQ(alertText(), "Confirmation / What would you like to do with this order?");
        EXPECT_EQ(h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Re-Open", "Re-Print"}));
    }
    std::shared_ptr<OrderHandler> handler;
};

// Re-Open adds exactly one item to the handler's queue and clears the order's closed date in the
// store. It also pushes the order by its id as a non-quick sale.
TEST_F(LiteOrdersMainTest, ReOpenOfAClosedOrderReopensQueuesAndOpensIt) {
    showClosed("O-7");
    snap("orders_closed_confirmation_phone", true);
    long queued = handler->pendingCount();
    h.clickAlert("Re-Open");

    EXPECT_EQ(alertText(), "Confirmation / Order was reopened");
    snap("orders_reopened_phone");
    EXPECT_EQ(handler->pendingCount(), queued + 1);
    EXPECT_TRUE(store->fetchFirst("Order", "remoteId == %@", std::string("O-7"))->isNil("closed"));
    ASSERT_NE(openedOrder(), nullptr);
    EXPECT_EQ(openedOrder()->remoteId, "O-7");
    EXPECT_FALSE(openedOrder()->quickSale);
}

// Without RE_OPEN_ORDER the choice is still offered, but it answers with an Error alert and opens
// nothing.
TEST_F(LiteOrdersMainTest, ReOpenWithoutTheRightIsRefused) {
    store.row("User", "userId", "U-ANN")->removeFrom("permissions", store.addPermission("RE_OPEN_ORDER"));
    showClosed("O-7");
    h.clickAlert("Re-Open");
    EXPECT_EQ(alertText(), "Error / You do not have the required access");
    EXPECT_EQ(openedOrder(), nullptr);
}

// In lite mode the receipt goes through the session's printer stream, which is opened first and
// closed last. No alert shows and no order is pushed.
TEST_F(LiteOrdersMainTest, RePrintPrintsTheReceiptOnTheReceiptPrinter) {
    showClosed("O-8");
    h.clickAlert("Re-Print");
    EXPECT_FALSE(h.hasAlert()) << alertText();
    ASSERT_GE(printer->calls.size(), 2u);
    EXPECT_EQ(printer->calls.front(), "open");
    EXPECT_EQ(printer->calls.back(), "close");
    EXPECT_EQ(openedOrder(), nullptr);
}

// failWrites makes the stream refuse writes, so the alert explains and offers "Reprint". After
// writes are allowed again, that button prints once more, giving two "open" calls in all.
TEST_F(LiteOrdersMainTest, ARePrintThePrinterCutSaysWhyAndPrintsAgainFromTheAlert) {
    printer->failWrites = true;
    showClosed("O-8");
    h.clickAlert("Re-Print");
    EXPECT_EQ(alertText(), "Unable to print receipt / The printer did not take the whole receipt, verify printer is on "
                           "and has paper");
    printer->failWrites = false;
    h.clickAlert("Reprint");
    EXPECT_FALSE(h.hasAlert()) << alertText();
    EXPECT_EQ(std::count(printer->calls.begin(), printer->calls.end(), "open"), 2);
}

// The shared printer is reset before open(), so the session holds a null stream and Re-Print
// answers "No printer configured".
TEST_F(LiteOrdersMainTest, RePrintWithoutAPrinterSaysSo) {
    printer.reset();
    showClosed("O-8");
    h.clickAlert("Re-Print");
    EXPECT_EQ(alertText(), "Error / No printer configured");
}

// The terminal has two drawers, so No Sale asks which one with an alert tagged kDrawerAlertTag.
// Cancel prints nothing and presents nothing.
TEST_F(LiteOrdersMainTest, NoSaleWithTwoDrawersAsksWhichAndWithoutTheRightAsksForAManager) {
    open("U-ANN");
    h.tap("No Sale");
    ASSERT_EQ(alertText(), "Select a drawer: / ");
    EXPECT_EQ(h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Till A", "Till B"}));
    EXPECT_EQ(h.frontAlert().tag(), OrdersMainController::kDrawerAlertTag);
    snap("orders_no_sale_drawers_phone", true);
    h.clickAlert("Cancel");
    EXPECT_TRUE(printer->calls.empty());
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    // Ann holds neither NO_SALE nor NO_SALE_WHEN_ASSIGNED: a manager authorises.
    store.row("User", "userId", "U-DAN")->setValue("number", "1004");
    store.save();
    h.tap("No Sale");
    h.clickAlert("Till A");
    // The prompt is presented over the navigation. If an alert showed instead, the cast yields
    // null and the ASSERT stops the test.
    auto* prompt = dynamic_cast<AuthenticateViewController*>(&h.visibleController());
    ASSERT_NE(prompt, nullptr) << alertText();
    EXPECT_EQ(prompt->title(), "No Sale");
    snap("orders_no_sale_authorise_phone");
    h.type(h.outlet<TextField>("textNumber"), "1004"); // Dan holds NO_SALE
    h.tap("Done");
    h.runUntilIdle();
    // After Done the prompt is dismissed and the drawer is opened through the printer stream,
    // between open and close.
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(printer->calls, (std::vector<std::string>{"open", "drawer 1", "close"}));
    ASSERT_EQ(ports.sender->noSales.size(), 1u);
    EXPECT_EQ(ports.sender->noSales[0].rowId, "D2");
}

// With NO_SALE_WHEN_ASSIGNED, U-ANN's own drawer, Till B, opens as drawer 2 without a manager
// prompt or anything presented.
TEST_F(LiteOrdersMainTest, NoSaleWhenAssignedOpensOnlyTheUsersOwnDrawer) {
    store.row("User", "userId", "U-ANN")->addTo("permissions", store.addPermission("NO_SALE_WHEN_ASSIGNED"));
    open("U-ANN");
    h.tap("No Sale");
    h.clickAlert("Till B"); // cashed in by Ann
    EXPECT_EQ(printer->calls, (std::vector<std::string>{"open", "drawer 2", "close"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// The terminal talks to the loopback store server: closed orders are re-opened and re-printed
// from the server's copy.
class GatewayOrdersMainTest : public OrdersMainTest {
protected:
    // The defaults get the same store id and password the server is constructed with. The gateway
    // and the handler both point at the server's url, and the handler gets false where the lite
    // fixture passes true.
    explicit GatewayOrdersMainTest(DeviceIdiom idiom = DeviceIdiom::Phone) : OrdersMainTest(idiom) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        server.start();
        CommHelper::setGateway(server.url());
        IDBroker::initWithMOC(store.context());
        handler = OrderHandler::getInstance(DBHelper::sharedStore(), server.url(), 600, false);
    }
    // This runs before OrdersMainTest's destructor. The server is stopped and the gateway cleared
    // before the harness drains its queued work and the handler is released.
    ~GatewayOrdersMainTest() override {
        server.stop();
        CommHelper::setGateway(std::nullopt);
    }
    // An order of U-ANN, closed a minute ago and saved at once. The server knows it only after a
    // test sends it with handler->sendOrder.
    ManagedObjectPtr closedOrder(const std::string& remoteId) {
        ManagedObjectPtr row = addOrder(remoteId, "Paid table", "U-ANN", 2500);
        row->setValue("closed", Date::now().addingSeconds(-60));
        store.save();
        return row;
    }
    // The order is asked of the server and sent to it beside the window's loop: the loop runs
    // until the answer is in.
    void chooseOnClosedRow(const std::string& button) {
        open("U-ANN");
        h.pickSegment(*main->segmentedControl(), "Closed");
        h.tapRow(table(), {0, 0});
        h.clickAlert(button);
        ASSERT_TRUE(test::runUntilAnswered(h));
    }

    // The order as the order screen asks the gateway for it (and keeps it); null when none came.
    std::shared_ptr<Order> fetchOrder(const std::string& remoteId) {
        std::shared_ptr<Order> fetched;
        Error fetchError;
        auto asker = std::make_shared<int>(0);
        GatewaySend::fetchOrder(remoteId, std::string("U-ANN"), server.url(), store.context().get(), asker,
                                [&](std::shared_ptr<Order> order, const Error& error) {
                                    // A null order would leave fetched null and the wait would run
                                    // to its limit. Storing Order(nullptr) ends the wait, and the
                                    // error check below then decides what is returned.
                                    fetched = order ? order : std::make_shared<Order>(nullptr);
                                    fetchError = error;
                                });
        EXPECT_TRUE(test::runUntil(h, [&] { return fetched != nullptr; }));
        EXPECT_FALSE(fetchError.isSet()) << fetchError.localizedDescription();
        return fetchError.isSet() ? nullptr : fetched;
    }

    // Re-Open and Re-Print ask the server for the order and send it beside the window's loop: while
    // the server holds the answer to either, the list counts the wait, and the same choice again
    // asks nothing; the order is reopened, or its receipt printed by the server, once it answered.
    void expectReOpenAndRePrintWaitedFor(const std::string& device) {
        struct Case {
            const char* button;
            const char* held;
            const char* order;
        };
        // Each button is paired with each request the server can hold: getOrder, the read, and
        // customerOrder, the send that the count below checks.
        const std::vector<Case> cases = {
            {"Re-Open", "getOrder", "O-11"},
            {"Re-Open", "customerOrder", "O-12"},
            {"Re-Print", "getOrder", "O-13"},
            {"Re-Print", "customerOrder", "O-14"},
        };
        // All four orders are sent before any is chosen. Each is named "Paid O-1x", so choose
        // finds its row by name whatever the list order.
        for (const Case& c : cases) {
            ManagedObjectPtr row = closedOrder(c.order);
            row->setValue("name", std::string("Paid ") + c.order);
            store.save();
            Order copy(*row, store.context().get());
            ASSERT_TRUE(handler->sendOrder(copy, std::string("U-ANN"), store.context().get(), nullptr));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.button) + " with " + c.held + " held");
            open("U-ANN");
            h.pickSegment(*main->segmentedControl(), "Closed");
            // Used both as the first choice and as the repeat while the answer is held. Its ASSERT
            // leaves only the lambda.
            auto choose = [&] {
                const std::vector<Row> shown = rows();
                const auto at = std::find_if(shown.begin(), shown.end(),
                                             [&](const Row& r) { return r.name == std::string("Paid ") + c.order; });
                ASSERT_NE(at, shown.end());
                h.tapRow(table(), {0, static_cast<int>(at - shown.begin())});
                h.clickAlert(c.button);
            };
            const size_t sent = server.requestCount("customerOrder");
            // Only the getOrder cases pass a golden name, for example
            // "orders_closed_Re-Open_waits_phone"; the customerOrder cases pass an empty one.
            test::expectWaitCountedWhileHeld(h, server,
                                             {c.held, "the store server", choose, choose,
                                              c.held == std::string("getOrder")
                                                  ? "orders_closed_" + std::string(c.button) + "_waits_" + device
                                                  : ""});
            // choose ran twice, yet exactly one customerOrder request reached the server.
            EXPECT_EQ(server.requestCount("customerOrder"), sent + 1) << "sent once";
            if (c.button == std::string("Re-Open")) {
                EXPECT_EQ(alertText(), "Confirmation / Order was reopened");
                // Only the phone run checks that the reopened order is pushed by its id.
                if (device == "phone") {
                    ASSERT_NE(openedOrder(), nullptr);
                    EXPECT_EQ(openedOrder()->remoteId, c.order);
                }
                // The server's stored copy of the order must now carry closed false.
                EXPECT_NE(server.order(c.order).value_or("").find("<closed>false</closed>"), std::string::npos)
                    << server.order(c.order).value_or("");
            } else {
                EXPECT_FALSE(h.hasAlert()) << alertText();
                // With no alert, the last request's body must name the terminal's receipt printer,
                // so the server does the printing.
                EXPECT_NE(server.requests().back().body.find("receipt.local:9100"), std::string::npos)
                    << server.requests().back().body;
            }
            while (h.hasAlert()) h.clickAlert(0);
        }
    }

    storesim::StoreServer server{{"1", "secret", 5}};
    std::shared_ptr<OrderHandler> handler;
};

TEST_F(GatewayOrdersMainTest, ReOpenAndRePrintAreWaitedForWhileTheListCounts) {
    expectReOpenAndRePrintWaitedFor("phone");
}

class PadGatewayOrdersMainTest : public GatewayOrdersMainTest {
protected:
    PadGatewayOrdersMainTest() : GatewayOrdersMainTest(DeviceIdiom::Tablet) {}
};

TEST_F(PadGatewayOrdersMainTest, ReOpenAndRePrintAreWaitedForWhileTheListCounts) {
    expectReOpenAndRePrintWaitedFor("pad");
}

// A table without orders on the terminal is asked of the server beside the window's loop, picked
// on the table layout (the wait then over the layout) or from the tables: while the server holds
// its answer the screen in sight counts the wait, the same table again asks nothing, and the
// server's order at the table opens once the answer came.
TEST_F(GatewayOrdersMainTest, ATableWithoutOrdersHereIsAskedOfTheServerWhileTheScreenCounts) {
    InterfaceRegistry::shared().addController(kTableLayoutInterface,
                                              [] { return std::make_shared<TableLayoutStandIn>(); });
    // The order at L5 is sent to the server and then deleted locally. The terminal therefore has
    // no order at the table and must ask with getOrders.
    ManagedObjectPtr table = addTable("L5", "Table 5", "A1");
    ManagedObjectPtr row = addOrder("O-40", "Corner booth", "U-ANN", 100);
    row->setToOne("areaLocation", table);
    store.save();
    Order copy(*row, store.context().get());
    ASSERT_TRUE(handler->sendOrder(copy, std::string("U-ANN"), store.context().get(), nullptr));
    store->deleteObject(row);
    store.save();
    // Runs twice: once picking through the layout's selected callback, once through loadOrderAt.
    // Each pass opens the screen afresh.
    for (bool onLayout : {true, false}) {
        SCOPED_TRACE(onLayout ? "on the table layout" : "from the tables");
        open("U-ANN");
        TableLayoutStandIn* layout = nullptr;
        NavigationController* presented = nullptr;
        if (onLayout) {
            main->showTableLayout(false);
            h.runUntilIdle();
            presented = dynamic_cast<NavigationController*>(nav->presentedViewController());
            ASSERT_NE(presented, nullptr) << alertText();
            layout = dynamic_cast<TableLayoutStandIn*>(presented->topViewController());
            ASSERT_NE(layout, nullptr);
        }
        bool overLayout = false;
        auto pick = [&] {
            if (layout) layout->selected(table);
            else main->loadOrderAt("L5");
        };
        // Right after picking, it checks whether the activity overlay lies inside the presented
        // layout's view. On the second pass presented is null, so overLayout stays false.
        auto pickAndLook = [&] {
            pick();
            std::shared_ptr<View> overlay = ActivityIndicator::overlay();
            overLayout = presented && overlay && overlay->isDescendantOf(*presented->view());
        };
        const size_t asked = server.requestCount("getOrders");
        test::expectWaitCountedWhileHeld(
            h, server,
            {"getOrders", "the store server", pickAndLook, pick, onLayout ? "table_orders_wait_on_layout_phone" : ""});
        EXPECT_EQ(overLayout, onLayout) << "the wait covers what is in sight";
        // The repeated pick while the answer was held sent no second request.
        EXPECT_EQ(server.requestCount("getOrders"), asked + 1) << "asked once";
        ASSERT_NE(openedOrder(), nullptr) << alertText();
        EXPECT_EQ(openedOrder()->remoteId, "O-40");
        EXPECT_EQ(openedOrder()->areaLocationId, "L5");
    }
}

// A server that does not answer Re-Open or Re-Print in the time allowed is said so in the
// person's words, and the list is free again.
TEST_F(GatewayOrdersMainTest, ReOpenAndRePrintWithoutAnAnswerSaySoInThePersonsWords) {
    // With this parameter saved, each held getOrder must end in the alert paired with its button
    // within runUntilAnswered's wait.
    setParam("TS_SOCKET_CONNECT_TIMEOUT", "2000");
    ManagedObjectPtr row = closedOrder("O-15");
    Order copy(*row, store.context().get());
    ASSERT_TRUE(handler->sendOrder(copy, std::string("U-ANN"), store.context().get(), nullptr));
    for (auto [button, told] : {std::pair{"Re-Open", "Error / Unable to reopen (The store server did not answer)"},
                                std::pair{"Re-Print", "Error / The store server did not answer"}}) {
        SCOPED_TRACE(button);
        // Hangs one getOrder per pass, so each button meets an unanswered read.
        server.setFault("getOrder", storesim::Fault::Hang, 1);
        chooseOnClosedRow(button);
        EXPECT_EQ(alertText(), told);
        h.clickAlert("OK");
        EXPECT_FALSE(ActivityIndicator::overlay());
        EXPECT_EQ(openedOrder(), nullptr);
    }
    // After both passes the local order is still closed.
    EXPECT_FALSE(store->fetchFirst("Order", "remoteId == %@", std::string("O-15"))->isNil("closed"));
}

// O-7 was never sent, so the server lacks it. Re-Open fails with "Order not found", nothing is
// pushed, and the local order stays closed.
TEST_F(GatewayOrdersMainTest, ReOpenOfAnOrderTheServerNoLongerHasFails) {
    closedOrder("O-7");
    chooseOnClosedRow("Re-Open");
    EXPECT_EQ(alertText(), "Error / Unable to reopen (Order not found, must have been closed)");
    EXPECT_EQ(openedOrder(), nullptr);
    EXPECT_FALSE(store->fetchFirst("Order", "remoteId == %@", std::string("O-7"))->isNil("closed"));
    snap("orders_reopen_failed_phone");
}

// The server's copy of an order says nothing of when its payments were taken: a reopened order's
// payments keep the times the terminal knows, as stored and as the reopened order holds them.
TEST_F(GatewayOrdersMainTest, ReOpenKeepsTheTimesThePaymentsWereTaken) {
    // Three minutes back with fractions dropped, so stored and fetched times compare equal as
    // doubles.
    const Date taken = Date::now().addingSeconds(-180).wholeSecondsDate();
    {
        Order paid(*closedOrder("O-9"), store.context().get());
        Session cashier(store.context().get());
        ASSERT_TRUE(cashier.authenticate("U-ANN"));
        std::shared_ptr<Payment> cash =
            Payment::initWithSession(cashier, std::nullopt, paid.name(), Payment::kCash, 2500, 0, 0, 0, 0, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, nullptr);
        paid.addPayment(cash);
        ASSERT_TRUE(handler->sendOrder(paid, std::string("U-ANN"), store.context().get(), nullptr));
    }
    // Taken a few minutes ago.
    ASSERT_EQ(store->fetchAll("Payment").size(), 1u);
    // The time is moved back after the send, so a later equal time can only come from the
    // terminal's row.
    store->fetchAll("Payment").front()->setValue("created", taken);
    store.save();
    auto storedTimes = [this] {
        std::vector<double> times;
        for (const ManagedObjectPtr& row : store->fetchAll("Payment"))
            times.push_back(row->date("created").value_or(Date()).timeIntervalSince1970());
        return times;
    };
    ASSERT_EQ(storedTimes(), std::vector<double>{taken.timeIntervalSince1970()});

    chooseOnClosedRow("Re-Open");
    EXPECT_EQ(alertText(), "Confirmation / Order was reopened");
    EXPECT_EQ(storedTimes(), std::vector<double>{taken.timeIntervalSince1970()});
    // The open list, refreshed, holds the server's summaries in place of the orders it had.
    h.clickAlert("Ok");
    h.tapBack(); // from the order screen
    // The closed list's own refresh, asked when it was shown, may answer after the open list's:
    // both answers are in before the order is read again.
    h.pickSegment(*main->segmentedControl(), "Open");
    // A refresh is asked, then the loop runs until none of the segmented lists is still
    // refreshing.
    main->refresh();
    ASSERT_TRUE(test::runUntil(h, [this] {
        const auto& lists = main->segmentedViewControllers();
        return std::none_of(lists.begin(), lists.end(), [](const auto& list) { return list->isRefreshing(); });
    }));
    // Read as the order screen reads it. The single payment must carry the taken time, and the
    // stored row must keep it too.
    std::shared_ptr<Order> fetched = fetchOrder("O-9");
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->payments().size(), 1u) << server.order("O-9").value_or("none");
    EXPECT_EQ(fetched->payments().front()->created().value_or(Date()).timeIntervalSince1970(),
              taken.timeIntervalSince1970());
    EXPECT_EQ(storedTimes(), std::vector<double>{taken.timeIntervalSince1970()});
}

// Paid a few minutes ago, closed, reopened, and the open list refreshed (its rows, the payment's
// with them, give way to the server's summaries) before the terminal stops. Started again on the
// same data, the terminal reads the order from the server as the order screen does: its payment
// shows the time it was taken, not the time of this reading. The first run is a process of its
// own, as a terminal that stops takes with it all it held in memory.
TEST_F(GatewayOrdersMainTest, AReopenedOrdersPaymentsKeepTheirTimesAfterARestart) {
    const Date taken = Date::now().addingSeconds(-180).wholeSecondsDate();
    // The fast style forks the child without re-running the test. The block ends with _Exit,
    // skipping destructors, and the code is 0 only if nothing in the child failed.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            {
                Order paid(*closedOrder("O-11"), store.context().get());
                Session cashier(store.context().get());
                EXPECT_TRUE(cashier.authenticate("U-ANN"));
                paid.addPayment(Payment::initWithSession(cashier, std::nullopt, paid.name(), Payment::kCash, 2500, 0, 0,
                                                         0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         nullptr));
                EXPECT_TRUE(handler->sendOrder(paid, std::string("U-ANN"), store.context().get(), nullptr));
            }
            store->fetchAll("Payment").front()->setValue("created", taken);
            store.save();
            chooseOnClosedRow("Re-Open");
            EXPECT_EQ(alertText(), "Confirmation / Order was reopened");
            h.clickAlert("Ok");
            h.tapBack();
            h.pickSegment(*main->segmentedControl(), "Open");
            main->refresh();
            EXPECT_TRUE(test::runUntil(h, [this] {
                const auto& lists = main->segmentedViewControllers();
                return std::none_of(lists.begin(), lists.end(), [](const auto& list) { return list->isRefreshing(); });
            }));
            EXPECT_TRUE(store->fetchAll("Payment").empty()) << "the payment's row went with its order";
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");

    // The parent never ran the block, so it reopens the store to read what the child left on disk.
    store.reopen();
    std::shared_ptr<Order> fetched = fetchOrder("O-11");
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->payments().size(), 1u) << server.order("O-11").value_or("none");
    EXPECT_EQ(fetched->payments().front()->created().value_or(Date()).timeIntervalSince1970(),
              taken.timeIntervalSince1970());
    // The payment list shows the stored row's time.
    ASSERT_EQ(store->fetchAll("Payment").size(), 1u);
    EXPECT_EQ(store->fetchAll("Payment").front()->date("created").value_or(Date()).timeIntervalSince1970(),
              taken.timeIntervalSince1970());
}

// The order is sent first so the server holds it. Re-Print then sends one more customerOrder.
TEST_F(GatewayOrdersMainTest, RePrintHasTheServerPrintTheReceiptOnTheTerminalsPrinter) {
    ManagedObjectPtr row = closedOrder("O-8");
    Order copy(*row, store.context().get());
    ASSERT_TRUE(handler->sendOrder(copy, std::string("U-ANN"), store.context().get(), nullptr));
    size_t sent = server.requestCount("customerOrder");

    chooseOnClosedRow("Re-Print");
    EXPECT_FALSE(h.hasAlert()) << alertText();
    EXPECT_EQ(server.requestCount("customerOrder"), sent + 1);
    EXPECT_NE(server.requests().back().body.find("receipt.local:9100"), std::string::npos)
        << server.requests().back().body;
    // The recording printer must see nothing, because the printing happens on the server side.
    EXPECT_TRUE(printer->calls.empty()); // the server prints
}

// O-20 exists only on the server after the local delete. The open list starts empty and fills only
// from the server's reply.
TEST_F(GatewayOrdersMainTest, RefreshReplacesTheLocalOrdersWithTheServersAndReportsAFailure) {
    ManagedObjectPtr row = addOrder("O-20", "From the bar", "U-ANN", 900);
    store.save();
    Order copy(*row, store.context().get());
    ASSERT_TRUE(handler->sendOrder(copy, std::string("U-ANN"), store.context().get(), nullptr));
    store->deleteObject(row);
    store.save();
    open("U-ANN");
    ASSERT_TRUE(rows().empty());

    // The server is asked beside the main loop: the list reads its answer when it comes.
    auto answered = [this] {
        auto* list = dynamic_cast<OrdersOpenViewController*>(main->activeViewController());
        return list && !list->isRefreshing();
    };
    main->refresh();
    ASSERT_TRUE(test::runUntil(h, answered));
    EXPECT_FALSE(h.hasAlert()) << alertText();
    // The server's summary: an order without items totals nothing.
    EXPECT_EQ(rows(), (std::vector<Row>{{"From the bar", "Ann Marie Lee", "$0.00"}}));

    // One getOrders answers with an error element carrying this message, which shows as the
    // alert's message. The rows stay as they were.
    server.setFault("getOrders", storesim::Fault::ErrorElement, 1, std::string("Store is offline"));
    main->refresh();
    ASSERT_TRUE(test::runUntil(h, answered));
    EXPECT_EQ(alertText(), "Alert / Store is offline");
    h.clickAlert("Ok");
    EXPECT_EQ(rows().size(), 1u); // the list keeps what it had
}

// A store the server holds closed answers its orders all the same: the list shows them and says
// nothing.
TEST_F(GatewayOrdersMainTest, RefreshOfAClosedStoreShowsItsOrdersWithoutAnAlert) {
    // The reply marks the store closed and carries a single order summary.
    server.setCannedReply("getOrders", std::string("<tavloReply isOpen=\"false\"><orderSummary remoteId=\"O-30\">"
                                                   "<orderName>Last table</orderName><serverId>U-ANN</serverId>"
                                                   "</orderSummary></tavloReply>"));
    open("U-ANN");
    main->refresh();
    ASSERT_TRUE(test::runUntil(h, [this] {
        auto* list = dynamic_cast<OrdersOpenViewController*>(main->activeViewController());
        return list && !list->isRefreshing();
    }));
    EXPECT_FALSE(h.hasAlert()) << alertText();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().name, "Last table");
}

// The posting thread only schedules the re-read. The rows stay at one until runUntilIdle, then
// show two in name order, Booth ($7.00) before Window seat.
TEST_F(OrdersMainTest, OrdersChangePostedFromABackgroundThreadRefreshesTheListOnTheMainThread) {
    // Auto sync of orders is turned on before open(), so the open list reacts to
    // kOrdersChangeNotification.
    setParam("HH_SYNCH_ORDERS_AUTO", "YES");
    addOrder("O-1", "Window seat", "U-ANN", 1250);
    open("U-ANN");
    ASSERT_EQ(rows().size(), 1u);

    addOrder("O-2", "Booth", "U-ANN", 700);
    store.save();
    std::thread poster([] { NotificationCenter::defaultCenter().post(OrderHandler::kOrdersChangeNotification); });
    poster.join();
    EXPECT_EQ(rows().size(), 1u) << "the re-read waits for the main thread";
    h.runUntilIdle();
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"Booth", "Ann Marie Lee", "$7.00"}, {"Window seat", "Ann Marie Lee", "$12.50"}}));
    snap("orders_change_phone");

    // Out of view, the list no longer listens.
    h.pickSegment(*main->segmentedControl(), "Closed");
    addOrder("O-3", "Late", "U-ANN", 100);
    store.save();
    NotificationCenter::defaultCenter().post(OrderHandler::kOrdersChangeNotification);
    h.runUntilIdle();
    // The open list is off screen, so it is read through segmentedViewControllers. Two rows means
    // it ignored the notification for O-3.
    OrdersOpenViewController& open = *main->segmentedViewControllers().front();
    EXPECT_EQ(open.tableView().dataSource()->numberOfRows(open.tableView(), 0), 2);
}

// The open list reads what it shows as stored while the context has nothing unsaved, and through
// the context's objects while it has: an unsaved rename, new order, delete or server's name shows
// on the next re-read, and a saved delete leaves the list.
TEST_F(OrdersMainTest, TheOpenListShowsTheContextsUnsavedChangesAndNoDeletedOrder) {
    addOrder("O-1", "Window seat", "U-ANN", 1250);
    addOrder("O-2", "Booth", "U-ANN", 700);
    addOrder("O-3", "Corner", "U-BOB", 300);
    // U-BOB sees all three orders, in name order.
    open("U-BOB");
    OrdersOpenViewController& open = *main->segmentedViewControllers().front();
    ASSERT_EQ(rows(), (std::vector<Row>{{"Booth", "Ann Marie Lee", "$7.00"},
                                        {"Corner", "Bob", "$3.00"},
                                        {"Window seat", "Ann Marie Lee", "$12.50"}}));

    // All four changes are left unsaved. After the re-read, O-2 is gone, O-1 reads Arbor by "Ann",
    // and Deck joins: three rows in name order.
    store.row("Order", "remoteId", "O-1")->setValue("name", "Arbor");
    store->deleteObject(store.row("Order", "remoteId", "O-2"));
    addOrder("O-4", "Deck", "U-BOB", 150);
    store.row("User", "userId", "U-ANN")->setValue("name", "Ann");
    open.refreshData();
    h.runUntilIdle();
    const std::vector<Row> changed{{"Arbor", "Ann", "$12.50"}, {"Corner", "Bob", "$3.00"}, {"Deck", "Bob", "$1.50"}};
    EXPECT_EQ(rows(), changed);
    // Arbor is U-ANN's and grey to U-BOB. Deck is his own and black.
    EXPECT_EQ(label(*table().cellForRow({0, 0}), OrdersOpenViewController::kNameTag)->textColor(), Color::lightGray());
    EXPECT_EQ(label(*table().cellForRow({0, 2}), OrdersOpenViewController::kNameTag)->textColor(), Color::black());

    // Saving leaves the rows unchanged. Deleting O-3 and saving then drops Corner.
    store.save();
    open.refreshData();
    h.runUntilIdle();
    EXPECT_EQ(rows(), changed);
    store->deleteObject(store.row("Order", "remoteId", "O-3"));
    store.save();
    open.refreshData();
    h.runUntilIdle();
    EXPECT_EQ(rows(), (std::vector<Row>{{"Arbor", "Ann", "$12.50"}, {"Deck", "Bob", "$1.50"}}));
}

class TablesTest : public LiteOrdersMainTest {
protected:
    // L1 is empty, L2 holds U-BOB's order, L3 three of U-ANN's, and L4 has no seats. Two orders
    // sit at no table, one for each user.
    TablesTest() {
        setParam("MODULE_TABLE_LAYOUT", "YES");
        addTable("L1", "Table 1", "A1");
        addOrder("O-1", "Smith party", "U-BOB", 4200)->setToOne("areaLocation", addTable("L2", "Table 2", "A1"));
        ManagedObjectPtr three = addTable("L3", "Table 3", "A1");
        // Added in reverse id order. Still, L3's row shows "Guest O-2" and the picker lists O-2,
        // O-3, O-4 in name order.
        for (const char* id : {"O-4", "O-3", "O-2"})
            addOrder(id, std::string("Guest ") + id, "U-ANN", 1000)->setToOne("areaLocation", three);
        addTable("L4", "Bar end", "A2", 0); // no seats: not a table
        addOrder("O-9", "Quick coffee", "U-ANN", 350);
        addOrder("O-10", "Bob's coffee", "U-BOB", 350);
    }
    // With the module in lite mode, the second segment is titled "Tables" instead of "Closed".
    void showTables() {
        open("U-ANN");
        EXPECT_EQ(main->segmentedControl()->titleForSegment(1), "Tables"); // lite
        h.pickSegment(*main->segmentedControl(), "Tables");
    }
};

// The first section holds the three seated tables in sort order. L3 shows its first order by name
// with "(3 orders)" as its total, and OTHER lists only U-ANN's own order at no table.
TEST_F(TablesTest, TablesShowTheirOrdersAndOtherHoldsTheQuickSales) {
    showTables();
    TableView& list = table();
    ASSERT_EQ(list.dataSource()->numberOfSections(list), 2);
    EXPECT_EQ(list.dataSource()->titleForHeader(list, 0), "Dining");
    EXPECT_EQ(list.dataSource()->titleForHeader(list, 1), "OTHER");
    EXPECT_EQ(list.dataSource()->sectionIndexTitles(list), (std::vector<std::string>{"Dining", "OTHER"}));
    EXPECT_EQ(rows(0), (std::vector<Row>{
                           {"Table 1", "", ""}, {"Smith party", "Bob", "$42.00"}, {"Guest O-2", "", "(3 orders)"}}));
    EXPECT_EQ(label(*list.cellForRow({0, 1}), OrdersOpenViewController::kNameTag)->textColor(), Color::lightGray());
    EXPECT_EQ(rows(1), (std::vector<Row>{{"Quick coffee", "Ann Marie Lee", "$3.50"}})); // only her own
    snap("orders_tables_phone", true);
}

// Cancel on the picker opens nothing. Choosing a title opens that order with its table's id.
TEST_F(TablesTest, TheMultipleOrdersPickerAnswersWithTheChosenOrderAndIgnoresCancel) {
    showTables();
    h.tapRow(table(), {0, 2});
    ASSERT_EQ(alertText(), "Multiple Orders / Select an order:");
    EXPECT_EQ(h.frontAlert().buttonTitles(),
              (std::vector<std::string>{"Cancel", "Guest O-2", "Guest O-3", "Guest O-4"}));
    snap("orders_multiple_orders_phone", true);
    h.clickAlert("Cancel");
    EXPECT_EQ(openedOrder(), nullptr);

    h.tapRow(table(), {0, 2});
    h.clickAlert("Guest O-3");
    ASSERT_NE(openedOrder(), nullptr);
    EXPECT_EQ(openedOrder()->remoteId, "O-3");
    EXPECT_EQ(openedOrder()->areaLocationId, "L3");
}

// U-BOB's order at L2 is refused. The empty L1 opens a new order with no id at L1, and OTHER's row
// opens O-9.
TEST_F(TablesTest, TableRowsOpenTheirOrderANewOneOrRefuse) {
    showTables();
    h.tapRow(table(), {0, 1}); // Bob's order: Ann may not work on it
    EXPECT_EQ(alertText(), "Alert / Unable to work on an order opened by somebody else. If you need to work on it, "
                           "have the manager transfer it to you");
    h.clickAlert("Ok");

    h.tapRow(table(), {0, 0}); // empty table: a new order there
    ASSERT_NE(openedOrder(), nullptr) << alertText();
    EXPECT_FALSE(openedOrder()->remoteId);
    EXPECT_EQ(openedOrder()->areaLocationId, "L1");
    nav->pop(false);
    h.runUntilIdle();

    h.tapRow(table(), {1, 0}); // OTHER
    ASSERT_NE(openedOrder(), nullptr);
    EXPECT_EQ(openedOrder()->remoteId, "O-9");
}

TEST_F(TablesTest, TheLayoutIsPresentedFullScreenAndHandsItsTablesBack) {
    InterfaceRegistry::shared().addController(kTableLayoutInterface,
                                              [] { return std::make_shared<TableLayoutStandIn>(); });
    showTables();
    main->showTableLayout(false);
    auto* navigation = dynamic_cast<NavigationController*>(nav->presentedViewController());
    ASSERT_NE(navigation, nullptr) << alertText();
    auto* layout = dynamic_cast<TableLayoutStandIn*>(navigation->topViewController());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(navigation->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
    EXPECT_EQ(layout->session, session);
    EXPECT_FALSE(layout->updateOnAppear);
    // showLayout stays true while the layout is presented.
    EXPECT_TRUE(main->showLayout());

    // "Orders" goes back to the lists.
    layout->orders();
    h.runUntilIdle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_FALSE(main->showLayout());

    // A table with one order of Ann's opens it and closes the layout, which stays the way back.
    main->showTableLayout(true);
    layout = dynamic_cast<TableLayoutStandIn*>(
        dynamic_cast<NavigationController*>(nav->presentedViewController())->topViewController());
    ASSERT_NE(layout, nullptr);
    ManagedObjectPtr table = store.row("AreaLocation", "areaLocationId", "L1");
    addOrder("O-30", "Corner booth", "U-ANN", 100)->setToOne("areaLocation", table);
    store.save();
    // A table with one order of U-ANN's opens it and dismisses the layout, while showLayout stays
    // true.
    layout->selected(table);
    h.runUntilIdle();
    ASSERT_NE(openedOrder(), nullptr) << alertText();
    EXPECT_EQ(openedOrder()->remoteId, "O-30");
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(main->showLayout());
    // Asking for the layout while an order is pushed presents nothing.
    main->showTableLayout(false); // while the order is open
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(OrdersMainTest, TurningThePhoneToLandscapeShowsTheLayoutUnlessSetNotTo) {
    InterfaceRegistry::shared().addController(kTableLayoutInterface,
                                              [] { return std::make_shared<TableLayoutStandIn>(); });
    // Each pass opens afresh. On the second pass HH_LAYOUT_NO_AUTO_SHOW is saved, so landscape
    // presents nothing. showOrders dismisses a presented layout before the phone turns back.
    for (bool noAutoShow : {false, true}) {
        SCOPED_TRACE(noAutoShow ? "HH_LAYOUT_NO_AUTO_SHOW" : "default");
        if (noAutoShow) setParam("HH_LAYOUT_NO_AUTO_SHOW", "YES");
        open("U-ANN");
        h.rotate(DeviceOrientation::LandscapeLeft);
        h.runUntilIdle();
        auto* navigation = dynamic_cast<NavigationController*>(nav->presentedViewController());
        EXPECT_EQ(navigation && dynamic_cast<TableLayoutStandIn*>(navigation->topViewController()), !noAutoShow);
        if (navigation) main->showOrders();
        h.rotate(DeviceOrientation::Portrait);
        h.runUntilIdle();
    }
}

// With the batch closed, the layout request alerts with a single Ok and presents nothing.
TEST_F(OrdersMainTest, WithTheStoreClosedTheLayoutIsNotShown) {
    batch->setValue("closedOn", Date::now());
    open("U-ANN");
    main->showTableLayout(false);
    EXPECT_EQ(alertText(), "Alert / Store is currently closed. A manager must open the store before taking orders.");
    EXPECT_EQ(h.frontAlert().buttonTitles(), std::vector<std::string>{"Ok"});
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// Without NEW_ORDER, an empty table is refused with the access alert.
TEST_F(TablesTest, AnEmptyTableWithoutTheNewOrderRightIsRefused) {
    store.row("User", "userId", "U-ANN")->removeFrom("permissions", store.addPermission("NEW_ORDER"));
    showTables();
    h.tapRow(table(), {0, 0});
    EXPECT_EQ(alertText(), "Alert / You do not have the required access");
    EXPECT_EQ(openedOrder(), nullptr);
}

// The terminal is disabled after open(). Showing the Closed list raises the alert and invalidates
// the session.
TEST_F(OrdersMainTest, ADisabledTerminalSignsTheUserOutWhenTheListAppears) {
    open("U-ANN");
    store.row("Terminal", "terminalId", "T1")->setValue("disabled", true);
    store.save();
    h.pickSegment(*main->segmentedControl(), "Closed");
    EXPECT_EQ(alertText(), "Alert / Terminal has been disabled, contact support personnel to re-enable it");
    snap("orders_disabled_terminal_phone");
    EXPECT_FALSE(session->isValid());
}

// The Order table is renamed with sqlite directly, behind the context, so the closed list's read
// fails. After Ok, main is no longer on top, which is why it was opened pushed.
TEST_F(OrdersMainTest, AFailedReadSaysWhichRecordsAndLeavesTheLists) {
    addOrder("O-1", "Window seat", "U-ANN", 1250)->setValue("closed", Date::now());
    open("U-ANN", true);
    // The store loses its orders' table under the screen.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.context()->store()->path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE \"Order\" RENAME TO \"OrderGone\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    h.pickSegment(*main->segmentedControl(), "Closed");
    EXPECT_EQ(alertText(), "Error / Unable to read closed orders, contact technical support");
    snap("orders_read_failed_phone");
    h.clickAlert("Ok");
    EXPECT_NE(nav->topViewController(), main.get());
}

TEST_F(OrdersMainTest, TheToolbarFollowsLiteModeAdminAndDrawers) {
    open("U-ANN"); // this terminal has drawers
    std::vector<std::string> titles;
    // An item without a title reads "?" and a space reads "_". The expected row has two untitled
    // items, three spaces and No Sale last.
    for (const auto& item : main->toolbarItems()) titles.push_back(item->title().value_or(item->isSpace() ? "_" : "?"));
    EXPECT_EQ(titles, (std::vector<std::string>{"?", "_", "?", "_", "_", "No Sale"}));
    EXPECT_EQ(main->navigationItem().leftBarButtonItem()->title(), "Logout");
    snap("orders_toolbar_phone");

    h.tap("Logout");
    EXPECT_FALSE(session->isValid());
}

class PadOrdersMainTest : public OrdersMainTest {
protected:
    PadOrdersMainTest() : OrdersMainTest(DeviceIdiom::Tablet) {}
};

TEST_F(PadOrdersMainTest, PortraitShowsTheWarning) {
    // Rotated before open(), so the screen first appears in portrait and shows the warning at
    // once.
    h.rotate(DeviceOrientation::Portrait);
    open("U-ANN");
    EXPECT_EQ(alertText(),
              "Alert / Application cannot run on portrait mode, make sure your tablet's orientation is not "
              "locked and restart Tavlo");
    snap("orders_pad_portrait");
}

} // namespace
} // namespace tavlo::screens
