// The demo store server's receipts and reports in gateway mode are the terminal's own: an order
// sent with a print request comes out of the receipt printer as the terminal's receipt writer
// lays it out for that order, with its discount and its comp; the day's sales status and close
// report and the cash drawer's report are the ones a till in lite mode works out for the same day.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "core/order/Order.h"
#include "core/order/OrderDiscount.h"
#include "core/records/CashInOut.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "printing/EscPosPrinter.h"
#include "printing/ReceiptHelper.h"
#include "printing/ReportGenerator.h"
#include "support/LocalStoreScope.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/storeload/OperationSynchStore.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavlo {
namespace {

constexpr const char* kServer = "U-SERVER";
constexpr const char* kDrawer = "D-1"; // the demo's front drawer

// The paper without its time of printing, which the two printouts take a moment apart.
std::string withoutTime(const std::string& paper) {
    return std::regex_replace(paper, std::regex(R"([A-Z][a-z]{2} \d{1,2} \d{1,2}:\d\d [AP]M)"), "<time>");
}

// Paper without the times it carries: a report's date and time, a time of day, a day and time.
std::string withoutTimes(std::string paper) {
    for (const char* time : {R"([A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d\d:\d\d)", R"(\d{1,2}:\d\d [AP]M)"})
        paper = std::regex_replace(paper, std::regex(time), "<time>");
    return withoutTime(paper);
}

// A printer's jobs as paper.
std::vector<std::string> paperOf(const std::vector<std::string>& jobs) {
    std::vector<std::string> out;
    for (const std::string& job : jobs) {
        printersim::TicketText text;
        std::string why;
        EXPECT_TRUE(printersim::decodeEscPos(job, text, &why)) << why;
        out.push_back(withoutTimes(text.text()));
    }
    return out;
}

class ServerReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        storesim::DemoStore demo;
        demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
        const std::string storeData = demo.reply(test::LocalStoreScope::kDeviceId);
        server.setCatalogue(storesim::StoreCatalogue::fromStoreData(storeData));
        server.start();
        // The terminal holds the same store.
        OperationSynchStore load(server.url(), "1", "secret", true, std::nullopt, 20, false, DBHelper::sharedStore());
        load.setDataSource([&](const StoreDataRequest&, Error*) { return storeData; });
        load.start();
        ASSERT_TRUE(load.succeeded());
    }

    static SelectionPtr line(const char* id, const char* name, const char* recipe, int32_t price) {
        auto s = std::make_shared<Selection>();
        s->setRemoteId(std::string(id));
        s->setName(std::string(name));
        s->setRecipeId(std::string(recipe));
        s->setPrice(price);
        s->setOrderedBy(std::string(kServer));
        return s;
    }

    // Table 1 of the shift: a burger, a cola comped by half, a 5.00 discount, paid by card with
    // a 5.00 tip.
    std::unique_ptr<Order> tableOne() const {
        auto table = std::make_unique<Order>();
        table->setRemoteId(std::string("ORD-1"));
        table->setOrderType(OrderType::DineIn);
        table->setName(std::string("Table 1"));
        table->setServerId(std::string(kServer));
        table->setTerminalId(std::string("T1")); // the demo's Till 1, as a new order there has it
        table->addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
        table->addSelection(line("L1", "Harbour burger", "RC-BURGER", 1600), nullptr);
        SelectionPtr cola = line("L2", "Cola", "RC-COLA", 350);
        cola->setCompName(std::string("Staff meal"));
        cola->setCompPercent(5000);
        cola->setCompBy(std::string(kServer));
        table->addSelection(cola, nullptr);
        auto discount = std::make_shared<OrderDiscount>();
        discount->setRemoteId(std::string("D1"));
        discount->setName(std::string("Regular"));
        discount->setAmount(500);
        discount->setDiscountBy(std::string(kServer));
        discount->setNew(true);
        table->addDiscount(discount);
        auto card = std::make_shared<Payment>();
        card->setRemoteId(std::string("P1"));
        card->setType(Payment::kCredit);
        card->setSubTotal(table->getTotal());
        card->setTip(500);
        card->setApproval(std::string("A1B2"));
        card->setNumber(std::string("1111"));
        card->setCreatedBy(std::string(kServer));
        table->addPayment(card);
        return table;
    }
    bool send(Order& order, bool receiptAt, Error* error) {
        OrderDocument document(order);
        return CommHelper::sendOrder(document, server.url(), kServer, receiptAt,
                                     receiptAt ? std::optional<std::string>(receipt.url()) : std::nullopt, std::nullopt,
                                     false, store.context().get(), false, error);
    }

    test::LocalStoreScope store;
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
    test::LoopbackPrinter grill, bar, receipt;
};

TEST_F(ServerReceiptTest, TheServersReceiptIsTheOneTheTerminalPrints) {
    std::unique_ptr<Order> shift = tableOne();
    Order& table = *shift;
    Error error;
    ASSERT_TRUE(send(table, true, &error)) << error.localizedDescription();
    // The receipt, then the card's slips.
    const std::vector<std::string> jobs = receipt.jobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    printersim::TicketText printed;
    std::string why;
    ASSERT_TRUE(printersim::decodeEscPos(jobs[0], printed, &why)) << why;

    // The terminal's receipt of the same order, as the server numbered it.
    table.setOrderId(std::string("1001"));
    Session session(store.context().get());
    printersim::TicketText own;
    ReceiptHelper::printReceipt(table, session, &error, own);
    EXPECT_EQ(withoutTime(printed.text()), withoutTime(own.text()));
    // The discount and the comp's half of the cola, the comp by name.
    for (const char* shown : {"Staff meal (50.00%)", "Disc. Total:   -$6.75", "Total          $13.80"})
        EXPECT_NE(printed.text().find(shown), std::string::npos) << shown << " in\n" << printed.text();
}

// The same shift in both modes: the drawer cashed in, the orders a gateway till sends the server,
// and the same drawer and orders kept by a till in lite mode in its own store. Both report the day
// and the drawer in the same words and figures, before and after the drawer's cash out.
TEST_F(ServerReceiptTest, TheDaysReportsAreTheOnesALiteTillWorksOut) {
    Error error;
    // The float, sent as the gateway till's cash in sends it: the amount in cents.
    ASSERT_TRUE(CommHelper::send(
        server.url(), std::string(kServer),
        XmlHelper::getXmlCashInCD(kServer, "T1", {{"1", "15075"}}, kDrawer, std::nullopt, receipt.url()),
        store.context().get(), false, &error))
        << error.localizedDescription();
    std::unique_ptr<Order> table = tableOne();
    auto takeOut = std::make_unique<Order>();
    takeOut->setRemoteId(std::string("ORD-2"));
    takeOut->setOrderType(OrderType::TakeOut);
    takeOut->setName(std::string("Take out 1"));
    takeOut->setServerId(std::string(kServer));
    takeOut->setTerminalId(std::string("T1"));
    takeOut->addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    takeOut->addSelection(line("L3", "Soup of the day", "RC-SOUP", 650), nullptr);
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(std::string("P2"));
    cash->setType(Payment::kCash);
    cash->setSubTotal(takeOut->getTotal());
    cash->setCreatedBy(std::string(kServer));
    cash->setDrawerId(std::string(kDrawer));
    takeOut->addPayment(cash);
    for (Order* order : {table.get(), takeOut.get()})
        ASSERT_TRUE(send(*order, false, &error)) << error.localizedDescription();
    // As the server numbered them, and a lite till numbers its own.
    table->setOrderId(std::string("1001"));
    takeOut->setOrderId(std::string("1002"));

    // The lite till's day and its orders.
    ObjectContext& context = *store.context();
    IDBroker::initWithMOC(store.context());
    DBHelper::saveStoreParam("TAVLO_LITE", std::string("YES"), &context);
    ManagedObjectPtr day = context.insert("StoreBatch");
    day->setValue("remoteId", std::string("B1"));
    day->setValue("openedOn", Date::now());
    CashInOut cashIn;
    cashIn.setCashInOutId(std::string("1"));
    cashIn.setBatchId(std::string("B1"));
    cashIn.setDrawerId(std::string(kDrawer));
    cashIn.setInBy(std::string(kServer));
    cashIn.setInDate(Date::now());
    cashIn.setInTerminalId(std::string("T1"));
    cashIn.setInAmount(15075);
    cashIn.inBreakDown() = CashInOut::countedTotal(15075);
    cashIn.write(context);
    for (Order* order : {table.get(), takeOut.get()}) order->write(context);
    ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    auto lite = std::make_shared<Session>(&context);
    ASSERT_TRUE(lite->isLite());
    ReportGenerator reports(lite);

    // The server's, as a gateway till asks for them.
    CommHelper::setGateway(server.url());
    Session gateway(&context);
    gateway.setUserId(std::string(kServer));
    // The header's dates are each day's own opening: the bodies follow it.
    auto body = [](const std::vector<std::string>& lines) {
        return lines.size() > 5 ? std::vector<std::string>(lines.begin() + 5, lines.end()) : lines;
    };
    const std::optional<std::vector<std::string>> status =
        CommHelper::getReport("getSalesStatus", std::nullopt, gateway, &error);
    ASSERT_TRUE(status) << error.localizedDescription();
    const std::vector<std::string> liteStatus = reports.reportSalesStatus(42);
    EXPECT_EQ(status->front(), liteStatus.front());
    EXPECT_EQ(body(*status), body(liteStatus));
    EXPECT_NE(std::find(status->begin(), status->end(), "GROSS SALES TOTAL                   $20.84"), status->end())
        << ::testing::PrintToString(*status);

    const std::optional<std::vector<std::string>> close =
        CommHelper::getReport("getTotalSalesReport", std::nullopt, gateway, &error);
    ASSERT_TRUE(close) << error.localizedDescription();
    const std::vector<std::string> liteClose = reports.reportTotalSales(true, 42);
    EXPECT_EQ(close->front(), liteClose.front());
    EXPECT_EQ(body(*close), body(liteClose));

    // The drawer's report, asked as the gateway till asks for its record (by drawer and its own
    // cash-in time) and by the server's id; the line after the title is the cash-in time.
    auto drawerBody = [](std::vector<std::string> lines) {
        if (lines.size() > 1) lines.erase(lines.begin() + 1);
        return lines;
    };
    auto drawerReports = [&](std::optional<Date> cashedOut) {
        std::optional<std::vector<std::string>> byDrawer = CommHelper::getReportCashInOut(
            std::nullopt, kServer, cashIn.inDate(), std::string(kDrawer), cashedOut, true, gateway, &error);
        std::optional<std::vector<std::string>> byId = CommHelper::getReportCashInOut(
            std::string("CIO-1"), "", std::nullopt, std::nullopt, std::nullopt, true, gateway, &error);
        std::optional<std::vector<std::string>> own = reports.reportCashDrawer(std::string(kDrawer), 42, true);
        EXPECT_TRUE(byDrawer && byId && own) << error.localizedDescription();
        if (!byDrawer || !byId || !own) return std::vector<std::string>{};
        EXPECT_EQ(drawerBody(*byDrawer), drawerBody(*own));
        EXPECT_EQ(*byId, *byDrawer);
        return *byDrawer;
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const std::vector<std::string> open = drawerReports(std::nullopt);
    // The float, typed as one amount, shows as that amount.
    for (const char* line : {"                        Counted:  $150.75", " 1002       Cash        $7.04 $0.00 $0.00",
                             "                 Total Activity:    $7.04", "               Calculated Total:  $157.79"})
        EXPECT_TRUE(has(open, line)) << line << " in\n" << ::testing::PrintToString(open);

    // Cashed out, 160.00 counted in the drawer, as the gateway till sends its count.
    ASSERT_TRUE(CommHelper::send(server.url(), std::string(kServer),
                                 XmlHelper::getXmlCashOutCD(kServer, "T1", {{"100", 160}}, 1, kDrawer, std::nullopt,
                                                            std::nullopt, receipt.url()),
                                 store.context().get(), false, &error))
        << error.localizedDescription();
    ManagedObjectPtr openRow = context.fetchFirst("CashInOut", "outDate == nil");
    ASSERT_TRUE(openRow);
    CashInOut cashOut;
    cashOut.read(*openRow);
    cashOut.setOutBy(std::string(kServer));
    cashOut.setOutDate(Date::now());
    cashOut.setOutTerminalId(std::string("T1"));
    cashOut.setOutAmount(16000);
    cashOut.setOutCount(1);
    cashOut.setOutAmountCalculated(cashOut.inAmount() + cashOut.summarize(openRow->toMany("payments")));
    cashOut.outBreakDown() = CashInOut::countedTotal(16000);
    cashOut.write(context);
    ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    const std::vector<std::string> closed = drawerReports(cashOut.outDate());
    for (const char* line : {"                        Counted:  $160.00", "               Calculated Total:  $157.79",
                             "                        Overage:    $2.21"})
        EXPECT_TRUE(has(closed, line)) << line << " in\n" << ::testing::PrintToString(closed);
    // A drawer the server holds no record of: refused with the reason, which the terminal shows.
    EXPECT_FALSE(CommHelper::getReportCashInOut(std::nullopt, kServer, cashIn.inDate(), std::string("D-9"),
                                                std::nullopt, true, gateway, &error));
    EXPECT_NE(error.localizedDescription().find("No cash in/out of that drawer"), std::string::npos)
        << error.localizedDescription();
    CommHelper::setGateway(std::nullopt);
}

// One shift's paper in both modes: the drawer cashed in, a table paid by card with a tip, a take
// out paid in cash with change, and the drawer cashed out short. A gateway till sends each step
// to the store server, which prints on the till's receipt printer; a till in lite mode prints the
// same steps itself, as its administration and pay screens do. Both printers hold the same paper,
// but for the times on it.
TEST_F(ServerReceiptTest, AShiftsPaperIsTheSameInBothModes) {
    Error error;
    ObjectContext& context = *store.context();
    std::unique_ptr<Order> table = tableOne();
    auto takeOut = std::make_unique<Order>();
    takeOut->setRemoteId(std::string("ORD-2"));
    takeOut->setOrderType(OrderType::TakeOut);
    takeOut->setName(std::string("Take out 1"));
    takeOut->setServerId(std::string(kServer));
    takeOut->setTerminalId(std::string("T1"));
    takeOut->addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    takeOut->addSelection(line("L3", "Soup of the day", "RC-SOUP", 650), nullptr);
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(std::string("P2"));
    cash->setType(Payment::kCash);
    cash->setSubTotal(takeOut->getTotal());
    cash->setChange(1000 - takeOut->getTotal()); // 10.00 tendered
    cash->setCreatedBy(std::string(kServer));
    cash->setDrawerId(std::string(kDrawer));
    takeOut->addPayment(cash);
    const int pin = Session::cashDrawerURL(std::string(kDrawer), std::string("T1"), &context);

    // ---- gateway mode: every step a request to the store server
    ASSERT_TRUE(CommHelper::send(
        server.url(), std::string(kServer),
        XmlHelper::getXmlCashInCD(kServer, "T1", {{"1", "15075"}}, kDrawer, std::nullopt, receipt.url()), &context,
        false, &error))
        << error.localizedDescription();
    for (Order* order : {table.get(), takeOut.get()}) {
        const Payment& paid = *order->payments().front();
        const std::optional<std::string> drawer =
            paid.drawerId() ? std::optional<std::string>(std::to_string(pin)) : std::nullopt;
        OrderDocument document(*order);
        ASSERT_TRUE(CommHelper::sendOrder(document, server.url(), kServer, false, receipt.url(), drawer, false,
                                          &context, false, &error))
            << error.localizedDescription();
    }
    ASSERT_TRUE(CommHelper::send(server.url(), std::string(kServer),
                                 XmlHelper::getXmlCashOutCD(kServer, "T1", {{"100", 150}}, 1, kDrawer, std::nullopt,
                                                            std::nullopt, receipt.url()),
                                 &context, false, &error))
        << error.localizedDescription();

    // ---- lite mode: the till keeps the same steps and prints them itself
    test::LoopbackPrinter own;
    DBHelper::saveStoreParam("TAVLO_LITE", std::string("YES"), &context);
    IDBroker::initWithMOC(store.context());
    ManagedObjectPtr day = context.insert("StoreBatch");
    day->setValue("remoteId", std::string("B1"));
    day->setValue("openedOn", Date::now());
    ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    auto lite = std::make_shared<Session>(&context);
    ASSERT_TRUE(lite->isLite());
    lite->setUserId(std::string(kServer));
    lite->setUserName(context.fetchFirst("User", "userId == %@", std::string(kServer))->text("name"));
    ReportGenerator reports(lite);
    auto print = [&](const std::function<void(PrinterStream&)>& write) {
        EscPosPrinter printer(own.url(), 3);
        ASSERT_TRUE(printer.open(&error)) << error.localizedDescription();
        write(printer);
        printer.close();
    };
    auto kick = [&] { print([&](PrinterStream& printer) { printer.openDrawer(pin); }); };
    auto drawerReport = [&](const char* title, bool payments) {
        const std::optional<std::vector<std::string>> lines =
            reports.reportCashDrawer(std::string(kDrawer), 42, payments);
        ASSERT_TRUE(lines);
        print([&](PrinterStream& printer) {
            ReceiptHelper::printReport(title, lite->storeName(), lite->userName(), *lines,
                                       ReceiptHelper::trailingLines(&context), nullptr, printer);
        });
    };
    CashInOut drawer;
    drawer.setCashInOutId(std::string("1"));
    drawer.setBatchId(std::string("B1"));
    drawer.setDrawerId(std::string(kDrawer));
    drawer.setInBy(std::string(kServer));
    drawer.setInDate(Date::now());
    drawer.setInTerminalId(std::string("T1"));
    drawer.setInAmount(15075);
    drawer.inBreakDown() = CashInOut::countedTotal(15075);
    drawer.write(context);
    ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    kick();
    drawerReport("Cash In", true);
    // As the server numbered them, and a lite till numbers its own.
    table->setOrderId(std::string("1001"));
    takeOut->setOrderId(std::string("1002"));
    for (Order* order : {table.get(), takeOut.get()}) {
        order->write(context);
        ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
        const Payment& paid = *order->payments().front();
        if (paid.drawerId()) kick();
        const ReceiptHelper::SlipCopies copies = ReceiptHelper::slipCopies(paid, *order, false, &context);
        for (const bool merchant : {true, false})
            if (merchant ? copies.merchant : copies.customer)
                print([&](PrinterStream& printer) {
                    ReceiptHelper::printPayment(paid, *order, merchant, false, *lite, nullptr, printer);
                });
    }
    ManagedObjectPtr openRow = context.fetchFirst("CashInOut", "outDate == nil");
    ASSERT_TRUE(openRow);
    drawer.read(*openRow);
    drawer.setOutBy(std::string(kServer));
    drawer.setOutDate(Date::now());
    drawer.setOutTerminalId(std::string("T1"));
    drawer.setOutAmount(15000);
    drawer.setOutCount(1);
    drawer.setOutAmountCalculated(drawer.inAmount() + drawer.summarize(openRow->toMany("payments")));
    drawer.outBreakDown() = CashInOut::countedTotal(15000);
    drawer.write(context);
    ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    drawerReport("Cash Out", !Parameters::flag(Parameter::CashOutHidePayments, &context));

    // Drawer, cash in's report; the card's two slips; drawer, the cash's slip; cash out's report.
    const std::vector<std::string> gateway = paperOf(receipt.jobs(7)), ownPaper = paperOf(own.jobs(7));
    ASSERT_EQ(ownPaper.size(), 7u);
    ASSERT_EQ(gateway.size(), ownPaper.size());
    for (size_t i = 0; i < ownPaper.size(); ++i) EXPECT_EQ(gateway[i], ownPaper[i]) << "paper " << i;
    auto shows = [&](size_t paper, const char* text) {
        EXPECT_NE(gateway[paper].find(text), std::string::npos) << text << " in\n" << gateway[paper];
    };
    shows(0, "[drawer");
    shows(2, "Tip");
    shows(4, "[drawer");
    for (const char* text : {"Tendered", "$10.00", "Change Due", "$2.96"}) shows(5, text);
    for (const char* text : {"Calculated Total:  $157.79", "Shortage:    $7.79"}) shows(6, text);
}

} // namespace
} // namespace tavlo
