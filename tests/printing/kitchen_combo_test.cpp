// A combo of the demo restaurant in its kitchen: each of its parts is made at the printer of the
// part's own recipe, on a till in lite mode and from the store server in gateway mode, read off
// loopback printers as a cook reads the paper.
#include "DemoStore.h"
#include "EscPosDecoder.h"
#include "StoreServer.h"
#include "TicketText.h"
#include "core/order/ComboSelection.h"
#include "core/order/Order.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "printing/KitchenAnnouncer.h"
#include "support/LocalStoreScope.h"
#include "support/LoopbackPrinter.h"
#include "sync/exchange/CommHelper.h"
#include "sync/exchange/OrderDocument.h"
#include "sync/storeload/OperationSynchStore.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// Both tests share one fixture that serves the demo store, with its grill and bar pointed at
// loopback printers, and loads the same store data onto the till. Each order is built fresh by
// steakNight, and the test then reads back what each printer received. Because one fixture's
// printers serve both passes of the first test, each printer keeps its tickets in arrival order,
// and a ticket is picked out by its index. IDBroker must be set up on the till's context before
// steakNight asks it for remote ids.
constexpr const char* kServer = "U-SERVER";

class KitchenComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = UserDefaults::standardUserDefaults();
        // The store id and password match those the server is built with and those the store load
        // below sends, so the till and the server agree.
        defaults.setObject(std::string("1"), "store_id");
        defaults.setObject(std::string("secret"), "password");
        storesim::DemoStore demo;
        // The printer urls must be set before reply() is called, because the store data carries
        // them and that data is what sends kitchen tickets to the loopback printers.
        demo.printers = {{"grill", grill.url()}, {"bar", bar.url()}};
        const std::string storeData = demo.reply(test::LocalStoreScope::kDeviceId);
        server.setCatalogue(storesim::StoreCatalogue::fromStoreData(storeData));
        // The server starts before the load because the load is given server.url().
        server.start();
        // The till holds the same store, its kitchen printers with it.
        OperationSynchStore load(server.url(), "1", "secret", true, std::nullopt, 20, false, DBHelper::sharedStore());
        // Every store data request is answered with the same reply the server was given, so the
        // till's rows and the server's rows are the same.
        load.setDataSource([&](const StoreDataRequest&, Error*) { return storeData; });
        load.start();
        // A failed load stops the test here, before any order is built.
        ASSERT_TRUE(load.succeeded());
        // This runs after the load has filled the store, and before steakNight asks for remote ids
        // for the combo parts.
        IDBroker::initWithMOC(store.context());
    }

    ObjectContext* context() const { return store.context().get(); }
    ManagedObjectPtr row(const char* entity, const char* predicate, const char* id) const {
        ManagedObjectPtr found = context()->fetchFirst(entity, predicate, std::string(id));
        // A missing row fails the test by name, but the empty pointer is still returned to the
        // caller.
        EXPECT_TRUE(found) << entity << " " << id;
        return found;
    }
    // Table 2 at dinner: a steak night with the house red and the cheesecake, as the menu screens
    // make it.
    std::unique_ptr<Order> steakNight() const {
        auto order = std::make_unique<Order>();
        order->setRemoteId(std::string("ORD-2"));
        order->setOrderType(OrderType::DineIn);
        order->setName(std::string("Table 2"));
        order->setServerId(std::string(kServer));
        SelectionPtr night =
            Selection::newFrom(row("Item", "itemId == %@", "CI-STEAK"), std::string(kServer), context());
        auto* combo = dynamic_cast<ComboSelection*>(night.get());
        EXPECT_TRUE(combo);
        // If the item is not a combo, the order goes back with no selection, and the test fails on
        // the printed tickets.
        if (!combo) return order;
        // Each pair is an item and the combo group it fills: the red goes to the wine group and
        // the cheesecake to the dessert group.
        for (auto [itemId, groupId] : {std::pair{"I-RED", "CG-WINE"}, std::pair{"I-D-CHEESECAKE", "CG-DESSERT"}}) {
            SelectionPtr part = combo->addSelection(
                ComboSelection::groupComponentFrom(*row("ComboGroupItem", "item.itemId == %@", itemId), kServer),
                groupId);
            part->setRemoteId(IDBroker::getInstance().generateRemoteIdSelection());
            // A quantity of 1 is what the tickets show as the "1-" before each name.
            part->setNewQuantity(1);
        }
        order->addSelection(night, nullptr);
        return order;
    }
    // The printer's n-th ticket (from 0), as the paper reads.
    static std::string ticket(test::LoopbackPrinter& printer, size_t n = 0) {
        const std::vector<std::string> jobs = printer.jobs(n + 1);
        EXPECT_EQ(jobs.size(), n + 1);
        // When fewer than n+1 jobs arrive, the failed EXPECT above reports it and the ticket reads
        // as empty.
        if (jobs.size() <= n) return "";
        printersim::TicketText text;
        std::string why;
        EXPECT_TRUE(printersim::decodeEscPos(jobs[n], text, &why)) << why;
        return text.text();
    }

    test::LocalStoreScope store;
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
    test::LoopbackPrinter grill, bar;
};

TEST_F(KitchenComboTest, EachPartOfAComboIsMadeAtItsOwnPrinter) {
    // Both passes print to the same grill and bar, so the lite pass's tickets are job 0 and the
    // gateway pass's are job 1 at each printer.
    size_t round = 0;
    for (const bool gateway : {false, true}) {
        SCOPED_TRACE(gateway ? "sent to the store server" : "announced by a lite till");
        std::unique_ptr<Order> order = steakNight();
        Error error;
        if (gateway) {
            OrderDocument document(*order);
            // In gateway mode the till only sends the order document, and the store server prints
            // it.
            ASSERT_TRUE(CommHelper::sendOrder(document, server.url(), kServer, false, std::nullopt, std::nullopt, false,
                                              context(), false, &error))
                << error.localizedDescription();
        } else {
            Session session(context());
            // In lite mode the till prints the tickets itself, through a session on its own
            // context.
            KitchenAnnouncer(session).announce(*order, &error);
            ASSERT_FALSE(error.isSet()) << error.localizedDescription();
        }
        const std::string atTheGrill = ticket(grill, round), atTheBar = ticket(bar, round);
        ++round;
        EXPECT_NE(atTheGrill.find("\n1-Sirloin steak \n"), std::string::npos) << atTheGrill;
        EXPECT_NE(atTheGrill.find("\n1-Cheesecake \n"), std::string::npos) << atTheGrill;
        EXPECT_EQ(atTheGrill.find("House red"), std::string::npos) << atTheGrill;
        EXPECT_NE(atTheBar.find("\n1-House red \n"), std::string::npos) << atTheBar;
        // None of the food names may appear on the bar's ticket.
        for (const char* food : {"Sirloin", "Cheesecake", "Mash"})
            EXPECT_EQ(atTheBar.find(food), std::string::npos) << food << " at the bar:\n" << atTheBar;
    }
}

// A printer that makes no part of the combo gets no ticket for it.
TEST_F(KitchenComboTest, APrinterThatMakesNoPartGetsNoTicket) {
    test::LoopbackPrinter pastry;
    ManagedObjectPtr printer = context()->insert("Printer");
    printer->setValue("printerId", std::string("P-PASTRY"));
    printer->setValue("name", std::string("Pastry"));
    printer->setValue("url", pastry.url());
    printer->setValue("disabled", false);
    // The pastry printer is enabled and makes only the cake recipe.
    printer->addTo("recipes", row("Recipe", "recipeId == %@", "RC-CAKE"));
    Error error;
    // The printer is saved before the announcement, so the announcer can find it.
    ASSERT_TRUE(context()->save(&error)) << error.localizedDescription();
    Session session(context());
    KitchenAnnouncer(session).announce(*steakNight(), &error);
    ASSERT_FALSE(error.isSet()) << error.localizedDescription();
    ticket(grill);
    // The grill and bar tickets are read first, so the announcement has printed its tickets before
    // the pastry printer is checked.
    ticket(bar);
    EXPECT_TRUE(pastry.jobs().empty());
}

} // namespace
} // namespace tavlo
