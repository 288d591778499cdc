// The demo store server's receipts and reports in gateway mode are the terminal's own: an order
// sent with a print request comes out of the receipt printer as the terminal's receipt writer
// lays it out for that order, with its discount and its comp; the day's sales status and close
// report are the ones a till in lite mode works out for the same day.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "core/order/Order.h"
#include "core/order/OrderDiscount.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "printing/ReceiptHelper.h"
#include "printing/ReportGenerator.h"
#include "support/LocalStoreScope.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/storeload/OperationSynchStore.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavlo {
namespace {

constexpr const char* kServer = "U-SERVER";

// The paper without its time of printing, which the two printouts take a moment apart.
std::string withoutTime(const std::string& paper) {
    return std::regex_replace(paper, std::regex(R"([A-Z][a-z]{2} \d{1,2} \d{1,2}:\d\d [AP]M)"), "<time>");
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
    const std::vector<std::string> jobs = receipt.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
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

// The same shift in both modes: the orders a gateway till sends the server, and the same orders
// kept by a till in lite mode in its own store. Both report the day in the same words and figures.
TEST_F(ServerReceiptTest, TheDaysReportsAreTheOnesALiteTillWorksOut) {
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
    takeOut->addPayment(cash);
    Error error;
    for (Order* order : {table.get(), takeOut.get()})
        ASSERT_TRUE(send(*order, false, &error)) << error.localizedDescription();

    // The lite till's day and its orders.
    ObjectContext& context = *store.context();
    IDBroker::initWithMOC(store.context());
    DBHelper::saveStoreParam("TAVLO_LITE", std::string("YES"), &context);
    ManagedObjectPtr day = context.insert("StoreBatch");
    day->setValue("remoteId", std::string("B1"));
    day->setValue("openedOn", Date::now());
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
    CommHelper::setGateway(std::nullopt);
}

} // namespace
} // namespace tavlo
