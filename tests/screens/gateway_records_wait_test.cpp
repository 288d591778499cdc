// A terminal that is not its own till asks the store gateway (the loopback store server, which the
// store lists as its terminal "Back office") to open and close the store's day, to cash a drawer in
// and out, for the users not cashed out and to cash one out, for the administration's reports and
// to print one, to take a clock-in or clock-out and a customer. While the gateway holds its answer
// the window keeps running: the press comes back at once, the wait names the gateway and counts, a
// second press is answered at once and asks nothing more, and the answer lands on the screen once
// when the gateway gives it. A gateway that never answers is said so in the person's words. Phone
// and pad.
#include "AdminTerminal.h"
#include "HeldAnswer.h"
#include "LoginScreen.h"
#include "RunUntil.h"
#include "SignedInTerminal.h"
#include "StoreServer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/attendance/AttendanceViewController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/customers/CustomerScreens.h"
#include "screens/customers/CustomerViewController.h"
#include "screens/customers/LabelValueCellView.h"
#include "support/ui/Golden.h"
#include "sync/handlers/AppShell.h"
#include "sync/handlers/OrderHandler.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

// A press, or a turn of the window's loop, is answered within this while the gateway holds its
// answer; a screen that waited for the gateway on the window's thread takes seconds.
constexpr double kAnsweredWithinMs = 500;
constexpr int kStore = 0;   // the administration screen's store day
constexpr int kCash = 1;    // its Cash Management
constexpr int kReports = 2; // and its reports

double millisecondsOf(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const char* idiomName(DeviceIdiom idiom) { return idiom == DeviceIdiom::Phone ? "phone" : "pad"; }

std::string alertOf(ui::test::Harness& h) {
    if (!h.hasAlert()) return "(no alert)";
    return h.frontAlert().title().value_or("") + " / " + h.frontAlert().message().value_or("");
}

using Scene = test::GatewayScene;

// ---- the administration screen: Ann signed in, her drawer "Till B" cashed in

class AdminScene : public Scene {
public:
    AdminScene(DeviceIdiom idiom, const std::vector<std::string>& rights, bool dayClosed = false) : t(false, idiom) {
        t.openDay(dayClosed);
        t.grant("U-ANN", rights);
        test::nameTheGateway(t.store, t.server.url());
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    // The row answers nothing and the bars are held while the gateway is asked.
    void pressRowAgain(int row, int section = kCash) {
        t.tapRow(section, row);
        EXPECT_FALSE(t.h.hasAlert()) << t.alertText();
        EXPECT_THROW(t.h.tap("Logout"), ui::test::HarnessError) << "the bar waits too";
    }
    // Nothing but the answer's alert (or none) is up, and the wait is down.
    bool answered(const std::string& alert) { return !ActivityIndicator::overlay() && alertOf(t.h) == alert; }

    test::AdminTerminal t;
};

// Cash In's Save for "Till A".
class CashIn : public AdminScene {
public:
    explicit CashIn(DeviceIdiom idiom) : AdminScene(idiom, {"CASH_IN_CASH_DRAWER"}) {
        t.open();
        t.tapRow(kCash, 0);
        t.h.clickAlert("Yes");
        t.h.type(*t.h.visible<AmountViewController>().amountView(), "1234");
    }
    void press() override { t.h.tap("Save"); }
    void pressAgain() override { pressRowAgain(0); }
    bool landed() override { return answered("Confirmation / Cash drawer cashed in"); }
    void expectKeptOnce() override {
        EXPECT_EQ(t.store->fetch("CashInOut", "cashDrawer.cashDrawerId == %@", std::string("D2")).size(), 1u);
        EXPECT_EQ(t.cashRecord("D2")->int32("inAmount"), 1234);
    }
};

// Cash out of "Till B": the drawer opened for the count (the pre-cash-out), then the count saved.
class PreCashOut : public AdminScene {
public:
    explicit PreCashOut(DeviceIdiom idiom) : AdminScene(idiom, {"CASH_OUT_CASH_DRAWER"}) { t.open(); }
    void press() override {
        t.tapRow(kCash, 1);
        t.h.clickAlert("Yes");
    }
    void pressAgain() override { pressRowAgain(1); }
    bool landed() override {
        return !ActivityIndicator::overlay() && !t.h.hasAlert() && t.h.visibleController().title() == "Cash Out";
    }
};

class CashOut : public AdminScene {
public:
    explicit CashOut(DeviceIdiom idiom) : AdminScene(idiom, {"CASH_OUT_CASH_DRAWER"}) {
        t.open();
        t.tapRow(kCash, 1);
        t.h.clickAlert("Yes");
        EXPECT_TRUE(test::runUntilAnswered(t.h)) << "the drawer opened for the count";
        t.h.type(*t.h.visible<AmountViewController>().amountView(), "2000");
    }
    void press() override { t.h.tap("Save"); }
    void pressAgain() override { pressRowAgain(1); }
    bool landed() override { return answered("Confirmation / Cash drawer cashed out"); }
    void expectKeptOnce() override {
        ManagedObjectPtr record = t.cashRecord("D1");
        EXPECT_TRUE(record->date("outDate"));
        EXPECT_EQ(record->int32("outAmount"), 2000);
        EXPECT_EQ(record->int32("outCounts"), 1);
    }
};

// The users not cashed out yet, and Bob cashed out.
class UsersToCashOut : public AdminScene {
public:
    explicit UsersToCashOut(DeviceIdiom idiom) : AdminScene(idiom, {"CASH_OUT_OTHERS"}) {
        t.server.setUsersNotCashedOut({"U-BOB"});
        t.open();
    }
    void press() override { t.tapRow(kCash, 2); }
    void pressAgain() override { pressRowAgain(2); }
    bool landed() override { return answered("Confirmation / Who would you like to cash out?"); }
};

class UserCashOut : public UsersToCashOut {
public:
    explicit UserCashOut(DeviceIdiom idiom) : UsersToCashOut(idiom) {
        UsersToCashOut::press();
        EXPECT_TRUE(test::runUntil(t.h, [this] { return UsersToCashOut::landed(); }));
    }
    void press() override { t.h.clickAlert("Bob"); }
    bool landed() override { return answered("Confirmation / Bob was cashed out") && t.admin->offeredUsers().empty(); }
};

// Print on the sales status report, which the gateway prints on this terminal's printer.
class ReportPrint : public AdminScene {
public:
    explicit ReportPrint(DeviceIdiom idiom) : AdminScene(idiom, {"PRINT_SALES_STATUS_REPORT"}) {
        t.open();
        t.tapRow(kReports, 0);
        EXPECT_TRUE(test::runUntilAnswered(t.h)) << "the report came";
        viewer = &t.h.visible<ReportViewController>();
    }
    void press() override { t.h.tap("Print"); }
    void pressAgain() override {
        EXPECT_THROW(t.h.tap("Print"), ui::test::HarnessError) << "Print waits";
        EXPECT_THROW(t.h.tap("Back"), ui::test::HarnessError) << "so does Back";
        viewer->print(); // one that comes all the same asks nothing more
    }
    bool landed() override { return answered("(no alert)") && t.server.requestCount("print") == 1; }

    ReportViewController* viewer = nullptr;
};

// A report the gateway gives, shown in the viewer: the sales status, the day's sales and the
// report of the drawer "Till B" (Ann's open cash in), which the person chooses first.
class Report : public AdminScene {
public:
    Report(DeviceIdiom idiom, const char* right, int row, std::string title, const char* drawer = nullptr)
        : AdminScene(idiom, {right}), row_(row), title_(std::move(title)), drawer_(drawer) {
        t.server.setReport("getSalesStatus", {"--- SALES STATUS REPORT ---", "NET SALES TOTAL  $12.50"});
        t.server.setReport("getTotalSalesReport", {"--- CLOSE REPORT ---", "**** PREVIEW ONLY ****"});
        t.open();
    }
    void press() override {
        t.tapRow(kReports, row_);
        if (drawer_) t.h.clickAlert(drawer_);
    }
    void pressAgain() override { pressRowAgain(row_); }
    bool landed() override {
        return answered("(no alert)") && t.h.visibleController().title() == title_ &&
               !t.h.visible<ReportViewController>().lines().empty();
    }

private:
    int row_;
    std::string title_;
    const char* drawer_;
};

class SalesStatus : public Report {
public:
    explicit SalesStatus(DeviceIdiom idiom) : Report(idiom, "PRINT_SALES_STATUS_REPORT", 0, "Sales Status") {}
};

class TotalSales : public Report {
public:
    explicit TotalSales(DeviceIdiom idiom) : Report(idiom, "PRINT_DAILY_REPORT", 1, "Total Sales") {}
};

class DrawerReport : public Report {
public:
    explicit DrawerReport(DeviceIdiom idiom) : Report(idiom, "CASH_OUT_CASH_DRAWER_VIEW", 2, "Cash Drawer", "Till B") {}
};

// Open Store on a day closed yesterday, and Close Store on the day open, through the business day
// and the order handler, running, as the program has them.
class StoreDay : public AdminScene {
public:
    StoreDay(DeviceIdiom idiom, bool open) : AdminScene(idiom, {"CLOSE_STORE"}, open), open_(open) {
        BusinessDay::install(AppShell::businessDay());
        OrderHandler::getInstance()->start();
        t.open();
    }
    void press() override {
        t.tapRow(kStore, row());
        t.h.clickAlert("Yes");
    }
    void pressAgain() override {
        pressRowAgain(row(), kStore);
        if (!open_) { EXPECT_FALSE(OrderHandler::getInstance()->isRunning()) << "the handlers stand still meanwhile"; }
    }
    bool landed() override {
        return answered(open_ ? "Confirmation / Store was opened" : "Confirmation / Store was closed!");
    }
    void expectKeptOnce() override {
        std::vector<ManagedObjectPtr> open = t.store->fetch("StoreBatch", "closedOn == nil");
        EXPECT_EQ(open.size(), open_ ? 1u : 0u);
        if (open_ && !open.empty()) { EXPECT_FALSE(open.front()->isNil("synchedOn")) << "the gateway's day"; }
        EXPECT_EQ(t.session->isStoreOpen(), open_);
        EXPECT_TRUE(OrderHandler::getInstance()->isRunning()) << "the handlers go on";
    }

private:
    int row() const { return open_ ? 0 : 1; }
    bool open_;
};

class OpenStore : public StoreDay {
public:
    explicit OpenStore(DeviceIdiom idiom) : StoreDay(idiom, true) {}
};

class CloseStore : public StoreDay {
public:
    explicit CloseStore(DeviceIdiom idiom) : StoreDay(idiom, false) {}
};

// ---- the sign-in screen's time clock: Ann (1001) is on the clock, Bob (1002) is not

class Clock : public Scene {
public:
    Clock(DeviceIdiom idiom, std::string number, std::string button)
        : s({idiom, false, {{"MODULE_TIME_ATTENDANCE", "YES"}}}), number_(std::move(number)),
          button_(std::move(button)) {
        test::nameTheGateway(s.store, s.server.url());
        s.show();
        s.h.runUntilIdle();
    }
    ui::test::Harness& h() override { return s.h; }
    storesim::StoreServer& server() override { return s.server; }
    void press() override {
        s.h.type(*s.login->textNumber(), number_);
        s.h.tap(button_);
    }
    void pressAgain() override {
        s.h.tap(button_);
        s.h.tap("Login");
        EXPECT_FALSE(s.h.hasAlert()) << s.alertText();
    }
    // The shifts on the clock of the user.
    size_t openShifts(const std::string& userId) {
        return s.store->fetch("Attendance", "user.userId == %@ && end == nil", userId).size();
    }

    test::LoginScreen s;

private:
    std::string number_, button_;
};

class ClockIn : public Clock {
public:
    explicit ClockIn(DeviceIdiom idiom) : Clock(idiom, "1002", "Clock In") {}
    bool landed() override {
        return !ActivityIndicator::overlay() && s.alertText() == "Confirmation / User clocked in";
    }
    void expectKeptOnce() override {
        EXPECT_EQ(openShifts("U-BOB"), 1u);
        EXPECT_EQ(s.login->textNumber()->text(), "");
        EXPECT_EQ(s.openedScreen(), nullptr) << "nobody signed in";
    }
};

class ClockOut : public Clock {
public:
    explicit ClockOut(DeviceIdiom idiom) : Clock(idiom, "1001", "Clock Out") {
        s.store->fetchFirst("Attendance", "user.userId == %@", std::string("U-ANN"))
            ->setValue("remoteId", std::string("AT-Ann"));
        s.store.save();
    }
    bool landed() override {
        return !ActivityIndicator::overlay() && s.alertText() == "Confirmation / User clocked out";
    }
    void expectKeptOnce() override {
        EXPECT_EQ(openShifts("U-ANN"), 0u);
        EXPECT_EQ(s.openedScreen(), nullptr) << "nobody signed in";
    }
};

// ---- the employees on the clock: Ann clocks her own shift out

class AttendanceClockOut : public Scene {
public:
    explicit AttendanceClockOut(DeviceIdiom idiom) : t({idiom, false, {}}) {
        test::nameTheGateway(t.store, t.server.url());
        registerAttendanceView();
        screen = std::make_shared<AttendanceViewController>();
        screen->setSession(t.session);
        t.show(screen);
        t.h.runUntilIdle();
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    void press() override { t.h.swipeDelete(screen->tableView(), {0, 0}); }
    void pressAgain() override {
        t.h.swipeDelete(screen->tableView(), {0, 0});
        EXPECT_THROW(t.h.tap("Back"), ui::test::HarnessError) << "the bar waits";
    }
    bool landed() override {
        return !ActivityIndicator::overlay() && !t.h.hasAlert() && t.server.records("attendance").size() == 1;
    }

    test::SignedInTerminal t;
    std::shared_ptr<AttendanceViewController> screen;
};

// ---- a new customer's form: Done saves it

class CustomerSave : public Scene {
public:
    explicit CustomerSave(DeviceIdiom idiom) : t({idiom, false, {}}) {
        registerCustomerScreens();
        test::nameTheGateway(t.store, t.server.url());
        form = std::make_shared<CustomerViewController>();
        form->setSession(t.session.get());
        form->setObserver([this](const std::optional<Customer>& customer) { answers.push_back(customer); });
        t.show(form);
        t.h.runUntilIdle();
        t.h.type(t.h.viewWithTag<TextField>(CustomerViewController::kFirstNameTag), "mary");
        form->tableView().scrollToRow({0, 0});
        t.h.runUntilIdle();
        auto& mobile = dynamic_cast<LabelValueCellView&>(*form->tableView().cellForRow({0, 0}));
        t.h.type(*mobile.field(), "503-555-7777");
    }
    ui::test::Harness& h() override { return t.h; }
    storesim::StoreServer& server() override { return t.server; }
    void press() override { t.h.tap("Done"); }
    void pressAgain() override { EXPECT_THROW(t.h.tap("Done"), ui::test::HarnessError) << "Done waits"; }
    bool landed() override {
        return !ActivityIndicator::overlay() && !t.h.hasAlert() && !form->isEditing() && answers.size() == 1;
    }
    void expectKeptOnce() override {
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_EQ(t.server.records("customer").size(), 1u);
    }

    test::SignedInTerminal t;
    std::shared_ptr<CustomerViewController> form;
    std::vector<std::optional<Customer>> answers;
};

struct Exchange {
    const char* name;
    const char* request; // what the gateway is asked
    const char* picture; // the snapshots' name
    std::function<std::unique_ptr<Scene>(DeviceIdiom)> make;
};

template <typename Made> std::function<std::unique_ptr<Scene>(DeviceIdiom)> maker() {
    return [](DeviceIdiom idiom) { return std::make_unique<Made>(idiom); };
}

const std::vector<Exchange>& exchanges() {
    static const std::vector<Exchange> all = {
        {"Open Store", "open", "open_store", maker<OpenStore>()},
        {"Close Store", "close", "close_store", maker<CloseStore>()},
        {"Cash In's Save", "cashInCashDrawer", "cash_in", maker<CashIn>()},
        {"the drawer opened for a cash out", "preCashOutCashDrawer", "pre_cash_out", maker<PreCashOut>()},
        {"Cash Out's Save", "cashOutCashDrawer", "cash_out", maker<CashOut>()},
        {"the users to cash out", "getUsersNotCashedOut", "users", maker<UsersToCashOut>()},
        {"a user's cash out", "cashOutUser", "user_cash_out", maker<UserCashOut>()},
        {"the sales status report", "getSalesStatus", "sales_status", maker<SalesStatus>()},
        {"the total sales report", "getTotalSalesReport", "total_sales", maker<TotalSales>()},
        {"a drawer's report", "getCashInOutReport", "drawer_report", maker<DrawerReport>()},
        {"a report's Print", "print", "report_print", maker<ReportPrint>()},
        {"a clock in", "attendance", "clock_in", maker<ClockIn>()},
        {"a clock out", "attendance", "clock_out", maker<ClockOut>()},
        {"a clock out on the employees' list", "attendance", "attendance", maker<AttendanceClockOut>()},
        {"a customer's save", "customer", "customer", maker<CustomerSave>()},
    };
    return all;
}

void expectAnsweredBesideTheLoop(const Exchange& exchange, DeviceIdiom idiom) {
    std::unique_ptr<Scene> scene = exchange.make(idiom);
    ui::test::Harness& h = scene->h();
    storesim::StoreServer& server = scene->server();
    const size_t before = server.requestCount(exchange.request);
    server.setFault(exchange.request, Fault::HoldUntilReleased, 1);

    EXPECT_LT(millisecondsOf([&] { scene->press(); }), kAnsweredWithinMs) << "the press comes back at once";
    ASSERT_TRUE(test::runUntil(h, [&] { return server.heldCount() == 1; })) << "the gateway was asked";
    const int waited = test::waitedFor("Back office");
    EXPECT_GE(waited, 0) << "the wait names the gateway by the store's name for it";
    h.advance(2);
    EXPECT_EQ(test::waitedFor("Back office"), waited + 2) << "and counts";
    bool turned = false;
    RunLoop::main().perform([&turned] { turned = true; });
    EXPECT_LT(millisecondsOf([&] { EXPECT_TRUE(test::runUntil(h, [&] { return turned; })); }), kAnsweredWithinMs)
        << "the window's loop turns";
    EXPECT_LT(millisecondsOf([&] { scene->pressAgain(); }), kAnsweredWithinMs) << "a second press too";
    EXPECT_FALSE(scene->landed());
    ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size),
                               std::string("records_wait_") + exchange.picture + "_" + idiomName(idiom));

    server.release();
    ASSERT_TRUE(test::runUntil(h, [&] { return scene->landed(); })) << "the answer lands on the screen";
    if (h.hasAlert()) h.clickAlert(0);
    h.runUntilIdle();
    EXPECT_FALSE(h.hasAlert()) << alertOf(h);
    EXPECT_FALSE(ActivityIndicator::overlay());
    EXPECT_EQ(server.requestCount(exchange.request), before + 1) << "asked once";
    scene->expectKeptOnce();
}

TEST(GatewayRecordsWait, TheWindowAnswersWhileTheGatewayHoldsItsAnswerWhichThenLandsOnce) {
    for (DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet})
        for (const Exchange& exchange : exchanges()) {
            SCOPED_TRACE(std::string(exchange.name) + " on the " + idiomName(idiom));
            try {
                expectAnsweredBesideTheLoop(exchange, idiom);
            } catch (const ui::test::HarnessError& e) { ADD_FAILURE() << "the screen could not be used: " << e.what(); }
        }
}

// The gateway never answers: once the terminal gave up, the person is told in words of the
// store's own, and the screen answers again.
TEST(GatewayRecordsWait, AGatewayThatNeverAnswersIsSaidInThePersonsWords) {
    struct Case {
        const char* name;
        const char* request;
        std::function<std::unique_ptr<Scene>()> make;
        const char* said;
        std::function<void()> alsoSo; // what else holds once the terminal gave up
        // The person does the same again once the gateway is back, up to the press: that first
        // press is answered.
        std::function<void(Scene&)> comeBack = nullptr;
    };
    const std::vector<Case> cases = {
        {"Cash In's Save", "cashInCashDrawer",
         [] {
             auto scene = std::make_unique<CashIn>(DeviceIdiom::Phone);
             scene->t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "2000");
             return scene;
         },
         "Error / Unable to cash in drawer (Back office did not answer). It may have cashed the drawer in all the "
         "same; saving the same count again does not cash it in twice, and the drawer's row then shows it cashed in",
         nullptr,
         [](Scene& scene) {
             test::AdminTerminal& t = static_cast<CashIn&>(scene).t;
             t.tapRow(kCash, 0);
             t.h.clickAlert("Yes");
             t.h.type(*t.h.visible<AmountViewController>().amountView(), "1234");
         }},
        {"Cash Out's Save", "cashOutCashDrawer",
         [] {
             auto scene = std::make_unique<CashOut>(DeviceIdiom::Phone);
             scene->t.setParam("TS_SOCKET_CONNECT_TIMEOUT", "2000");
             return scene;
         },
         "Error / Unable to cash out drawer (Back office did not answer). It may have cashed the drawer out all the "
         "same; saving the same count again does not cash it out twice, and the drawer's row then shows it cashed "
         "out",
         nullptr,
         [](Scene& scene) {
             test::AdminTerminal& t = static_cast<CashOut&>(scene).t;
             t.tapRow(kCash, 1);
             t.h.clickAlert("Yes");
             EXPECT_TRUE(test::runUntilAnswered(t.h)) << "the drawer opened for the count";
             t.h.type(*t.h.visible<AmountViewController>().amountView(), "2000");
         }},
        {"Close Store", "close", [] { return std::make_unique<CloseStore>(DeviceIdiom::Phone); },
         "Error / Unable to close store (Back office did not answer)",
         [] { EXPECT_TRUE(OrderHandler::getInstance()->isRunning()) << "the handlers go on"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = c.make();
        ui::test::Harness& h = scene->h();
        storesim::StoreServer& server = scene->server();
        server.setFault(c.request, Fault::HoldUntilReleased, 1);

        scene->press();
        EXPECT_GE(test::waitedFor("Back office"), 0) << "the wait counts until the terminal gives up";
        EXPECT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); })) << "the terminal gave up";
        EXPECT_FALSE(ActivityIndicator::overlay());
        EXPECT_EQ(alertOf(h), c.said);
        if (c.alsoSo) c.alsoSo();
        if (h.hasAlert()) h.clickAlert(0);
        server.release();
        if (c.comeBack) {
            // The gateway is back: the first press after it is answered, with no word of the
            // time-out before.
            c.comeBack(*scene);
            scene->press();
            ASSERT_TRUE(test::runUntil(h, [&] { return scene->landed(); })) << alertOf(h);
            if (h.hasAlert()) h.clickAlert(0);
            h.runUntilIdle();
            scene->expectKeptOnce();
        }
        EXPECT_NO_THROW(h.tap("Logout")) << "the bar answers again";
    }
}

// The gateway keeps a record, then its answer is lost on the way: the person is told it may have
// been done and how to see it. Doing the same again (the same count saved, the same clock in or
// out, the customer saved again) sends the same record with the same id, which the gateway keeps
// once and answers as the first time: it lands on the screen as a plain success, and the gateway
// holds the record once.
TEST(GatewayRecordsWait, ALostAnswerMayHaveBeenDoneAndTheSameSaveAgainIsKeptOnce) {
    auto cashRecords = [](Scene& scene) {
        Error error;
        XmlDocPtr data = CommHelper::getRecords(
            "getOrderData", scene.server().url(), std::string("1"), std::string("secret"), std::nullopt,
            XmlHelper::getXmlRequest("getOrderData", "customerOrder.dtd", std::nullopt), 5, nullptr, &error);
        return data ? XmlHelper::getChildRun(xmlDocGetRootElement(data.get()), "cashInOut").size() : size_t{0};
    };
    auto records = [](const char* kind) {
        return [kind](Scene& scene) { return scene.server().records(kind).size(); };
    };
    struct Case {
        const char* name;
        const char* request;
        std::function<std::unique_ptr<Scene>()> make;
        const char* said;
        std::function<void(Scene&)> comeBack; // the person does the same again, up to the press
        std::function<size_t(Scene&)> held;   // what the gateway holds of it
        const char* picture = nullptr;
    };
    const std::vector<Case> cases = {
        {"Cash In's Save", "cashInCashDrawer", [] { return std::make_unique<CashIn>(DeviceIdiom::Phone); },
         "Error / Unable to cash in drawer (Back office did not answer). It may have cashed the drawer in all the "
         "same; saving the same count again does not cash it in twice, and the drawer's row then shows it cashed in",
         [](Scene& scene) {
             test::AdminTerminal& t = static_cast<CashIn&>(scene).t;
             EXPECT_EQ(t.rowText(kCash, 0).rfind("Cash In Till A", 0), 0u) << "not cashed in here yet";
             t.tapRow(kCash, 0);
             t.h.clickAlert("Yes");
             t.h.type(*t.h.visible<AmountViewController>().amountView(), "1234");
         },
         cashRecords, "gateway_cash_in_answer_lost"},
        {"Cash Out's Save", "cashOutCashDrawer", [] { return std::make_unique<CashOut>(DeviceIdiom::Phone); },
         "Error / Unable to cash out drawer (Back office did not answer). It may have cashed the drawer out all the "
         "same; saving the same count again does not cash it out twice, and the drawer's row then shows it cashed "
         "out",
         [](Scene& scene) {
             test::AdminTerminal& t = static_cast<CashOut&>(scene).t;
             t.tapRow(kCash, 1);
             t.h.clickAlert("Yes");
             EXPECT_TRUE(test::runUntilAnswered(t.h)) << "the drawer opened for the count";
             t.h.type(*t.h.visible<AmountViewController>().amountView(), "2000");
         },
         nullptr},
        {"a user's cash out", "cashOutUser", [] { return std::make_unique<UserCashOut>(DeviceIdiom::Phone); },
         "Error / Unable to cash out user (Back office did not answer). It may have cashed the user out all the "
         "same: a user cashed out is no longer offered under Users, and cashing out again does not do it twice",
         [](Scene& scene) {
             auto& users = static_cast<UserCashOut&>(scene);
             users.t.tapRow(kCash, 2);
             EXPECT_TRUE(test::runUntil(users.t.h, [&] { return users.UsersToCashOut::landed(); }));
         },
         cashRecords},
        {"a clock in", "attendance", [] { return std::make_unique<ClockIn>(DeviceIdiom::Phone); },
         "Error / Back office did not answer. It may have clocked the user in all the same; clocking in again does "
         "not clock them in twice",
         [](Scene&) {}, records("attendance")},
        {"a clock out", "attendance", [] { return std::make_unique<ClockOut>(DeviceIdiom::Phone); },
         "Error / Back office did not answer. It may have clocked the user out all the same; clocking out again does "
         "not clock them out twice",
         [](Scene&) {}, records("attendance")},
        {"a clock out on the employees' list", "attendance",
         [] { return std::make_unique<AttendanceClockOut>(DeviceIdiom::Phone); },
         "Tavlo / Back office did not answer. It may have clocked the user out all the same; clocking out again does "
         "not clock them out twice",
         [](Scene&) {}, records("attendance")},
        {"a customer's save", "customer", [] { return std::make_unique<CustomerSave>(DeviceIdiom::Phone); },
         "Alert / Back office did not answer. It may have saved the customer all the same; saving it again does not "
         "add it twice, and the customer list then shows it",
         [](Scene&) {}, records("customer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = c.make();
        ui::test::Harness& h = scene->h();
        storesim::StoreServer& server = scene->server();
        const size_t before = server.requestCount(c.request);
        server.setFault(c.request, Fault::DropReply, 1);
        scene->press();
        ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert() && !ActivityIndicator::overlay(); }));
        EXPECT_EQ(alertOf(h), c.said);
        if (c.picture) {
            EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(h.window(), h.window().bounds().size), c.picture));
        }
        if (c.held) { EXPECT_EQ(c.held(*scene), 1u) << "the gateway kept it"; }
        h.clickAlert(0);
        h.runUntilIdle();

        c.comeBack(*scene);
        // Saved again while the gateway holds the answer: the second press asks nothing more.
        server.setFault(c.request, Fault::HoldUntilReleased, 1);
        scene->press();
        ASSERT_TRUE(test::runUntil(h, [&] { return server.heldCount() == 1; }));
        scene->pressAgain();
        server.release();
        ASSERT_TRUE(test::runUntil(h, [&] { return scene->landed(); })) << alertOf(h);
        if (h.hasAlert()) h.clickAlert(0);
        h.runUntilIdle();
        EXPECT_EQ(server.requestCount(c.request), before + 2) << "sent twice";
        std::vector<std::string> bodies;
        for (const storesim::ReceivedRequest& r : server.requests())
            if (r.kind == c.request) bodies.push_back(r.body);
        ASSERT_GE(bodies.size(), 2u);
        EXPECT_EQ(bodies[bodies.size() - 2], bodies.back()) << "the same record, with the same id";
        EXPECT_NE(bodies.back().find(c.request == std::string("customer") || c.request == std::string("attendance")
                                         ? "remoteId=\""
                                         : " id=\""),
                  std::string::npos)
            << bodies.back();
        if (c.held) { EXPECT_EQ(c.held(*scene), 1u) << "kept once"; }
        scene->expectKeptOnce();
    }
}

} // namespace
} // namespace tavlo::screens
