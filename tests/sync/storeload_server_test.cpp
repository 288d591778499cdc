#include "StoreServerFixture.h"
#include "core/session/Parameters.h"
#include "platform/foundation/Text.h"
#include "sync/storeload/OperationSynchStore.h"
#include "sync/storeload/StoreDataGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlo {
namespace {

using test::readFixture;

// The load through the real exchange with the store server on loopback.
class StoreLoadServerTest : public test::StoreServerFixture {
protected:
    std::unique_ptr<OperationSynchStore> load(bool fullReload) {
        auto operation = std::make_unique<OperationSynchStore>(server->url(), "1", "secret", fullReload, std::nullopt,
                                                               1, false, DBHelper::sharedStore());
        operation->start();
        return operation;
    }
    size_t count(const char* entity) {
        ObjectContext view(DBHelper::sharedStore());
        return view.count(FetchRequest(entity));
    }
};

TEST_F(StoreLoadServerTest, FullThenIncrementalLoadAskForTheRightDates) {
    std::vector<storesim::StoreDataRequest> asked;
    std::string reply = readFixture("storeload/store_full.xml");
    server->setStoreData([&](const storesim::StoreDataRequest& request) {
        asked.push_back(request);
        return reply;
    });
    auto full = load(true);
    ASSERT_TRUE(full->succeeded()) << full->error().value_or(Error()).localizedDescription();
    EXPECT_EQ(count("Item"), 9u);

    reply = readFixture("storeload/store_partial.xml");
    auto incremental = load(false);
    ASSERT_TRUE(incremental->succeeded());
    EXPECT_EQ(count("Item"), 8u);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].storeDateUpdated, "0");
    EXPECT_EQ(asked[0].menuDateUpdated, "0");
    EXPECT_EQ(asked[1].storeDateUpdated, "1700000100000");
    EXPECT_EQ(asked[1].menuDateUpdated, "1700000200000");
    EXPECT_EQ(asked[1].terminalId, "T1"); // the device's terminal, known since the first load
}

// The server answers a terminal with what changed since the stamps it sends: nothing but the
// stamps while its data is as old as the terminal's, the whole data once a stamp moved on, and the
// whole data every time when the data carries no stamps. A local change to an item shows which
// came: a whole reply sets the item back.
TEST_F(StoreLoadServerTest, AnIncrementalLoadGetsWhatChangedSinceItsStamps) {
    const std::string stamped = StoreDataGenerator::reply(20);
    std::string data = stamped;
    server->setStoreData([&](const storesim::StoreDataRequest&) { return data; });
    auto renameItem = [&] {
        ObjectContext edit(DBHelper::sharedStore());
        ManagedObjectPtr item = edit.fetchFirst("Item", "itemId == %@", std::string("I1"));
        item->setValue("name", std::string("Renamed here"));
        ASSERT_TRUE(edit.save());
    };
    auto itemName = [&] {
        ObjectContext view(DBHelper::sharedStore());
        return view.fetchFirst("Item", "itemId == %@", std::string("I1"))->text("name").value_or("");
    };
    auto storeStamp = [&] {
        ObjectContext view(DBHelper::sharedStore());
        return Parameters::text(Parameter::LastUpdateStore, &view).value_or("");
    };
    ASSERT_TRUE(load(true)->succeeded());
    const std::string generatedName = itemName();
    const size_t items = count("Item"); // the combo items among them
    ASSERT_EQ(storeStamp(), "1700000100000");

    struct Step {
        const char* what;
        std::string data;
        bool whole;
        const char* stampAfter;
    } steps[] = {
        {"nothing changed", stamped, false, "1700000100000"},
        {"the store moved on", replaceAll(stamped, "1700000100000", "1700000150000"), true, "1700000150000"},
        // A terminal ahead of the data holds it all the same; it takes the data's stamps.
        {"the stamps older than the terminal's", stamped, false, "1700000100000"},
        {"the menus moved on", replaceAll(stamped, "1700000200000", "1700000250000"), true, "1700000100000"},
        {"no stamps", replaceAll(replaceAll(stamped, "storeDateUpdated", "x"), "menuDateUpdated", "y"), true,
         "1700000100000"},
        {"no stamps again", replaceAll(replaceAll(stamped, "storeDateUpdated", "x"), "menuDateUpdated", "y"), true,
         "1700000100000"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        renameItem();
        data = step.data;
        auto incremental = load(false);
        ASSERT_TRUE(incremental->succeeded()) << incremental->error().value_or(Error()).localizedDescription();
        EXPECT_EQ(itemName(), step.whole ? generatedName : "Renamed here");
        EXPECT_EQ(count("Item"), items);
        EXPECT_EQ(storeStamp(), step.stampAfter);
    }
}

TEST_F(StoreLoadServerTest, AFailedExchangeKeepsTheStoreAndReportsTheFailure) {
    server->setStoreDataFile(test::fixturePath("storeload/store_full.xml"));
    ASSERT_TRUE(load(true)->succeeded());
    for (storesim::Fault fault : {storesim::Fault::ServerErrorPage, storesim::Fault::RefuseConnection}) {
        server->setFault("getStoreData", fault, 1);
        auto failed = load(true);
        EXPECT_FALSE(failed->succeeded());
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->code(), 1);
        EXPECT_EQ(failed->error()->domain(), CommHelper::kStoreServerErrorDomain);
        EXPECT_EQ(count("Item"), 9u);
    }
}

} // namespace
} // namespace tavlo
