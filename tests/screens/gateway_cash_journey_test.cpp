// The manager of the demo restaurant in gateway mode cashes the front drawer in and out through
// the administration screen, as a person does, while the store server loses its answers: it keeps
// the count and prints its slip on the till's receipt printer, then the connection drops; once it
// is even started again on its day. The person is told the count may have been taken and how to
// see it, saves the same count again, and the drawer is cashed in and out once: one record in the
// server's order data, one slip each on the printer, read back as the paper reads.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "RunUntil.h"
#include "RunningTerminal.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "WiFiUp.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkProbe.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/Screens.h"
#include "screens/admin/LiteAdminViewController.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/prompts/AmountViewController.h"
#include "support/LocalStoreScope.h"
#include "support/LoopbackPrinter.h"
#include "support/ui/Golden.h"
#include "sync/exchange/CommHelper.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using storesim::Fault;

constexpr int kCash = 1; // the administration screen's Cash Management

class CashJourney {
public:
    CashJourney()
        : folder_(std::filesystem::path(::testing::TempDir()) / ("cash-journey-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(folder_);
        demo_.params = {{"HH_IGNORE_BROADCASTS", "YES"}};
        demo_.printers = {{"receipt", receipt.url()}};
        startServer();
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("demo"), "store_id");
        defaults.setObject(std::string("demo"), "password");
        defaults.setObject(server->url(), "gateway");
        defaults.synchronize();
    }
    ~CashJourney() {
        server->stop();
        std::filesystem::remove_all(folder_);
    }
    // The demo's store server, its day closed, kept in its folder; started again on the day kept
    // there at the same address.
    void startServer() {
        if (server) server->stop();
        storesim::StoreServer::Options options{"demo", "demo", 5};
        options.dayOpen = false;
        server = std::make_unique<storesim::StoreServer>(options);
        server->keepDayIn(folder_);
        server->setStoreData(
            [demo = demo_](const storesim::StoreDataRequest& asked) { return demo.reply(asked.deviceId); });
        server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo_.reply("device-1")));
        port_ = server->start(port_);
    }
    // The drawers' records of the day, as the server's order data gives them.
    std::vector<std::string> cashRecords() {
        Error error;
        XmlDocPtr data = CommHelper::getRecords(
            "getOrderData", server->url(), std::string("demo"), std::string("demo"), std::nullopt,
            XmlHelper::getXmlRequest("getOrderData", "customerOrder.dtd", std::nullopt), 5, nullptr, &error);
        std::vector<std::string> records;
        if (!data) return records;
        for (xmlNodePtr cash : XmlHelper::getChildRun(xmlDocGetRootElement(data.get()), "cashInOut"))
            records.push_back(XmlHelper::getNodeValue(data.get(), cash, "cashInAmount").value_or("") + "/" +
                              XmlHelper::getNodeValue(data.get(), cash, "cashOutAmount").value_or("-"));
        return records;
    }
    // The receipt printer's jobs as paper, once `count` of them came.
    std::vector<std::string> paper(size_t count) {
        std::vector<std::string> out;
        for (const std::string& job : receipt.jobs(count)) {
            printersim::TicketText text;
            printersim::decodeEscPos(job, text);
            out.push_back(text.text());
        }
        return out;
    }

    tavlo::test::LoopbackPrinter receipt;
    std::unique_ptr<storesim::StoreServer> server;

private:
    std::filesystem::path folder_;
    storesim::DemoStore demo_;
    int port_ = 0;
};

std::string alertOf(ui::test::Harness& h) {
    if (!h.hasAlert()) return "(no alert)";
    return h.frontAlert().title().value_or("") + " / " + h.frontAlert().message().value_or("");
}

std::string drawerRow(ui::test::Harness& h) {
    auto& admin = h.visible<LiteAdminViewController>();
    admin.tableView().scrollToRow({kCash, 0});
    h.runUntilIdle();
    ui::TableViewCell* cell = admin.tableView().cellForRow({kCash, 0});
    auto* title = cell ? dynamic_cast<ui::Label*>(cell->viewWithTag(LiteAdminViewController::kTitleTag)) : nullptr;
    return title ? title->text().value_or("") : "<no row>";
}

// Taps the drawer's row, says Yes, waits for the drawer to open where it opens first (a cash
// out), types the count and saves it; runs until the answer is on the screen.
void countDrawer(ui::test::Harness& h, const std::string& digits) {
    auto& admin = h.visible<LiteAdminViewController>();
    h.tapRow(admin.tableView(), {kCash, 0});
    h.clickAlert("Yes");
    ASSERT_TRUE(test::runUntilAnswered(h));
    h.type(*h.visible<AmountViewController>().amountView(), digits);
    h.tap("Save");
    ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert() && !ActivityIndicator::overlay(); }));
}

TEST(GatewayCashJourney, TheDrawerIsCashedInAndOutOnceThroughLostAnswersAndARestart) {
    registerScreens();
    tavlo::test::LocalStoreScope store;
    NetworkProbe::install(std::make_shared<test::WiFiUp>());
    CashJourney journey;
    storesim::StoreServer* server = journey.server.get();
    test::RunningTerminal t(DeviceIdiom::Phone);
    ui::test::Harness& h = t.h;
    t.signIn();
    ASSERT_FALSE(h.hasAlert()) << alertOf(h);
    h.tapRow(*h.viewsOf<TableView>().front(), {0, 0}); // "Open Store"
    h.clickAlert("Yes");
    ASSERT_TRUE(test::runUntil(h, [&] { return h.hasAlert(); }));
    h.clickAlert(0);
    ASSERT_EQ(drawerRow(h), "Cash In Front drawer");

    // The cash in: kept, its slip printed, its answer lost.
    server->setFault("cashInCashDrawer", Fault::DropReply, 1);
    countDrawer(h, "10000");
    EXPECT_EQ(alertOf(h), "Error / Unable to cash in drawer (The store server did not answer). It may have cashed the "
                          "drawer in all the same; saving the same count again does not cash it in twice, and the "
                          "drawer's row then shows it cashed in");
    ui::test::writeTestPicture(render::snapshot(h.window(), h.window().bounds().size), "cash_journey_in_answer_lost");
    h.clickAlert(0);
    std::vector<std::string> slips = journey.paper(2);
    ASSERT_EQ(slips.size(), 2u);
    EXPECT_NE(slips[0].find("[drawer 1 opened]"), std::string::npos) << slips[0];
    EXPECT_NE(slips[1].find("Total:  $100.00"), std::string::npos) << slips[1];
    EXPECT_EQ(journey.cashRecords(), std::vector<std::string>{"10000/-"}) << "the server kept it";
    EXPECT_EQ(drawerRow(h), "Cash In Front drawer") << "not heard here";

    // The server is started again; the person saves the same count again.
    journey.startServer();
    server = journey.server.get();
    countDrawer(h, "10000");
    EXPECT_EQ(alertOf(h), "Confirmation / Cash drawer cashed in");
    h.clickAlert(0);
    EXPECT_EQ(drawerRow(h), "Cash Out Front drawer");
    EXPECT_EQ(journey.cashRecords(), std::vector<std::string>{"10000/-"}) << "kept once";

    // The cash out: the drawer opens for the count, the count is kept and its slip printed, the
    // answer lost; the drawer opens again for the count saved again.
    server->setFault("cashOutCashDrawer", Fault::DropReply, 1);
    countDrawer(h, "9500");
    EXPECT_EQ(alertOf(h), "Error / Unable to cash out drawer (The store server did not answer). It may have cashed "
                          "the drawer out all the same; saving the same count again does not cash it out twice, and "
                          "the drawer's row then shows it cashed out");
    h.clickAlert(0);
    EXPECT_EQ(journey.cashRecords(), std::vector<std::string>{"10000/9500"});
    EXPECT_EQ(drawerRow(h), "Cash Out Front drawer");
    countDrawer(h, "9500");
    EXPECT_EQ(alertOf(h), "Confirmation / Cash drawer cashed out");
    h.clickAlert(0);
    EXPECT_EQ(drawerRow(h), "Cash In Front drawer");
    EXPECT_EQ(journey.cashRecords(), std::vector<std::string>{"10000/9500"}) << "kept once";

    // What the printer got: the float's kick and slip, a kick for each count of the cash out and
    // one cash-out slip; then a page printed through the server comes after them, and nothing else.
    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlPrint({"after the counts"}, journey.receipt.url()), nullptr, false,
                                 &error))
        << error.localizedDescription();
    slips = journey.paper(6);
    ASSERT_EQ(slips.size(), 6u);
    EXPECT_NE(slips[2].find("[drawer 1 opened]"), std::string::npos) << slips[2];
    EXPECT_NE(slips[3].find("Cash Out"), std::string::npos) << slips[3];
    EXPECT_NE(slips[3].find("Total:   $95.00"), std::string::npos) << slips[3];
    EXPECT_NE(slips[4].find("[drawer 1 opened]"), std::string::npos) << slips[4];
    EXPECT_NE(slips[5].find("after the counts"), std::string::npos) << slips[5];
    size_t cashSlips = 0;
    for (const std::string& slip : slips) cashSlips += slip.find("CASH IN/OUT REPORT") != std::string::npos;
    EXPECT_EQ(cashSlips, 2u) << "one slip for the cash in, one for the cash out";
    NetworkProbe::install(nullptr);
}

} // namespace
} // namespace tavlo::screens
