// The store server of the demo restaurant in gateway mode: what it prints for its terminals (the
// kitchen tickets, each line once on the printer of its recipe and voids as void tickets; the
// receipt an order is sent with) on loopback printers, read back as a person reads the paper; and
// the orders it answers, which carry what it knows of its items.
#include "DayStore.h"
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "ServerCardDay.h"
#include "StoreServerFixture.h"
#include "TicketText.h"
#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/Text.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/storeload/OperationSynchStore.h"
#include "xml/XmlHelper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace tavlo {
namespace {

class DemoServerTest : public test::StoreServerFixture {
protected:
    void SetUp() override {
        StoreServerFixture::SetUp();
        IDBroker::initWithMOC(store.context());
        storesim::DemoStore demo;
        demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
        server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1")));
        table.setRemoteId(std::string("ORD-1"));
        table.setOrderType(OrderType::DineIn);
        table.setName(std::string("Table 3"));
        table.setServerId(std::string("U-SERVER"));
        table.addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    }

    static SelectionPtr line(const char* id, const char* name, const char* recipe, int32_t price, int32_t units = 1) {
        auto s = std::make_shared<Selection>();
        s->setRemoteId(std::string(id));
        s->setName(std::string(name));
        s->setRecipeId(std::string(recipe));
        s->setPrice(price);
        s->setQuantity(units);
        return s;
    }
    // The demo store's server started anew on the day kept in `folder`, as ./run starts it (its
    // day closed until opened, when not `dayOpen`; its copy of the store kept in `copy`, when
    // given).
    void startOnFolder(const std::filesystem::path& folder, const storesim::DemoStore& demo, bool dayOpen = true,
                       const std::optional<std::filesystem::path>& copy = std::nullopt) {
        server->stop();
        server.reset();
        server = std::make_unique<storesim::StoreServer>(storesim::StoreServer::Options{"1", "secret", 5, dayOpen});
        server->keepDayIn(folder);
        server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1"), copy));
        server->start();
        CommHelper::setGateway(server->url());
    }
    // A payment of the table that Jo (U-SERVER) took.
    void pay(const char* id, int32_t type, int32_t subTotal, int32_t tip = 0) {
        auto payment = std::make_shared<Payment>();
        payment->setRemoteId(std::string(id));
        payment->setType(type);
        payment->setSubTotal(subTotal);
        payment->setTip(tip);
        payment->setCreatedBy(std::string("U-SERVER"));
        table.addPayment(payment);
    }
    // Sends the table as the order screen does; the server's warning, if any.
    std::string send(bool receiptAt = false) { return send(table, receiptAt); }
    std::string send(Order& order, bool receiptAt = false) {
        OrderDocument document(order);
        Error error;
        const std::optional<std::string> printer = receiptAt ? std::optional<std::string>(receipt.url()) : std::nullopt;
        EXPECT_TRUE(CommHelper::sendOrder(document, server->url(), "U-SERVER", receiptAt, printer, std::nullopt, false,
                                          context(), false, &error));
        return error.isSet() ? error.localizedDescription() : "";
    }
    // A printer's jobs as paper, from the first not read yet; waits for `count` of them.
    static std::vector<std::string> paper(test::LoopbackPrinter& printer, size_t count) {
        std::vector<std::string> out;
        for (const std::string& job : printer.jobs(count)) {
            printersim::TicketText text;
            std::string why;
            EXPECT_TRUE(printersim::decodeEscPos(job, text, &why)) << why;
            out.push_back(text.text());
        }
        return out;
    }

    test::LoopbackPrinter grill, bar, receipt;
    Order table;
};

TEST_F(DemoServerTest, TheKitchenGetsEachLineOnceOnItsPrinterAndHearsOfVoids) {
    SelectionPtr steak = line("L1", "Ribeye steak", "RC-RIBEYE", 3200);
    steak->addPreparation(Preparation(std::string("PR-MRARE")));
    steak->addSide(line("L1-S", "Fries", "RC-FRIES", 400));
    SelectionPtr beer = line("L2", "Draught lager", "RC-LAGER", 700, 2);
    table.addSelection(steak, nullptr);
    table.addSelection(beer, nullptr);
    EXPECT_EQ(send(), "");
    std::vector<std::string> grillJobs = paper(grill, 1), barJobs = paper(bar, 1);
    ASSERT_EQ(grillJobs.size(), 1u);
    const std::string& ticket = grillJobs[0];
    // The terminal's own ticket: the printer, the order, its server and type, then the lines.
    EXPECT_NE(ticket.find("\nGrill\n\nTable 3\n\nServer: Jo Park\nType: Dine In\n"), std::string::npos) << ticket;
    EXPECT_NE(ticket.find("1-Ribeye steak \n     Medium rare\n     Fries\n"), std::string::npos) << ticket;
    EXPECT_EQ(ticket.find("lager"), std::string::npos);
    ASSERT_EQ(barJobs.size(), 1u);
    EXPECT_NE(barJobs[0].find("2-Draught lager \n"), std::string::npos) << barJobs[0];

    // Sent again with a lager voided and nothing new for the grill: only the bar hears of it.
    table.decrement(beer, std::nullopt, nullptr);
    EXPECT_EQ(send(), "");
    barJobs = paper(bar, 2);
    ASSERT_EQ(barJobs.size(), 2u);
    EXPECT_NE(barJobs[1].find("VOID 1 Draught lager\n"), std::string::npos) << barJobs[1];
    EXPECT_EQ(barJobs[1].find("-Draught lager"), std::string::npos) << barJobs[1]; // no units to make
    EXPECT_EQ(grill.jobs().size(), 1u);
}

// A split: the steak moves to a new check (a line of its own there), both checks are sent marked
// as a split, and the new check is sent again when it is paid. The grill cooks the steak once.
TEST_F(DemoServerTest, ALineMovedToASplitCheckIsCookedOnce) {
    SelectionPtr steak = line("L1", "Ribeye steak", "RC-RIBEYE", 3200);
    table.addSelection(steak, nullptr);
    EXPECT_EQ(send(), "");
    ASSERT_EQ(paper(grill, 1).size(), 1u);

    Order check;
    check.setRemoteId(std::string("ORD-2"));
    check.setOrderType(OrderType::DineIn);
    check.setName(std::string("Table 3-1"));
    check.setServerId(std::string("U-SERVER"));
    SelectionPtr moved = steak->clone();
    moved->setRemoteId(std::string("L9"));
    check.addSelection(moved, nullptr);
    table.removeMovedSelection(steak, std::nullopt, nullptr);
    table.setSplit(true);
    check.setSplit(true);
    EXPECT_EQ(send(), "");
    EXPECT_EQ(send(check), "");

    check.setSplit(false);
    table.setSplit(false);
    EXPECT_EQ(send(check), "");
    EXPECT_EQ(send(), "");
    EXPECT_EQ(grill.jobs().size(), 1u);
}

TEST_F(DemoServerTest, AnOrderSentWithAPrintRequestIsPrintedAsAReceipt) {
    table.addSelection(line("L1", "Harbour burger", "RC-BURGER", 1600), nullptr);
    EXPECT_EQ(send(true), "");
    std::vector<std::string> receipts = paper(receipt, 1);
    ASSERT_EQ(receipts.size(), 1u);
    const std::string& text = receipts[0];
    EXPECT_EQ(text.substr(0, text.find('\n')), "Harbour Street Kitchen");
    EXPECT_NE(text.find("1 - Harbour burger"), std::string::npos) << text;
    EXPECT_NE(text.find("Total          $17.32\n"), std::string::npos) << text; // 16.00 and 8.25 % tax
}

// The till's drawer opens for a no-sale and for a cash payment sent without a receipt, on the
// till's receipt printer, at the drawer's pin.
TEST_F(DemoServerTest, ANoSaleAndACashPaymentOpenTheDrawer) {
    storesim::DemoStore demo;
    demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}, {"receipt", receipt.url()}};
    server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1")));
    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlNoSale("U-MANAGER", "T1", "D-1", Date::now(), std::nullopt),
                                 context(), false, &error))
        << error.localizedDescription();
    std::vector<std::string> jobs = receipt.jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0].find("\x1Bp1\xFF\xFF"), std::string::npos) << jobs[0]; // the drawer's pin 1

    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(std::string("P1"));
    cash->setType(Payment::kCash);
    cash->setSubTotal(704);
    cash->setChange(296);
    table.addPayment(cash);
    OrderDocument document(table);
    ASSERT_TRUE(CommHelper::sendOrder(document, server->url(), "U-SERVER", false, receipt.url(), std::string("1"),
                                      false, context(), false, &error))
        << error.localizedDescription();
    jobs = receipt.jobs(3);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_NE(jobs[1].find("\x1Bp1\xFF\xFF"), std::string::npos) << jobs[1];
    EXPECT_EQ(jobs[1].find("Soup"), std::string::npos); // no receipt was asked for
    // Then the guest's slip of the cash taken, as a till prints it: tendered, applied and change.
    const std::vector<std::string> slip = paper(receipt, 3);
    ASSERT_EQ(slip.size(), 3u);
    for (const char* shown : {"Tendered", "$10.00", "Applied", "$7.04", "Change Due", "$2.96"})
        EXPECT_NE(slip[2].find(shown), std::string::npos) << shown << " in\n" << slip[2];
}

// A grill printer that cannot be reached: the send is answered with the announcer's warning, the
// order is kept, and the grill's ticket comes out of the till's receipt printer with the notice
// to take it over, as the terminal's own fallback prints it.
TEST_F(DemoServerTest, AKitchenPrinterThatCannotBeReachedIsTheSendsWarningAndPrintsAtTheTill) {
    storesim::DemoStore demo;
    demo.printers = {{"grill", "127.0.0.1:" + std::to_string(test::LoopbackListener::closedPort())},
                     {"bar", bar.url()},
                     {"receipt", receipt.url()}};
    server->setCatalogue(storesim::StoreCatalogue::fromStoreData(demo.reply("device-1")));
    store.addThisTerminal("T1"); // the orders it sends name it: the demo's Till 1
    store.save();
    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    const std::string warning = send();
    EXPECT_EQ(warning.rfind("Unable to connect. Take ticket to printer Grill (", 0), 0u) << warning;
    EXPECT_TRUE(server->order("ORD-1")); // kept all the same
    const std::vector<std::string> local = paper(receipt, 1);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].rfind("Unable to print to Grill\nPlease take to Grill\n", 0), 0u) << local[0];
    EXPECT_NE(local[0].find("1-Soup of the day \n"), std::string::npos) << local[0];
}

// Kitchen tickets kept with an order and not printed, because the grill refused them or the server
// stopped between keeping the order and printing: the next send of the order prints them, or the
// server started again on its folder does, and the grill gets the steak once whichever it is.
TEST_F(DemoServerTest, KitchenTicketsNotPrintedWithTheirSendReachTheGrillOnce) {
    struct Case {
        const char* name;
        bool grillRefuses; // else the server stops before it prints
        bool restarted;    // else the terminal sends the order again
    };
    for (const Case& c : {Case{"refused, sent again", true, false}, Case{"refused, restarted", true, true},
                          Case{"stopped, sent again", false, false}, Case{"stopped, restarted", false, true}}) {
        SCOPED_TRACE(c.name);
        const test::DataFolder folder(std::string("kitchen-") + (c.grillRefuses ? "refused" : "stopped") +
                                      (c.restarted ? "-restarted" : ""));
        test::LoopbackPrinter kitchen(std::nullopt, !c.grillRefuses);
        storesim::DemoStore demo;
        demo.printers = {{"grill", kitchen.url()}, {"bar", bar.url()}};
        startOnFolder(folder.path, demo);
        Order order;
        order.setRemoteId(std::string("ORD-") + c.name);
        order.setOrderType(OrderType::DineIn);
        order.setName(std::string("Table 3"));
        order.setServerId(std::string("U-SERVER"));
        order.addSelection(line("L1", "Ribeye steak", "RC-RIBEYE", 3200), nullptr);
        if (c.grillRefuses) {
            const std::string warning = send(order);
            EXPECT_NE(warning.find("Grill"), std::string::npos) << warning;
        } else {
            server->setFault("customerOrder", storesim::Fault::StopBeforePrinting, 1);
            OrderDocument document(order);
            Error unanswered;
            EXPECT_FALSE(CommHelper::sendOrder(document, server->url(), "U-SERVER", false, std::nullopt, std::nullopt,
                                               false, context(), false, &unanswered));
        }
        ASSERT_TRUE(server->order(*order.remoteId())); // kept
        kitchen.switchOn();
        if (c.restarted) startOnFolder(folder.path, demo);
        else EXPECT_EQ(send(order), "");
        EXPECT_EQ(send(order), ""); // nothing more for the kitchen
        const std::vector<std::string> tickets = paper(kitchen, 1);
        ASSERT_EQ(tickets.size(), 1u);
        EXPECT_NE(tickets[0].find("1-Ribeye steak \n"), std::string::npos) << tickets[0];
    }
}

// A kitchen printer without an address gets nothing, and printing again cannot change that: the
// send is answered with the announcer's warning (and the ticket comes out at the till, with the
// notice to take it over, when the till has a receipt printer), but the ticket is not kept to print
// again. The order's next send prints nothing more, the bar's ticket is not printed twice, and a
// server started again on its folder, the grill given an address meanwhile, prints none of it.
TEST_F(DemoServerTest, AKitchenPrinterWithoutAnAddressLeavesNoTicketToPrintAgain) {
    struct Case {
        const char* name;
        bool receiptAtTheTill;
    };
    for (const Case& c : {Case{"no receipt printer at the till", false}, Case{"a receipt printer at the till", true}}) {
        SCOPED_TRACE(c.name);
        const test::DataFolder folder(std::string("unaddressed-") + (c.receiptAtTheTill ? "receipt" : "none"));
        test::LoopbackPrinter kitchen, drinks, till;
        storesim::DemoStore demo;
        demo.printers = {{"bar", drinks.url()}};
        if (c.receiptAtTheTill) demo.printers["receipt"] = till.url();
        startOnFolder(folder.path, demo);
        store.addThisTerminal("T1"); // the orders it sends name it: the demo's Till 1
        store.save();
        Order order;
        order.setRemoteId(std::string("ORD-") + (c.receiptAtTheTill ? "receipt" : "none"));
        order.setOrderType(OrderType::DineIn);
        order.setName(std::string("Table 3"));
        order.setServerId(std::string("U-SERVER"));
        order.setTerminalId(std::string("T1"));
        order.addSelection(line("L1", "Ribeye steak", "RC-RIBEYE", 3200), nullptr);
        order.addSelection(line("L2", "Draught lager", "RC-LAGER", 700), nullptr);

        const std::string warning = send(order);
        EXPECT_NE(warning.find("Printer has not been configured properly, contact support (Grill)"), std::string::npos)
            << warning;
        ASSERT_TRUE(server->order(*order.remoteId())); // kept all the same
        EXPECT_EQ(paper(drinks, 1).size(), 1u);
        if (c.receiptAtTheTill) {
            const std::vector<std::string> local = paper(till, 1);
            ASSERT_EQ(local.size(), 1u);
            EXPECT_EQ(local[0].rfind("Unable to print to Grill\nPlease take to Grill\n", 0), 0u) << local[0];
        }

        EXPECT_EQ(send(order), ""); // nothing more for the kitchen
        demo.printers["grill"] = kitchen.url();
        startOnFolder(folder.path, demo);
        EXPECT_EQ(send(order), "");
        EXPECT_TRUE(kitchen.jobs().empty());
        EXPECT_EQ(drinks.jobs().size(), 1u);
        EXPECT_EQ(till.jobs().size(), c.receiptAtTheTill ? 1u : 0u);
    }
}

// A kitchen printer that stalls holds up the order whose ticket it prints alone: another till's
// cash payment, sent meanwhile, is answered while the grill still waits for paper.
TEST_F(DemoServerTest, AStalledKitchenPrinterHoldsUpOnlyItsOwnOrder) {
    grill.stall();
    table.addSelection(line("L1", "Ribeye steak", "RC-RIBEYE", 3200), nullptr);
    std::future<std::string> stalled = std::async(std::launch::async, [this] {
        ObjectContext own(DBHelper::sharedStore()); // the other till's
        OrderDocument document(table);
        Error error;
        CommHelper::sendOrder(document, server->url(), "U-SERVER", false, std::nullopt, std::nullopt, false, &own,
                              false, &error);
        return error.localizedDescription();
    });
    // Kept, then printed: the grill has its ticket waiting.
    for (int i = 0; i < 1000 && !server->order("ORD-1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server->order("ORD-1"));

    Order other;
    other.setRemoteId(std::string("ORD-2"));
    other.setOrderType(OrderType::DineIn);
    other.setName(std::string("Table 5"));
    auto cash = std::make_shared<Payment>();
    cash->setRemoteId(std::string("P2"));
    cash->setType(Payment::kCash);
    cash->setSubTotal(500);
    other.addPayment(cash);
    EXPECT_EQ(send(other), "");
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(0)), std::future_status::timeout); // still printing
    grill.release();
    EXPECT_EQ(stalled.get(), "");
    const std::vector<std::string> tickets = paper(grill, 1);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_NE(tickets[0].find("1-Ribeye steak \n"), std::string::npos) << tickets[0];
}

// A terminal that does not send its lines' item exemptions: the server adds them, so that the order
// read back costs what it cost when it was sent.
TEST_F(DemoServerTest, AnOrderReadBackKeepsItsItemsTaxExemptions) {
    struct WithoutItemExemptions : OrderDocument {
        using OrderDocument::OrderDocument;
        std::optional<std::string> document(const std::optional<std::string>& storeId,
                                            const std::optional<std::string>& terminalId, bool printReceipt,
                                            const std::optional<std::string>& printURL,
                                            const std::optional<std::string>& drawerURL, bool allPayments,
                                            bool sendBackVoids, ObjectContext* context) override {
            std::optional<std::string> text = OrderDocument::document(storeId, terminalId, printReceipt, printURL,
                                                                      drawerURL, allPayments, sendBackVoids, context);
            if (text)
                *text = std::regex_replace(*text, std::regex("<defaultExemptionTax>[^<]*</defaultExemptionTax>"), "");
            return text;
        }
    };
    table.addTax(OrderTax(std::string("Liquor Tax"), 1000, std::string("round")));
    SelectionPtr burger = line("L1", "Harbour burger", "RC-BURGER", 1600);
    burger->setMenuId(std::string("M-LUNCH"));
    burger->addDefaultTaxExemption("Liquor Tax");
    SelectionPtr lager = line("L2", "Draught lager", "RC-LAGER", 700);
    lager->setMenuId(std::string("M-DRINKS"));
    table.addSelection(burger, nullptr);
    table.addSelection(lager, nullptr);
    const int32_t total = table.getTotal();
    EXPECT_EQ(total, 1600 + 132 + 700 + 58 + 70);
    WithoutItemExemptions document(table);
    std::optional<std::string> sent =
        document.document("1", "T1", false, std::nullopt, std::nullopt, true, false, context());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->find("defaultExemptionTax"), std::string::npos);
    Error sendError;
    EXPECT_TRUE(CommHelper::sendOrder(document, server->url(), "U-SERVER", false, std::nullopt, std::nullopt, false,
                                      context(), false, &sendError))
        << sendError.localizedDescription();

    std::vector<std::shared_ptr<Order>> back;
    Error error;
    ASSERT_TRUE(CommHelper::getOrder("ORD-1", server->url(), "U-SERVER", CommHelper::loadOrders(back, context()),
                                     context(), &error));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->getSelections()[0]->defaultTaxExemptions(), std::vector<std::string>{"Liquor Tax"});
    EXPECT_TRUE(back[0]->getSelections()[1]->defaultTaxExemptions().empty());
    EXPECT_EQ(back[0]->getTotal(), total);
}

// Orders built from the demo store's menu rows as the menu screens build them, for what they cost
// on the order screen and once sent and read back.
class DemoMenuTest : public DemoServerTest {
protected:
    void SetUp() override {
        DemoServerTest::SetUp();
        OperationSynchStore load(server->url(), "1", "secret", true, std::nullopt, 20, false, DBHelper::sharedStore());
        const std::string storeData = storesim::DemoStore().reply(test::LocalStoreScope::kDeviceId);
        load.setDataSource([&](const StoreDataRequest&, Error*) { return storeData; });
        load.start();
        ASSERT_TRUE(load.succeeded());
        menu = std::make_unique<ObjectContext>(DBHelper::sharedStore());
    }

    ManagedObjectPtr row(const char* entity, const char* predicate, const char* id) const {
        ManagedObjectPtr found = menu->fetchFirst(entity, predicate, std::string(id));
        EXPECT_TRUE(found) << entity << " " << id;
        return found;
    }
    // A new table order with the store's taxes, as the order screen makes it.
    std::unique_ptr<Order> newOrder(const char* remoteId, const char* name) const {
        auto order = std::make_unique<Order>();
        order->setRemoteId(std::string(remoteId));
        order->setOrderType(OrderType::DineIn);
        order->setName(std::string(name));
        order->setServerId(std::string(kServer));
        for (const ManagedObjectPtr& tax : menu->fetch(FetchRequest("Tax", std::nullopt, {{"name"}})))
            order->addTax(OrderTax(tax->text("name"), tax->int32("percentage"), tax->text("roundingMethod")));
        return order;
    }
    SelectionPtr item(const char* itemId) const {
        return Selection::newFrom(row("Item", "itemId == %@", itemId), std::string(kServer), menu.get());
    }
    // The line cooked as `preparationId` says, with the side `sideId` picked on the sides screen.
    void dress(Selection& line, const char* preparationId, const char* sideId) const {
        line.addPreparation(Preparation::initFromDB(*row("Preparation", "preparationId == %@", preparationId)),
                            menu.get());
        SelectionPtr side = Selection::initFromSide(std::string(sideId), menu.get());
        side->setOrderedBy(std::string(kServer));
        side->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
        line.addSide(side);
    }
    // The item `itemId` picked in the combo's group `groupId`.
    static void pick(ComboSelection& combo, const ManagedObjectPtr& groupItem, const char* groupId) {
        SelectionPtr part =
            combo.addSelection(ComboSelection::groupComponentFrom(*groupItem, std::string(kServer)), groupId);
        part->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
    }
    void pick(ComboSelection& combo, const char* itemId, const char* groupId) const {
        pick(combo, row("ComboGroupItem", "item.itemId == %@", itemId), groupId);
    }

    // Sends the order and reads it back from the server: it costs what it cost before, tax by
    // tax and line by line.
    void expectSameReadBack(Order& order) {
        EXPECT_EQ(send(order), "");
        std::vector<std::shared_ptr<Order>> back;
        Error error;
        ASSERT_TRUE(CommHelper::getOrder(*order.remoteId(), server->url(), kServer,
                                         CommHelper::loadOrders(back, context()), context(), &error));
        ASSERT_EQ(back.size(), 1u);
        const Order& readBack = *back[0];
        EXPECT_EQ(readBack.getSubTotal(), order.getSubTotal());
        for (const char* tax : {"Sales Tax", "Liquor Tax"})
            EXPECT_EQ(readBack.getTax(std::string(tax)), order.getTax(std::string(tax))) << tax;
        EXPECT_EQ(readBack.getTotal(), order.getTotal());
        const std::vector<SelectionPtr> lines = readBack.getSelections(), sent = order.getSelections();
        ASSERT_EQ(lines.size(), sent.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(readBack.getTaxFor(*lines[i]), order.getTaxFor(*sent[i])) << lines[i]->name().value_or("");
    }

    static constexpr const char* kServer = "U-SERVER";
    std::unique_ptr<ObjectContext> menu;
};

// Table 1 at lunch: a burger (medium, with fries) and the burger lunch deal (its burger rare with
// a side salad at the side's up-charge, and a cola). Nothing in it pays the liquor tax.
TEST_F(DemoMenuTest, ALunchOrderCostsTheSameReadBackAsOnTheOrderScreen) {
    std::unique_ptr<Order> lunch = newOrder("ORD-LUNCH", "Table 1");
    SelectionPtr burger = item("I-L-BURGER");
    ASSERT_TRUE(burger);
    dress(*burger, "PR-MEDIUM", "SD-L-FRIES");
    lunch->addSelection(burger, nullptr);
    SelectionPtr deal = item("CI-LUNCH");
    auto* combo = dynamic_cast<ComboSelection*>(deal.get());
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->getSelections().size(), 1u);
    dress(*combo->getSelections()[0], "PR-RARE", "SD-L-GREENS");
    pick(*combo, "I-COLA", "CG-SOFT");
    lunch->addSelection(deal, nullptr);

    // 15.95 and 17.95 with the salad's 0.50; 8.25 % sales tax on each line.
    EXPECT_EQ(lunch->getSubTotal(), 3440);
    EXPECT_EQ(lunch->getTax(std::string("Liquor Tax")), 0);
    EXPECT_EQ(lunch->getTaxTotal(), 132 + 152);
    expectSameReadBack(*lunch);
}

// A steak night, whose glass of wine makes the combo pay the liquor tax: on its price, not on the
// vegetables' up-charge of the sirloin inside it, which is food before sending as after.
TEST_F(DemoMenuTest, AComboThatPaysTheLiquorTaxCostsTheSameReadBack) {
    std::unique_ptr<Order> dinner = newOrder("ORD-DINNER", "Table 2");
    SelectionPtr night = item("CI-STEAK");
    auto* combo = dynamic_cast<ComboSelection*>(night.get());
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->getSelections().size(), 1u);
    // The sirloin comes with its default mash, which the guest swaps for the vegetables.
    Selection& sirloin = *combo->getSelections()[0];
    ASSERT_EQ(sirloin.getSides().size(), 1u);
    sirloin.clearSides();
    dress(sirloin, "PR-MRARE", "SD-D-VEG");
    pick(*combo, "I-RED", "CG-WINE");
    pick(*combo, "I-D-CAKE", "CG-DESSERT");
    dinner->addSelection(night, nullptr);

    EXPECT_EQ(dinner->getSubTotal(), 3900 + 100);
    EXPECT_EQ(dinner->getTax(std::string("Sales Tax")), 330);
    EXPECT_EQ(dinner->getTax(std::string("Liquor Tax")), 390);
    expectSameReadBack(*dinner);
}

// The server's copy of the store is brought up to its day when it starts again on its folder:
// the sales status and the drawer's report it answers then are those it answered before.
TEST_F(DemoServerTest, TheDaysReportsAreTheSameAfterARestart) {
    const test::DataFolder folder("reports");
    storesim::DemoStore demo;
    demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
    auto restart = [&] { startOnFolder(folder.path, demo, false); };
    restart();
    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlOpenStore("U-MANAGER", "T1", std::nullopt), context(), false,
                                 &error));
    ASSERT_TRUE(
        CommHelper::send(server->url(), std::string("U-MANAGER"),
                         XmlHelper::getXmlCashInCD("U-MANAGER", "T1", {{"1", "10000"}}, "D-1", std::nullopt, ""),
                         context(), false, &error));
    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    pay("P1", Payment::kCash, 704);
    EXPECT_EQ(send(), "");
    const std::unique_ptr<Session> manager = session();
    auto reports = [&] {
        std::vector<std::string> lines =
            CommHelper::getReport("getSalesStatus", std::nullopt, *manager, &error).value_or(std::vector<std::string>{});
        for (const std::string& line :
             CommHelper::getReportCashInOut(std::string("CIO-1"), "", std::nullopt, std::nullopt, std::nullopt, true,
                                            *manager, &error)
                 .value_or(std::vector<std::string>{}))
            lines.push_back(line);
        // The sales status runs to the time it is asked.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("TO: "); });
        return lines;
    };
    const std::vector<std::string> before = reports();
    ASSERT_NE(std::find(before.begin(), before.end(), "GROSS SALES TOTAL                    $7.04"), before.end())
        << ::testing::PrintToString(before) << error.localizedDescription();
    restart();
    EXPECT_EQ(reports(), before);
}

// The server's copy of the store is kept with the day (as the program keeps it): a start opens it
// and does only the work it lacks, not the day's work again. The day's file is changed between
// two starts so that doing its work again would lose the order from the copy: the reports stay
// as they were, and a send after the start is in them.
TEST_F(DemoServerTest, AStartWithTheCopyKeptDoesNotDoTheDaysWorkAgain) {
    const test::DataFolder folder("kept-copy");
    storesim::DemoStore demo;
    demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
    auto restart = [&] { startOnFolder(folder.path, demo, false, folder.path / "copy"); };
    restart();
    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlOpenStore("U-MANAGER", "T1", std::nullopt), context(), false,
                                 &error));
    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    pay("P1", Payment::kCash, 704);
    EXPECT_EQ(send(), "");
    const std::unique_ptr<Session> manager = session();
    auto gross = [&] {
        std::vector<std::string> lines =
            CommHelper::getReport("getSalesStatus", std::nullopt, *manager, &error).value_or(std::vector<std::string>{});
        for (const std::string& line : lines)
            if (line.starts_with("GROSS SALES TOTAL")) return line;
        return std::string("no gross sales in ") + ::testing::PrintToString(lines);
    };
    ASSERT_EQ(gross(), "GROSS SALES TOTAL                    $7.04");
    server->stop();
    {
        // The order's step of the work turned into one a start does nothing with.
        sqlite3* day = nullptr;
        ASSERT_EQ(sqlite3_open((folder.path / storesim::DayStore::kFileName).c_str(), &day), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(day, "UPDATE work SET kind = 'done' WHERE kind = 'order'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_GT(sqlite3_changes(day), 0);
        sqlite3_close(day);
    }
    restart();
    EXPECT_EQ(gross(), "GROSS SALES TOTAL                    $7.04");
    Order second;
    second.setRemoteId(std::string("ORD-2"));
    second.setOrderType(OrderType::TakeOut);
    second.setName(std::string("Take out"));
    second.setServerId(std::string("U-SERVER"));
    second.addTax(OrderTax(std::string("Sales Tax"), 825, std::string("round")));
    second.addSelection(line("L2", "Soup of the day", "RC-SOUP", 650), nullptr);
    EXPECT_EQ(send(second), "");
    EXPECT_EQ(gross(), "GROSS SALES TOTAL                   $14.08");
    restart();
    EXPECT_EQ(gross(), "GROSS SALES TOTAL                   $14.08");
}

// A drawer's report after a user's cash out and a start of the server again: the cash the user
// took into the drawer is the drawer's activity, before the start and after it, and so it is in
// the drawer's cash out.
TEST_F(DemoServerTest, ADrawersActivityIsTheSameAfterAUsersCashOutAndAStart) {
    const test::DataFolder folder("user-cash-out");
    storesim::DemoStore demo;
    demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
    auto restart = [&] { startOnFolder(folder.path, demo, false); };
    restart();
    Error error;
    auto ask = [&](const std::optional<std::string>& request) {
        ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"), request, context(), false, &error))
            << error.localizedDescription();
    };
    ask(XmlHelper::getXmlOpenStore("U-MANAGER", "T1", std::nullopt));
    ask(XmlHelper::getXmlOpenStore("U-MANAGER", "T1", std::nullopt)); // a till that opens it again
    ask(XmlHelper::getXmlCashInCD("U-MANAGER", "T1", {{"1", "10000"}}, "D-1", std::nullopt, ""));
    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    pay("P1", Payment::kCash, 704);
    table.payments().back()->setDrawerId(std::string("D-1"));
    table.setClosed(Date::now());
    EXPECT_EQ(send(), "");
    ask(XmlHelper::getXmlCashOutUser("U-SERVER", "T1", std::string("D-1"), std::nullopt, ""));
    const std::unique_ptr<Session> manager = session();
    auto activity = [&] {
        std::vector<std::string> lines =
            CommHelper::getReportCashInOut(std::string("CIO-1"), "", std::nullopt, std::nullopt, std::nullopt, true,
                                           *manager, &error)
                .value_or(std::vector<std::string>{});
        for (const std::string& line : lines)
            if (line.find("Total Activity") != std::string::npos) return line;
        return ::testing::PrintToString(lines) + error.localizedDescription();
    };
    const std::string before = activity();
    EXPECT_NE(before.find("$7.04"), std::string::npos) << before;
    auto userActivity = [&] {
        std::vector<std::string> lines =
            CommHelper::getReportCashInOut(std::string("CIO-2"), "", std::nullopt, std::nullopt, std::nullopt, true,
                                           *manager, &error)
                .value_or(std::vector<std::string>{});
        for (const std::string& line : lines)
            if (line.find("Total Activity") != std::string::npos) return line;
        return ::testing::PrintToString(lines) + error.localizedDescription();
    };
    const std::string userBefore = userActivity();
    EXPECT_NE(userBefore.find("$7.04"), std::string::npos) << userBefore;
    restart();
    EXPECT_EQ(activity(), before);
    EXPECT_EQ(userActivity(), userBefore);
    ask(XmlHelper::getXmlCashOutCD("U-MANAGER", "T1", {{"1", 10704}}, 1, "D-1", std::nullopt, std::nullopt, ""));
    EXPECT_EQ(activity(), before);
    ask(XmlHelper::getXmlCloseStore("U-MANAGER", "T1", std::nullopt));
    EXPECT_EQ(activity(), before);
    EXPECT_EQ(userActivity(), userBefore);
}

// A drawer cashed in at the server: the float's slip prints and the drawer opens; the order data
// holds the drawer's record, closed by its cash out.
TEST_F(DemoServerTest, ACashInPrintsItsSlipKicksTheDrawerAndIsInTheOrderData) {
    Error error;
    ASSERT_TRUE(CommHelper::send(
        server->url(), std::string("U-MANAGER"),
        XmlHelper::getXmlCashInCD("U-MANAGER", "T1", {{"1", "10000"}}, "D-1", std::nullopt, receipt.url()), context(),
        false, &error))
        << error.localizedDescription();
    // The drawer opens for the float, then its report prints, as a till in lite mode does both.
    const std::vector<std::string> slips = paper(receipt, 2);
    ASSERT_EQ(slips.size(), 2u);
    EXPECT_NE(slips[0].find("[drawer 1 opened]"), std::string::npos) << slips[0];
    for (const char* shown : {"Cash In", "Sam Rivera", "--- CASH IN/OUT REPORT ---", "Cash Drawer: Front drawer",
                              "Total:  $100.00", "Calculated Total:  $100.00"})
        EXPECT_NE(slips[1].find(shown), std::string::npos) << shown << " in\n" << slips[1];
    ASSERT_EQ(server->requestCount("cashInCashDrawer"), 1u);

    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlCashOutCD("U-MANAGER", "T1", {{"1", 9500}}, 1, "D-1", std::nullopt,
                                                            std::nullopt, receipt.url()),
                                 context(), false, &error));
    XmlDocPtr data = CommHelper::getRecords(
        "getOrderData", server->url(), std::string("1"), std::string("secret"), std::nullopt,
        XmlHelper::getXmlRequest("getOrderData", "customerOrder.dtd", std::nullopt), 5, context(), &error);
    ASSERT_TRUE(data) << error.localizedDescription();
    xmlNodePtr cash = XmlHelper::getFirstChildNode(xmlDocGetRootElement(data.get()), "cashInOut");
    ASSERT_TRUE(cash);
    EXPECT_EQ(XmlHelper::getNodeValue(data.get(), cash, "cashInAmount"), "10000");
    EXPECT_EQ(XmlHelper::getNodeValue(data.get(), cash, "cashOutAmount"), "9500");
    // The cash out's slip.
    // The cash out's report: what was counted, what the drawer should hold, and the shortage.
    const std::vector<std::string> outSlips = paper(receipt, 3);
    ASSERT_EQ(outSlips.size(), 3u);
    for (const char* shown : {"Cash Out", "Cash Drawer: Front drawer", "Total:   $95.00", "Calculated Total:  $100.00",
                              "Shortage:    $5.00"})
        EXPECT_NE(outSlips[2].find(shown), std::string::npos) << shown << " in\n" << outSlips[2];
}

// The users to cash out are those who took payments in the day and were not cashed out since; a
// user's cash out prints the user's takings into the drawer asked for, less the tips the user left
// on cards.
TEST_F(DemoServerTest, TheUsersToCashOutAreTheDaysAndACashOutPrintsTheirTakings) {
    Error error;
    auto users = [&] {
        return CommHelper::getUsersNotCashedOut(std::string("1"), std::string("secret"), std::string("U-MANAGER"),
                                                server->url(), context(), &error);
    };
    ASSERT_TRUE(users()) << error.localizedDescription();
    EXPECT_TRUE(users()->empty());

    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    pay("P1", Payment::kCash, 404, 100);
    pay("P2", Payment::kCredit, 300, 250);
    EXPECT_EQ(send(), "");
    EXPECT_EQ(users(), std::optional<std::vector<std::string>>(std::vector<std::string>{"U-SERVER"}));

    ASSERT_TRUE(CommHelper::send(
        server->url(), std::string("U-MANAGER"),
        XmlHelper::getXmlCashOutUser("U-SERVER", "T1", std::string("D-1"), std::nullopt, receipt.url()), context(),
        false, &error))
        << error.localizedDescription();
    // The user's report, laid out as a till in lite mode lays out a cash in/out: the drawer the
    // cash goes into, the payments the user took, the card tips the user is owed and the cash the
    // user owes.
    const std::vector<std::string> slips = paper(receipt, 1);
    ASSERT_EQ(slips.size(), 1u);
    const std::vector<std::string> report = {"--- CASH IN/OUT REPORT ---",
                                             " 1001       Cash        $4.04 $0.00 $1.00",
                                             " 1001       Credit      $3.00 $0.00 $2.50",
                                             "                 Total Activity:    $4.04",
                                             "                 Card Tips Owed:    $2.50",
                                             "               Calculated Total:    $1.54",
                                             "------ END OF REPORT ------"};
    for (const std::string& shown :
         {std::string("User Cash Out"), std::string("Jo Park"), std::string("Cash Drawer: Front drawer")})
        EXPECT_NE(slips[0].find(shown), std::string::npos) << shown << " in\n" << slips[0];
    for (const std::string& line : report)
        EXPECT_NE(slips[0].find(line + "\n"), std::string::npos) << line << " in\n" << slips[0];
    ASSERT_TRUE(users());
    EXPECT_TRUE(users()->empty());

    // The same report, as a gateway till asks for the user's latest cash out.
    CommHelper::setGateway(server->url());
    Session gateway(context());
    gateway.setUserId(std::string("U-MANAGER"));
    const std::optional<std::vector<std::string>> asked = CommHelper::getReportCashInOut(
        std::nullopt, "U-SERVER", std::nullopt, std::nullopt, Date::now(), true, gateway, &error);
    CommHelper::setGateway(std::nullopt);
    ASSERT_TRUE(asked) << error.localizedDescription();
    for (const std::string& line : report)
        EXPECT_NE(std::find(asked->begin(), asked->end(), line), asked->end()) << line << " in\n"
                                                                               << ::testing::PrintToString(*asked);
}

// The day's close at the store server prints the close report on the closing terminal's printer,
// laid out as a till in lite mode prints its own at its close: the closed day's figures, no longer
// a preview, under the title and the closing user.
TEST_F(DemoServerTest, TheDaysClosePrintsTheCloseReportOnTheClosingTerminalsPrinter) {
    table.addSelection(line("L1", "Soup of the day", "RC-SOUP", 650), nullptr);
    pay("P1", Payment::kCash, 704);
    table.setClosed(Date::now());
    EXPECT_EQ(send(), "");

    Error error;
    ASSERT_TRUE(CommHelper::send(server->url(), std::string("U-MANAGER"),
                                 XmlHelper::getXmlCloseStore("U-MANAGER", "T1", receipt.url()), context(), false,
                                 &error))
        << error.localizedDescription();
    const std::vector<std::string> slips = paper(receipt, 1);
    ASSERT_EQ(slips.size(), 1u);
    for (const char* shown : {"Close Store", "Sam Rivera", "--- CLOSE REPORT ---", "------ END OF REPORT ------"})
        EXPECT_NE(slips[0].find(shown), std::string::npos) << shown << " in\n" << slips[0];
    EXPECT_EQ(slips[0].find("PREVIEW"), std::string::npos) << slips[0];

    // Line for line the report the server gives of the closed day, the till's own layout.
    const std::unique_ptr<Session> manager = session();
    const std::optional<std::vector<std::string>> report =
        CommHelper::getReport("getTotalSalesReport", std::nullopt, *manager, &error);
    ASSERT_TRUE(report) << error.localizedDescription();
    auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    std::vector<std::string> printed;
    for (const std::string& line : split(slips[0], "\n")) printed.push_back(trimmed(line));
    size_t from = 0;
    for (const std::string& line : *report) {
        auto found = std::find(printed.begin() + from, printed.end(), trimmed(line));
        ASSERT_NE(found, printed.end()) << "\"" << line << "\" in\n" << slips[0];
        from = found - printed.begin() + 1;
    }
}

} // namespace
} // namespace tavlo
