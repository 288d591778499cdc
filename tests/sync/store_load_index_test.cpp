#include "sync/storeload/StoreLoadIndex.h"

#include "core/session/DBHelper.h"
#include "platform/store/ObjectStore.h"
#include "platform/store/SqlConnection.h"
#include "support/LocalStoreScope.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include <map>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using test::residentKiB;

// Rows saved before the index reads them, then looked up by every kind of key it takes.
TEST(StoreLoadIndex, FindsEachRowByItsOwnKeyAmongManyWhateverItsPrimaryKey) {
    test::LocalStoreScope scope;
    std::vector<ManagedObjectPtr> items, taxes;
    {
        ObjectContext& c = *scope.context();
        for (int t = 0; t < 3; ++t) {
            taxes.push_back(c.insert("Tax"));
            taxes.back()->setValue("taxId", "TX" + std::to_string(t));
        }
        // Primary keys of one, two and three bytes in the index's coding.
        for (int i = 0; i < 10'000; ++i) {
            items.push_back(c.insert("Item"));
            items.back()->setValue("itemId", "I" + std::to_string(i));
        }
        for (int i = 0; i < 10'000; i += 64)
            for (const ManagedObjectPtr& tax : taxes) {
                ManagedObjectPtr amount = c.insert("TaxItem");
                amount->setToOne("item", items[i]);
                amount->setToOne("tax", tax);
                amount->setValue("amount", i);
            }
        ManagedObjectPtr till = scope.addTerminal("T1");
        scope.addTerminalParam(till, "COLOR", "blue");
        scope.addTerminalParam(till, "", "empty name");
        scope.addTerminalParam(till, "X", "nil name")->setValue("name", std::nullopt);
        scope.save();
    }

    ObjectContext load(DBHelper::sharedStore());
    StoreLoadIndex index(load);
    for (int i : {0, 1, 63, 64, 8'191, 8'192, 9'999})
        EXPECT_EQ(index.find("Item", "itemId", "I" + std::to_string(i))->objectID(), items[i]->objectID()) << i;
    EXPECT_EQ(index.find("Item", "itemId", "I10000"), nullptr);
    EXPECT_EQ(index.find("Item", "itemId", ""), nullptr);

    for (int i : {0, 64, 256, 8'256, 9'984}) {
        for (size_t t = 0; t < taxes.size(); ++t) {
            ManagedObjectPtr item = load.objectWithID(items[i]->objectID());
            ManagedObjectPtr tax = load.objectWithID(taxes[t]->objectID());
            ManagedObjectPtr amount = index.find("TaxItem", {"item", "tax"}, {item.get(), tax.get()});
            ASSERT_NE(amount, nullptr) << i << " " << t;
            EXPECT_EQ(amount->int32("amount"), i);
            EXPECT_EQ(amount->text("tax.taxId"), "TX" + std::to_string(t));
        }
    }
    ManagedObjectPtr unpriced = load.objectWithID(items[1]->objectID());
    EXPECT_EQ(index.find("TaxItem", {"item", "tax"}, {unpriced.get(), nullptr}), nullptr);

    ManagedObjectPtr till = index.find("Terminal", "terminalId", "T1");
    ASSERT_NE(till, nullptr);
    EXPECT_EQ(index.find("TerminalParam", {"name", "terminal"}, {std::string_view("COLOR"), till.get()})->text("value"),
              "blue");
    // An empty name is a name; a nil one is none that a look-up could give.
    EXPECT_EQ(index.find("TerminalParam", {"name", "terminal"}, {std::string_view(""), till.get()})->text("value"),
              "empty name");
    EXPECT_EQ(index.find("TerminalParam", {"name", "terminal"}, {std::string_view("COLOR"), nullptr}), nullptr);

    // A row inserted through the index is found at once; a deleted one no longer.
    bool inserted = false;
    ManagedObjectPtr added =
        index.findOrInsert("TerminalParam", {"name", "terminal"}, {std::string_view("SIZE"), till.get()}, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(
        index.findOrInsert("TerminalParam", {"name", "terminal"}, {std::string_view("SIZE"), till.get()}, &inserted),
        added);
    EXPECT_FALSE(inserted);
    load.deleteObject(index.find("Item", "itemId", "I128"));
    EXPECT_EQ(index.find("Item", "itemId", "I128"), nullptr);
}

// Stored rows are read as they are asked for: a few look-ups over a large store read a few rows,
// as keys, and make objects only of the rows found. Past many look-ups of an entity the keys of
// all its rows are read at once; rows the load inserted or deleted meanwhile stay as they are.
TEST(StoreLoadIndex, ReadsTheStoredRowsItIsAskedForAndAllOnlyAfterMany) {
    test::LocalStoreScope scope;
    constexpr int kItems = 3 * static_cast<int>(StoreLoadIndex::kReadsByKey);
    std::vector<ObjectID> items;
    ObjectID tax;
    {
        ObjectContext& c = *scope.context();
        ManagedObjectPtr t = c.insert("Tax");
        t->setValue("taxId", "TX0");
        for (int i = 0; i < kItems; ++i) {
            ManagedObjectPtr item = c.insert("Item");
            item->setValue("itemId", "I" + std::to_string(i));
            ManagedObjectPtr amount = c.insert("TaxItem");
            amount->setToOne("item", item);
            amount->setToOne("tax", t);
            amount->setValue("amount", i);
            items.push_back(item->objectID());
        }
        scope.save();
        tax = t->objectID();
    }

    ObjectContext sync(DBHelper::sharedStore());
    ASSERT_TRUE(sync.beginWrite());
    StoreLoadIndex index(sync);
    for (int i : {5, 700, 1'400}) {
        ManagedObjectPtr amount = index.find("TaxItem", {"item", "tax"}, {items[i], tax});
        ASSERT_NE(amount, nullptr) << i;
        EXPECT_EQ(amount->int32("amount"), i);
        EXPECT_EQ(index.find("Item", "itemId", "I" + std::to_string(i))->objectID(), items[i]);
    }
    EXPECT_FALSE(index.findID("Item", "itemId", "I-none").isValid());
    EXPECT_LE(sync.objectCount(), 8u) << "the rows found and the few they name, not every stored row";

    // The load's own changes before the index reads every key: a row deleted, one added, and one
    // added under the key of a stored row, which the load's (newer) keeps.
    sync.deleteObject(sync.objectWithID(items[9]));
    const ObjectID added = index.insert("Item", {"itemId"}, {std::string_view("I-new")})->objectID();
    const ObjectID replacing = index.insert("Item", {"itemId"}, {std::string_view("I20")})->objectID();
    for (int i = 0; i < kItems; ++i) {
        const ObjectID found = index.findID("Item", "itemId", "I" + std::to_string(i));
        if (i == 9) EXPECT_FALSE(found.isValid());
        else if (i == 20) EXPECT_EQ(found, replacing);
        else ASSERT_EQ(found, items[i]) << i;
    }
    EXPECT_EQ(index.findID("Item", "itemId", "I-new"), added);
    EXPECT_EQ(index.findID("Item", "itemId", "I20"), replacing) << "once every key is read too";
    EXPECT_EQ(index.find("TaxItem", {"item", "tax"}, {items[kItems - 1], tax})->int32("amount"), kItems - 1);
    sync.rollback();
}

// A store reloaded many times has given many times as many keys as it holds rows (a reload's rows
// take new ones). Reading all the keys of its few rows takes room for those rows, not for every key
// it ever gave.
TEST(StoreLoadIndex, ReadsAllOfAStoreReloadedOftenInTheRoomOfItsRows) {
    test::LocalStoreScope scope;
    constexpr int kItems = 2 * static_cast<int>(StoreLoadIndex::kReadsByKey);
    constexpr int64_t kKeysGiven = 8'000'000; // some 80 reloads of a store of 100,000 items
    {
        ObjectContext& c = *scope.context();
        for (int i = 0; i < kItems; ++i) c.insert("Item")->setValue("itemId", "I" + std::to_string(i));
        scope.save();
    }
    scope.reopen([] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DBHelper::storePath().c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE Item SET Z_PK = Z_PK + " + std::to_string(kKeysGiven);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    });
    ASSERT_GE(DBHelper::sharedStore()->keysGiven(DBHelper::sharedStore()->model().requireEntity("Item")), kKeysGiven);

    ObjectContext sync(DBHelper::sharedStore());
    StoreLoadIndex index(sync);
    const long before = residentKiB();
    for (int i = 0; i < kItems; ++i)
        ASSERT_TRUE(index.findID("Item", "itemId", "I" + std::to_string(i)).isValid()) << i;
    EXPECT_LT(residentKiB() - before, 16 * 1024) << "room for the keys given, not the rows";
}

// A load that names the link rows of many stored rows in their order reads them a run of rows at
// a time, not row by row, and finds each as it is stored. A long walk through a table of few rows
// (a sync of a small store's every item) reads the rest of it in one scan; one through a table of
// many keeps reading runs, holding only the keys it has walked.
TEST(StoreLoadIndex, ReadsTheStoredLinkRowsOfManyRowsARunAtATime) {
    struct Case {
        int items;
        int amountsPerItem;
        int mostLinkReads;
        bool scans;
    };
    constexpr int kManyRows = static_cast<int>(StoreLoadIndex::kFewLinkRows) + 2;
    for (const Case& k : {Case{400, 1, 40, false}, Case{2000, 1, 20, true}, Case{kManyRows / 2, 2, 40, false}}) {
        SCOPED_TRACE(std::to_string(k.items) + " items");
        test::LocalStoreScope scope;
        std::vector<ObjectID> items, taxes;
        {
            ObjectContext& c = *scope.context();
            std::vector<ManagedObjectPtr> t;
            for (int a = 0; a < k.amountsPerItem; ++a) {
                t.push_back(c.insert("Tax"));
                t.back()->setValue("taxId", "TX" + std::to_string(a));
            }
            for (int i = 0; i < k.items; ++i) {
                ManagedObjectPtr item = c.insert("Item");
                item->setValue("itemId", "I" + std::to_string(i));
                for (int a = 0; a < k.amountsPerItem; ++a) {
                    ManagedObjectPtr amount = c.insert("TaxItem");
                    amount->setToOne("item", item);
                    amount->setToOne("tax", t[static_cast<size_t>(a)]);
                    amount->setValue("amount", i + a);
                }
                items.push_back(item->objectID());
            }
            scope.save();
            for (const ManagedObjectPtr& tax : t) taxes.push_back(tax->objectID());
        }
        // The statements that read link rows, on the connection the load's context takes next.
        struct Reads {
            int links = 0;
            int scans = 0;
        } reads;
        Error error;
        std::unique_ptr<SqlConnection> connection = DBHelper::sharedStore()->connect(&error);
        ASSERT_TRUE(connection);
        sqlite3_trace_v2(
            connection->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* counts, void*, void* sql) {
                // A read of link rows by the row they link, or of every row; not a row's own read
                // by its key, a count, nor the look whether the table holds any row.
                const char* text = static_cast<const char*>(sql);
                auto* r = static_cast<Reads*>(counts);
                if (!std::strstr(text, "FROM \"TaxItem\"") || std::strstr(text, "COUNT(") || std::strstr(text, "LIMIT"))
                    return 0;
                if (std::strstr(text, "WHERE t0.\"item\"")) ++r->links;
                else if (!std::strstr(text, "WHERE")) ++r->scans;
                return 0;
            },
            &reads);
        DBHelper::sharedStore()->giveBack(std::move(connection));

        ObjectContext sync(DBHelper::sharedStore());
        ASSERT_TRUE(sync.beginWrite());
        StoreLoadIndex index(sync);
        for (int i = 0; i < k.items; ++i)
            for (int a = 0; a < k.amountsPerItem; ++a) {
                const ObjectID amount = index.setRow("TaxItem", {"item", "tax"},
                                                     {items[static_cast<size_t>(i)], taxes[static_cast<size_t>(a)]},
                                                     {{"amount", Value(i + a)}});
                ASSERT_TRUE(amount.isValid()) << i;
            }
        EXPECT_EQ(sync.count(FetchRequest("TaxItem")), static_cast<size_t>(k.items * k.amountsPerItem))
            << "each found as it is stored, none added";
        EXPECT_GT(reads.links, 0);
        EXPECT_LE(reads.links, k.mostLinkReads) << "a read per run of rows, not one per row";
        EXPECT_EQ(reads.scans, k.scans ? 1 : 0);
        sync.rollback();
    }
}

// A walk keeps only its last run of link rows apart from the table: a row named again once the
// walk has moved past it is the stored one still (read again, not added twice), a row added over a
// walked one is found from then on, and a walked row the load deleted is not found again.
TEST(StoreLoadIndex, LinkRowsWalkedPastAreFoundAsTheLoadLeftThem) {
    constexpr int kItems = 400;
    test::LocalStoreScope scope;
    std::vector<ObjectID> items;
    ObjectID stored, added;
    {
        ObjectContext& c = *scope.context();
        ManagedObjectPtr tax = c.insert("Tax"), other = c.insert("Tax");
        tax->setValue("taxId", "TX0");
        other->setValue("taxId", "TX1");
        for (int i = 0; i < kItems; ++i) {
            ManagedObjectPtr item = c.insert("Item"), amount = c.insert("TaxItem");
            item->setValue("itemId", "I" + std::to_string(i));
            amount->setToOne("item", item);
            amount->setToOne("tax", tax);
            items.push_back(item->objectID());
        }
        scope.save();
        stored = tax->objectID();
        added = other->objectID();
    }
    ObjectContext& c = *scope.context();
    ASSERT_TRUE(c.beginWrite());
    StoreLoadIndex index(c);
    auto set = [&](int item, const ObjectID& tax, int amount) {
        return index.setRow("TaxItem", {"item", "tax"}, {items[static_cast<size_t>(item)], tax},
                            {{"amount", Value(amount)}});
    };
    std::vector<ObjectID> firstSet;
    constexpr int kDeleted = 150, kNew = 160;
    for (int i = 0; i < kItems; ++i) {
        if (i == kDeleted) {
            // Deleted by the load while its walk holds it: the key then serves a new row.
            const ObjectID doomed = set(kDeleted, stored, 0);
            ASSERT_TRUE(doomed.isValid());
            c.deleteObject(c.objectWithID(doomed));
        }
        firstSet.push_back(set(i, stored, i));
        ASSERT_TRUE(firstSet.back().isValid()) << i;
        if (i == kNew) { EXPECT_EQ(set(i, added, 1), set(i, added, 2)) << "added once over the walked row"; }
    }
    EXPECT_EQ(c.count(FetchRequest("TaxItem")), static_cast<size_t>(kItems + 1)) << "one new row, one in place of one";
    // Named again behind the walk: the same rows.
    for (int i : {0, 5, kDeleted, kNew, kItems - 1})
        EXPECT_EQ(set(i, stored, -i), firstSet[static_cast<size_t>(i)]) << i;
    const ObjectID again = set(kNew, added, 3);
    EXPECT_EQ(c.count(FetchRequest("TaxItem")), static_cast<size_t>(kItems + 1));
    ASSERT_TRUE(c.save());
    EXPECT_EQ(c.objectWithID(again)->int64("amount"), 3);
    EXPECT_EQ(c.objectWithID(firstSet[kDeleted])->int64("amount"), -kDeleted);
}

// A table the load emptied holds only what the load writes: its stored rows are never read.
TEST(StoreLoadIndex, FindsNoneOfTheRowsOfATableTheLoadEmptied) {
    test::LocalStoreScope scope;
    scope.context()->insert("Item")->setValue("itemId", "I0");
    scope.save();
    ObjectContext reload(DBHelper::sharedStore());
    ASSERT_TRUE(reload.beginWrite());
    reload.deleteAll("Item");
    StoreLoadIndex index(reload);
    EXPECT_FALSE(index.findID("Item", "itemId", "I0").isValid());
    const ObjectID again = index.insert("Item", {"itemId"}, {std::string_view("I0")})->objectID();
    EXPECT_EQ(index.findID("Item", "itemId", "I0"), again);
    ASSERT_TRUE(reload.save());
    EXPECT_EQ(scope->count(FetchRequest("Item")), 1u);
}

// Entities looked up in turn, names alike in length and letters included, each find their own.
TEST(StoreLoadIndex, EntitiesNamedInTurnKeepTheirOwnRows) {
    test::LocalStoreScope scope;
    ObjectContext& c = *scope.context();
    StoreLoadIndex index(c);
    const std::vector<std::pair<std::string, std::string>> keys = {{"Recipe", "recipeId"},
                                                                   {"AreaLocation", "areaLocationId"},
                                                                   {"Preparation", "preparationId"},
                                                                   {"Attendance", "attendanceId"},
                                                                   {"Tax", "taxId"}};
    for (int round = 0; round < 3; ++round)
        for (const auto& [entity, id] : keys)
            index.insert(entity, {id}, {std::string_view(entity + std::to_string(round))});
    for (int round = 2; round >= 0; --round)
        for (const auto& [entity, id] : keys) {
            ManagedObjectPtr row = index.find(entity, id, entity + std::to_string(round));
            ASSERT_NE(row, nullptr) << entity << round;
            EXPECT_EQ(row->entityName(), entity);
            EXPECT_EQ(row->text(id), entity + std::to_string(round));
            EXPECT_EQ(index.find(entity, id, keys[0].first + std::to_string(round)) != nullptr,
                      entity == keys[0].first);
        }
    EXPECT_THROW(index.find("Tax", {"name"}, {std::string_view("Tax0")}), std::logic_error);
}

// Ids are placed by the number they end with: ids that share it, that spell it otherwise or that
// differ only before it, in runs or alone, each find their own row and no other.
TEST(StoreLoadIndex, IdsAlikeInTheirNumberAreToldApart) {
    test::LocalStoreScope scope;
    ObjectContext& c = *scope.context();
    StoreLoadIndex index(c);
    std::vector<std::string> ids = {"I007", "I07", "7", "07", "", "no digits", "no digitz", "x1y2", "x1y3",
                                    // The same last eighteen digits, and as many nines.
                                    "12345678901234567890", "22345678901234567890", "999999999999999999"};
    for (int i = 0; i < 3'000; ++i) ids.push_back("I" + std::to_string(i));
    for (int i = 0; i < 100; ++i) ids.push_back("CI" + std::to_string(i));
    for (int i = 0; i < 1'000; i += 8) ids.push_back("S" + std::to_string(i * 1'000));
    std::map<std::string, ObjectID> rows;
    for (const std::string& id : ids) rows[id] = index.insert("Item", {"itemId"}, {std::string_view(id)})->objectID();

    for (const auto& [id, row] : rows) EXPECT_EQ(index.findID("Item", "itemId", id), row) << id;
    for (std::string none :
         {"I3000", "CI100", "I0007", "I7 ", "2345678901234567890", "no digit", "x1y4", "S1000", "S8001", "0"})
        EXPECT_FALSE(index.findID("Item", "itemId", none).isValid()) << none;
}

// A row the context holds packed is named by its id and stays packed; others are found as ever.
TEST(StoreLoadIndex, NamesARowHeldPackedWithoutUnpackingIt) {
    test::LocalStoreScope scope;
    ObjectContext& c = *scope.context();
    c.insert("Recipe")->setValue("recipeId", "saved");
    scope.save();
    const EntityDescription& recipe = c.model().requireEntity("Recipe");
    StoreLoadIndex index(c);
    ASSERT_TRUE(c.beginWrite());
    c.holdInserts("Recipe");
    const ObjectID held = index.insert("Recipe", {"recipeId"}, {std::string_view("held")})->objectID();
    ASSERT_TRUE(c.flush());
    ASSERT_TRUE(c.isHeld(recipe, held.primaryKey()));

    EXPECT_EQ(index.findID("Recipe", "recipeId", "held"), held);
    EXPECT_TRUE(c.isHeld(recipe, held.primaryKey()));
    const ObjectID saved = index.findID("Recipe", "recipeId", "saved");
    ASSERT_TRUE(saved.isValid());
    EXPECT_EQ(c.objectWithID(saved)->text("recipeId"), "saved");
    EXPECT_FALSE(index.findID("Recipe", "recipeId", "none").isValid());
    c.deleteObject(c.objectWithID(saved));
    EXPECT_FALSE(index.findID("Recipe", "recipeId", "saved").isValid());
    c.rollback();
}

// A table kept by its key serves its look-ups and held inserts as its name does: a row held
// through it carries its id and is found under it both ways.
TEST(StoreLoadIndex, ATableKeptByItsKeyServesAsItsName) {
    test::LocalStoreScope scope;
    ObjectContext& c = *scope.context();
    const EntityDescription& recipe = c.model().requireEntity("Recipe");
    StoreLoadIndex index(c);
    ASSERT_TRUE(c.beginWrite());
    c.holdInserts("Recipe");
    const StoreLoadIndex::Keyed recipes = index.keyed("Recipe", {"recipeId"});
    ASSERT_TRUE(recipes);
    EXPECT_FALSE(index.findID(recipes, "R1").isValid());
    std::vector<ObjectContext::HeldValue> values{{recipe.attributeNamed("name"), Value("Soup")}};
    const ObjectID held = index.insertHeld(recipes, "R1", values, {});
    ASSERT_TRUE(held.isValid());
    EXPECT_EQ(values.size(), 2u); // the id's value joined the list
    EXPECT_EQ(index.findID(recipes, "R1"), held);
    EXPECT_EQ(index.findID("Recipe", "recipeId", "R1"), held);
    ManagedObjectPtr row = c.objectWithID(held);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("recipeId"), "R1");
    EXPECT_EQ(row->text("name"), "Soup");
    // A table keyed by its rows holds no row under an id.
    std::vector<ObjectContext::HeldValue> none;
    EXPECT_THROW(index.insertHeld(index.keyed("TaxItem", {"item", "tax"}), "T1", none, {}), std::invalid_argument);
    c.rollback();
}

// A stored row found by its id without reading it, for a reader that sets it by its key: not one
// whose object the context holds, nor one held packed, nor an id no row has.
TEST(StoreLoadIndex, FindsAStoredRowWithoutItsObjectOnlyWhenTheContextHoldsNone) {
    test::LocalStoreScope scope;
    {
        ObjectContext& c = *scope.context();
        for (const char* id : {"plain", "read"}) c.insert("Recipe")->setValue("recipeId", id);
        scope.save();
    }
    ObjectContext c(DBHelper::sharedStore());
    const EntityDescription& recipe = c.model().requireEntity("Recipe");
    StoreLoadIndex index(c);
    ASSERT_TRUE(c.beginWrite());
    ManagedObjectPtr read = c.fetchFirst("Recipe", "recipeId == %@", "read");
    ASSERT_TRUE(read);
    c.holdInserts("Recipe");
    const ObjectID held = index.insert("Recipe", {"recipeId"}, {std::string_view("held")})->objectID();
    ASSERT_TRUE(c.flush());
    ASSERT_TRUE(c.isHeld(recipe, held.primaryKey()));
    const size_t objects = c.objectCount();

    // (A read of the stored rows writes the held ones first: the held row is asked for first.)
    EXPECT_FALSE(index.findStored("Recipe", "recipeId", "held").isValid());
    const ObjectID plain = index.findStored("Recipe", "recipeId", "plain");
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(c.objectCount(), objects);
    EXPECT_FALSE(index.findStored("Recipe", "recipeId", "read").isValid());
    EXPECT_FALSE(index.findStored("Recipe", "recipeId", "none").isValid());
    EXPECT_EQ(c.objectCount(), objects);
    // Once read, it is one the context holds.
    ManagedObjectPtr plainRead = c.objectWithID(plain);
    EXPECT_EQ(plainRead->text("recipeId"), "plain");
    EXPECT_FALSE(index.findStored("Recipe", "recipeId", "plain").isValid());
    c.rollback();
}

// A link row set by its key: found ones changed through their objects, new ones held packed
// inside a held write (and found from then on), objects outside one; the key names its rows by
// object or by id alike.
TEST(StoreLoadIndex, SetsALinkRowFoundOrNewAndFindsItByItsKey) {
    test::LocalStoreScope scope;
    ObjectContext& c = *scope.context();
    ManagedObjectPtr item = c.insert("Item"), tax = c.insert("Tax");
    item->setValue("itemId", "I0");
    tax->setValue("taxId", "TX0");
    scope.save();
    StoreLoadIndex index(c);
    // Outside a held write: an object, written by the save.
    const ObjectID first = index.setRow("TaxItem", {"item", "tax"}, {item.get(), tax.get()}, {{"amount", Value(5)}});
    ASSERT_TRUE(first.isValid());
    EXPECT_TRUE(c.objectWithID(first)->isInserted());
    scope.save();

    ASSERT_TRUE(c.beginWrite());
    ManagedObjectPtr other = c.insert("Tax");
    other->setValue("taxId", "TX1");
    // The row found, by object or by id: set by its key, without making its object.
    const size_t objects = c.objectCount();
    EXPECT_EQ(index.setRow("TaxItem", {"item", "tax"}, {item->objectID(), tax.get()}, {{"amount", Value(10)}}), first);
    EXPECT_EQ(c.objectCount(), objects);
    // One whose object someone holds: changed through it.
    ManagedObjectPtr held = c.objectWithID(first);
    EXPECT_EQ(held->int64("amount"), 10);
    EXPECT_EQ(index.setRow("TaxItem", {"item", "tax"}, {item.get(), tax.get()}, {{"amount", Value(7)}}), first);
    EXPECT_EQ(held->int64("amount"), 7);
    EXPECT_TRUE(held->isUpdated());
    // A new one: held, read as if written, found by its key, changed again through its object.
    const ObjectID added =
        index.setRow("TaxItem", {"item", "tax"}, {item.get(), other->objectID()}, {{"amount", Value(8)}});
    ASSERT_TRUE(added.isValid());
    EXPECT_NE(added, first);
    EXPECT_TRUE(c.isHeld(c.model().requireEntity("TaxItem"), added.primaryKey()));
    EXPECT_EQ(c.count(FetchRequest("TaxItem")), 2u);
    EXPECT_EQ(index.setRow("TaxItem", {"item", "tax"}, {item.get(), other.get()}, {{"amount", Value(9)}}), added);
    EXPECT_THROW(index.setRow("TaxItem", {"item", "tax"}, {item.get(), tax.get()}, {{"none", Value(1)}}),
                 std::invalid_argument);
    ASSERT_TRUE(c.save());

    item = tax = other = held = nullptr;
    scope.reopen();
    std::map<std::string, int64_t> amounts;
    for (const ManagedObjectPtr& row : scope->fetchAll("TaxItem"))
        amounts[*row->text("tax.taxId")] = row->int64("amount");
    EXPECT_EQ(amounts, (std::map<std::string, int64_t>{{"TX0", 7}, {"TX1", 9}}));
}

} // namespace
} // namespace tavlo
