// The demo store server's receipts in gateway mode are the terminal's own: an order sent with a
// print request comes out of the receipt printer as the terminal's receipt writer lays it out for
// that order, with its discount and its comp.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "core/order/Order.h"
#include "core/order/OrderDiscount.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "printing/ReceiptHelper.h"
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
        const std::string storeData = storesim::DemoStore().reply(test::LocalStoreScope::kDeviceId);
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

    test::LocalStoreScope store;
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
    test::LoopbackPrinter receipt;
};

TEST_F(ServerReceiptTest, TheServersReceiptIsTheOneTheTerminalPrints) {
    Order table;
    table.setRemoteId(std::string("ORD-1"));
    table.setOrderType(OrderType::DineIn);
    table.setName(std::string("Table 1"));
    table.setServerId(std::string(kServer));
    table.addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    table.addSelection(line("L1", "Harbour burger", "RC-BURGER", 1600), nullptr);
    SelectionPtr cola = line("L2", "Cola", "RC-COLA", 350);
    cola->setCompName(std::string("Staff meal"));
    cola->setCompPercent(5000);
    cola->setCompBy(std::string(kServer));
    table.addSelection(cola, nullptr);
    auto discount = std::make_shared<OrderDiscount>();
    discount->setRemoteId(std::string("D1"));
    discount->setName(std::string("Regular"));
    discount->setAmount(500);
    discount->setDiscountBy(std::string(kServer));
    discount->setNew(true);
    table.addDiscount(discount);
    auto card = std::make_shared<Payment>();
    card->setRemoteId(std::string("P1"));
    card->setType(Payment::kCredit);
    card->setSubTotal(table.getTotal());
    card->setTip(500);
    card->setApproval(std::string("A1B2"));
    card->setNumber(std::string("1111"));
    card->setCreatedBy(std::string(kServer));
    table.addPayment(card);

    OrderDocument document(table);
    Error error;
    ASSERT_TRUE(CommHelper::sendOrder(document, server.url(), kServer, true, receipt.url(), std::nullopt, false,
                                      store.context().get(), false, &error))
        << error.localizedDescription();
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

} // namespace
} // namespace tavlo
